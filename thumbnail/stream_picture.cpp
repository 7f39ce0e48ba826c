#include "stream_picture.h"

#include <stdlib.h>
#include <string.h>

#include "current_image.h"
#include "image_progress.h"

static unsigned long long load_deadline;

static int IsLoadLate(void)
{
    return ReadMilliseconds() > load_deadline;
}

// Runs format's reader on source under the time limit.
static int RunReader(const ByteSource *source, const ImageFormat *format)
{
    ImageProgressRecord saved = ImageProgress;
    load_deadline = ReadMilliseconds() + THUMBNAIL_LOAD_MILLISECONDS;
    ImageProgress.report = NULL;
    ImageProgress.isStopAsked = IsLoadLate;
    ByteReaderSource = source;
    int loaded = format->Load(format->name);
    ByteReaderSource = NULL;
    ImageProgress = saved;
    return loaded;
}

int LoadSourcePicture(const ByteSource *source, const ImageFormat *format)
{
    SurfaceFactsOnly = 0;
    if (!RunReader(source, format))
        return 0;
    // A cut file, or one whose load ran out of time, has white where its
    // pixels did not arrive: no picture of the file.
    // An empty picture has no thumbnail either.
    if (CurrentImage.endedEarly || IsLoadLate() || CurrentImage.width == 0 || CurrentImage.height == 0) {
        ReleaseSourcePicture();
        return 0;
    }
    return 1;
}

int ReadSourceFacts(const ByteSource *source, const ImageFormat *format, PictureFacts *facts)
{
    // The reader checks the header, then asks for its block: the platform
    // layer notes the size and refuses, so no pixel is read.
    SurfaceFactsOnly = 1;
    SurfaceAskedWidth = -1;
    SurfaceAskedHeight = -1;
    RunReader(source, format);
    SurfaceFactsOnly = 0;
    if (SurfaceAskedWidth < 0)
        return 0;  // refused at its header
    // The depth the file stores, from the byte that says it.
    unsigned char depth;
    long long offset = format == &ZEV_FORMAT ? 4 : 16;
    if (source->seek(source->context, offset, SEEK_SET) != offset || source->read(source->context, &depth, 1) != 1)
        return 0;
    facts->width = SurfaceAskedWidth;
    facts->height = SurfaceAskedHeight;
    facts->bitDepth = depth;
    return 1;
}

void ChooseThumbnailSize(int width, int height, int size, int *thumbWidth, int *thumbHeight)
{
    int longer = width > height ? width : height;
    if (longer <= size) {
        *thumbWidth = width;
        *thumbHeight = height;
        return;
    }
    // The shorter side scaled, rounded to nearest, never 0.
    long long scaledWidth = ((long long)width * size + longer / 2) / longer;
    long long scaledHeight = ((long long)height * size + longer / 2) / longer;
    *thumbWidth = scaledWidth > 0 ? (int)scaledWidth : 1;
    *thumbHeight = scaledHeight > 0 ? (int)scaledHeight : 1;
}

int MakeThumbnailPixels(int size, ThumbnailPixels *thumbnail)
{
    int width = CurrentImage.width;
    int height = CurrentImage.height;
    int outWidth, outHeight;
    ChooseThumbnailSize(width, height, size, &outWidth, &outHeight);
    unsigned char *out = (unsigned char *)malloc((size_t)outWidth * (size_t)outHeight * 4 + 1);
    if (!out)
        return 0;
    const unsigned char *pixels = CurrentImage.pixels;
    for (int ty = 0; ty < outHeight; ty++) {
        // Box rows y0..y1-1 of the picture, top row 0: never empty, since the
        // thumbnail is no larger than the picture.
        int y0 = (int)((long long)ty * height / outHeight);
        int y1 = (int)((long long)(ty + 1) * height / outHeight);
        for (int tx = 0; tx < outWidth; tx++) {
            int x0 = (int)((long long)tx * width / outWidth);
            int x1 = (int)((long long)(tx + 1) * width / outWidth);
            unsigned long long weighted[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, alpha = 0;
            for (int y = y0; y < y1; y++) {
                const unsigned char *p = pixels + ((size_t)(height - 1 - y) * (size_t)width + (size_t)x0) * 4;
                for (int x = x0; x < x1; x++, p += 4) {
                    for (int c = 0; c < 3; c++) {
                        weighted[c] += (unsigned long long)p[c] * p[3];
                        plain[c] += p[c];
                    }
                    alpha += p[3];
                }
            }
            unsigned long long count = (unsigned long long)(y1 - y0) * (unsigned long long)(x1 - x0);
            unsigned char *q = out + ((size_t)ty * (size_t)outWidth + (size_t)tx) * 4;
            for (int c = 0; c < 3; c++)
                q[c] = (unsigned char)(alpha ? (weighted[c] + alpha / 2) / alpha : (plain[c] + count / 2) / count);
            q[3] = (unsigned char)((alpha + count / 2) / count);
        }
    }
    thumbnail->width = outWidth;
    thumbnail->height = outHeight;
    thumbnail->hasAlpha = CurrentImage.depth == 32;
    thumbnail->pixels = out;
    return 1;
}

void ReleaseSourcePicture(void)
{
    // A 0 x 0 block: the platform layer frees the picture's.
    SurfaceFactsOnly = 0;
    RecreateImageSurface(0, 0);
    ClearCurrentImage();
}
