// The five writers, in the order of the viewer's Save menu: TGA at 24 and 32
// bits, ZEV at 8, 24 and 32. A writer is a format of image_formats.h and one
// of the depths it writes.
#ifndef ZEV_TESTS_WRITERS_H
#define ZEV_TESTS_WRITERS_H

#include <stddef.h>

#include "image_formats.h"
#include "test_files.h"

struct WriterCase {
    const char *name;           // "Tga24", "Tga32", "Zev8", "Zev24", "Zev32"
    int zev;                    // nonzero when format is ZEV_FORMAT
    int depth;
    const ImageFormat *format;  // TGA_FORMAT or ZEV_FORMAT
};

#define WRITER_COUNT 5
extern const WriterCase WRITERS[WRITER_COUNT];

// Saves CurrentImage through the writer; nonzero on success.
int SaveWith(const WriterCase &writer, const char *path);

// The length of the file the writer makes of an image of width x height.
size_t SavedFileBytes(const WriterCase &writer, int width, int height);

// The header the writer puts before the pixels of a width x height image:
// PlainHeader of its format at its depth.
Bytes SavedHeader(const WriterCase &writer, int width, int height);

// The header of a plain file of format: ZEV's five bytes, or TGA's 18 of an
// uncompressed true-colour file, bottom row first (type 2, no ID, no map).
Bytes PlainHeader(const ImageFormat *format, int width, int height, int depth);

// A whole plain file of the picture in format (MakeZev or MakeTga).
Bytes MakeImageFile(const ImageFormat *format, int width, int height, int depth, PixelSource *pixel);

#endif
