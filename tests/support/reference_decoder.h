// The reference decoder: what a load of a file's bytes must leave in
// CurrentImage, worked out byte by byte from the layout rules alone, apart
// from the readers' code. Every byte past the end of the file reads 255.
#ifndef ZEV_TESTS_REFERENCE_DECODER_H
#define ZEV_TESTS_REFERENCE_DECODER_H

#include <stddef.h>

#include "image_formats.h"
#include "test_files.h"

enum DecodeOutcome {
    DECODE_REFUSED_HEADER,  // refused before the surface is asked for: the record unchanged
    DECODE_REFUSED_SIZE,    // the block would pass MAX_BLOCK_BYTES: "Cant create bitmap", the record empty
    DECODE_OVER_LIMIT,      // within MAX_BLOCK_BYTES but past the caller's limit: not decoded
    DECODE_LOADED,
};

// The image as CurrentImage holds it: the block bottom row first, b g r a.
struct DecodedImage {
    int width, height, depth;
    Bytes block;
};

// Decodes a ZEV or TGA file; blocks above limit bytes are not decoded.
DecodeOutcome DecodeZevBytes(const unsigned char *data, size_t size, size_t limit, DecodedImage *image);
DecodeOutcome DecodeTgaBytes(const unsigned char *data, size_t size, size_t limit, DecodedImage *image);
// The decoder of format (TGA_FORMAT or ZEV_FORMAT).
DecodeOutcome DecodeImageBytes(const ImageFormat *format, const unsigned char *data, size_t size, size_t limit,
                               DecodedImage *image);
// A whole file of format, up to MAX_BLOCK_BYTES; zev nonzero is ZEV_FORMAT.
DecodeOutcome DecodeFileBytes(const ImageFormat *format, const Bytes &file, DecodedImage *image);
DecodeOutcome DecodeFileBytes(int zev, const Bytes &file, DecodedImage *image);

// Pixel (x, y) of a decoded image, y = 0 at the top.
Rgba DecodedPixel(const DecodedImage &image, int x, int y);

#endif
