// The five writers, in the order of the viewer's Save menu: TGA at 24 and 32
// bits, ZEV at 8, 24 and 32.
#ifndef ZEV_TESTS_WRITERS_H
#define ZEV_TESTS_WRITERS_H

#include <stddef.h>

struct WriterCase {
    const char *name;  // "Tga24", "Tga32", "Zev8", "Zev24", "Zev32"
    int zev;           // nonzero: SaveZevFile, else SaveTgaFile
    int depth;
};

#define WRITER_COUNT 5
extern const WriterCase WRITERS[WRITER_COUNT];

// Saves CurrentImage through the writer; nonzero on success.
int SaveWith(const WriterCase &writer, const char *path);

// The length of the file the writer makes of an image of width x height.
size_t SavedFileBytes(const WriterCase &writer, int width, int height);

#endif
