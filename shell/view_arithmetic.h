// The view's arithmetic: which part of the picture the view shows, at which
// zoom, where, and in which of the views the keys choose. Plain integers, no
// window: the shell keeps one record (view_state.h) and paints from it
// (view_compose.h); the tests drive it directly.
//
// Zoom: the levels 1/16 .. 16 (ZOOM_LEVEL_COUNT), or the scale of a fit,
// min(viewWidth / width, viewHeight / height), which never enlarges and is
// never below 1/MAX_REDUCTION. At a scale s the zoomed picture is
// floor(width * s) x floor(height * s) view pixels, at least 1 x 1.
// Enlarged (or at 1:1), zoomed pixel (zx, zy) shows picture pixel
// (floor(zx / s), floor(zy / s)); reduced, the mean of the picture pixels
// [floor(zx / s), floor((zx + 1) / s)) x [floor(zy / s), floor((zy + 1) / s)),
// cut at the picture's edges (a picture narrower than 1 / s is one zoomed
// column: the mean of its own pixels, never of more).
//
// Position: left and top place the zoomed picture's top-left corner in view
// coordinates. In a direction in which the zoomed picture is larger than the
// view, viewSize - size <= position <= 0 (the view never goes past an edge);
// in the others it is the centred position, (viewSize - size) * 0.5 truncated
// toward zero, as the window centres a freshly loaded picture. In tiles the
// zoomed picture repeats without end: the position is never cut, and zoomed
// column u = x - left of the view shows column u modulo the zoomed width.
//
// Mirrored left to right, the zoomed picture's column zx shows what column
// zoomedWidth - 1 - zx shows unmirrored (top to bottom likewise): the view
// flips the zoomed picture in its place, each tile in its own.
#ifndef ZEV_SHELL_VIEW_ARITHMETIC_H
#define ZEV_SHELL_VIEW_ARITHMETIC_H

#include <stddef.h>

// How alpha shows; the A key cycles through them in this order.
enum AlphaView {
    ALPHA_AS_STORED,          // alpha plays no part
    ALPHA_OVER_CHECKERBOARD,  // blended over the backdrop
    ALPHA_AS_GREY,            // the alpha channel as grey
    ALPHA_VIEW_COUNT
};

// Which channels show; the C key cycles through them in this order. One
// channel alone shows as opaque grey.
enum ChannelView {
    CHANNEL_ALL,
    CHANNEL_RED,
    CHANNEL_GREEN,
    CHANNEL_BLUE,
    CHANNEL_VIEW_COUNT
};

// What stands behind transparent pixels over the checkerboard; the B key
// cycles through them in this order.
enum Backdrop {
    BACKDROP_LIGHT_CHECKERBOARD,  // cells of 255 and 204
    BACKDROP_DARK_CHECKERBOARD,   // cells of 51 and 102
    BACKDROP_BLACK,
    BACKDROP_GREY,                // 128
    BACKDROP_WHITE,
    BACKDROP_MAGENTA,             // 255, 0, 255
    BACKDROP_COUNT
};

// The zoom levels, as view pixels per picture pixel: 1/16, 1/8, 1/4, 1/2,
// 1, 2, 4, 8, 16.
#define ZOOM_LEVEL_COUNT 9
#define ZOOM_LEVEL_ONE 4  // the index of 1:1

// The smallest scale a fit goes to: 1 / MAX_REDUCTION (a reduced view pixel
// covers at most MAX_REDUCTION + 1 picture rows).
#define MAX_REDUCTION 128

// View pixels one arrow key or one wheel notch moves; Shift + arrow moves a whole view.
#define PAN_STEP 64

// The pixel grid shows from this zoom on (view pixels per picture pixel).
#define GRID_LEAST_SCALE 8

// Side of the checkerboard's cells in view pixels, counted from the view's
// top-left corner, which has the first grey of the pair.
#define CHECKER_CELL 8

struct ViewStateRecord {
    int viewWidth, viewHeight;        // the view: the window's client area
    int pictureWidth, pictureHeight;  // the picture shown; 0 x 0 when there is none
    int scaleNumerator;               // the scale is scaleNumerator / scaleDenominator, in lowest terms
    int scaleDenominator;
    int zoomLevel;                    // index of the level, or -1 after a fit whose scale is no level
    int left;                         // view x of the zoomed picture's left edge
    int top;                          // view y of the zoomed picture's top edge
    int alphaView;                    // an AlphaView
    int channelView;                  // a ChannelView
    int backdrop;                     // a Backdrop
    int tiled;                        // nonzero: the picture repeats without end
    int mirroredX;                    // nonzero: mirrored left to right
    int mirroredY;                    // nonzero: mirrored top to bottom
    int grid;                         // nonzero: the pixel grid at zooms from GRID_LEAST_SCALE
    int facts;                        // nonzero: the facts panel over the view (no arithmetic of its own)
};

// The view a freshly loaded picture starts in, in a view of the record's
// size: 1:1, centred, every view off.
void ResetViewArithmetic(ViewStateRecord *view, int pictureWidth, int pictureHeight);

// The view becomes width x height: the view point at its centre keeps the
// picture point it showed (as near as whole pixels allow), then the position
// is placed by the rules above. Returns nonzero when anything changed.
int ResizeView(ViewStateRecord *view, int width, int height);

// The zoomed picture's width and height in view pixels (at least 1 each).
int FindZoomedWidth(const ViewStateRecord *view);
int FindZoomedHeight(const ViewStateRecord *view);

// Moves the zoomed picture's corner to (left, top), placed by the rules
// above. Returns nonzero when the view changed.
int PlaceView(ViewStateRecord *view, int left, int top);

// Moves the view dx, dy view pixels over the picture (positive: shows more
// of the right, of the bottom). Returns nonzero when the view changed.
int PanView(ViewStateRecord *view, int dx, int dy);

// Back to the centred position at the current zoom (in tiles: the original
// copy centred). Returns nonzero when the view changed.
int CentreView(ViewStateRecord *view);

// Sets the zoom to level, keeping the picture point under view point
// (anchorX, anchorY) in place (as near as whole view pixels allow), then
// placed. Returns nonzero when the view changed.
int ZoomViewToLevel(ViewStateRecord *view, int level, int anchorX, int anchorY);

// steps levels larger (negative: smaller), about the view point (anchorX,
// anchorY); from a fit, the first step goes to the nearest level beyond its
// scale in the step's direction, and does nothing when there is none (a fit
// below 1/16 and a step smaller). Stops at the first and last level.
// Returns nonzero when the view changed.
int StepZoom(ViewStateRecord *view, int steps, int anchorX, int anchorY);

// Fits the whole picture in the view, centred (1:1 when it is not larger).
// Returns nonzero when the view changed.
int FitView(ViewStateRecord *view);

// The next alpha view; from a single channel, all channels come back with it.
void CycleAlphaView(ViewStateRecord *view);

// The next channel view; alpha goes back to as stored.
void CycleChannelView(ViewStateRecord *view);

// The next backdrop.
void CycleBackdrop(ViewStateRecord *view);

// Tiles on (the original copy where the single picture stood) or off (the
// single picture placed by the rules above). Returns nonzero.
int ToggleTiles(ViewStateRecord *view);

// Whether the grid shows at the current zoom.
int IsGridShown(const ViewStateRecord *view);

// The picture pixel at view point (viewX, viewY) in *pictureX, *pictureY (0
// = left, top): the first of those a reduced view pixel covers; in tiles the
// pixel of the picture itself (modulo its size), mirrored as the view is.
// Returns 0 when the point is outside the view or the picture (on the black
// border), or there is no picture.
int FindPicturePixel(const ViewStateRecord *view, int viewX, int viewY, int *pictureX, int *pictureY);

// The caption's suffix for the view, written into suffix (size bytes, NUL
// included): three spaces and the zoom in percent rounded half up ("   400%",
// "   13%" for 1/8) at any zoom but 1:1, then the views that are on, each
// after three spaces: "red", "green", "blue" or "alpha" (alpha as grey),
// "tiles", "mirrored". Empty at 1:1 with none of them. A suffix longer than
// size - 1 is cut after its last whole part that fits. Returns its length.
size_t FormatViewSuffix(const ViewStateRecord *view, char *suffix, size_t size);

#endif
