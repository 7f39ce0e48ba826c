// The row filters of PNG files (see png_file.cpp), undone by the reader and
// chosen by the writer, and the reader's narrowing of 16-bit samples and
// widening of grey-alpha pixels, in one plain form and in the x86 vector forms, at
// the level of pixel_kernels.h in effect (the same CPUID choice and the same
// ZEV_SIMD cap). Every level gives the same bytes.
//
// A filtered row is a filter type byte and then the row's bytes, each
// predicted from a (the byte bpp before it in the row, 0 before the row's
// first pixel), b (the byte above, in the row before, 0 above the first row)
// and c (the byte above a):
//   0 none     x
//   1 sub      x - a
//   2 up       x - b
//   3 average  x - floor((a + b) / 2)
//   4 Paeth    x - whichever of a, b, c is nearest to a + b - c (a on ties,
//              then b)
// all modulo 256. bpp is the bytes of one pixel, at least 1 (rows of fewer
// than 8 bits a pixel take 1).
#ifndef ZEV_IMAGE_PNG_KERNELS_H
#define ZEV_IMAGE_PNG_KERNELS_H

#include <stddef.h>

#define PNG_FILTER_NONE 0
#define PNG_FILTER_SUB 1
#define PNG_FILTER_UP 2
#define PNG_FILTER_AVERAGE 3
#define PNG_FILTER_PAETH 4
#define PNG_FILTER_COUNT 5

struct PngKernels {
    // Undoes filter (1 to 4) on the count bytes of row in place; prior is the
    // row above, already unfiltered (zeros above the first row).
    void (*unfilterRow)(int filter, unsigned char *row, const unsigned char *prior, size_t count, size_t bpp);
    // Writes the count bytes of raw filtered by filter (0 to 4) to out (which
    // does not overlap raw or prior); returns the sum of every output byte
    // read as a signed byte, made positive: the measure by which the writer
    // picks each row's filter (the smallest sum).
    size_t (*filterRow)(int filter, unsigned char *out, const unsigned char *raw, const unsigned char *prior,
                        size_t count, size_t bpp);
    // Narrows count 16-bit samples at in (big-endian) to count bytes at out,
    // rounded: (v * 255 + 32767) / 65535. out may be in itself.
    void (*narrowSamples)(unsigned char *out, const unsigned char *in, size_t count);
    // Widens count grey-alpha pixels (g a) at in into block pixels
    // (g g g a) at out, which does not overlap in.
    void (*widenGreyAlpha)(unsigned char *out, const unsigned char *in, size_t count);
};

// The filters of the level in effect (GetPixelKernelLevel).
const PngKernels *GetPngKernels(void);

// The filters of level, or null when this machine or build lacks it.
const PngKernels *GetPngLevelKernels(int level);

#endif
