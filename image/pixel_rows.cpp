#include "pixel_rows.h"

#include <string.h>

#include "current_image.h"

void ExpandGrey(unsigned char *span, size_t count)
{
    const unsigned char *in = span + 3 * count;
    for (size_t x = 0; x < count; x++) {
        unsigned char g = in[x];
        unsigned char *out = span + 4 * x;
        out[0] = g;
        out[1] = g;
        out[2] = g;
        out[3] = 255;
    }
}

void ExpandRgb(unsigned char *span, size_t count)
{
    const unsigned char *in = span + count;
    for (size_t x = 0; x < count; x++) {
        unsigned char r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
        unsigned char *out = span + 4 * x;
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = 255;
    }
}

void ExpandBgr(unsigned char *span, size_t count)
{
    const unsigned char *in = span + count;
    for (size_t x = 0; x < count; x++) {
        unsigned char b = in[3 * x], g = in[3 * x + 1], r = in[3 * x + 2];
        unsigned char *out = span + 4 * x;
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = 255;
    }
}

void ExpandRgba(unsigned char *span, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        unsigned char *p = span + 4 * x;
        unsigned char r = p[0];
        p[0] = p[2];
        p[2] = r;
    }
}

void ExpandBgra(unsigned char *, size_t)
{
}

void ReversePixels(unsigned char *span, size_t count)
{
    if (count < 2)
        return;
    unsigned char *left = span, *right = span + 4 * (count - 1);
    while (left < right) {
        unsigned char t[4];
        memcpy(t, left, 4);
        memcpy(left, right, 4);
        memcpy(right, t, 4);
        left += 4;
        right -= 4;
    }
}

void PackRed(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++)
        out[x] = block[4 * x + 2];
}

void PackRgb(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        out[3 * x] = block[4 * x + 2];
        out[3 * x + 1] = block[4 * x + 1];
        out[3 * x + 2] = block[4 * x];
    }
}

void PackRgba(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        out[4 * x] = block[4 * x + 2];
        out[4 * x + 1] = block[4 * x + 1];
        out[4 * x + 2] = block[4 * x];
        out[4 * x + 3] = block[4 * x + 3];
    }
}

void PackBgr(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        out[3 * x] = block[4 * x];
        out[3 * x + 1] = block[4 * x + 1];
        out[3 * x + 2] = block[4 * x + 2];
    }
}

void ReadRawRows(ByteReader *reader, size_t bytes_per_pixel, int top_first, ExpandPixels *expand)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    size_t row_bytes = width * 4;
    size_t file_row_bytes = width * bytes_per_pixel;
    for (size_t r = 0; r < height; r++) {
        size_t block_row = top_first ? height - 1 - r : r;
        unsigned char *row = CurrentImage.pixels + block_row * row_bytes;
        unsigned char *in = row + row_bytes - file_row_bytes;
        size_t got = ReadBytes(reader, in, file_row_bytes);
        if (got < file_row_bytes) {
            // Every byte past the end reads as 255, so every pixel from here
            // on is 255 in all four bytes, whatever the depth.
            memset(in + got, 255, file_row_bytes - got);
            expand(row, width);
            if (top_first)
                memset(CurrentImage.pixels, 255, block_row * row_bytes);
            else
                memset(row + row_bytes, 255, (height - 1 - r) * row_bytes);
            return;
        }
        expand(row, width);
    }
}

int WritePackedRows(FileOutput *output, unsigned char *chunk, size_t bytes_per_pixel, int top_first,
                    PackPixels *pack)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    size_t filled = 0;
    for (size_t r = 0; r < height; r++) {
        size_t block_row = top_first ? height - 1 - r : r;
        const unsigned char *row = CurrentImage.pixels + block_row * width * 4;
        for (size_t x = 0; x < width;) {
            size_t room = (WRITE_CHUNK_BYTES - filled) / bytes_per_pixel;
            size_t count = width - x < room ? width - x : room;
            pack(chunk + filled, row + 4 * x, count);
            filled += count * bytes_per_pixel;
            x += count;
            if (WRITE_CHUNK_BYTES - filled < bytes_per_pixel) {
                if (!WriteFileOutput(output, chunk, filled))
                    return 0;
                filled = 0;
            }
        }
    }
    return WriteFileOutput(output, chunk, filled);
}
