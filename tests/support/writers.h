// The product's writers: each format of image_formats.h at each depth it
// writes, raw, and run-length where the format has such a kind (TGA):
// twelve. The viewer's Save menu offers five of them (ListMenuWriters).
#ifndef ZEV_TESTS_WRITERS_H
#define ZEV_TESTS_WRITERS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "image_formats.h"
#include "test_files.h"

struct WriterCase {
    const char *name;           // "Tga8", "Tga24", ..., "Tga32Rle", "Zev8", ..., "Png32"
    int zev;                    // nonzero when format is ZEV_FORMAT
    int depth;
    const ImageFormat *format;  // TGA_FORMAT, ZEV_FORMAT or PNG_FORMAT
    int runLength;              // saved through format->SaveRunLength
};

#define WRITER_COUNT 12
extern const WriterCase WRITERS[WRITER_COUNT];

// The writers of the viewer's Save menu, in its order: TGA at 24 and 32
// bits, ZEV at 8, 24 and 32 (raw files only; no grey TGA).
const std::vector<WriterCase> &ListMenuWriters(void);

// The writer of format at depth, raw or run-length (WRITERS[0] when there is
// none such).
const WriterCase &FindWriter(const ImageFormat *format, int depth, int runLength);

// Saves CurrentImage through the writer; nonzero on success.
int SaveWith(const WriterCase &writer, const char *path);

// The same with settings other than the defaults (their depth is the
// writer's).
int SaveWith(const WriterCase &writer, const char *path, SaveSettings settings);

// Nonzero when the writer's file is PNG: its bytes past the header are
// zlib's, so a test compares what they decode to (FindSaveFaults), never
// the bytes themselves, and knows no file length before the save.
int IsPngWriter(const WriterCase &writer);

// The header the writer puts before the pixels of a width x height image:
// ZEV's five bytes, TGA's 18 of the type it writes (2 or 3 raw, 10 or 11
// run-length), bottom row first, no ID, no map, or PNG's signature and IHDR
// (8-bit samples, grey, RGB or RGBA, not interlaced).
Bytes SavedHeader(const WriterCase &writer, int width, int height);

// The whole file a TGA or ZEV writer must make of CurrentImage: its header,
// then the pixels in the file's row order and byte order, raw or as
// run-length packets (a run of two or more equal pixels, three or more of
// one-byte pixels, is a run packet; a literal packet holds at most 128
// pixels and stops where such a run begins; no packet crosses a row's end).
// Not for a PNG writer (FindSaveFaults).
Bytes ExpectedSave(const WriterCase &writer);

// What is wrong with file as the writer's save of CurrentImage; "" when
// nothing is. TGA and ZEV: the file is ExpectedSave's byte for byte. PNG:
// the tests' own decoder (png_decoder.h) reads it whole, its header is
// SavedHeader's, and its rows hold CurrentImage's samples, top row first.
std::string FindSaveFaults(const WriterCase &writer, const Bytes &file);

// The header of a plain file of format: ZEV's five bytes, or TGA's 18 of an
// uncompressed true-colour file, bottom row first (type 2, no ID, no map).
Bytes PlainHeader(const ImageFormat *format, int width, int height, int depth);

// A whole plain file of the picture in format (MakeZev, MakeTga or MakePng).
Bytes MakeImageFile(const ImageFormat *format, int width, int height, int depth, PixelSource *pixel);

#endif
