#include "writers.h"

const WriterCase WRITERS[WRITER_COUNT] = {
    {"Tga24", 0, 24, &TGA_FORMAT}, {"Tga32", 0, 32, &TGA_FORMAT}, {"Zev8", 1, 8, &ZEV_FORMAT},
    {"Zev24", 1, 24, &ZEV_FORMAT}, {"Zev32", 1, 32, &ZEV_FORMAT},
};

int SaveWith(const WriterCase &writer, const char *path)
{
    return writer.format->Save(path, writer.depth);
}

Bytes PlainHeader(const ImageFormat *format, int width, int height, int depth)
{
    return format == &ZEV_FORMAT ? ZevHeader(width, height, depth) : TgaHeader(2, width, height, depth);
}

Bytes MakeImageFile(const ImageFormat *format, int width, int height, int depth, PixelSource *pixel)
{
    return format == &ZEV_FORMAT ? MakeZev(width, height, depth, pixel) : MakeTga(width, height, depth, pixel);
}

Bytes SavedHeader(const WriterCase &writer, int width, int height)
{
    return PlainHeader(writer.format, width, height, writer.depth);
}

size_t SavedFileBytes(const WriterCase &writer, int width, int height)
{
    return SavedHeader(writer, width, height).size() + (size_t)width * (size_t)height * ((size_t)writer.depth / 8);
}
