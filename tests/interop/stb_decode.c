/* stb_image as a peer: decodes one TGA or PNG file and writes its width and height
 * (two 32-bit little-endian words), then the pixels as red green blue alpha,
 * top row first, to standard output. Exit status 1 when stb_image refuses
 * the file.
 *
 *   stb_decode FILE
 */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_PNG
#include "stb_image.h"

#include <stdio.h>

static void PutWord(unsigned value)
{
    for (int i = 0; i < 4; i++)
        putchar((int)((value >> (8 * i)) & 255));
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: stb_decode FILE\n");
        return 2;
    }
    int width, height, channels;
    unsigned char *pixels = stbi_load(argv[1], &width, &height, &channels, 4);
    if (!pixels) {
        fprintf(stderr, "stb_image: %s\n", stbi_failure_reason());
        return 1;
    }
    PutWord((unsigned)width);
    PutWord((unsigned)height);
    fwrite(pixels, 4, (size_t)width * (size_t)height, stdout);
    stbi_image_free(pixels);
    return fflush(stdout) == 0 ? 0 : 1;
}
