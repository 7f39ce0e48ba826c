// The one image the program holds, and the two operations through which the
// image code reaches the platform.
//
// Pixel block layout, whatever depth the image came from:
//   4 bytes per pixel: blue +0, green +1, red +2, alpha +3
//   rows bottom row first, each exactly width * 4 bytes, no gaps
//   pixel (x, y), x = 0 left, y = 0 top:  ((height - 1 - y) * width + x) * 4
//
// The block belongs to whoever provides RecreateImageSurface (the viewer's
// bitmap section, or the portable heap block); CurrentImage only points into it.
#ifndef ZEV_IMAGE_CURRENT_IMAGE_H
#define ZEV_IMAGE_CURRENT_IMAGE_H

#include <stddef.h>

struct ImageRecord {
    int width;              // pixels per row, 0..65535
    int height;             // rows, 0..65535
    int depth;              // bits per pixel of the file it came from: 8, 24, 32 (0 when empty)
    unsigned char *pixels;  // the pixel block; null while the image is empty
    int endedEarly;         // the file it came from ended before its last pixel:
                            // the pixels that did not arrive are white
};

// The current image: 0 x 0, depth 0, no pixels at start-up.
extern ImageRecord CurrentImage;

// Releases the previous pixel block (if any), then provides a block of
// width x height pixels in the layout above and points CurrentImage.pixels at
// it; does not fill it. Returns nonzero on success. On failure returns 0 after
// showing its own message; if the old block had been released by then,
// CurrentImage is empty (0 x 0, depth 0, null pixels) before the message shows.
// Provided by the platform layer: shell/ on Win32, image/portable_platform.cpp
// elsewhere.
int RecreateImageSurface(int width, int height);

// Shows the user a message and returns once it has been dismissed.
// Provided by the platform layer, like RecreateImageSurface.
void ShowMessage(const char *text, const char *caption);

// Largest pixel block any provider hands out: a 32-bit process can never map
// 2 GiB in one piece, so the viewer could never hold a larger image.
#define MAX_BLOCK_BYTES ((size_t)0x7FFFFFFF)

// Computes width * height * 4 into *bytes. Returns nonzero when the sizes are
// non-negative and the block stays within MAX_BLOCK_BYTES, 0 otherwise.
int ComputeBlockBytes(int width, int height, size_t *bytes);

// The step of every load once its header is accepted: RecreateImageSurface
// with the header's size, then the record takes width, height and depth (and
// endedEarly is cleared until the load says otherwise).
// Returns nonzero on success; 0 when the provider failed (it has shown its
// message, and the record is as it left it).
int ReplaceCurrentImage(int width, int height, int depth);

// Empties CurrentImage (0 x 0, depth 0, null pixels). For providers that have
// just released the block it pointed into.
void ClearCurrentImage(void);

#endif
