// Full screen (full_screen.h).
#include "full_screen.h"

#include <windows.h>

#include "pixel_tip.h"
#include "shell_ground.h"

// The window as it was before full screen, to go back to.
static struct {
    int on;          // the window fills its monitor
    int switching;   // between the first and last change of a switch
    RECT windowRect;
    LONG style, extendedStyle;
    HMENU menu;
} FullScreen;

int IsFullScreen(void)
{
    return FullScreen.on;
}

// The view follows the client area once the switch is done.
static void FinishSwitch(void)
{
    FullScreen.switching = 0;
    RECT client;
    GetClientRect(MainWindow, &client);
    ResizeViewToClient(client.right - client.left, client.bottom - client.top);
    InvalidateRect(MainWindow, NULL, TRUE);
    UpdateWindow(MainWindow);
}

static void EnterFullScreen(void)
{
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(MainWindow, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    GetWindowRect(MainWindow, &FullScreen.windowRect);
    FullScreen.style = GetWindowLongA(MainWindow, GWL_STYLE);
    FullScreen.extendedStyle = GetWindowLongA(MainWindow, GWL_EXSTYLE);
    FullScreen.menu = GetMenu(MainWindow);
    FullScreen.on = 1;
    FullScreen.switching = 1;
    DestroyPixelTip();
    const RECT &area = monitor.rcMonitor;
    SetMenu(MainWindow, NULL);
    SetWindowLongA(MainWindow, GWL_STYLE,
                   (FullScreen.style & ~(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZE)) | WS_POPUP);
    SetWindowPos(MainWindow, HWND_TOPMOST, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    FinishSwitch();
    // The switch can pass the activation around (a style change does under
    // some systems): the window that ends active is topmost.
    KeepFullScreenOrder(GetForegroundWindow() == MainWindow, NULL);
}

static void LeaveFullScreen(void)
{
    FullScreen.on = 0;
    FullScreen.switching = 1;
    const RECT &was = FullScreen.windowRect;
    SetWindowLongA(MainWindow, GWL_STYLE, FullScreen.style);
    SetWindowLongA(MainWindow, GWL_EXSTYLE, FullScreen.extendedStyle & ~WS_EX_TOPMOST);
    SetMenu(MainWindow, FullScreen.menu);
    SetWindowPos(MainWindow, HWND_NOTOPMOST, was.left, was.top, was.right - was.left, was.bottom - was.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    FinishSwitch();
}

void ToggleFullScreen(void)
{
    if (FullScreen.on)
        LeaveFullScreen();
    else
        EnterFullScreen();
}

void KeepFullScreenOrder(int active, HWND other)
{
    if (!FullScreen.on || FullScreen.switching)
        return;
    // Inactive, the window goes just below the one now active (no longer
    // topmost), or below all when that one is not known.
    HWND after = active ? HWND_TOPMOST : other ? other : HWND_BOTTOM;
    if (active)
        DestroyPixelTip();
    SetWindowPos(MainWindow, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void OnViewWindowSized(int width, int height)
{
    if (!FullScreen.switching)
        ResizeViewToClient(width, height);
}
