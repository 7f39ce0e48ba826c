// The pixel tooltip. The message loop takes the main window's messages only,
// so the tooltip (a window of its own) is painted at once after each change
// rather than when its paint message would come.
#include "pixel_tip.h"

#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

#include "shell_ground.h"

// The tooltip control; null until its first use.
static HWND PixelTip;
// Its one tool, tracked at the pointer, and the tool's text.
static TOOLINFOA PixelTool;
static char PixelTipText[64];
// The tooltip is shown.
static int PixelTipShown;

// The tooltip's corner stands this far right of and below the pointer, clear of the cursor.
#define TIP_OFFSET_X 16
#define TIP_OFFSET_Y 20

static int CreatePixelTip(void)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    PixelTip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, NULL, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, MainWindow, NULL,
                               (HINSTANCE)GetWindowLongPtrA(MainWindow, GWLP_HINSTANCE), NULL);
    if (!PixelTip)
        return 0;
    PixelTool.cbSize = sizeof PixelTool;
    PixelTool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    PixelTool.hwnd = MainWindow;
    PixelTool.uId = 1;
    PixelTool.lpszText = PixelTipText;
    SendMessageA(PixelTip, TTM_ADDTOOLA, 0, (LPARAM)&PixelTool);
    return 1;
}

void ShowPixelTip(const char *text, int x, int y)
{
    if (!PixelTip && !CreatePixelTip())
        return;
    snprintf(PixelTipText, sizeof PixelTipText, "%s", text);
    SendMessageA(PixelTip, TTM_UPDATETIPTEXTA, 0, (LPARAM)&PixelTool);
    SendMessageA(PixelTip, TTM_TRACKPOSITION, 0, MAKELPARAM(x + TIP_OFFSET_X, y + TIP_OFFSET_Y));
    if (!PixelTipShown)
        SendMessageA(PixelTip, TTM_TRACKACTIVATE, TRUE, (LPARAM)&PixelTool);
    PixelTipShown = 1;
    UpdateWindow(PixelTip);
}

void HidePixelTip(void)
{
    if (!PixelTipShown)
        return;
    SendMessageA(PixelTip, TTM_TRACKACTIVATE, FALSE, (LPARAM)&PixelTool);
    PixelTipShown = 0;
    UpdateWindow(MainWindow);
}

void DestroyPixelTip(void)
{
    if (!PixelTip)
        return;
    DestroyWindow(PixelTip);
    PixelTip = NULL;
    PixelTipShown = 0;
}
