// The main window: a fixed 512 x 512 view below a menu bar, its message loop
// and its window procedure.
#ifndef ZEV_SHELL_MAIN_WINDOW_H
#define ZEV_SHELL_MAIN_WINDOW_H

#include "shell_ground.h"

// Registers the window class, creates the window with its menu from instance,
// centres it on the screen, takes its device context and shows it. Returns
// nonzero on success; returns 0 with the class unregistered when the window
// cannot be created.
int CreateMainWindow(HINSTANCE instance);

// Takes the messages of this thread's windows, waiting while none is
// pending, until the quit message arrives. Returns the quit message's code.
int RunMessageLoop(void);

// The whole program: creates the window, runs the loop, renders a copy still
// offered on the clipboard (KeepClipboardPicture), unregisters the class.
// Returns the process exit code: the quit code (0), or 1 when the window
// cannot be created.
int RunViewer(HINSTANCE instance);

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
