#include "image_writer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "current_image.h"
#include "file_output.h"

// Nonzero when CurrentImage can be written: a file can say its size, and it
// has its block. Sets errno to EINVAL otherwise.
static int CheckImageToWrite(void)
{
    size_t block_bytes;
    if (!ComputeBlockBytes(CurrentImage.width, CurrentImage.height, &block_bytes) ||
        (block_bytes != 0 && !CurrentImage.pixels) || CurrentImage.width > 65535 ||
        CurrentImage.height > 65535) {
        errno = EINVAL;
        return 0;
    }
    return 1;
}

int WriteImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                   size_t bytes_per_pixel, int top_first, PackPixels *pack)
{
    if (!CheckImageToWrite())
        return 0;
    FileOutput output;
    if (!BeginFileOutput(&output, path))
        return 0;
    int ok = WriteFileOutput(&output, header, header_bytes);
    if (ok)
        ok = WritePackedRows(&output, TakeWriteChunk(), bytes_per_pixel, top_first, pack);
    if (!ok) {
        AbandonFileOutput(&output);
        return 0;
    }
    return FinishFileOutput(&output);
}

// Most pixels one packet holds.
#define PACKET_PIXELS 128

static int IsSamePixel(const unsigned char *a, const unsigned char *b, size_t bytes_per_pixel)
{
    for (size_t i = 0; i < bytes_per_pixel; i++)
        if (a[i] != b[i])
            return 0;
    return 1;
}

// The number of equal pixels from pixels on, at most limit, at most count.
static size_t CountSamePixels(const unsigned char *pixels, size_t count, size_t limit, size_t bytes_per_pixel)
{
    size_t same = 1;
    while (same < count && same < limit && IsSamePixel(pixels, pixels + same * bytes_per_pixel, bytes_per_pixel))
        same++;
    return same;
}

// Encodes count file pixels as packets into out; returns the bytes written,
// at most count * bytes_per_pixel + (count + 127) / 128. A run packet takes
// two or more equal pixels (three of one-byte pixels, where two cost as much
// as literals); a literal packet stops where such a run begins.
static size_t EncodeRunLengthRow(unsigned char *out, const unsigned char *pixels, size_t count,
                                 size_t bytes_per_pixel)
{
    size_t least_run = bytes_per_pixel == 1 ? 3 : 2;
    size_t used = 0;
    size_t i = 0;
    while (i < count) {
        const unsigned char *at = pixels + i * bytes_per_pixel;
        size_t same = CountSamePixels(at, count - i, PACKET_PIXELS, bytes_per_pixel);
        if (same >= least_run) {
            out[used++] = (unsigned char)(128 + same - 1);
            memcpy(out + used, at, bytes_per_pixel);
            used += bytes_per_pixel;
            i += same;
            continue;
        }
        size_t literal = 1;
        while (i + literal < count && literal < PACKET_PIXELS &&
               CountSamePixels(at + literal * bytes_per_pixel, count - i - literal, least_run, bytes_per_pixel) <
                   least_run)
            literal++;
        out[used++] = (unsigned char)(literal - 1);
        memcpy(out + used, at, literal * bytes_per_pixel);
        used += literal * bytes_per_pixel;
        i += literal;
    }
    return used;
}

int WriteRunLengthImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                            size_t bytes_per_pixel, PackPixels *pack)
{
    if (!CheckImageToWrite())
        return 0;
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    size_t row_packets = width * bytes_per_pixel + (width + PACKET_PIXELS - 1) / PACKET_PIXELS;
    // One row packed as the file stores it, then the packets of whole rows
    // until WRITE_CHUNK_BYTES are filled.
    unsigned char *row = (unsigned char *)malloc(width * bytes_per_pixel + WRITE_CHUNK_BYTES + row_packets);
    if (!row) {
        errno = ENOMEM;
        return 0;
    }
    unsigned char *chunk = row + width * bytes_per_pixel;
    FileOutput output;
    if (!BeginFileOutput(&output, path)) {
        free(row);
        return 0;
    }
    int ok = WriteFileOutput(&output, header, header_bytes);
    size_t filled = 0;
    for (size_t r = 0; ok && r < height; r++) {
        pack(row, CurrentImage.pixels + r * width * 4, width);
        filled += EncodeRunLengthRow(chunk + filled, row, width, bytes_per_pixel);
        if (filled >= WRITE_CHUNK_BYTES) {
            ok = WriteFileOutput(&output, chunk, filled);
            filled = 0;
        }
    }
    if (ok)
        ok = WriteFileOutput(&output, chunk, filled);
    free(row);
    if (!ok) {
        AbandonFileOutput(&output);
        return 0;
    }
    return FinishFileOutput(&output);
}
