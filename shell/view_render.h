// Drawing the view: the visible part of the picture at the view's zoom, in
// its alpha view, on black.
//
// At 1:1 with alpha as stored the window is painted straight from the
// display surface, as a freshly loaded picture is. Every other view is drawn
// into a view-sized buffer first, and a reduced one from a view-sized block
// of means: only the part of the reduced picture that the view shows, built
// once per change of zoom or position and kept for repaints and alpha views.
// No block the size of the picture is ever made beside the surface.
#ifndef ZEV_SHELL_VIEW_RENDER_H
#define ZEV_SHELL_VIEW_RENDER_H

#include <windows.h>

// Grey levels of the checkerboard's cells, 8 x 8 view pixels from the view's
// top-left corner, which has the light one.
#define CHECKER_CELL 8
#define CHECKER_LIGHT 255
#define CHECKER_DARK 204

// Paints the view into dc. Draws nothing while there is no surface.
void DrawView(HDC dc);

// Builds the block of means for the view when the scale is below 1 and the
// block is out of date; does nothing otherwise.
void UpdateReducedView(void);

// Forgets everything taken from the pixel block (the block of means, whether
// all alpha is 0): called before the block is released.
void ForgetViewPicture(void);

#endif
