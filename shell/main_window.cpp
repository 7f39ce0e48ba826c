#include "main_window.h"

#include "current_image.h"
#include "file_commands.h"
#include "image_surface.h"
#include "open_commands.h"
#include "resource.h"

HWND MainWindow;
HMENU MainMenu;
HDC WindowDC;
RECT WindowRect;

// Window style: a title bar with the system menu and its close box; no
// minimise or maximise box, no sizing border.
#define MAIN_WINDOW_STYLE (WS_CAPTION | WS_SYSMENU)

static void RegisterMainClass(HINSTANCE instance)
{
    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(NULL, IDI_WINLOGO);
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = WINDOW_TITLE;
    RegisterClassA(&windowClass);
}

int CreateMainWindow(HINSTANCE instance)
{
    RegisterMainClass(instance);

    // The menu bar's height is added here by hand, not by AdjustWindowRect.
    WindowRect.left = 0;
    WindowRect.top = 0;
    WindowRect.right = VIEW_SIZE;
    WindowRect.bottom = VIEW_SIZE + GetSystemMetrics(SM_CYMENU);
    AdjustWindowRect(&WindowRect, MAIN_WINDOW_STYLE, FALSE);

    MainMenu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_MAINMENU));
    MainWindow = CreateWindowExA(0, WINDOW_TITLE, WINDOW_TITLE, MAIN_WINDOW_STYLE,
                                 WindowRect.left, WindowRect.top,
                                 WindowRect.right - WindowRect.left,
                                 WindowRect.bottom - WindowRect.top,
                                 NULL, MainMenu, instance, NULL);
    if (!MainWindow) {
        UnregisterClassA(WINDOW_TITLE, instance);
        return 0;
    }

    // The outer corner goes where a VIEW_SIZE square would be centred.
    int x = (int)((GetSystemMetrics(SM_CXSCREEN) - VIEW_SIZE) * 0.5);
    int y = (int)((GetSystemMetrics(SM_CYSCREEN) - VIEW_SIZE) * 0.5);
    SetWindowPos(MainWindow, NULL, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);

    WindowDC = GetDC(MainWindow);
    ShowWindow(MainWindow, SW_SHOW);
    UpdateWindow(MainWindow);
    return 1;
}

int RunMessageLoop(void)
{
    MSG message;
    for (;;) {
        // Poll: when nothing is pending, ask again at once.
        if (!PeekMessageA(&message, MainWindow, 0, 0, PM_REMOVE))
            continue;
        if (message.message == WM_QUIT)
            return (int)message.wParam;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

int RunViewer(HINSTANCE instance)
{
    if (!CreateMainWindow(instance))
        return 1;
    StartOpenCommands();
    int exitCode = RunMessageLoop();
    UnregisterClassA(WINDOW_TITLE, instance);
    return exitCode;
}

void ShowMessage(const char *text, const char *caption)
{
    MessageBoxA(MainWindow, text, caption, MB_OK);
}

static LRESULT OnPaint(HWND window)
{
    PaintImageSurface(window);
    return 0;
}

static LRESULT OnCommand(int id)
{
    switch (id) {
    case IDM_LOAD_TGA:   OpenImage(&OpenTgaDialog, &TGA_FORMAT); break;
    case IDM_LOAD_ZEV:   OpenImage(&OpenZevDialog, &ZEV_FORMAT); break;
    case IDM_SAVE_TGA24: SaveImage(&SaveTgaDialog, &TGA_FORMAT, 24); break;
    case IDM_SAVE_TGA32: SaveImage(&SaveTgaDialog, &TGA_FORMAT, 32); break;
    case IDM_SAVE_ZEV8:  SaveImage(&SaveZevDialog, &ZEV_FORMAT, 8); break;
    case IDM_SAVE_ZEV24: SaveImage(&SaveZevDialog, &ZEV_FORMAT, 24); break;
    case IDM_SAVE_ZEV32: SaveImage(&SaveZevDialog, &ZEV_FORMAT, 32); break;
    case IDM_QUIT:       PostQuitMessage(0); break;
    default:             break;
    }
    return 0;
}

// The keys that open pictures; every other key keeps what the system does.
static LRESULT OnKeyDown(HWND window, WPARAM wParam, LPARAM lParam)
{
    if (HandleOpenKey(wParam))
        return 0;
    return DefWindowProcA(window, WM_KEYDOWN, wParam, lParam);
}

static LRESULT OnDropFiles(HDROP drop)
{
    OpenDroppedFiles(drop);
    return 0;
}

// Closing asks the loop to end; the window itself is never destroyed.
static LRESULT OnClose(void)
{
    PostQuitMessage(0);
    return 0;
}

static LRESULT OnDestroy(void)
{
    PostQuitMessage(0);
    return 0;
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:   return OnPaint(window);
    case WM_COMMAND: return OnCommand(LOWORD(wParam));
    case WM_KEYDOWN: return OnKeyDown(window, wParam, lParam);
    case WM_DROPFILES: return OnDropFiles((HDROP)wParam);
    case WM_CLOSE:   return OnClose();
    case WM_DESTROY: return OnDestroy();
    default:         return DefWindowProcA(window, message, wParam, lParam);
    }
}
