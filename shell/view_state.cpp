// The view's state and the keys and mouse that change it.
#include "view_state.h"

#include <windowsx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clipboard.h"
#include "current_image.h"
#include "full_screen.h"
#include "pixel_tip.h"
#include "shell_ground.h"

ViewStateRecord ViewState = {VIEW_SIZE, VIEW_SIZE, 0, 0, 1, 1, ZOOM_LEVEL_ONE, 0, 0,
                             ALPHA_AS_STORED, CHANNEL_ALL, BACKDROP_LIGHT_CHECKERBOARD, 0, 0, 0, 0, 0};

// The loaded picture's caption at 1:1 with no view on; the views add their suffix.
static char LoadedCaption[CAPTION_BYTES] = WINDOW_TITLE;

// The drag of the left button: where it started and where the view stood then.
static int Dragging;
static POINT DragStart;
static int DragLeft, DragTop;
// The right button is held: the pixel under the pointer is shown.
static int ShowingPixel;
// Wheel turns not yet a whole notch (WHEEL_DELTA), with their sign.
static int WheelRemainder;
// The last left press, for telling a double-click (the class takes no
// CS_DBLCLKS): a press that may be the first of one, released or not yet
// and never dragged beyond the double-click rectangle.
static DWORD LastPressTime;
static POINT LastPress;
static int LastPressCounts;

int FindViewWidth(void)
{
    return ViewState.viewWidth;
}

int FindViewHeight(void)
{
    return ViewState.viewHeight;
}

// Whether there is a picture to view. A picture whose size the view has
// not been told of (a load that failed after it got its block) is placed
// afresh.
static int HasPicture(void)
{
    if (CurrentImage.pixels == NULL || CurrentImage.width <= 0 || CurrentImage.height <= 0)
        return 0;
    if (ViewState.pictureWidth != CurrentImage.width || ViewState.pictureHeight != CurrentImage.height)
        ResetViewArithmetic(&ViewState, CurrentImage.width, CurrentImage.height);
    return 1;
}

void ResetView(const char *caption)
{
    snprintf(LoadedCaption, sizeof LoadedCaption, "%s", caption);
    ResetViewArithmetic(&ViewState, CurrentImage.width, CurrentImage.height);
}

// The caption for the view now, in caption (CAPTION_BYTES).
static void FormatCaption(char *caption)
{
    size_t length = (size_t)snprintf(caption, CAPTION_BYTES, "%s", LoadedCaption);
    if (length < CAPTION_BYTES)
        FormatViewSuffix(&ViewState, caption + length, CAPTION_BYTES - length);
}

void ShowViewCaption(void)
{
    char caption[CAPTION_BYTES];
    FormatCaption(caption);
    SetWindowTextA(MainWindow, caption);
}

// Shows the changed view: the caption when it changed, and the view
// repainted now.
static void ShowChangedView(const ViewStateRecord &before)
{
    char old[CAPTION_BYTES], now[CAPTION_BYTES];
    ViewStateRecord kept = ViewState;
    ViewState = before;
    FormatCaption(old);
    ViewState = kept;
    FormatCaption(now);
    if (strcmp(old, now) != 0)
        SetWindowTextA(MainWindow, now);
    InvalidateRect(MainWindow, NULL, TRUE);
    UpdateWindow(MainWindow);
}

static int IsSameView(const ViewStateRecord &a, const ViewStateRecord &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

void ResizeViewToClient(int width, int height)
{
    if (width < 1 || height < 1)
        return;
    ViewStateRecord before = ViewState;
    ResizeView(&ViewState, width, height);
    if (!IsSameView(before, ViewState) && MainWindow)
        InvalidateRect(MainWindow, NULL, TRUE);
}

static int IsKeyDown(int key)
{
    return GetKeyState(key) < 0;
}

// The view's letter keys; with Ctrl each is left to the system but C, which copies.
static const char VIEW_LETTERS[] = "FACBTHVGI";

// Changes the view by one of VIEW_LETTERS. Returns nonzero when the view changed.
static int ChangeViewByLetter(WPARAM key)
{
    switch (key) {
    case 'F': return FitView(&ViewState);
    case 'A': CycleAlphaView(&ViewState); return 1;
    case 'C': CycleChannelView(&ViewState); return 1;
    case 'B': CycleBackdrop(&ViewState); return 1;
    case 'T': return ToggleTiles(&ViewState);
    case 'H': ViewState.mirroredX = !ViewState.mirroredX; return 1;
    case 'V': ViewState.mirroredY = !ViewState.mirroredY; return 1;
    case 'G': ViewState.grid = !ViewState.grid; return 1;
    case 'I': ViewState.facts = !ViewState.facts; return 1;
    default:  return 0;
    }
}

int HandleViewKey(WPARAM key)
{
    int width = ViewState.viewWidth, height = ViewState.viewHeight;
    int stepX = IsKeyDown(VK_SHIFT) ? width : PAN_STEP, stepY = IsKeyDown(VK_SHIFT) ? height : PAN_STEP;
    int control = IsKeyDown(VK_CONTROL);
    if (key == VK_F11 || (key == VK_ESCAPE && IsFullScreen())) {
        ToggleFullScreen();
        return 1;
    }
    int picture = HasPicture();
    ViewStateRecord before = ViewState;
    int changed;
    switch (key) {
    case VK_LEFT:  changed = picture && PanView(&ViewState, -stepX, 0); break;
    case VK_RIGHT: changed = picture && PanView(&ViewState, stepX, 0); break;
    case VK_UP:    changed = picture && PanView(&ViewState, 0, -stepY); break;
    case VK_DOWN:  changed = picture && PanView(&ViewState, 0, stepY); break;
    case VK_HOME:  changed = picture && CentreView(&ViewState); break;
    case VK_ADD:
    case VK_OEM_PLUS:
        changed = picture && StepZoom(&ViewState, 1, width / 2, height / 2);
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        changed = picture && StepZoom(&ViewState, -1, width / 2, height / 2);
        break;
    case '1':
    case VK_NUMPAD1:
        changed = picture &&
                  (ZoomViewToLevel(&ViewState, ZOOM_LEVEL_ONE, width / 2, height / 2) | CentreView(&ViewState));
        break;
    default:
        if (key == 0 || key > 127 || !strchr(VIEW_LETTERS, (int)key))
            return 0;
        if (control) {
            if (key != 'C')
                return 0;
            if (picture)
                CopyPictureToClipboard();
            return 1;
        }
        changed = picture && ChangeViewByLetter(key);
        break;
    }
    if (changed && !IsSameView(before, ViewState))
        ShowChangedView(before);
    return 1;
}

// The pixel under the pointer while the right button is held.
static void ShowPixelUnder(int viewX, int viewY)
{
    int x, y;
    if (!HasPicture() || !FindPicturePixel(&ViewState, viewX, viewY, &x, &y)) {
        HidePixelTip();
        return;
    }
    const unsigned char *p = CurrentImage.pixels + ((size_t)(CurrentImage.height - 1 - y) * CurrentImage.width + x) * 4;
    char text[64];
    snprintf(text, sizeof text, "%i, %i   R %i G %i B %i A %i", x, y, p[2], p[1], p[0], p[3]);
    POINT screen = {viewX, viewY};
    ClientToScreen(MainWindow, &screen);
    ShowPixelTip(text, screen.x, screen.y);
}

static void OnWheel(int delta, int keys, POINT screen)
{
    WheelRemainder += delta;
    int notches = WheelRemainder / WHEEL_DELTA;
    WheelRemainder -= notches * WHEEL_DELTA;
    if (notches == 0 || !HasPicture())
        return;
    ViewStateRecord before = ViewState;
    // Away from the user: positive notches.
    int changed;
    if (keys & MK_CONTROL) {
        ScreenToClient(MainWindow, &screen);
        changed = StepZoom(&ViewState, notches, screen.x, screen.y);
    } else if (keys & MK_SHIFT) {
        changed = PanView(&ViewState, -notches * PAN_STEP, 0);
    } else {
        changed = PanView(&ViewState, 0, -notches * PAN_STEP);
    }
    if (changed)
        ShowChangedView(before);
}

// Both buttons share the one capture: it is taken by the first and released
// after the last.
static void TakeCapture(void)
{
    if (GetCapture() != MainWindow)
        SetCapture(MainWindow);
}

// Whether point lies within the double-click rectangle of the last press.
static int IsNearLastPress(POINT point)
{
    return abs(point.x - LastPress.x) * 2 <= GetSystemMetrics(SM_CXDOUBLECLK) &&
           abs(point.y - LastPress.y) * 2 <= GetSystemMetrics(SM_CYDOUBLECLK);
}

// Whether a left press at point is the second of a double-click.
static int IsDoubleClick(POINT point)
{
    DWORD now = GetTickCount();
    int second = LastPressCounts && now - LastPressTime <= GetDoubleClickTime() && IsNearLastPress(point);
    LastPressTime = now;
    LastPress = point;
    LastPressCounts = !second;
    return second;
}

static void OnLeftDown(POINT point)
{
    if (IsDoubleClick(point)) {
        Dragging = 0;
        if (!ShowingPixel)
            ReleaseCapture();
        ToggleFullScreen();
        return;
    }
    if (!HasPicture())
        return;
    Dragging = 1;
    DragStart = point;
    DragLeft = ViewState.left;
    DragTop = ViewState.top;
    TakeCapture();
}

LRESULT HandleViewMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_LBUTTONDOWN:
        OnLeftDown(point);
        break;
    case WM_RBUTTONDOWN:
        if (!HasPicture())
            break;
        ShowingPixel = 1;
        TakeCapture();
        ShowPixelUnder(point.x, point.y);
        break;
    case WM_MOUSEMOVE:
        if (LastPressCounts && (wParam & MK_LBUTTON) && !IsNearLastPress(point))
            LastPressCounts = 0;  // a drag, not a click
        if (Dragging && HasPicture()) {
            ViewStateRecord before = ViewState;
            if (PlaceView(&ViewState, DragLeft + point.x - DragStart.x, DragTop + point.y - DragStart.y))
                ShowChangedView(before);
        }
        if (ShowingPixel)
            ShowPixelUnder(point.x, point.y);
        break;
    case WM_LBUTTONUP:
        if (!IsNearLastPress(point))
            LastPressCounts = 0;
        Dragging = 0;
        if (!ShowingPixel)
            ReleaseCapture();
        break;
    case WM_RBUTTONUP:
        ShowingPixel = 0;
        HidePixelTip();
        if (!Dragging)
            ReleaseCapture();
        break;
    case WM_CAPTURECHANGED:
        Dragging = 0;
        ShowingPixel = 0;
        HidePixelTip();
        break;
    case WM_MOUSEWHEEL:
        OnWheel(GET_WHEEL_DELTA_WPARAM(wParam), GET_KEYSTATE_WPARAM(wParam), point);
        break;
    default:
        break;
    }
    return 0;
}
