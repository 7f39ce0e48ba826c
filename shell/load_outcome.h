// What the window presents once a load has ended, and its caption: the one
// place that turns a load's outcome, success or failure, into what the user
// sees, and that shows every message over a window presenting what the
// program holds.
//
//   loaded             the view back to 1:1 centred, alpha as stored; the
//                      caption "ZEV converter - <title>   <w>x<h>x<depth>";
//                      the whole view repainted
//   refused before the the picture, its view and caption stay; the reader's
//   old block went     message, then the format's "Couldnt load ..."
//   refused after it   the empty image (0 x 0, no surface), the window title
//                      as caption, the view black, from the first message on
//                      (the surface's own failures and the readers' late
//                      refusals alike); then "Couldnt load ..."
//
// Zooms other than 1:1 add their suffix to the caption (view_state.h).
#ifndef ZEV_SHELL_LOAD_OUTCOME_H
#define ZEV_SHELL_LOAD_OUTCOME_H

#include <windows.h>

#include "image_formats.h"

// Answers WM_PAINT: draws the view (view_render.h) into WindowDC; a freshly
// loaded picture shows unscaled, centred on the VIEW_SIZE square. Draws
// nothing while there is no surface (the class's black background shows),
// and paints the view black while the surface holds a picture no load has
// presented.
void PaintPresentedView(HWND window);

// Presents the outcome of format's reader on a file named title: loaded is
// the reader's result. On failure the reader has shown its own message; this
// shows format's "Couldnt load ..." text after it. Returns loaded.
int PresentLoadOutcome(int loaded, const char *title, const ImageFormat *format);

#endif
