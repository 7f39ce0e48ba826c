#include "reference_decoder.h"

#include <string.h>

#include "current_image.h"

static unsigned char ByteAt(const unsigned char *data, size_t size, size_t offset)
{
    return offset < size ? data[offset] : 255;
}

static int Little16(const unsigned char *data, size_t size, size_t offset)
{
    return ByteAt(data, size, offset) + 256 * ByteAt(data, size, offset + 1);
}

// Sizes the block of a header whose depth was accepted.
static DecodeOutcome SizeBlock(size_t limit, DecodedImage *image)
{
    unsigned long long wanted = (unsigned long long)image->width * (unsigned long long)image->height * 4;
    if (wanted > MAX_BLOCK_BYTES)
        return DECODE_REFUSED_SIZE;
    if (wanted > limit)
        return DECODE_OVER_LIMIT;
    image->block.assign((size_t)wanted, 0);
    return DECODE_LOADED;
}

// Width, height (two bytes each, low first) and depth from offset at on.
// Returns 0 when the file ends before the depth.
static int ReadSizeAndDepth(const unsigned char *data, size_t size, size_t at, DecodedImage *image)
{
    image->block.clear();
    if (size < at + 5)
        return 0;
    image->width = Little16(data, size, at);
    image->height = Little16(data, size, at + 2);
    image->depth = data[at + 4];
    return 1;
}

DecodeOutcome DecodeZevBytes(const unsigned char *data, size_t size, size_t limit, DecodedImage *image)
{
    if (!ReadSizeAndDepth(data, size, 0, image))
        return DECODE_REFUSED_HEADER;
    if (image->depth != 8 && image->depth != 24 && image->depth != 32)
        return DECODE_REFUSED_HEADER;
    DecodeOutcome outcome = SizeBlock(limit, image);
    if (outcome != DECODE_LOADED)
        return outcome;
    size_t w = (size_t)image->width, h = (size_t)image->height, at = 5;
    for (size_t r = 0; r < h; r++) {
        for (size_t x = 0; x < w; x++) {
            unsigned char *out = &image->block[((h - 1 - r) * w + x) * 4];
            if (image->depth == 8) {
                out[0] = out[1] = out[2] = ByteAt(data, size, at++);
                out[3] = 255;
            } else {
                out[2] = ByteAt(data, size, at++);
                out[1] = ByteAt(data, size, at++);
                out[0] = ByteAt(data, size, at++);
                out[3] = image->depth == 32 ? ByteAt(data, size, at++) : 255;
            }
        }
    }
    return DECODE_LOADED;
}

// The kind of a TGA file as the reference reads it.
struct TgaKind {
    int kind;          // 1 colour-mapped, 2 true-colour, 3 grey
    int rle;           // types 9, 10, 11
    int pixelBits;     // the header's pixel depth
    int alpha;         // the attribute bit of 16-bit pixels or entries is alpha
    int entryBits;     // colour-mapped: bits per map entry
    size_t first, entries, mapAt;  // colour-mapped: first index, entries, offset of the map
};

// Whether the attribute bit is alpha: the TGA 2.0 footer's extension area
// (attribute type 3 or 4) where the file ends in one whose area lies inside
// it, else the descriptor's alpha bits.
static int ReadsAttributeAlpha(const unsigned char *data, size_t size)
{
    static const char signature[] = "TRUEVISION-XFILE.";
    if (size >= 18 + 26 && memcmp(data + size - 18, signature, 18) == 0) {
        const unsigned char *footer = data + size - 26;
        unsigned long long area = footer[0] | footer[1] << 8 | footer[2] << 16 | (unsigned long long)footer[3] << 24;
        if (area >= 18 && area + 494 < size - 26)
            return data[area + 494] == 3 || data[area + 494] == 4;
    }
    return (ByteAt(data, size, 17) & 15) != 0;
}

// The block pixel of a 15/16/24/32-bit file pixel or map entry at at.
static void PixelFromFile(const unsigned char *data, size_t size, size_t at, int bits, int alpha,
                          unsigned char *out)
{
    if (bits == 24 || bits == 32) {
        for (size_t b = 0; b < 4; b++)
            out[b] = b < (size_t)bits / 8 ? ByteAt(data, size, at + b) : 255;
        return;
    }
    int word = Little16(data, size, at);
    int channels[3] = {word & 31, (word >> 5) & 31, (word >> 10) & 31};  // b g r
    for (int c = 0; c < 3; c++)
        out[c] = (unsigned char)(channels[c] * 33 / 4);  // the five bits, then their top three again
    out[3] = bits == 16 && alpha && !(word & 0x8000) ? 0 : 255;
}

// The block pixel of the file pixel at at: white when none of its bytes is
// in the file, else by kind with every missing byte 255.
static void DecodeTgaPixel(const unsigned char *data, size_t size, size_t at, const TgaKind &k,
                           unsigned char *out)
{
    if (at >= size) {
        memset(out, 255, 4);
        return;
    }
    if (k.kind == 3) {
        out[0] = out[1] = out[2] = ByteAt(data, size, at);
        out[3] = k.pixelBits == 16 ? ByteAt(data, size, at + 1) : 255;
    } else if (k.kind == 2) {
        PixelFromFile(data, size, at, k.pixelBits, k.alpha, out);
    } else {
        size_t index = k.pixelBits == 8 ? ByteAt(data, size, at) : (size_t)Little16(data, size, at);
        if (index < k.first || index - k.first >= k.entries) {
            static const unsigned char black[4] = {0, 0, 0, 255};
            memcpy(out, black, 4);
            return;
        }
        PixelFromFile(data, size, k.mapAt + (index - k.first) * (((size_t)k.entryBits + 7) / 8), k.entryBits,
                      k.alpha, out);
    }
}

// Fills k and the image's depth from an accepted header; 0 for a refused one.
static int ReadTgaKind(const unsigned char *data, size_t size, DecodedImage *image, TgaKind *k)
{
    int type = ByteAt(data, size, 2);
    if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11))
        return 0;
    k->rle = type > 8;
    k->kind = type & 3;
    k->pixelBits = image->depth;
    k->alpha = 0;
    int d = image->depth;
    if (k->kind == 3) {
        if (d != 8 && d != 16)
            return 0;
        image->depth = d == 8 ? 8 : 32;
        return 1;
    }
    if (k->kind == 2) {
        if (d != 15 && d != 16 && d != 24 && d != 32)
            return 0;
        k->alpha = d == 16 && ReadsAttributeAlpha(data, size);
        image->depth = d == 24 || d == 32 ? d : k->alpha ? 32 : 24;
        return 1;
    }
    k->entryBits = ByteAt(data, size, 7);
    k->first = (size_t)Little16(data, size, 3);
    k->entries = (size_t)Little16(data, size, 5);
    k->mapAt = 18 + (size_t)ByteAt(data, size, 0);
    if (ByteAt(data, size, 1) != 1 || k->entries == 0 || (d != 8 && d != 16))
        return 0;
    if (k->entryBits != 15 && k->entryBits != 16 && k->entryBits != 24 && k->entryBits != 32)
        return 0;
    k->alpha = k->entryBits == 16 && ReadsAttributeAlpha(data, size);
    image->depth = k->entryBits == 32 || k->alpha ? 32 : 24;
    return 1;
}

DecodeOutcome DecodeTgaBytes(const unsigned char *data, size_t size, size_t limit, DecodedImage *image)
{
    if (!ReadSizeAndDepth(data, size, 12, image))
        return DECODE_REFUSED_HEADER;
    TgaKind k;
    if (!ReadTgaKind(data, size, image, &k))
        return DECODE_REFUSED_HEADER;
    DecodeOutcome outcome = SizeBlock(limit, image);
    if (outcome != DECODE_LOADED)
        return outcome;

    // The image ID, then the colour map (entries of 15 and 16 bits take two bytes).
    size_t at = 18 + (size_t)ByteAt(data, size, 0);
    if (ByteAt(data, size, 1) == 1)
        at += (size_t)Little16(data, size, 5) * (((size_t)ByteAt(data, size, 7) + 7) / 8);
    int descriptor = ByteAt(data, size, 17);
    int top_first = (descriptor & 0x20) != 0;
    int right_to_left = (descriptor & 0x10) != 0;
    size_t w = (size_t)image->width, h = (size_t)image->height;
    size_t bytes_per_pixel = ((size_t)k.pixelBits + 7) / 8;
    size_t left = 0;  // pixels left in the current packet
    int run = 0;
    unsigned char pixel[4];
    for (size_t i = 0; i < w * h; i++) {
        if (k.rle && left == 0) {
            int count = ByteAt(data, size, at++);
            run = count >= 128;
            left = (size_t)(count & 127) + 1;
            if (run) {
                DecodeTgaPixel(data, size, at, k, pixel);
                at += bytes_per_pixel;
            }
        }
        if (!k.rle || !run) {
            DecodeTgaPixel(data, size, at, k, pixel);
            at += bytes_per_pixel;
        }
        if (k.rle)
            left--;
        size_t r = i / w, x = i % w;
        size_t row = top_first ? h - 1 - r : r;
        size_t column = right_to_left ? w - 1 - x : x;
        memcpy(&image->block[(row * w + column) * 4], pixel, 4);
    }
    return DECODE_LOADED;
}

DecodeOutcome DecodeImageBytes(const ImageFormat *format, const unsigned char *data, size_t size, size_t limit,
                               DecodedImage *image)
{
    return format == &ZEV_FORMAT ? DecodeZevBytes(data, size, limit, image) : DecodeTgaBytes(data, size, limit, image);
}

DecodeOutcome DecodeFileBytes(const ImageFormat *format, const Bytes &file, DecodedImage *image)
{
    return DecodeImageBytes(format, file.data(), file.size(), MAX_BLOCK_BYTES, image);
}

DecodeOutcome DecodeFileBytes(int zev, const Bytes &file, DecodedImage *image)
{
    return DecodeFileBytes(zev ? &ZEV_FORMAT : &TGA_FORMAT, file, image);
}

Rgba DecodedPixel(const DecodedImage &image, int x, int y)
{
    const unsigned char *p = &image.block[((size_t)(image.height - 1 - y) * (size_t)image.width + (size_t)x) * 4];
    Rgba pixel = {p[2], p[1], p[0], p[3]};
    return pixel;
}
