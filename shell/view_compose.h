// Composing the view: the visible part of the picture, at the view's zoom,
// in its views, on black, into a view-sized buffer. No window: the shell
// sets the buffer on the screen (view_render.h); the tests and the benchmark
// compose directly.
//
// A view pixel of the zoomed picture is the picture pixel it shows, or when
// reduced the mean of those it covers (view_arithmetic.h), each channel
// (alpha too) rounded to the nearest, halves up. Then, in this order:
// - one channel alone: that channel as grey (R = G = B), alpha ignored;
// - over the checkerboard: straight alpha over the backdrop,
//   (colour * a + backdrop * (255 - a)) / 255 rounded, where a checkerboard
//   backdrop has CHECKER_CELL-pixel cells from the view's top-left corner,
//   the first grey there; a picture whose alpha is 0 everywhere (old TGA
//   files keep none) shows opaque;
// - alpha as grey: the alpha as grey;
// - the pixel grid, where it shows: the first view column and row of each
//   zoomed picture pixel (mirrored as the view is) has each channel
//   exclusive-or 0x80, a change of 128 that shows on every colour.
// Outside the picture the view is black.
//
// A reduced view keeps the means it shows in a view-sized block, built once
// per change of zoom or position and kept for repaints and the other views;
// after a pan at the same scale only what came into view is reduced. The
// block's means are keyed by the zoomed coordinate before the modulo of
// tiles and after the mirror, so a tiled or mirrored pan keeps them too; in
// tiles of a zoomed picture no larger than the view, by the zoomed
// coordinate, each reduced once.
// Nothing the size of the picture is made.
#ifndef ZEV_SHELL_VIEW_COMPOSE_H
#define ZEV_SHELL_VIEW_COMPOSE_H

#include <stdint.h>

#include "view_arithmetic.h"

// The picture as the view reads it: blue, green, red, alpha per pixel,
// bottom row first, rows packed; width x height pixels. The block is the
// caller's; the buffers keep its address only to know what they were built from.
struct ViewPicture {
    const unsigned char *pixels;
    int width, height;
};

struct ViewBuffersRecord {
    uint32_t *viewPixels;     // the view as composed, 0x00RRGGBB, top row first, width x height
    uint32_t *reducedPixels;  // the means, width x height, at (key modulo width, key modulo height)
    int *columnOf, *rowOf;    // per view column and row, scratch of ComposeView
    int *columnStart;         // width + 1 picture-column bounds, scratch of the reduction
    int width, height;        // the buffers' size; 0 before the first SizeViewBuffers

    // What reducedPixels holds: valid is 0 when it holds nothing.
    int reducedValid;
    const unsigned char *reducedSource;
    int sourceWidth, sourceHeight, scaleNumerator, scaleDenominator;
    int firstKeyX, endKeyX, firstKeyY, endKeyY;  // the keys held: [first, end) on each axis

    // Whether every alpha of the picture is 0, known once alphaLooked.
    int alphaLooked, alphaAllZero;
};

// Makes the buffers width x height (each at least 1), forgetting what they
// held. Returns nonzero on success; on failure the buffers are freed
// (width and height 0).
int SizeViewBuffers(ViewBuffersRecord *buffers, int width, int height);

// Frees the buffers.
void FreeViewBuffers(ViewBuffersRecord *buffers);

// Forgets everything taken from the picture (the means, whether all alpha
// is 0): to be called before its block is released or changed.
void ForgetViewBuffersPicture(ViewBuffersRecord *buffers);

// Brings the block of means up to date for view when it is reduced; does
// nothing otherwise. The buffers must be the view's size.
void UpdateReducedBlock(ViewBuffersRecord *buffers, const ViewStateRecord *view, const ViewPicture *picture);

// Composes view of picture into buffers->viewPixels. The buffers must be
// the view's size. Returns 0 when they are not.
int ComposeView(ViewBuffersRecord *buffers, const ViewStateRecord *view, const ViewPicture *picture);

// The backdrop's colour, 0x00RRGGBB, at view point (x, y).
uint32_t FindBackdropColour(int backdrop, int x, int y);

#endif
