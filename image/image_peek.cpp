/*
 * Works out from a ZEV or TGA header alone how many bytes a complete file has; PNG goes to its own
 * peek.
 */
#include "image_peek.h"

#include <stdio.h>
#include <string.h>

#include "little_endian.h"
#include "png_file.h"

// The fields of the headers (zev_file.cpp and tga_file.cpp have the layouts).
#define ZEV_HEADER_BYTES 5
#define TGA_HEADER_BYTES 18
#define TGA_TYPE_TRUE_COLOUR 2

int PeekImageFile(const char *path, const ImageFormat *format, ImagePeek *peek)
{
    memset(peek, 0, sizeof *peek);
    if (format == &PNG_FORMAT)
        return PeekPngFile(path, peek);
    FILE *file = fopen(path, "rb");
    if (!file)
        return 0;
    unsigned char header[TGA_HEADER_BYTES];
    size_t want = format == &ZEV_FORMAT ? ZEV_HEADER_BYTES : TGA_HEADER_BYTES;
    size_t got = fread(header, 1, want, file);
    fclose(file);
    if (got < want)
        return 0;
    unsigned long long before = want;
    if (format == &ZEV_FORMAT) {
        peek->width = ReadLittle16(header);
        peek->height = ReadLittle16(header + 2);
        peek->depth = header[4];
    } else {
        peek->width = ReadLittle16(header + 12);
        peek->height = ReadLittle16(header + 14);
        peek->depth = header[16];
        // The pixels start after the id field and any colour map, its entries rounded up to whole
        // bytes: 256 entries of 15 bits add 512.
        before += header[0];
        if (header[1] == 1)
            before += (unsigned long long)ReadLittle16(header + 5) * ((header[7] + 7u) / 8u);
        // Size and depth are already set here; needBytes keeps the 0 from the memset.
        if (header[2] != TGA_TYPE_TRUE_COLOUR)
            return 1;  // run-length packets: their length is known only by decoding them
    }
    // Widened before multiplying, as 65535 x 65535 overflows an int. A plain 100 x 50 TGA at 24
    // bits needs 18 + 15000 bytes.
    peek->needBytes = before + (unsigned long long)peek->width * (unsigned long long)peek->height *
                                   ((unsigned long long)peek->depth / 8);
    return 1;
}
