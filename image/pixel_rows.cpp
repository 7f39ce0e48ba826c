#include "pixel_rows.h"

#include <string.h>

#include "current_image.h"

void ConvertGrey(unsigned char *out, const unsigned char *in, size_t count)
{
    GetPixelKernels()->widenGrey(out, in, count);
}

void ConvertRgb(unsigned char *out, const unsigned char *in, size_t count)
{
    GetPixelKernels()->widenRgb(out, in, count);
}

void ConvertBgr(unsigned char *out, const unsigned char *in, size_t count)
{
    GetPixelKernels()->widenBgr(out, in, count);
}

void ConvertRgba(unsigned char *out, const unsigned char *in, size_t count)
{
    GetPixelKernels()->swapRedBlue(out, in, count);
}

void ConvertBgra(unsigned char *out, const unsigned char *in, size_t count)
{
    memcpy(out, in, 4 * count);
}

void ReversePixels(unsigned char *span, size_t count)
{
    GetPixelKernels()->reversePixels(span, count);
}

void PackRed(unsigned char *out, const unsigned char *block, size_t count)
{
    GetPixelKernels()->packRed(out, block, count);
}

void PackRgb(unsigned char *out, const unsigned char *block, size_t count)
{
    GetPixelKernels()->narrowRgb(out, block, count);
}

void PackRgba(unsigned char *out, const unsigned char *block, size_t count)
{
    GetPixelKernels()->swapRedBlue(out, block, count);  // the same exchange of red and blue
}

void PackBgr(unsigned char *out, const unsigned char *block, size_t count)
{
    GetPixelKernels()->narrowBgr(out, block, count);
}

void PackBgra(unsigned char *out, const unsigned char *block, size_t count)
{
    memcpy(out, block, 4 * count);
}

// Runs of at least this many bytes of file are read straight into the block
// and widened there; shorter ones are converted out of the reader's buffer,
// refilled whole when empty: a read of a few rows at a time costs a call
// into the system for each.
#define STRAIGHT_BYTES BYTE_READER_BUFFER_SIZE
// Most pixels read straight at once; their bytes stay in cache until widened.
#define STRAIGHT_CHUNK_PIXELS 16384
// Pixels widened at a time from a copy on the stack, for a conversion with
// no in-place kernel.
#define STAGE_PIXELS 1024
// Whether long runs are read straight into the block at all: not on Windows,
// where through the buffer measured faster (bench/README.md, "Measured
// choices in the code").
#ifdef _WIN32
#define READ_STRAIGHT 0
#else
#define READ_STRAIGHT 1
#endif

// A fresh block written in ascending order takes its first write to each
// stretch of this many bytes (an x86 huge page) at the stretch's last byte:
// measured faster (bench/README.md, "Measured choices in the code").
#define FIRST_WRITE_BYTES ((size_t)2 << 20)

// The widening of each ConvertPixels, which also runs in place.
static ConvertPixels *InPlaceKernel(ConvertPixels *convert)
{
    const PixelKernels *kernels = GetPixelKernels();
    if (convert == ConvertGrey)
        return kernels->widenGrey;
    if (convert == ConvertRgb)
        return kernels->widenRgb;
    if (convert == ConvertBgr)
        return kernels->widenBgr;
    if (convert == ConvertRgba)
        return kernels->swapRedBlue;
    return NULL;
}

// The count file pixels of bytes_per_pixel bytes each lie at the end of the
// 4 * count byte span at span; widens them forwards into the span. The
// kernels allow it (pixel_kernels.h); any other conversion goes a piece at a
// time through a copy, where forward order is safe too: the output of a
// piece ends at or before the input of the next.
static void ConvertInPlace(unsigned char *span, size_t count, size_t bytes_per_pixel, ConvertPixels *convert)
{
    const unsigned char *in = span + (4 - bytes_per_pixel) * count;
    ConvertPixels *kernel = InPlaceKernel(convert);
    if (kernel) {
        kernel(span, in, count);
        return;
    }
    unsigned char stage[STAGE_PIXELS * 4];
    for (size_t x = 0; x < count; x += STAGE_PIXELS) {
        size_t piece = count - x < STAGE_PIXELS ? count - x : STAGE_PIXELS;
        memcpy(stage, in + bytes_per_pixel * x, bytes_per_pixel * piece);
        convert(span + 4 * x, stage, piece);
    }
}

int ReadPixels(ByteReader *reader, unsigned char *out, size_t count, size_t bytes_per_pixel,
               ConvertPixels *convert)
{
    if (READ_STRAIGHT && convert == ConvertBgra && bytes_per_pixel == 4) {
        size_t want = 4 * count;
        size_t got = ReadBytes(reader, out, want);
        memset(out + got, 255, want - got);
        return got == want;
    }
    while (count > 0) {
        size_t buffered = (size_t)(reader->end - reader->next);
        if (buffered >= bytes_per_pixel) {
            size_t whole = buffered / bytes_per_pixel;
            size_t take = whole < count ? whole : count;
            convert(out, reader->next, take);
            reader->next += take * bytes_per_pixel;
            out += 4 * take;
            count -= take;
            continue;
        }
        // Less than a pixel is buffered. A short run refills an empty
        // buffer and goes on from there. A long run goes straight from the
        // file into the end of its span, after those few bytes, and is
        // widened in place; a short one gathers one pixel across the refill.
        int straight = READ_STRAIGHT && count * bytes_per_pixel >= STRAIGHT_BYTES;
        if (buffered == 0 && !straight && !reader->atEnd) {
            if (RefillByteReader(reader) >= 0)
                reader->next--;  // give back the byte the refill took
            continue;
        }
        size_t take = straight ? (count < STRAIGHT_CHUNK_PIXELS ? count : STRAIGHT_CHUNK_PIXELS) : 1;
        size_t want = take * bytes_per_pixel;
        unsigned char pixel[4];
        unsigned char *in = take > 1 ? out + 4 * take - want : pixel;
        size_t got = ReadBytes(reader, in, want);
        memset(in + got, 255, want - got);
        if (take > 1)
            ConvertInPlace(out, take, bytes_per_pixel, convert);
        else
            convert(out, pixel, 1);
        if (got < want) {
            // Pixels none of whose bytes arrived are white whatever convert
            // makes of 255 bytes (a colour-map index 255, say); the one the
            // end cuts keeps its bytes that arrived.
            size_t arrived = (got + bytes_per_pixel - 1) / bytes_per_pixel;
            memset(out + 4 * arrived, 255, 4 * (count - arrived));
            return 0;
        }
        out += 4 * take;
        count -= take;
    }
    return 1;
}

void ReadRawRows(ByteReader *reader, size_t bytes_per_pixel, int top_first, ConvertPixels *convert)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    if (!top_first) {
        // File rows land in block order: one run of every pixel, a span of
        // FIRST_WRITE_BYTES at a time, each first written at its end.
        unsigned char *out = CurrentImage.pixels;
        size_t left = width * height;
        while (left > 0) {
            size_t span = left < FIRST_WRITE_BYTES / 4 ? left : FIRST_WRITE_BYTES / 4;
            out[4 * span - 1] = 255;
            if (!ReadPixels(reader, out, span, bytes_per_pixel, convert)) {
                memset(out + 4 * span, 255, 4 * (left - span));
                return;
            }
            out += 4 * span;
            left -= span;
        }
        return;
    }
    size_t row_bytes = width * 4;
    for (size_t r = 0; r < height; r++) {
        size_t block_row = height - 1 - r;
        if (!ReadPixels(reader, CurrentImage.pixels + block_row * row_bytes, width, bytes_per_pixel, convert)) {
            // The file has ended: every row still to come is white.
            memset(CurrentImage.pixels, 255, block_row * row_bytes);
            return;
        }
    }
}
