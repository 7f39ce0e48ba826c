// TGA (Truevision) files: true-colour, grey and colour-mapped, raw and
// run-length encoded.
//
// The 18-byte header, multi-byte fields little-endian:
//   offset  size  field                  read                            written
//   0       1     image ID length        skipped before the map          0
//   1       1     colour-map type        1: a map follows the ID         0
//   2       1     image type             1, 2, 3 raw; 9, 10, 11 packets  2, 3, 10, 11
//   3       2     first entry index      colour-mapped: index i is entry i - first   0
//   5       2     colour-map entries     how many                        0
//   7       1     colour-map entry bits  15, 16, 24 or 32                0
//   8       4     x and y origin         ignored                         0
//   12      2     width                                                  width
//   14      2     height                                                 height
//   16      1     pixel depth            by kind, below                  8, 24 or 32
//   17      1     image descriptor       bits 0-3 alpha bits,            0: bottom-left,
//                                        bit 4 right-to-left,            no alpha bits
//                                        bit 5 top-to-bottom
//
// Then the image ID, the colour map (when the colour-map type is 1, whatever
// the image type), and the pixels. The kinds read, and the depth each image
// takes:
//   type 2, 10  true-colour  24: b g r -> 24; 32: b g r a -> 32;
//                            15, 16: a little-endian word, blue in bits 0-4,
//                            green 5-9, red 10-14, bit 15 the attribute bit
//                            -> 24, or 32 where that bit is alpha
//   type 3, 11  grey         8: g -> 8; 16: g a -> 32
//   type 1, 9   colour-mapped, 8- or 16-bit indices into a map of 15-, 16-,
//               24- or 32-bit entries (laid out as those pixels) -> the depth
//               of that pixel; an index outside the map is opaque black
// 5-bit channels widen by repeating their top bits: (v << 3) | (v >> 2).
//
// Whether the attribute bit of a 16-bit pixel or map entry is alpha: a file
// that ends in the TGA 2.0 footer (extension-area offset, developer-area
// offset, "TRUEVISION-XFILE." and NUL: 26 bytes) with an extension area says
// so in the area's attribute type (byte 494): 3 alpha, 4 premultiplied alpha;
// 0, 1, 2 not. Without one, nonzero alpha bits in the descriptor say it. A
// footer whose extension area does not lie inside the file is ignored. At 15
// bits the bit is never alpha; 32-bit pixels and grey + alpha keep their
// alpha bytes as stored, whatever the file says of them.
//
// With the default origin rows run bottom to top and pixels left to right,
// packed, which is exactly the order of the pixel block, so such rows of b g r
// a pass between file and block unchanged.
//
// Run-length types hold packets: a count byte c, then for c >= 128 one pixel
// repeated c - 127 times, else c + 1 literal pixels. A packet may run across
// rows (TGA 2.0 forbids it; files that do it are read all the same).
//
// As with ZEV files, a file that ends early reads 255 for every missing byte
// and every pixel that did not arrive at all is white; bytes behind the
// pixels are ignored. A map cut short reads 255 for its missing bytes.
//
// The writer produces type 2 (24 and 32 bits) or 3 (8 bits: the red byte, as
// a ZEV 8 keeps), bottom-left origin, no ID, map or footer; the run-length
// writer types 10 and 11 with packets that end at each row's end.
#include "tga_file.h"

#include <errno.h>
#include <string.h>

#include "byte_reader.h"
#include "current_image.h"
#include "image_writer.h"
#include "little_endian.h"
#include "pixel_rows.h"

#define TGA_HEADER_BYTES 18
#define TGA_TYPE_NO_IMAGE 0
#define TGA_TYPE_MAPPED 1
#define TGA_TYPE_TRUE_COLOUR 2
#define TGA_TYPE_GREY 3
#define TGA_TYPE_RUN_LENGTH 8  // added to 1, 2 or 3
#define TGA_TYPE_HUFFMAN 32    // 32 and 33: Huffman and delta coded colour-mapped
#define TGA_ALPHA_BITS 0x0F
#define TGA_RIGHT_TO_LEFT 0x10
#define TGA_TOP_TO_BOTTOM 0x20

#define TGA_FOOTER_BYTES 26
#define TGA_SIGNATURE "TRUEVISION-XFILE."  // and its NUL: the footer's last 18 bytes
#define TGA_ATTRIBUTES_TYPE_OFFSET 494     // in the extension area
#define TGA_ATTRIBUTES_ALPHA 3
#define TGA_ATTRIBUTES_PREMULTIPLIED 4

// The block pixel of each index of the current load: the colour map, or for
// 16-bit true-colour every word's pixel. Indices outside the map hold opaque
// black.
static unsigned char PixelOfIndex[65536][4];

// g a -> g g g a
static void ConvertGreyAlpha(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t i = 0; i < count; i++, in += 2, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = in[1];
    }
}

// One index byte -> its entry of PixelOfIndex.
static void ConvertIndex8(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t i = 0; i < count; i++, out += 4)
        memcpy(out, PixelOfIndex[in[i]], 4);
}

// A little-endian index word (or 16-bit pixel) -> its entry of PixelOfIndex.
static void ConvertIndex16(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t i = 0; i < count; i++, in += 2, out += 4)
        memcpy(out, PixelOfIndex[ReadLittle16(in)], 4);
}

static unsigned char Widen5(int v)
{
    return (unsigned char)((v << 3) | (v >> 2));
}

// A pixel of pixel_bits (15, 16, 24, 32) as the file stores it -> block order.
static void StoreFilePixel(unsigned char *out, const unsigned char *in, int pixel_bits, int alpha)
{
    if (pixel_bits <= 16) {
        int word = ReadLittle16(in);
        out[0] = Widen5(word & 31);
        out[1] = Widen5((word >> 5) & 31);
        out[2] = Widen5((word >> 10) & 31);
        out[3] = (unsigned char)(alpha && !(word & 0x8000) ? 0 : 255);
        return;
    }
    memcpy(out, in, 3);
    out[3] = pixel_bits == 32 ? in[3] : 255;
}

// Nonzero when the attribute bit of 16-bit pixels is alpha: by the TGA 2.0
// extension area where the file has one, else by the descriptor's alpha bits.
static int HasAttributeAlpha(ByteReader *reader, int descriptor)
{
    long long size = GetReaderFileSize(reader);
    unsigned char footer[TGA_FOOTER_BYTES];
    if (size >= TGA_HEADER_BYTES + TGA_FOOTER_BYTES &&
        ReadBytesAt(reader, size - TGA_FOOTER_BYTES, footer, TGA_FOOTER_BYTES) &&
        memcmp(footer + 8, TGA_SIGNATURE, sizeof TGA_SIGNATURE) == 0) {
        long long area = (long long)footer[0] | (long long)footer[1] << 8 | (long long)footer[2] << 16 |
                         (long long)footer[3] << 24;
        unsigned char attributes;
        if (area >= TGA_HEADER_BYTES && area + TGA_ATTRIBUTES_TYPE_OFFSET < size - TGA_FOOTER_BYTES &&
            ReadBytesAt(reader, area + TGA_ATTRIBUTES_TYPE_OFFSET, &attributes, 1))
            return attributes == TGA_ATTRIBUTES_ALPHA || attributes == TGA_ATTRIBUTES_PREMULTIPLIED;
    }
    return (descriptor & TGA_ALPHA_BITS) != 0;
}

// Fills PixelOfIndex with every 16-bit word's pixel.
static void FillWordPixels(int pixel_bits, int alpha)
{
    for (int word = 0; word < 65536; word++) {
        unsigned char in[4] = {0, 0, 0, 0};
        WriteLittle16(in, word);
        StoreFilePixel(PixelOfIndex[word], in, pixel_bits, alpha);
    }
}

// Reads the colour map of entries entries of entry_bits from the reader into
// PixelOfIndex, entry k at index first + k; the rest of the indices below
// index_count are opaque black.
static void ReadColourMap(ByteReader *reader, size_t first, size_t entries, int entry_bits, int alpha,
                          size_t index_count)
{
    static const unsigned char BLACK[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < index_count; i++)
        memcpy(PixelOfIndex[i], BLACK, 4);
    size_t entry_bytes = ((size_t)entry_bits + 7) / 8;
    for (size_t k = 0; k < entries; k++) {
        unsigned char in[4];
        for (size_t b = 0; b < entry_bytes; b++)
            in[b] = (unsigned char)ReadByte(reader);  // end of file reads as 255
        if (first + k < index_count)
            StoreFilePixel(PixelOfIndex[first + k], in, entry_bits, alpha);
    }
}

// Decodes run-length packets into the block of CurrentImage, file row r into
// block row r, or height - 1 - r when top_first is set.
static void ReadRunLengthRows(ByteReader *reader, size_t bytes_per_pixel, ConvertPixels *convert, int top_first,
                              int right_to_left)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    size_t row_bytes = width * 4;
    size_t left = 0;          // pixels left in the current packet
    int run = 0;              // the current packet repeats one pixel
    unsigned char pixel[4];   // that pixel, block order
    for (size_t r = 0; r < height; r++) {
        size_t block_row = top_first ? height - 1 - r : r;
        unsigned char *row = CurrentImage.pixels + block_row * row_bytes;
        for (size_t x = 0; x < width;) {
            if (left == 0) {
                if (IsReaderExhausted(reader)) {
                    // Every further count byte reads 255 and every pixel
                    // byte 255: white to the end of the picture.
                    memset(row + 4 * x, 255, row_bytes - 4 * x);
                    if (right_to_left)
                        ReversePixels(row, width);
                    if (top_first)
                        memset(CurrentImage.pixels, 255, block_row * row_bytes);
                    else
                        memset(row + row_bytes, 255, (height - 1 - r) * row_bytes);
                    return;
                }
                int count = ReadByte(reader) & 255;
                run = count >= 128;
                left = (size_t)(count & 127) + 1;
                if (run)
                    ReadPixels(reader, pixel, 1, bytes_per_pixel, convert);
            }
            size_t count = width - x < left ? width - x : left;
            unsigned char *out = row + 4 * x;
            if (run) {
                for (size_t i = 0; i < count; i++)
                    memcpy(out + 4 * i, pixel, 4);
            } else {
                ReadPixels(reader, out, count, bytes_per_pixel, convert);
            }
            left -= count;
            x += count;
        }
        if (right_to_left)
            ReversePixels(row, width);
    }
}

// What a header says of its pixels, once accepted.
struct TgaPixels {
    size_t bytesPerPixel;   // in the file: a pixel or an index
    ConvertPixels *convert; // file pixel -> block pixel
    int depth;              // of the image
};

// Checks the kind and depth of the header; reads the colour map, or prepares
// the table of 16-bit pixels. Returns the message of a refusal, or NULL with
// *pixels filled in.
static const char *AcceptTgaKind(ByteReader *reader, const int *header, TgaPixels *pixels)
{
    int type = header[2];
    int kind = type > TGA_TYPE_RUN_LENGTH ? type - TGA_TYPE_RUN_LENGTH : type;
    int depth = header[16];
    int descriptor = header[17] & 255;
    if (type == TGA_TYPE_NO_IMAGE)
        return "No image data";
    if (type == TGA_TYPE_HUFFMAN || type == TGA_TYPE_HUFFMAN + 1)
        return "Huffman coded TGA not supported";
    if (kind != TGA_TYPE_MAPPED && kind != TGA_TYPE_TRUE_COLOUR && kind != TGA_TYPE_GREY)
        return "Unknown TGA image type";

    if (kind == TGA_TYPE_GREY) {
        if (depth != 8 && depth != 16)
            return "Not 8 or 16 channels";
        pixels->bytesPerPixel = (size_t)depth / 8;
        pixels->convert = depth == 8 ? ConvertGrey : ConvertGreyAlpha;
        pixels->depth = depth == 8 ? 8 : 32;
        return NULL;
    }
    if (kind == TGA_TYPE_TRUE_COLOUR) {
        if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return "Not 15, 16, 24 or 32 channels";
        pixels->bytesPerPixel = ((size_t)depth + 7) / 8;
        if (depth == 24 || depth == 32) {
            pixels->convert = depth == 32 ? ConvertBgra : ConvertBgr;
            pixels->depth = depth;
            return NULL;
        }
        int alpha = depth == 16 && HasAttributeAlpha(reader, descriptor);
        FillWordPixels(depth, alpha);
        pixels->convert = ConvertIndex16;
        pixels->depth = alpha ? 32 : 24;
        return NULL;
    }

    int entry_bits = header[7] & 255;
    size_t entries = (size_t)(header[5] & 255) | (size_t)(header[6] & 255) << 8;
    if (header[1] != 1 || entries == 0)
        return "No colour map";
    if (depth != 8 && depth != 16)
        return "Not 8 or 16 bit indices";
    if (entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32)
        return "Not 15, 16, 24 or 32 bit map entries";
    int alpha = entry_bits == 16 && HasAttributeAlpha(reader, descriptor);
    size_t first = (size_t)(header[3] & 255) | (size_t)(header[4] & 255) << 8;
    SkipBytes(reader, (size_t)(header[0] & 255));
    ReadColourMap(reader, first, entries, entry_bits, alpha, depth == 8 ? 256 : 65536);
    pixels->bytesPerPixel = (size_t)depth / 8;
    pixels->convert = depth == 8 ? ConvertIndex8 : ConvertIndex16;
    pixels->depth = entry_bits == 32 || alpha ? 32 : 24;
    return NULL;
}

int LoadTgaFile(const char *path)
{
    static ByteReader reader;  // 64 KiB of buffer: not for the stack
    if (!OpenByteReader(&reader, path)) {
        ShowMessage(path, path);
        return 0;
    }
    int header[TGA_HEADER_BYTES];
    for (int i = 0; i < TGA_HEADER_BYTES; i++)
        header[i] = ReadByte(&reader);  // -1 at end of file
    unsigned char size[4];
    for (int i = 0; i < 4; i++)
        size[i] = (unsigned char)header[12 + i];
    int width = ReadLittle16(size);
    int height = ReadLittle16(size + 2);
    int descriptor = header[17] & 255;
    int mapped = (header[2] & ~TGA_TYPE_RUN_LENGTH) == TGA_TYPE_MAPPED;

    TgaPixels pixels;
    const char *refusal = AcceptTgaKind(&reader, header, &pixels);
    if (refusal)
        return RefuseLoad(&reader, refusal);
    if (!ReplaceCurrentImage(width, height, pixels.depth))
        return RefuseLoad(&reader, NULL);

    if (!mapped) {
        // Colour-mapped files have had their ID and map read already.
        SkipBytes(&reader, (size_t)(header[0] & 255));
        if (header[1] == 1) {
            size_t entries = (size_t)(header[5] & 255) + (size_t)(header[6] & 255) * 256;
            size_t entry_bytes = ((size_t)(header[7] & 255) + 7) / 8;
            SkipBytes(&reader, entries * entry_bytes);
        }
    }

    int top_first = (descriptor & TGA_TOP_TO_BOTTOM) != 0;
    int right_to_left = (descriptor & TGA_RIGHT_TO_LEFT) != 0;
    if (header[2] > TGA_TYPE_RUN_LENGTH) {
        ReadRunLengthRows(&reader, pixels.bytesPerPixel, pixels.convert, top_first, right_to_left);
    } else {
        ReadRawRows(&reader, pixels.bytesPerPixel, top_first, pixels.convert);
        if (right_to_left) {
            for (int r = 0; r < height; r++)
                ReversePixels(CurrentImage.pixels + (size_t)r * (size_t)width * 4, (size_t)width);
        }
    }
    CloseByteReader(&reader);
    return 1;
}

// The header of a written file: type, size and depth; all else 0.
static void BuildTgaHeader(unsigned char *header, int type, int depth)
{
    memset(header, 0, TGA_HEADER_BYTES);
    header[2] = (unsigned char)type;
    WriteLittle16(header + 12, CurrentImage.width);
    WriteLittle16(header + 14, CurrentImage.height);
    header[16] = (unsigned char)depth;
}

// The header and the packing of a save at depth, raw or run-length.
// Returns 0 with errno EINVAL for a depth that is not written.
static int PrepareTgaSave(int depth, int runLength, unsigned char *header, PackPixels **pack)
{
    if (depth == 8)
        *pack = PackRed;
    else if (depth == 24)
        *pack = PackBgr;
    else if (depth == 32)
        *pack = PackBgra;
    else {
        errno = EINVAL;
        return 0;
    }
    int type = depth == 8 ? TGA_TYPE_GREY : TGA_TYPE_TRUE_COLOUR;
    BuildTgaHeader(header, runLength ? type + TGA_TYPE_RUN_LENGTH : type, depth);
    return 1;
}

int SaveTgaFile(const char *path, int depth)
{
    unsigned char header[TGA_HEADER_BYTES];
    PackPixels *pack;
    if (!PrepareTgaSave(depth, 0, header, &pack))
        return 0;
    // Bottom row first, as the block lies; at 32 bits the block is the file's
    // pixel data byte for byte and is copied out as it is.
    return WriteImageFile(path, header, sizeof header, (size_t)depth / 8, 0, pack);
}

int SaveTgaRunLengthFile(const char *path, int depth)
{
    unsigned char header[TGA_HEADER_BYTES];
    PackPixels *pack;
    if (!PrepareTgaSave(depth, 1, header, &pack))
        return 0;
    return WriteRunLengthImageFile(path, header, sizeof header, (size_t)depth / 8, pack);
}
