// The platform operations for programs other than the Win32 viewer: the pixel
// block is a heap block, and messages go to standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "current_image.h"

static unsigned char *heap_block;  // the block CurrentImage points into, or null

int RecreateImageSurface(int width, int height)
{
    free(heap_block);
    heap_block = NULL;
    ClearCurrentImage();
    size_t bytes;
    if (ComputeBlockBytes(width, height, &bytes))
        heap_block = (unsigned char *)malloc(bytes ? bytes : 1);
    if (!heap_block) {
        ShowMessage("Cant create bitmap", "Cant create bitmap");
        return 0;
    }
    CurrentImage.pixels = heap_block;
    return 1;
}

void ShowMessage(const char *text, const char *caption)
{
    if (strcmp(text, caption) == 0)
        fprintf(stderr, "%s\n", text);
    else
        fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
}
