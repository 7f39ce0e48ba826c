// The view's arithmetic (rules in view_arithmetic.h).
#include "view_arithmetic.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

// The zoom levels, smallest first: view pixels per picture pixel.
static const struct {
    int numerator, denominator;
} ZOOM_LEVELS[ZOOM_LEVEL_COUNT] = {
    {1, 16}, {1, 8}, {1, 4}, {1, 2}, {1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 1},
};

// floor(value / divisor + 1/2) for divisor > 0: the nearest, halves up.
static int64_t DivideRounded(int64_t value, int64_t divisor)
{
    int64_t twice = 2 * value + divisor, quotient = twice / (2 * divisor);
    if (twice % (2 * divisor) < 0)
        quotient--;
    return quotient;
}

// value modulo divisor in [0, divisor), for divisor > 0.
static int64_t FindModulo(int64_t value, int64_t divisor)
{
    int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

static int FindZoomedSize(const ViewStateRecord *view, int size)
{
    // A zoomed size stays far inside int (a picture of 2^27 columns at 16 would not).
    int64_t zoomed = (int64_t)size * view->scaleNumerator / view->scaleDenominator;
    return zoomed < 1 ? 1 : zoomed > (1 << 30) ? (1 << 30) : (int)zoomed;
}

int FindZoomedWidth(const ViewStateRecord *view)
{
    return FindZoomedSize(view, view->pictureWidth);
}

int FindZoomedHeight(const ViewStateRecord *view)
{
    return FindZoomedSize(view, view->pictureHeight);
}

static int FindCentredPosition(int viewSize, int size)
{
    return (int)((viewSize - size) * 0.5);
}

// The position of a zoomed size along one axis of the view: centred when it
// is not larger than the view, else within the edges; in tiles, as asked
// (brought back by whole copies once it strays far, which the view cannot tell).
static int PlaceOnAxis(int position, int size, int viewSize, int tiled)
{
    if (tiled) {
        if (position > (1 << 29) || position < -(1 << 29))
            position = (int)FindModulo(position, size);
        return position;
    }
    if (size <= viewSize)
        return FindCentredPosition(viewSize, size);
    if (position > 0)
        return 0;
    if (position < viewSize - size)
        return viewSize - size;
    return position;
}

int PlaceView(ViewStateRecord *view, int left, int top)
{
    left = PlaceOnAxis(left, FindZoomedWidth(view), view->viewWidth, view->tiled);
    top = PlaceOnAxis(top, FindZoomedHeight(view), view->viewHeight, view->tiled);
    int changed = left != view->left || top != view->top;
    view->left = left;
    view->top = top;
    return changed;
}

void ResetViewArithmetic(ViewStateRecord *view, int pictureWidth, int pictureHeight)
{
    view->pictureWidth = pictureWidth;
    view->pictureHeight = pictureHeight;
    view->scaleNumerator = 1;
    view->scaleDenominator = 1;
    view->zoomLevel = ZOOM_LEVEL_ONE;
    view->alphaView = ALPHA_AS_STORED;
    view->channelView = CHANNEL_ALL;
    view->backdrop = BACKDROP_LIGHT_CHECKERBOARD;
    view->tiled = 0;
    view->mirroredX = 0;
    view->mirroredY = 0;
    view->grid = 0;
    view->facts = 0;
    view->left = FindCentredPosition(view->viewWidth, pictureWidth);
    view->top = FindCentredPosition(view->viewHeight, pictureHeight);
}

int ResizeView(ViewStateRecord *view, int width, int height)
{
    if (width == view->viewWidth && height == view->viewHeight)
        return 0;
    int left = view->left + (width - view->viewWidth) / 2, top = view->top + (height - view->viewHeight) / 2;
    view->viewWidth = width;
    view->viewHeight = height;
    PlaceView(view, left, top);
    return 1;
}

int PanView(ViewStateRecord *view, int dx, int dy)
{
    return PlaceView(view, view->left - dx, view->top - dy);
}

int CentreView(ViewStateRecord *view)
{
    return PlaceView(view, FindCentredPosition(view->viewWidth, FindZoomedWidth(view)),
                     FindCentredPosition(view->viewHeight, FindZoomedHeight(view)));
}

// floor(value / divisor) for divisor > 0.
static int64_t FloorDivide(int64_t value, int64_t divisor)
{
    int64_t quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

// The zoomed offset at the scale numerator / denominator that shows the
// picture point at zoomed offset offset of the scale oldNumerator /
// oldDenominator: the picture pixel under it stays under it. From 1:1 or
// larger the point within the pixel is kept as well as whole view pixels
// allow; from a reduced pixel to a level of 1:1 or larger, the picture pixel
// nearest the point (halves up) of those it covered; to a reduced scale, the
// reduced pixel that covers the picture pixel.
static int64_t MoveZoomedOffset(int64_t offset, int64_t oldNumerator, int64_t oldDenominator, int64_t numerator,
                                int64_t denominator)
{
    int64_t pixel = FloorDivide(offset * oldDenominator, oldNumerator);
    if (denominator == 1) {
        if (oldDenominator == 1)
            return FloorDivide(offset * numerator, oldNumerator);
        int64_t nearest = FloorDivide(2 * offset * oldDenominator + oldNumerator, 2 * oldNumerator);
        int64_t last = FloorDivide((offset + 1) * oldDenominator, oldNumerator) - 1;
        return (nearest < last ? nearest : last) * numerator;
    }
    // The reduced pixel zx covers [floor(zx * d / n), floor((zx + 1) * d / n)):
    // the one covering pixel is ceil((pixel + 1) * n / d) - 1.
    return FloorDivide((pixel + 1) * numerator + denominator - 1, denominator) - 1;
}

// Sets the scale numerator / denominator, keeping the picture pixel under
// the anchor in place, then placed.
static int ScaleView(ViewStateRecord *view, int numerator, int denominator, int level, int anchorX, int anchorY)
{
    int64_t oldNumerator = view->scaleNumerator, oldDenominator = view->scaleDenominator;
    int64_t left = anchorX - MoveZoomedOffset((int64_t)anchorX - view->left, oldNumerator, oldDenominator, numerator,
                                              denominator);
    int64_t top = anchorY - MoveZoomedOffset((int64_t)anchorY - view->top, oldNumerator, oldDenominator, numerator,
                                             denominator);
    int changed = numerator != oldNumerator || denominator != oldDenominator;
    view->scaleNumerator = numerator;
    view->scaleDenominator = denominator;
    view->zoomLevel = level;
    // Far outside the view only in tiles, where whole copies may go.
    if (left > INT32_MAX / 2 || left < -(INT32_MAX / 2))
        left = FindModulo(left, FindZoomedWidth(view));
    if (top > INT32_MAX / 2 || top < -(INT32_MAX / 2))
        top = FindModulo(top, FindZoomedHeight(view));
    return PlaceView(view, (int)left, (int)top) || changed;
}

int ZoomViewToLevel(ViewStateRecord *view, int level, int anchorX, int anchorY)
{
    return ScaleView(view, ZOOM_LEVELS[level].numerator, ZOOM_LEVELS[level].denominator, level, anchorX, anchorY);
}

int StepZoom(ViewStateRecord *view, int steps, int anchorX, int anchorY)
{
    if (steps == 0)
        return 0;
    int level = view->zoomLevel;
    if (level < 0) {
        // A fit's scale lies between two levels, or below the smallest:
        // ZOOM_LEVELS[level] becomes the nearest level above it and level - 1
        // the nearest below, if any. The first step goes to one of them.
        int64_t numerator = view->scaleNumerator, denominator = view->scaleDenominator;
        level = 0;
        while (level < ZOOM_LEVEL_COUNT &&
               (int64_t)ZOOM_LEVELS[level].numerator * denominator < numerator * ZOOM_LEVELS[level].denominator)
            level++;
        if (steps > 0) {
            steps--;
        } else {
            if (level == 0)
                return 0;  // nothing smaller than this fit
            level--;
            steps++;
        }
    }
    level += steps;
    if (level < 0)
        level = 0;
    if (level >= ZOOM_LEVEL_COUNT)
        level = ZOOM_LEVEL_COUNT - 1;
    return ZoomViewToLevel(view, level, anchorX, anchorY);
}

static int64_t FindGreatestDivisor(int64_t a, int64_t b)
{
    while (b) {
        int64_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

int FitView(ViewStateRecord *view)
{
    int64_t numerator = 1, denominator = 1;
    int width = view->pictureWidth, height = view->pictureHeight;
    if (width > view->viewWidth || height > view->viewHeight) {
        // The smaller of viewWidth / width and viewHeight / height.
        if ((int64_t)view->viewWidth * height <= (int64_t)view->viewHeight * width) {
            numerator = view->viewWidth;
            denominator = width;
        } else {
            numerator = view->viewHeight;
            denominator = height;
        }
        if (denominator > numerator * MAX_REDUCTION) {
            numerator = 1;
            denominator = MAX_REDUCTION;
        }
        int64_t divisor = FindGreatestDivisor(numerator, denominator);
        numerator /= divisor;
        denominator /= divisor;
    }
    int level = -1;
    for (int i = 0; i < ZOOM_LEVEL_COUNT; i++)
        if (ZOOM_LEVELS[i].numerator == numerator && ZOOM_LEVELS[i].denominator == denominator)
            level = i;
    int changed = ScaleView(view, (int)numerator, (int)denominator, level, view->viewWidth / 2, view->viewHeight / 2);
    return CentreView(view) || changed;
}

void CycleAlphaView(ViewStateRecord *view)
{
    view->channelView = CHANNEL_ALL;
    view->alphaView = (view->alphaView + 1) % ALPHA_VIEW_COUNT;
}

void CycleChannelView(ViewStateRecord *view)
{
    view->channelView = (view->channelView + 1) % CHANNEL_VIEW_COUNT;
    view->alphaView = ALPHA_AS_STORED;
}

void CycleBackdrop(ViewStateRecord *view)
{
    view->backdrop = (view->backdrop + 1) % BACKDROP_COUNT;
}

// Leaving tiles, the copy under the view's centre becomes the single
// picture, then placed by the single picture's rules.
static int64_t FindCopyUnder(int position, int size, int viewSize)
{
    int64_t centre = viewSize / 2;
    return centre - FindModulo(centre - position, size);
}

int ToggleTiles(ViewStateRecord *view)
{
    view->tiled = !view->tiled;
    if (!view->tiled) {
        view->left = (int)FindCopyUnder(view->left, FindZoomedWidth(view), view->viewWidth);
        view->top = (int)FindCopyUnder(view->top, FindZoomedHeight(view), view->viewHeight);
    }
    PlaceView(view, view->left, view->top);
    return 1;
}

int IsGridShown(const ViewStateRecord *view)
{
    return view->grid && view->scaleDenominator == 1 && view->scaleNumerator >= GRID_LEAST_SCALE;
}

// The zoomed pixel along one axis at view coordinate point, or -1 outside
// the zoomed picture: modulo its size in tiles, then mirrored.
static int64_t FindZoomedPoint(int point, int position, int size, int tiled, int mirrored)
{
    int64_t zoomed = (int64_t)point - position;
    if (tiled)
        zoomed = FindModulo(zoomed, size);
    else if (zoomed < 0 || zoomed >= size)
        return -1;
    return mirrored ? size - 1 - zoomed : zoomed;
}

int FindPicturePixel(const ViewStateRecord *view, int viewX, int viewY, int *pictureX, int *pictureY)
{
    if (view->pictureWidth < 1 || view->pictureHeight < 1)
        return 0;
    if (viewX < 0 || viewY < 0 || viewX >= view->viewWidth || viewY >= view->viewHeight)
        return 0;
    int64_t zoomedX = FindZoomedPoint(viewX, view->left, FindZoomedWidth(view), view->tiled, view->mirroredX);
    int64_t zoomedY = FindZoomedPoint(viewY, view->top, FindZoomedHeight(view), view->tiled, view->mirroredY);
    if (zoomedX < 0 || zoomedY < 0)
        return 0;
    *pictureX = (int)(zoomedX * view->scaleDenominator / view->scaleNumerator);
    *pictureY = (int)(zoomedY * view->scaleDenominator / view->scaleNumerator);
    return 1;
}

// Appends "   " and part to suffix when the whole of it fits; returns 0 when it did not.
static int AppendPart(char *suffix, size_t size, size_t *length, const char *part)
{
    size_t added = 3 + strlen(part);
    if (*length + added >= size)
        return 0;
    snprintf(suffix + *length, size - *length, "   %s", part);
    *length += added;
    return 1;
}

size_t FormatViewSuffix(const ViewStateRecord *view, char *suffix, size_t size)
{
    static const char *const CHANNEL_NAMES[CHANNEL_VIEW_COUNT] = {NULL, "red", "green", "blue"};
    const char *parts[4];
    int count = 0;
    char percent[16];
    if (view->scaleNumerator != view->scaleDenominator) {
        snprintf(percent, sizeof percent, "%i%%",
                 (int)DivideRounded(100 * (int64_t)view->scaleNumerator, view->scaleDenominator));
        parts[count++] = percent;
    }
    if (view->channelView != CHANNEL_ALL)
        parts[count++] = CHANNEL_NAMES[view->channelView];
    else if (view->alphaView == ALPHA_AS_GREY)
        parts[count++] = "alpha";
    if (view->tiled)
        parts[count++] = "tiles";
    if (view->mirroredX || view->mirroredY)
        parts[count++] = "mirrored";
    size_t length = 0;
    if (size > 0)
        suffix[0] = '\0';
    for (int i = 0; i < count && AppendPart(suffix, size, &length, parts[i]); i++)
        ;
    return length;
}
