// The view's buffers and the drawing of the visible part.
//
// A reduced view pixel is the mean of the picture pixels it covers (state in
// view_state.h), each channel (alpha too) rounded to the nearest, halves up;
// its alpha view is then taken of that mean. The sums run one reduced row
// at a time: the picture rows it covers are added column by column into
// RowSums (16 bits hold the 128 rows of the smallest scale a fit can have,
// 512 / 65535, at 255 each), then each reduced pixel adds its columns.
#include "view_render.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "current_image.h"
#include "image_surface.h"
#include "main_window.h"
#include "view_state.h"

// The view as drawn, 0x00RRGGBB per pixel, bottom row first like a DIB.
static uint32_t ViewPixels[VIEW_SIZE * VIEW_SIZE];
// The visible part of the reduced picture, top row first, VIEW_SIZE pixels a row.
static uint32_t ReducedPixels[VIEW_SIZE * VIEW_SIZE];
// The sums of one reduced row's picture rows, four channels per column.
static uint16_t RowSums[65536 * 4];

// What ReducedPixels was built from; valid is 0 when it holds nothing.
static struct {
    int valid;
    const unsigned char *pixels;
    int width, height, scaleNumerator, scaleDenominator, left, top;
} ReducedSource;

// Whether every alpha byte of the picture is 0 (known once it has been looked at).
static int AlphaLooked, AlphaAllZero;

void ForgetViewPicture(void)
{
    ReducedSource.valid = 0;
    AlphaLooked = 0;
}

// The part of the zoomed picture the view shows: zoomed columns [*first,
// *last) along one axis of zoomed size size placed at position.
static void FindVisibleSpan(int position, int size, int *first, int *last)
{
    *first = position < 0 ? -position : 0;
    *last = position + size > VIEW_SIZE ? VIEW_SIZE - position : size;
}

static uint32_t ReadPixel(const unsigned char *p)
{
    uint32_t value;
    memcpy(&value, p, 4);
    return value;
}

// The visible part of the zoomed picture that ReducedPixels holds: zoomed
// columns [firstX, lastX) and rows [firstY, lastY), (firstX, firstY) at its
// (0, 0).
struct ZoomedArea {
    int firstX, lastX, firstY, lastY;
};

// Adds count bytes of each of rows source rows into sums (16 bits each).
static void AddRows(uint16_t *sums, const unsigned char *const *source, int rows, size_t count)
{
    int row = 0;
    // Four rows at a time: one pass over the sums for four over the picture.
    for (; row + 4 <= rows; row += 4) {
        const unsigned char *a = source[row], *b = source[row + 1], *c = source[row + 2], *d = source[row + 3];
        for (size_t i = 0; i < count; i++)
            sums[i] = (uint16_t)(sums[i] + a[i] + b[i] + c[i] + d[i]);
    }
    for (; row < rows; row++) {
        const unsigned char *a = source[row];
        for (size_t i = 0; i < count; i++)
            sums[i] = (uint16_t)(sums[i] + a[i]);
    }
}

// Reduces zoomed columns [firstX, lastX) of rows [firstY, lastY) into their
// places in ReducedPixels, which holds block.
static void ReduceArea(int firstX, int lastX, int firstY, int lastY, const ZoomedArea &block)
{
    if (firstX >= lastX || firstY >= lastY)
        return;
    const int64_t numerator = ViewState.scaleNumerator, denominator = ViewState.scaleDenominator;
    const int width = CurrentImage.width, height = CurrentImage.height;
    // Picture column bounds of each reduced column, relative to the first.
    static int columnStart[VIEW_SIZE + 1];
    int firstColumn = (int)(firstX * denominator / numerator);
    for (int x = firstX; x <= lastX; x++)
        columnStart[x - firstX] = (int)(x * denominator / numerator) - firstColumn;
    const size_t sumCount = (size_t)columnStart[lastX - firstX] * 4;
    // The picture rows of one reduced row: at most 128 (a fit of 65535 rows).
    const unsigned char *rows[129];

    for (int y = firstY; y < lastY; y++) {
        int firstRow = (int)(y * denominator / numerator), endRow = (int)((y + 1) * denominator / numerator);
        for (int row = firstRow; row < endRow; row++)
            rows[row - firstRow] = CurrentImage.pixels + ((size_t)(height - 1 - row) * width + firstColumn) * 4;
        memset(RowSums, 0, sumCount * sizeof RowSums[0]);
        AddRows(RowSums, rows, endRow - firstRow, sumCount);
        uint32_t *out = ReducedPixels + (size_t)(y - block.firstY) * VIEW_SIZE + (firstX - block.firstX);
        for (int x = 0; x < lastX - firstX; x++) {
            uint32_t sums[4] = {0, 0, 0, 0};
            for (int column = columnStart[x]; column < columnStart[x + 1]; column++)
                for (int channel = 0; channel < 4; channel++)
                    sums[channel] += RowSums[column * 4 + channel];
            uint32_t count = (uint32_t)(columnStart[x + 1] - columnStart[x]) * (uint32_t)(endRow - firstRow);
            uint32_t mean = 0;
            for (int channel = 0; channel < 4; channel++)
                mean |= ((sums[channel] + count / 2) / count) << (8 * channel);
            out[x] = mean;
        }
    }
}

// What ReducedPixels holds now.
static ZoomedArea ReducedArea;

// After a pan at the same scale: the means the old block and the new one
// share move to their new places, and only the part newly in view is reduced.
static void PanReducedBlock(const ZoomedArea &now)
{
    const ZoomedArea &old = ReducedArea;
    int firstX = std::max(old.firstX, now.firstX), lastX = std::min(old.lastX, now.lastX);
    int firstY = std::max(old.firstY, now.firstY), lastY = std::min(old.lastY, now.lastY);
    if (firstX >= lastX || firstY >= lastY) {
        ReduceArea(now.firstX, now.lastX, now.firstY, now.lastY, now);
        return;
    }
    // Rows in the order that never overwrites one still to be moved.
    int rows = lastY - firstY;
    for (int i = 0; i < rows; i++) {
        int y = now.firstY <= old.firstY ? lastY - 1 - i : firstY + i;
        memmove(ReducedPixels + (size_t)(y - now.firstY) * VIEW_SIZE + (firstX - now.firstX),
                ReducedPixels + (size_t)(y - old.firstY) * VIEW_SIZE + (firstX - old.firstX),
                (size_t)(lastX - firstX) * sizeof ReducedPixels[0]);
    }
    ReduceArea(now.firstX, now.lastX, now.firstY, firstY, now);
    ReduceArea(now.firstX, now.lastX, lastY, now.lastY, now);
    ReduceArea(now.firstX, firstX, firstY, lastY, now);
    ReduceArea(lastX, now.lastX, firstY, lastY, now);
}

void UpdateReducedView(void)
{
    if (!ImageSurface.bitmap || ViewState.scaleNumerator >= ViewState.scaleDenominator)
        return;
    int samePicture = ReducedSource.valid && ReducedSource.pixels == CurrentImage.pixels &&
                      ReducedSource.width == CurrentImage.width && ReducedSource.height == CurrentImage.height &&
                      ReducedSource.scaleNumerator == ViewState.scaleNumerator &&
                      ReducedSource.scaleDenominator == ViewState.scaleDenominator;
    if (samePicture && ReducedSource.left == ViewState.left && ReducedSource.top == ViewState.top)
        return;
    ZoomedArea now;
    FindVisibleSpan(ViewState.left, ZoomedWidth(), &now.firstX, &now.lastX);
    FindVisibleSpan(ViewState.top, ZoomedHeight(), &now.firstY, &now.lastY);
    if (samePicture)
        PanReducedBlock(now);
    else
        ReduceArea(now.firstX, now.lastX, now.firstY, now.lastY, now);
    ReducedArea = now;
    ReducedSource.valid = 1;
    ReducedSource.pixels = CurrentImage.pixels;
    ReducedSource.width = CurrentImage.width;
    ReducedSource.height = CurrentImage.height;
    ReducedSource.scaleNumerator = ViewState.scaleNumerator;
    ReducedSource.scaleDenominator = ViewState.scaleDenominator;
    ReducedSource.left = ViewState.left;
    ReducedSource.top = ViewState.top;
}

// A picture whose alpha is 0 everywhere keeps no alpha (old TGA files leave
// the fourth byte 0): the checkerboard shows it opaque.
static int IsAlphaAllZero(void)
{
    if (!AlphaLooked) {
        size_t count = (size_t)CurrentImage.width * CurrentImage.height;
        uint32_t seen = 0;
        for (size_t i = 0; i < count && !seen; i += 4096) {
            size_t end = count - i < 4096 ? count : i + 4096;
            for (size_t j = i; j < end; j++)
                seen |= CurrentImage.pixels[j * 4 + 3];
        }
        AlphaAllZero = !seen;
        AlphaLooked = 1;
    }
    return AlphaAllZero;
}

// Straight alpha over grey: (colour * a + grey * (255 - a)) / 255, rounded.
static uint32_t BlendOverGrey(uint32_t pixel, uint32_t alpha, uint32_t grey)
{
    uint32_t blended = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t colour = (pixel >> shift) & 0xFF;
        blended |= ((colour * alpha + grey * (255 - alpha) + 127) / 255) << shift;
    }
    return blended;
}

// The visible part of the picture into ViewPixels, black around it.
static void ComposeView(void)
{
    const int64_t numerator = ViewState.scaleNumerator, denominator = ViewState.scaleDenominator;
    const int reduced = numerator < denominator;
    const int alphaView = ViewState.alphaView;
    const int opaque = alphaView == ALPHA_OVER_CHECKERBOARD && IsAlphaAllZero();
    int firstX, lastX, firstY, lastY;
    FindVisibleSpan(ViewState.left, ZoomedWidth(), &firstX, &lastX);
    FindVisibleSpan(ViewState.top, ZoomedHeight(), &firstY, &lastY);
    if (reduced)
        UpdateReducedView();

    // The picture column of each visible view column, at 1:1 and enlarged.
    static int columnOf[VIEW_SIZE];
    for (int x = firstX; x < lastX; x++)
        columnOf[x - firstX] = (int)(x * denominator / numerator);

    memset(ViewPixels, 0, sizeof ViewPixels);
    for (int y = firstY; y < lastY; y++) {
        int viewY = ViewState.top + y;
        uint32_t *out = ViewPixels + (size_t)(VIEW_SIZE - 1 - viewY) * VIEW_SIZE + ViewState.left + firstX;
        const uint32_t *reducedRow = ReducedPixels + (size_t)(y - firstY) * VIEW_SIZE;
        const unsigned char *pictureRow = NULL;
        if (!reduced) {
            int row = (int)(y * denominator / numerator);
            pictureRow = CurrentImage.pixels + (size_t)(CurrentImage.height - 1 - row) * CurrentImage.width * 4;
        }
        for (int i = 0; i < lastX - firstX; i++) {
            uint32_t pixel = reduced ? reducedRow[i] : ReadPixel(pictureRow + (size_t)columnOf[i] * 4);
            uint32_t alpha = pixel >> 24;
            if (alphaView == ALPHA_OVER_CHECKERBOARD) {
                int viewX = ViewState.left + firstX + i;
                int light = ((viewX / CHECKER_CELL + viewY / CHECKER_CELL) & 1) == 0;
                pixel = BlendOverGrey(pixel, opaque ? 255 : alpha, light ? CHECKER_LIGHT : CHECKER_DARK);
            } else if (alphaView == ALPHA_AS_GREY) {
                pixel = alpha * 0x010101u;
            }
            out[i] = pixel & 0xFFFFFF;
        }
    }
}

void DrawView(HDC dc)
{
    if (!ImageSurface.bitmap)
        return;
    if (ViewState.scaleNumerator == ViewState.scaleDenominator && ViewState.alphaView == ALPHA_AS_STORED) {
        BitBlt(dc, ViewState.left, ViewState.top, CurrentImage.width, CurrentImage.height,
               ImageSurface.memoryContext, 0, 0, SRCCOPY);
        return;
    }
    ComposeView();
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = VIEW_SIZE;
    info.bmiHeader.biHeight = VIEW_SIZE;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, VIEW_SIZE, VIEW_SIZE, 0, 0, 0, VIEW_SIZE, ViewPixels, &info, DIB_RGB_COLORS);
}
