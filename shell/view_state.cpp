// The view's state, its arithmetic, and the keys and mouse that change it.
#include "view_state.h"

#include <windowsx.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "clipboard.h"
#include "current_image.h"
#include "main_window.h"
#include "pixel_tip.h"

ViewStateRecord ViewState = {1, 1, ZOOM_LEVEL_ONE, 0, 0, ALPHA_AS_STORED};

// The zoom levels, smallest first: view pixels per picture pixel.
static const struct {
    int numerator, denominator;
} ZOOM_LEVELS[ZOOM_LEVEL_COUNT] = {
    {1, 16}, {1, 8}, {1, 4}, {1, 2}, {1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 1},
};

// The loaded picture's caption at 1:1; other zooms add their suffix.
static char LoadedCaption[CAPTION_BYTES] = WINDOW_TITLE;

// The drag of the left button: where it started and where the view stood then.
static int Dragging;
static POINT DragStart;
static int DragLeft, DragTop;
// The right button is held: the pixel under the pointer is shown.
static int ShowingPixel;
// Wheel turns not yet a whole notch (WHEEL_DELTA), with their sign.
static int WheelRemainder;

static int HasPicture(void)
{
    return CurrentImage.pixels != NULL && CurrentImage.width > 0 && CurrentImage.height > 0;
}

// floor(value / divisor + 1/2) for divisor > 0: the nearest, halves up.
static int64_t DivideRounded(int64_t value, int64_t divisor)
{
    int64_t twice = 2 * value + divisor, quotient = twice / (2 * divisor);
    if (twice % (2 * divisor) < 0)
        quotient--;
    return quotient;
}

static int ZoomedSize(int size)
{
    int64_t zoomed = (int64_t)size * ViewState.scaleNumerator / ViewState.scaleDenominator;
    return zoomed < 1 ? 1 : (int)zoomed;
}

int ZoomedWidth(void)
{
    return ZoomedSize(CurrentImage.width);
}

int ZoomedHeight(void)
{
    return ZoomedSize(CurrentImage.height);
}

// The position of a zoomed size along one axis: centred as the window
// centres an unscaled picture when it is not larger than the view, else
// within the edges.
static int PlaceOnAxis(int position, int size)
{
    if (size <= VIEW_SIZE)
        return (int)((VIEW_SIZE - size) * 0.5);
    if (position > 0)
        return 0;
    if (position < VIEW_SIZE - size)
        return VIEW_SIZE - size;
    return position;
}

// Moves the zoomed picture's corner to (left, top), placed on each axis.
// Returns nonzero when the view changed.
static int MoveViewTo(int left, int top)
{
    left = PlaceOnAxis(left, ZoomedWidth());
    top = PlaceOnAxis(top, ZoomedHeight());
    int changed = left != ViewState.left || top != ViewState.top;
    ViewState.left = left;
    ViewState.top = top;
    return changed;
}

void ResetView(const char *caption)
{
    snprintf(LoadedCaption, sizeof LoadedCaption, "%s", caption);
    ViewState.scaleNumerator = 1;
    ViewState.scaleDenominator = 1;
    ViewState.zoomLevel = ZOOM_LEVEL_ONE;
    ViewState.alphaView = ALPHA_AS_STORED;
    ViewState.left = (int)((VIEW_SIZE - CurrentImage.width) * 0.5);
    ViewState.top = (int)((VIEW_SIZE - CurrentImage.height) * 0.5);
}

int PanView(int dx, int dy)
{
    return MoveViewTo(ViewState.left - dx, ViewState.top - dy);
}

int CentreView(void)
{
    return MoveViewTo((int)((VIEW_SIZE - ZoomedWidth()) * 0.5), (int)((VIEW_SIZE - ZoomedHeight()) * 0.5));
}

// Sets the scale numerator / denominator, keeping the picture point under
// the anchor in place: the anchor stands (anchor - position) * old
// denominator / old numerator picture pixels from the picture's edge.
static int ScaleView(int numerator, int denominator, int level, int anchorX, int anchorY)
{
    int64_t oldNumerator = ViewState.scaleNumerator, oldDenominator = ViewState.scaleDenominator;
    int64_t divisor = oldNumerator * denominator;
    int left = anchorX - (int)DivideRounded((int64_t)(anchorX - ViewState.left) * oldDenominator * numerator, divisor);
    int top = anchorY - (int)DivideRounded((int64_t)(anchorY - ViewState.top) * oldDenominator * numerator, divisor);
    int changed = numerator != oldNumerator || denominator != oldDenominator;
    ViewState.scaleNumerator = numerator;
    ViewState.scaleDenominator = denominator;
    ViewState.zoomLevel = level;
    return MoveViewTo(left, top) || changed;
}

int ZoomViewToLevel(int level, int anchorX, int anchorY)
{
    return ScaleView(ZOOM_LEVELS[level].numerator, ZOOM_LEVELS[level].denominator, level, anchorX, anchorY);
}

int StepZoom(int steps, int anchorX, int anchorY)
{
    if (steps == 0)
        return 0;
    int level = ViewState.zoomLevel;
    if (level < 0) {
        // A fit's scale lies between two levels: the first step goes to the
        // nearest level beyond it in the step's direction.
        int64_t numerator = ViewState.scaleNumerator, denominator = ViewState.scaleDenominator;
        level = 0;
        while (level < ZOOM_LEVEL_COUNT &&
               (int64_t)ZOOM_LEVELS[level].numerator * denominator < numerator * ZOOM_LEVELS[level].denominator)
            level++;
        // ZOOM_LEVELS[level] is now the nearest level above the fit, and
        // level - 1 the nearest below: the first step.
        if (steps > 0) {
            steps--;
        } else {
            level--;
            steps++;
        }
    }
    level += steps;
    if (level < 0)
        level = 0;
    if (level >= ZOOM_LEVEL_COUNT)
        level = ZOOM_LEVEL_COUNT - 1;
    return ZoomViewToLevel(level, anchorX, anchorY);
}

static int FindGreatestDivisor(int a, int b)
{
    while (b) {
        int rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

int FitView(void)
{
    int larger = CurrentImage.width > CurrentImage.height ? CurrentImage.width : CurrentImage.height;
    int numerator = 1, denominator = 1;
    if (larger > VIEW_SIZE) {
        int divisor = FindGreatestDivisor(VIEW_SIZE, larger);
        numerator = VIEW_SIZE / divisor;
        denominator = larger / divisor;
    }
    int level = -1;
    for (int i = 0; i < ZOOM_LEVEL_COUNT; i++)
        if (ZOOM_LEVELS[i].numerator == numerator && ZOOM_LEVELS[i].denominator == denominator)
            level = i;
    int changed = ScaleView(numerator, denominator, level, VIEW_SIZE / 2, VIEW_SIZE / 2);
    return CentreView() || changed;
}

void CycleAlphaView(void)
{
    ViewState.alphaView = (ViewState.alphaView + 1) % ALPHA_VIEW_COUNT;
}

int FindPicturePixel(int viewX, int viewY, int *pictureX, int *pictureY)
{
    if (!HasPicture())
        return 0;
    int zoomedX = viewX - ViewState.left, zoomedY = viewY - ViewState.top;
    if (viewX < 0 || viewY < 0 || viewX >= VIEW_SIZE || viewY >= VIEW_SIZE || zoomedX < 0 ||
        zoomedY < 0 || zoomedX >= ZoomedWidth() || zoomedY >= ZoomedHeight())
        return 0;
    *pictureX = (int)((int64_t)zoomedX * ViewState.scaleDenominator / ViewState.scaleNumerator);
    *pictureY = (int)((int64_t)zoomedY * ViewState.scaleDenominator / ViewState.scaleNumerator);
    return 1;
}

void ShowViewCaption(void)
{
    char caption[CAPTION_BYTES];
    int numerator = ViewState.scaleNumerator, denominator = ViewState.scaleDenominator;
    int percent = (int)DivideRounded(100 * (int64_t)numerator, denominator);
    if (numerator == denominator ||
        snprintf(caption, sizeof caption, "%s   %i%%", LoadedCaption, percent) >= (int)sizeof caption)
        snprintf(caption, sizeof caption, "%s", LoadedCaption);
    SetWindowTextA(MainWindow, caption);
}

// Shows the changed view: the caption when the zoom changed, and the view
// repainted now.
static void ShowChangedView(int zoomChanged)
{
    if (zoomChanged)
        ShowViewCaption();
    InvalidateRect(MainWindow, NULL, TRUE);
    UpdateWindow(MainWindow);
}

static int IsKeyDown(int key)
{
    return GetKeyState(key) < 0;
}

int HandleViewKey(WPARAM key)
{
    int step = IsKeyDown(VK_SHIFT) ? VIEW_SIZE : PAN_STEP;
    int control = IsKeyDown(VK_CONTROL);
    ViewStateRecord before = ViewState;
    int changed;
    switch (key) {
    case VK_LEFT:  changed = HasPicture() && PanView(-step, 0); break;
    case VK_RIGHT: changed = HasPicture() && PanView(step, 0); break;
    case VK_UP:    changed = HasPicture() && PanView(0, -step); break;
    case VK_DOWN:  changed = HasPicture() && PanView(0, step); break;
    case VK_HOME:  changed = HasPicture() && CentreView(); break;
    case VK_ADD:
    case VK_OEM_PLUS:
        changed = HasPicture() && StepZoom(1, VIEW_SIZE / 2, VIEW_SIZE / 2);
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        changed = HasPicture() && StepZoom(-1, VIEW_SIZE / 2, VIEW_SIZE / 2);
        break;
    case '1':
    case VK_NUMPAD1:
        changed = HasPicture() && (ZoomViewToLevel(ZOOM_LEVEL_ONE, VIEW_SIZE / 2, VIEW_SIZE / 2) | CentreView());
        break;
    case 'F':
        if (control)
            return 0;
        changed = HasPicture() && FitView();
        break;
    case 'A':
        if (control)
            return 0;
        changed = HasPicture();
        if (changed)
            CycleAlphaView();
        break;
    case 'C':
        if (!control)
            return 0;
        if (HasPicture())
            CopyPictureToClipboard();
        return 1;
    default:
        return 0;
    }
    if (changed)
        ShowChangedView(before.scaleNumerator != ViewState.scaleNumerator ||
                        before.scaleDenominator != ViewState.scaleDenominator);
    return 1;
}

// The pixel under the pointer while the right button is held.
static void ShowPixelUnder(int viewX, int viewY)
{
    int x, y;
    if (!FindPicturePixel(viewX, viewY, &x, &y)) {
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
    // Away from the user: positive notches.
    if (keys & MK_CONTROL) {
        ScreenToClient(MainWindow, &screen);
        if (StepZoom(notches, screen.x, screen.y))
            ShowChangedView(1);
    } else if (keys & MK_SHIFT) {
        if (PanView(-notches * PAN_STEP, 0))
            ShowChangedView(0);
    } else if (PanView(0, -notches * PAN_STEP)) {
        ShowChangedView(0);
    }
}

// Both buttons share the one capture: it is taken by the first and released
// after the last.
static void TakeCapture(void)
{
    if (GetCapture() != MainWindow)
        SetCapture(MainWindow);
}

LRESULT HandleViewMouse(UINT message, WPARAM wParam, LPARAM lParam)
{
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_LBUTTONDOWN:
        if (!HasPicture())
            break;
        Dragging = 1;
        DragStart = point;
        DragLeft = ViewState.left;
        DragTop = ViewState.top;
        TakeCapture();
        break;
    case WM_RBUTTONDOWN:
        if (!HasPicture())
            break;
        ShowingPixel = 1;
        TakeCapture();
        ShowPixelUnder(point.x, point.y);
        break;
    case WM_MOUSEMOVE:
        if (Dragging && MoveViewTo(DragLeft + point.x - DragStart.x, DragTop + point.y - DragStart.y))
            ShowChangedView(0);
        if (ShowingPixel)
            ShowPixelUnder(point.x, point.y);
        break;
    case WM_LBUTTONUP:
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
