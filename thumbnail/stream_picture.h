// The picture behind the thumbnail handler and the property handler: a ZEV or
// TGA file read by the image core's own readers from a ByteSource (the shell's
// IStream in the handler, a block of memory in the fuzz target), never from a
// path. Platform-free: no Win32 here.
//
// The handler's platform layer (thumbnail_platform.cpp) provides the core's
// RecreateImageSurface and ShowMessage: a heap block of at most
// MAX_THUMBNAIL_SOURCE_BYTES, and no message ever shown (the shell's host has
// no one to show it to). The core keeps one current image per process, so the
// caller runs one of these at a time (the handler holds a lock around them).
#ifndef ZEV_THUMBNAIL_STREAM_PICTURE_H
#define ZEV_THUMBNAIL_STREAM_PICTURE_H

#include <stddef.h>

#include "byte_reader.h"
#include "image_formats.h"

// The largest picture a thumbnail is made of: 64 megapixels (8192 x 8192) as
// 4 bytes each. A header declaring more is refused before any block is had.
// (The fuzz build sets a smaller one.)
#ifndef MAX_THUMBNAIL_SOURCE_BYTES
#define MAX_THUMBNAIL_SOURCE_BYTES ((size_t)256 << 20)
#endif

// How long one load may read before it is abandoned (refused), in
// milliseconds: a slow network file must not hold the shell's host.
#define THUMBNAIL_LOAD_MILLISECONDS 10000

// What the Details pane shows of a picture.
struct PictureFacts {
    int width;
    int height;
    int bitDepth;  // bits per pixel as the file stores them: ZEV 8, 24, 32; TGA's pixel depth
};

// A thumbnail: top row first, 4 bytes a pixel (blue, green, red, alpha, not
// premultiplied), width * 4 bytes a row.
struct ThumbnailPixels {
    int width;
    int height;
    int hasAlpha;            // the picture has an alpha channel (32 bits)
    unsigned char *pixels;   // malloc'd; the caller frees it
};

// Loads the picture of format (ZEV_FORMAT or TGA_FORMAT) from source into
// CurrentImage with the core's reader. Returns nonzero on success; 0 when the
// reader refuses it, its block would pass MAX_THUMBNAIL_SOURCE_BYTES, the
// source ends before its last pixel or the load passed its time.
int LoadSourcePicture(const ByteSource *source, const ImageFormat *format);

// Reads the facts of the picture in source as its reader's header check
// accepts them, without reading its pixels. Returns nonzero on success.
int ReadSourceFacts(const ByteSource *source, const ImageFormat *format, PictureFacts *facts);

// The size of the thumbnail of a width x height picture for a square of size:
// the picture itself when it fits, else scaled down so its longer side is
// size, the shorter rounded and at least 1.
void ChooseThumbnailSize(int width, int height, int size, int *thumbWidth, int *thumbHeight);

// Box-filters CurrentImage to its thumbnail for size (ChooseThumbnailSize):
// each thumbnail pixel the mean of the picture pixels its box covers, colours
// weighted by their alpha (a transparent pixel lends no colour), rounded to
// nearest. Returns nonzero on success, 0 when memory is short.
int MakeThumbnailPixels(int size, ThumbnailPixels *thumbnail);

// Releases the picture LoadSourcePicture left in CurrentImage.
void ReleaseSourcePicture(void);

// The platform layer's limit switch (thumbnail_platform.cpp): while nonzero,
// RecreateImageSurface records the size asked and refuses, so a load stops
// right after its header check.
extern int SurfaceFactsOnly;
extern int SurfaceAskedWidth;
extern int SurfaceAskedHeight;

// The millisecond clock the load's time limit reads; provided by the platform
// layer.
unsigned long long ReadMilliseconds(void);

#endif
