// What the view shows of the picture: the zoom, where the zoomed picture
// stands in the VIEW_SIZE square, and how alpha shows.
//
// A freshly loaded picture is shown unscaled, centred by the window's own
// arithmetic ((VIEW_SIZE - size) * 0.5 truncated toward zero), alpha playing
// no part; every other view starts only from a key or the mouse, and each
// successful load goes back to that one.
//
// Zoom: the levels 1/16 .. 16 (ZOOM_LEVELS), or the scale of a fit,
// min(VIEW_SIZE / width, VIEW_SIZE / height), which never enlarges. At a
// scale s the zoomed picture is floor(width * s) x floor(height * s) view
// pixels, at least 1 x 1. Enlarged (or at 1:1), zoomed pixel (zx, zy) shows
// picture pixel (floor(zx / s), floor(zy / s)); reduced, the mean of the
// picture pixels [floor(zx / s), floor((zx + 1) / s)) x
// [floor(zy / s), floor((zy + 1) / s)).
//
// Position: left and top place the zoomed picture's top-left corner in view
// coordinates. In a direction in which the zoomed picture is larger than the
// view, VIEW_SIZE - size <= position <= 0 (the view never goes past an edge);
// in the others it is the centred position.
#ifndef ZEV_SHELL_VIEW_STATE_H
#define ZEV_SHELL_VIEW_STATE_H

#include <windows.h>

// How alpha shows; the A key cycles through them in this order.
enum AlphaView {
    ALPHA_AS_STORED,          // alpha plays no part
    ALPHA_OVER_CHECKERBOARD,  // blended over light grey cells
    ALPHA_AS_GREY,            // the alpha channel as grey
    ALPHA_VIEW_COUNT
};

// The zoom levels, as view pixels per picture pixel: scaleNumerator / scaleDenominator.
#define ZOOM_LEVEL_COUNT 9
#define ZOOM_LEVEL_ONE 4  // the index of 1:1

// View pixels one arrow key or one wheel notch moves; Shift + arrow moves VIEW_SIZE.
#define PAN_STEP 64

struct ViewStateRecord {
    int scaleNumerator;    // the scale is scaleNumerator / scaleDenominator, in lowest terms
    int scaleDenominator;
    int zoomLevel;         // index of the level, or -1 after a fit whose scale is no level
    int left;              // view x of the zoomed picture's left edge
    int top;               // view y of the zoomed picture's top edge
    int alphaView;         // an AlphaView
};

// The view of CurrentImage.
extern ViewStateRecord ViewState;

// Size of the window caption buffer.
#define CAPTION_BYTES 128

// The view a freshly loaded picture starts in: 1:1, centred, alpha as stored.
// caption is the window text of the loaded picture at 1:1; other zooms add
// their suffix to it (ShowViewCaption).
void ResetView(const char *caption);

// The zoomed picture's width and height in view pixels.
int ZoomedWidth(void);
int ZoomedHeight(void);

// Moves the view dx, dy view pixels over the picture (positive: shows more
// of the right, of the bottom), cut at the edges. Returns nonzero when the
// view changed.
int PanView(int dx, int dy);

// Back to the centred position at the current zoom. Returns nonzero when the view changed.
int CentreView(void);

// Sets the zoom to level, keeping the picture point under view point
// (anchorX, anchorY) in place (as near as whole view pixels allow), then cut
// at the edges. Returns nonzero when the view changed.
int ZoomViewToLevel(int level, int anchorX, int anchorY);

// steps levels larger (negative: smaller), about the view point (anchorX,
// anchorY); from a fit, the first step goes to the nearest level above or
// below its scale. Stops at the first and last level. Returns nonzero when the view changed.
int StepZoom(int steps, int anchorX, int anchorY);

// Fits the whole picture in the view, centred (1:1 when it is not larger).
// Returns nonzero when the view changed.
int FitView(void);

// The next alpha view.
void CycleAlphaView(void);

// The picture pixel at view point (viewX, viewY) in *pictureX, *pictureY (0
// = left, top): the first of those a reduced view pixel covers. Returns 0
// when the point is outside the picture (on the black border) or there is no
// picture.
int FindPicturePixel(int viewX, int viewY, int *pictureX, int *pictureY);

// Sets the caption: the loaded picture's, followed at any zoom but 1:1 by
// three spaces and the zoom in percent rounded half up ("   400%", "   13%"
// for 1/8) when that fits in the caption buffer.
void ShowViewCaption(void);

// The keys of the view, for WM_KEYDOWN: arrows pan (Shift: a whole view),
// Home centres, + = and the keypad's + zoom in, - and the keypad's - zoom out,
// 1 goes back to 1:1 centred, F fits, A cycles the alpha view, Ctrl+C copies
// the picture. Returns nonzero when it took the key.
int HandleViewKey(WPARAM key);

// The mouse of the view: a drag with the left button pans, the wheel pans
// (Shift: sideways) or zooms about the pointer (Ctrl), the right button held
// shows the pixel under the pointer. For WM_LBUTTONDOWN, WM_LBUTTONUP,
// WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEMOVE, WM_MOUSEWHEEL and
// WM_CAPTURECHANGED; returns the message's result.
LRESULT HandleViewMouse(UINT message, WPARAM wParam, LPARAM lParam);

#endif
