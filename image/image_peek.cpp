/*
 * Fetches a file's leading bytes for the header peeks.
 */
#include "image_peek.h"

#include <stdio.h>

#include "file_system.h"

int ReadFileStart(const char *path, unsigned char *bytes, size_t count)
{
    FILE *file = OpenFileStream(path, "rb");
    if (!file)
        return 0;
    size_t got = fread(bytes, 1, count, file);
    fclose(file);
    // A short read fails but may leave bytes partly filled.
    return got == count;
}
