// Drawing the view: the visible part of the picture at the view's zoom, in
// its views, on black (composed by view_compose.h).
//
// At 1:1 with no view on, the window is painted straight from the display
// surface, as a freshly loaded picture is. Every other view is composed into
// a view-sized buffer first and set on the window with one call.
#ifndef ZEV_SHELL_VIEW_RENDER_H
#define ZEV_SHELL_VIEW_RENDER_H

#include <windows.h>

// Paints the view into dc. Draws nothing while there is no surface.
void DrawView(HDC dc);

// Builds the block of means for the view when the scale is below 1 and the
// block is out of date; does nothing otherwise.
void UpdateReducedView(void);

// Forgets everything taken from the pixel block (the block of means, whether
// all alpha is 0) and frees the view's buffers, which the next repaint makes
// again: called before the block is released, so that the next picture's
// block finds the address space as whole as it can be (a view of 3840 x
// 2160 holds 64 MiB).
void ForgetViewPicture(void);

// Forgets the block of means only: the next repaint of a reduced view builds it again.
void ForgetReducedView(void);

#endif
