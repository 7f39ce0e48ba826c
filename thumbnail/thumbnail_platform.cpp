// The image core's platform operations in the thumbnail handler (and in its
// fuzz target): a heap block within MAX_THUMBNAIL_SOURCE_BYTES, no message
// ever shown, and the header-only mode of ReadSourceFacts.
#include <stdlib.h>

#include "current_image.h"
#include "stream_picture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

int SurfaceFactsOnly;
int SurfaceAskedWidth;
int SurfaceAskedHeight;

static unsigned char *picture_block;

int RecreateImageSurface(int width, int height)
{
    if (picture_block) {
        free(picture_block);
        picture_block = NULL;
        ClearCurrentImage();
    }
    if (SurfaceFactsOnly) {
        SurfaceAskedWidth = width;
        SurfaceAskedHeight = height;
        return 0;
    }
    size_t bytes;
    if (!ComputeBlockBytes(width, height, &bytes) || bytes > MAX_THUMBNAIL_SOURCE_BYTES)
        return 0;
    picture_block = (unsigned char *)malloc(bytes ? bytes : 1);
    if (!picture_block)
        return 0;
    CurrentImage.pixels = picture_block;
    return 1;
}

void ShowMessage(const char *, const char *)
{
}

unsigned long long ReadMilliseconds(void)
{
#ifdef _WIN32
    return GetTickCount64();
#else
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned long long)now.tv_sec * 1000 + (unsigned long long)now.tv_nsec / 1000000;
#endif
}
