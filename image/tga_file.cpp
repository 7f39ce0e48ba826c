// TGA (Truevision) files, the true-colour kind at 24 and 32 bits per pixel.
//
// The 18-byte header, multi-byte fields little-endian:
//   offset  size  field                  read                       written
//   0       1     image ID length        skipped before the pixels  0
//   1       1     colour-map type        1: the map is skipped      0
//   2       1     image type             2 raw, 10 run-length       2
//   3       5     colour-map fields      entries (5-6), entry bits (7) for the skip; 0
//   8       4     x and y origin         ignored                    0
//   12      2     width                                             width
//   14      2     height                                            height
//   16      1     pixel depth            24 or 32                   24 or 32
//   17      1     image descriptor       bit 4 right-to-left,       0: bottom-left,
//                                        bit 5 top-to-bottom        no alpha bits
//
// Then the image ID, the colour map, and the pixels: blue green red (24) or
// blue green red alpha (32). With the default origin rows run bottom to top
// and pixels left to right, packed, which is exactly the order of the pixel
// block, so such rows pass between file and block unchanged.
//
// Type 10 holds packets: a count byte c, then for c >= 128 one pixel repeated
// c - 127 times, else c + 1 literal pixels. A packet may run across rows.
//
// As with ZEV files, a file that ends early reads 255 for every missing byte,
// and bytes behind the pixels are ignored. Colour-mapped and grey files are
// not read; the writer always produces type 2 with a bottom-left origin.
#include "tga_file.h"

#include <errno.h>
#include <string.h>

#include "byte_reader.h"
#include "current_image.h"
#include "image_writer.h"
#include "little_endian.h"
#include "pixel_rows.h"

#define TGA_HEADER_BYTES 18
#define TGA_TYPE_TRUE_COLOUR 2
#define TGA_TYPE_TRUE_COLOUR_RLE 10
#define TGA_RIGHT_TO_LEFT 0x10
#define TGA_TOP_TO_BOTTOM 0x20

// Decodes run-length packets into the block of CurrentImage, file row r into
// block row r, or height - 1 - r when top_first is set.
static void ReadRunLengthRows(ByteReader *reader, size_t bytes_per_pixel, int top_first,
                              int right_to_left)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    size_t row_bytes = width * 4;
    ConvertPixels *convert = bytes_per_pixel == 4 ? ConvertBgra : ConvertBgr;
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
    int width = (header[12] & 255) + (header[13] & 255) * 256;
    int height = (header[14] & 255) + (header[15] & 255) * 256;
    int depth = header[16];
    int descriptor = header[17] & 255;
    if (depth != 24 && depth != 32)
        return RefuseLoad(&reader, "Not 24 or 32 channels");
    int type = header[2];
    if (type != TGA_TYPE_TRUE_COLOUR && type != TGA_TYPE_TRUE_COLOUR_RLE)
        return RefuseLoad(&reader, "Not a true-colour TGA");
    if (!ReplaceCurrentImage(width, height, depth))
        return RefuseLoad(&reader, NULL);

    SkipBytes(&reader, (size_t)(header[0] & 255));
    if (header[1] == 1) {
        size_t entries = (size_t)(header[5] & 255) + (size_t)(header[6] & 255) * 256;
        size_t entry_bytes = ((size_t)(header[7] & 255) + 7) / 8;
        SkipBytes(&reader, entries * entry_bytes);
    }

    size_t bytes_per_pixel = (size_t)depth / 8;
    int top_first = (descriptor & TGA_TOP_TO_BOTTOM) != 0;
    int right_to_left = (descriptor & TGA_RIGHT_TO_LEFT) != 0;
    if (type == TGA_TYPE_TRUE_COLOUR_RLE) {
        ReadRunLengthRows(&reader, bytes_per_pixel, top_first, right_to_left);
    } else {
        ReadRawRows(&reader, bytes_per_pixel, top_first, depth == 32 ? ConvertBgra : ConvertBgr);
        if (right_to_left) {
            for (int r = 0; r < height; r++)
                ReversePixels(CurrentImage.pixels + (size_t)r * (size_t)width * 4, (size_t)width);
        }
    }
    CloseByteReader(&reader);
    return 1;
}

int SaveTgaFile(const char *path, int depth)
{
    if (depth != 24 && depth != 32) {
        errno = EINVAL;
        return 0;
    }
    unsigned char header[TGA_HEADER_BYTES];
    memset(header, 0, sizeof header);
    header[2] = TGA_TYPE_TRUE_COLOUR;
    WriteLittle16(header + 12, CurrentImage.width);
    WriteLittle16(header + 14, CurrentImage.height);
    header[16] = (unsigned char)depth;
    // Bottom row first, as the block lies; at 32 bits the block is the file's
    // pixel data byte for byte and is copied out as it is.
    return WriteImageFile(path, header, sizeof header, (size_t)depth / 8, 0, depth == 24 ? PackBgr : PackBgra);
}
