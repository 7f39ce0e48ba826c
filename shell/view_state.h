// The view of CurrentImage as the window shows it: the one ViewStateRecord
// (its arithmetic in view_arithmetic.h), and the keys and the mouse that
// change it.
//
// A freshly loaded picture is shown unscaled, centred by the window's own
// arithmetic ((VIEW_SIZE - size) * 0.5 truncated toward zero), alpha playing
// no part; every other view starts only from a key or the mouse, and each
// successful load goes back to that one. The view is the client area: when
// the window grows (full screen, or maximised by another program) the view
// grows with it, by the same rules.
#ifndef ZEV_SHELL_VIEW_STATE_H
#define ZEV_SHELL_VIEW_STATE_H

#include <windows.h>

#include "view_arithmetic.h"

// The view of CurrentImage.
extern ViewStateRecord ViewState;

// Size of the window caption buffer.
#define CAPTION_BYTES 128

// The view a freshly loaded picture starts in: 1:1, centred, every view off.
// caption is the window text of the loaded picture at 1:1; other views add
// their suffix to it (ShowViewCaption).
void ResetView(const char *caption);

// Sets the caption: the loaded picture's, followed by the view's suffix
// (FormatViewSuffix) as far as the caption buffer holds it.
void ShowViewCaption(void);

// The keys of the view, for WM_KEYDOWN: arrows pan (Shift: a whole view),
// Home centres, + = and the keypad's + zoom in, - and the keypad's - zoom out,
// 1 goes back to 1:1 centred, F fits, A cycles the alpha view, C the
// channels, B the backdrop, T tiles, H and V mirror, G the pixel grid, I
// the facts panel, F11
// full screen (Escape leaves it), Ctrl+C copies the picture. With Ctrl, the
// view's letters are left to the system. Returns nonzero when it took the key.
int HandleViewKey(WPARAM key);

// The mouse of the view: a drag with the left button pans, a double-click
// switches full screen, the wheel pans (Shift: sideways) or zooms about the
// pointer (Ctrl), the right button held shows the pixel under the pointer.
// For WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
// WM_MOUSEMOVE, WM_MOUSEWHEEL and WM_CAPTURECHANGED; returns the message's result.
LRESULT HandleViewMouse(UINT message, WPARAM wParam, LPARAM lParam);

#endif
