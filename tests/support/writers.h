// The product's writers: each format of image_formats.h at each depth it
// writes, raw, and run-length where the format has such a kind (TGA): nine.
// The viewer's Save menu offers five of them (ListMenuWriters).
#ifndef ZEV_TESTS_WRITERS_H
#define ZEV_TESTS_WRITERS_H

#include <stddef.h>

#include <vector>

#include "image_formats.h"
#include "test_files.h"

struct WriterCase {
    const char *name;           // "Tga8", "Tga24", ..., "Tga32Rle", "Zev8", ...
    int zev;                    // nonzero when format is ZEV_FORMAT
    int depth;
    const ImageFormat *format;  // TGA_FORMAT or ZEV_FORMAT
    int runLength;              // saved through format->SaveRunLength
};

#define WRITER_COUNT 9
extern const WriterCase WRITERS[WRITER_COUNT];

// The writers of the viewer's Save menu, in its order: TGA at 24 and 32
// bits, ZEV at 8, 24 and 32 (raw files only; no grey TGA).
const std::vector<WriterCase> &ListMenuWriters(void);

// The writer of format at depth, raw or run-length (WRITERS[0] when there is
// none such).
const WriterCase &FindWriter(const ImageFormat *format, int depth, int runLength);

// Saves CurrentImage through the writer; nonzero on success.
int SaveWith(const WriterCase &writer, const char *path);

// The header the writer puts before the pixels of a width x height image:
// ZEV's five bytes, or TGA's 18 of the type it writes (2 or 3 raw, 10 or 11
// run-length), bottom row first, no ID, no map.
Bytes SavedHeader(const WriterCase &writer, int width, int height);

// The length of the file a raw writer makes of an image of width x height
// (a run-length file's length depends on its pixels: ExpectedSave).
size_t SavedFileBytes(const WriterCase &writer, int width, int height);

// The whole file the writer must make of CurrentImage: its header, then the
// pixels in the file's row order and byte order, raw or as run-length
// packets (a run of two or more equal pixels, three or more of one-byte
// pixels, is a run packet; a literal packet holds at most 128 pixels and
// stops where such a run begins; no packet crosses a row's end).
Bytes ExpectedSave(const WriterCase &writer);

// The header of a plain file of format: ZEV's five bytes, or TGA's 18 of an
// uncompressed true-colour file, bottom row first (type 2, no ID, no map).
Bytes PlainHeader(const ImageFormat *format, int width, int height, int depth);

// A whole plain file of the picture in format (MakeZev, MakeTga or MakePng).
Bytes MakeImageFile(const ImageFormat *format, int width, int height, int depth, PixelSource *pixel);

#endif
