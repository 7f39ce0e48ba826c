// Full screen: the window fills the monitor it is on, borderless, without
// its menu, topmost while it is active; the view is the whole monitor. Going
// back restores exactly the window it was (position, size, styles, menu).
// Zoom, pan and the views stay, placed by the view's rules in each size.
#ifndef ZEV_SHELL_FULL_SCREEN_H
#define ZEV_SHELL_FULL_SCREEN_H

#include <windows.h>

// Whether the window is in full screen.
int IsFullScreen(void);

// Into full screen on the window's monitor, or back to the window.
void ToggleFullScreen(void);

// WM_ACTIVATE: in full screen the window is topmost while active and not
// once another window (other, when known) is.
void KeepFullScreenOrder(int active, HWND other);

// WM_SIZE: the view becomes the client area, but while the window is being
// switched, which sets the view once at the end.
void OnViewWindowSized(int width, int height);

#endif
