#include "image_peek.h"

#include <stdio.h>
#include <string.h>

int PeekImageFile(const char *path, const ImageFormat *format, ImagePeek *peek)
{
    memset(peek, 0, sizeof *peek);
    if (format->Peek(path, peek))
        return 1;
    memset(peek, 0, sizeof *peek);
    return 0;
}

int ReadFileStart(const char *path, unsigned char *bytes, size_t count)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return 0;
    size_t got = fread(bytes, 1, count, file);
    fclose(file);
    return got == count;
}
