#include "writers.h"

#include "tga_file.h"
#include "zev_file.h"

const WriterCase WRITERS[WRITER_COUNT] = {
    {"Tga24", 0, 24}, {"Tga32", 0, 32}, {"Zev8", 1, 8}, {"Zev24", 1, 24}, {"Zev32", 1, 32},
};

int SaveWith(const WriterCase &writer, const char *path)
{
    return writer.zev ? SaveZevFile(path, writer.depth) : SaveTgaFile(path, writer.depth);
}

size_t SavedFileBytes(const WriterCase &writer, int width, int height)
{
    return (writer.zev ? 5 : 18) + (size_t)width * (size_t)height * ((size_t)writer.depth / 8);
}
