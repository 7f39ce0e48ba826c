// The floor of a whole conversion process: the least a program converting a
// TGA file to ZEV 32 must do between its start and its exit.
//
//   process_floor INPUT.tga OUTPUT.zev
//
// It reads the input's size from its header, takes a fresh block of the
// output's size from RecreateImageSurface (as zevconv gets its block), reads
// the rest of the file into it with one fread, writes the rest of the block
// once, and writes the five header bytes and the block with one fwrite each.
// Nothing is converted: the output holds the file's bytes as they were.
#include <stdio.h>
#include <string.h>

#include "current_image.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: process_floor INPUT.tga OUTPUT.zev\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    if (!in)
        return 1;
    unsigned char header[18];
    if (fread(header, 1, sizeof header, in) != sizeof header) {
        fclose(in);
        return 1;
    }
    int width = header[12] + header[13] * 256;
    int height = header[14] + header[15] * 256;
    if (!RecreateImageSurface(width, height)) {
        fclose(in);
        return 1;
    }
    size_t block_bytes = (size_t)width * (size_t)height * 4;
    size_t got = fread(CurrentImage.pixels, 1, block_bytes, in);
    fclose(in);
    memset(CurrentImage.pixels + got, 255, block_bytes - got);
    FILE *out = fopen(argv[2], "wb");
    if (!out)
        return 1;
    const unsigned char zev_header[5] = {header[12], header[13], header[14], header[15], 32};
    int ok = fwrite(zev_header, 1, sizeof zev_header, out) == sizeof zev_header &&
             fwrite(CurrentImage.pixels, 1, block_bytes, out) == block_bytes;
    if (fclose(out) != 0)
        ok = 0;
    return ok ? 0 : 1;
}
