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

DecodeOutcome DecodeTgaBytes(const unsigned char *data, size_t size, size_t limit, DecodedImage *image)
{
    if (!ReadSizeAndDepth(data, size, 12, image))
        return DECODE_REFUSED_HEADER;
    if (image->depth != 24 && image->depth != 32)
        return DECODE_REFUSED_HEADER;
    int type = ByteAt(data, size, 2);
    if (type != 2 && type != 10)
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
    size_t bytes_per_pixel = (size_t)image->depth / 8;
    size_t left = 0;  // pixels left in the current packet
    int run = 0;
    unsigned char pixel[4];
    for (size_t i = 0; i < w * h; i++) {
        if (type == 10 && left == 0) {
            int count = ByteAt(data, size, at++);
            run = count >= 128;
            left = (size_t)(count & 127) + 1;
            if (run) {
                for (size_t b = 0; b < 4; b++)
                    pixel[b] = b < bytes_per_pixel ? ByteAt(data, size, at++) : 255;
            }
        }
        if (type == 2 || !run) {
            for (size_t b = 0; b < 4; b++)
                pixel[b] = b < bytes_per_pixel ? ByteAt(data, size, at++) : 255;
        }
        if (type == 10)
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
