#include "main_window.h"

#include "clipboard.h"
#include "current_image.h"
#include "file_commands.h"
#include "full_screen.h"
#include "image_surface.h"
#include "load_outcome.h"
#include "open_commands.h"
#include "resource.h"
#include "view_state.h"

HWND MainWindow;
HDC WindowDC;

// Window style: a title bar with the system menu and its close box; no
// minimise or maximise box, no sizing border.
#define MAIN_WINDOW_STYLE (WS_CAPTION | WS_SYSMENU)

static void RegisterMainClass(HINSTANCE instance)
{
    WNDCLASSA windowClass = {};
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PROGRAM));
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszClassName = WINDOW_TITLE;
    RegisterClassA(&windowClass);
}

int CreateMainWindow(HINSTANCE instance)
{
    RegisterMainClass(instance);

    // The window's outer size for a VIEW_SIZE square client area; the menu
    // bar's height is added here by hand, not by AdjustWindowRect.
    RECT windowRect = {0, 0, VIEW_SIZE, VIEW_SIZE + GetSystemMetrics(SM_CYMENU)};
    AdjustWindowRect(&windowRect, MAIN_WINDOW_STYLE, FALSE);

    // The menu bar from resource IDR_MAINMENU; the window owns it from here on.
    HMENU menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_MAINMENU));
    MainWindow = CreateWindowExA(0, WINDOW_TITLE, WINDOW_TITLE, MAIN_WINDOW_STYLE,
                                 windowRect.left, windowRect.top,
                                 windowRect.right - windowRect.left,
                                 windowRect.bottom - windowRect.top,
                                 NULL, menu, instance, NULL);
    if (!MainWindow) {
        UnregisterClassA(WINDOW_TITLE, instance);
        return 0;
    }
    // Files dropped on the window open (WM_DROPFILES) as soon as it shows.
    DragAcceptFiles(MainWindow, TRUE);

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
        // The messages of every window of this thread (the pixel tooltip's
        // too); when none is pending, wait for the next one.
        if (!PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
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
    // The window is never destroyed, so no WM_RENDERALLFORMATS comes: a copy
    // still offered is rendered now, or it would go with the process.
    KeepClipboardPicture();
    UnregisterClassA(WINDOW_TITLE, instance);
    return exitCode;
}

static LRESULT OnPaint(HWND window)
{
    PaintPresentedView(window);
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

static LRESULT OnDropFiles(HDROP drop)
{
    OpenDroppedFiles(drop);
    return 0;
}

// WM_CLOSE and WM_DESTROY: closing asks the loop to end; the window itself is
// never destroyed by the viewer.
static LRESULT OnCloseOrDestroy(void)
{
    PostQuitMessage(0);
    return 0;
}

// The view is the client area, whatever size the window takes.
static LRESULT OnSize(WPARAM kind, LPARAM size)
{
    if (kind != SIZE_MINIMIZED)
        OnViewWindowSized(LOWORD(size), HIWORD(size));
    return 0;
}

// Full screen is topmost only while the window is active.
static LRESULT OnActivate(HWND window, WPARAM wParam, LPARAM lParam)
{
    KeepFullScreenOrder(LOWORD(wParam) != WA_INACTIVE, (HWND)lParam);
    return DefWindowProcA(window, WM_ACTIVATE, wParam, lParam);
}

// The keys that open pictures and those that change the view; every other
// key keeps what the system does with it.
static LRESULT OnKeyDown(HWND window, WPARAM wParam, LPARAM lParam)
{
    if (HandleOpenKey(wParam) || HandleViewKey(wParam))
        return 0;
    return DefWindowProcA(window, WM_KEYDOWN, wParam, lParam);
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:   return OnPaint(window);
    case WM_COMMAND: return OnCommand(LOWORD(wParam));
    case WM_CLOSE:
    case WM_DESTROY: return OnCloseOrDestroy();
    case WM_KEYDOWN: return OnKeyDown(window, wParam, lParam);
    case WM_DROPFILES: return OnDropFiles((HDROP)wParam);
    case WM_SIZE:      return OnSize(wParam, lParam);
    case WM_ACTIVATE:  return OnActivate(window, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSEWHEEL:
    case WM_CAPTURECHANGED: return HandleViewMouse(message, wParam, lParam);
    case WM_RENDERFORMAT:     return RenderClipboardFormat((UINT)wParam);
    case WM_RENDERALLFORMATS: return RenderAllClipboardFormats();
    case WM_COPY_FAILED:      return ShowCopyFailure();
    default:         return DefWindowProcA(window, message, wParam, lParam);
    }
}
