#include "current_image.h"

ImageRecord CurrentImage = {0, 0, 0, 0, 0};

int ComputeBlockBytes(int width, int height, size_t *bytes)
{
    if (width < 0 || height < 0)
        return 0;
    // Divide first: width * height * 4 must not wrap, least of all in a
    // 32-bit process where size_t is 32 bits.
    if (height != 0 && (size_t)width > MAX_BLOCK_BYTES / 4 / (size_t)height)
        return 0;
    *bytes = (size_t)width * (size_t)height * 4;
    return 1;
}

void ClearCurrentImage(void)
{
    CurrentImage.width = 0;
    CurrentImage.height = 0;
    CurrentImage.depth = 0;
    CurrentImage.pixels = 0;
    CurrentImage.endedEarly = 0;
}

int ReplaceCurrentImage(int width, int height, int depth)
{
    if (!RecreateImageSurface(width, height))
        return 0;
    CurrentImage.width = width;
    CurrentImage.height = height;
    CurrentImage.depth = depth;
    CurrentImage.endedEarly = 0;
    return 1;
}
