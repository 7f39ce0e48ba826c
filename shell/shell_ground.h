// What every part of the viewer's shell stands on: the one window, its
// device context and the view's size. Nothing else: the parts include this
// rather than main_window.h, which has the window's making, its loop and its
// procedure and is included only by the program's entry point and the tests
// that drive the window (the window procedure calls into every part, so no
// part may include it back).
// main_window.cpp holds the window and its context; view_state.cpp the view's
// size.
#ifndef ZEV_SHELL_SHELL_GROUND_H
#define ZEV_SHELL_SHELL_GROUND_H

#include <windows.h>

// Side of the square view the window is made for, in pixels: the client area
// below the menu bar as the window starts. The window and a freshly loaded
// picture are centred on it.
#define VIEW_SIZE 512

// Window class name and window title.
#define WINDOW_TITLE "ZEV and TGA Viewer"

// The one top-level window; owner of every message box and file dialog.
extern HWND MainWindow;
// MainWindow's own device context (class style CS_OWNDC), kept for the whole run.
extern HDC WindowDC;

// The view's size now: the window's client area (VIEW_SIZE x VIEW_SIZE but
// in full screen or when another program resized the window).
int FindViewWidth(void);
int FindViewHeight(void);

// The view becomes the client area of width x height (WM_SIZE, and full
// screen's switch once it is done); nothing for an empty one (a minimised
// window).
void ResizeViewToClient(int width, int height);

#endif
