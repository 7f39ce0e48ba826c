// The main window: a fixed 512 x 512 view below a menu bar, its message loop
// and its window procedure.
#ifndef ZEV_SHELL_MAIN_WINDOW_H
#define ZEV_SHELL_MAIN_WINDOW_H

#include <windows.h>

// Side of the square view in pixels; the window and the picture are centred on it.
#define VIEW_SIZE 512

// Window class name and window title.
#define WINDOW_TITLE "ZEV and TGA Viewer"

// The one top-level window; owner of every message box and file dialog.
extern HWND MainWindow;
// MainWindow's own device context (class style CS_OWNDC), kept for the whole run.
extern HDC WindowDC;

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
