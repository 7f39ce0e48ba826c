// The view's buffers, the block of means and the composed view (rules in
// view_compose.h).
//
// The sums of a reduction run one reduced row at a time: the picture rows it
// covers are added column by column into RowSums (16 bits hold the
// MAX_REDUCTION rows of the smallest scale a fit can have, at 255 each),
// then each reduced pixel adds its columns. RowSums holds ROW_SUM_COLUMNS
// picture columns; a wider stretch is reduced in pieces.
#include "view_compose.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#define ROW_SUM_COLUMNS 65536

// The sums of one reduced row's picture rows, four channels per column.
static uint16_t RowSums[ROW_SUM_COLUMNS * 4];

// Marks a view column or row of the pixel grid in ComposeView's tables.
#define GRID_FLAG (1 << 30)

static int64_t FindModulo(int64_t value, int64_t divisor)
{
    int64_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

void FreeViewBuffers(ViewBuffersRecord *buffers)
{
    free(buffers->viewPixels);
    free(buffers->reducedPixels);
    free(buffers->columnOf);
    free(buffers->rowOf);
    free(buffers->columnStart);
    *buffers = ViewBuffersRecord();
}

int SizeViewBuffers(ViewBuffersRecord *buffers, int width, int height)
{
    FreeViewBuffers(buffers);
    if (width < 1 || height < 1)
        return 0;
    size_t count = (size_t)width * height;
    buffers->viewPixels = (uint32_t *)malloc(count * sizeof(uint32_t));
    buffers->reducedPixels = (uint32_t *)malloc(count * sizeof(uint32_t));
    buffers->columnOf = (int *)malloc((size_t)width * sizeof(int));
    buffers->rowOf = (int *)malloc((size_t)height * sizeof(int));
    buffers->columnStart = (int *)malloc(((size_t)width + 1) * sizeof(int));
    if (!buffers->viewPixels || !buffers->reducedPixels || !buffers->columnOf || !buffers->rowOf ||
        !buffers->columnStart) {
        FreeViewBuffers(buffers);
        return 0;
    }
    buffers->width = width;
    buffers->height = height;
    return 1;
}

void ForgetViewBuffersPicture(ViewBuffersRecord *buffers)
{
    buffers->reducedValid = 0;
    buffers->alphaLooked = 0;
}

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

// Reduces zoomed columns [firstX, endX) of zoomed rows [firstY, endY) into
// the block, zoomed (firstX, firstY) at key (keyX, keyY).
static void ReduceZoomed(ViewBuffersRecord *buffers, const ViewStateRecord *view, const ViewPicture *picture,
                         int firstX, int endX, int firstY, int endY, int64_t keyX, int64_t keyY)
{
    const int64_t numerator = view->scaleNumerator, denominator = view->scaleDenominator;
    const int width = picture->width, height = picture->height;
    int *columnStart = buffers->columnStart;
    // The picture rows of one reduced row: at most MAX_REDUCTION + 1.
    const unsigned char *rows[MAX_REDUCTION + 1];
    for (int pieceX = firstX; pieceX < endX;) {
        // As many zoomed columns from pieceX as RowSums holds (at least one).
        int firstColumn = (int)(pieceX * denominator / numerator);
        int pieceEnd = pieceX;
        columnStart[0] = 0;
        while (pieceEnd < endX) {
            int end = (int)std::min<int64_t>(width, (pieceEnd + 1) * denominator / numerator) - firstColumn;
            if (end > ROW_SUM_COLUMNS && pieceEnd > pieceX)
                break;
            columnStart[++pieceEnd - pieceX] = end;
        }
        const size_t sumCount = (size_t)columnStart[pieceEnd - pieceX] * 4;
        const int firstSlotX = (int)FindModulo(keyX + (pieceX - firstX), buffers->width);
        for (int y = firstY; y < endY; y++) {
            int firstRow = (int)(y * denominator / numerator);
            int endRow = (int)std::min<int64_t>(height, (y + 1) * denominator / numerator);
            for (int row = firstRow; row < endRow; row++)
                rows[row - firstRow] = picture->pixels + ((size_t)(height - 1 - row) * width + firstColumn) * 4;
            memset(RowSums, 0, sumCount * sizeof RowSums[0]);
            AddRows(RowSums, rows, endRow - firstRow, sumCount);
            uint32_t *out = buffers->reducedPixels +
                            (size_t)FindModulo(keyY + (y - firstY), buffers->height) * buffers->width;
            int slot = firstSlotX;
            for (int x = 0; x < pieceEnd - pieceX; x++) {
                uint32_t sums[4] = {0, 0, 0, 0};
                for (int column = columnStart[x]; column < columnStart[x + 1]; column++)
                    for (int channel = 0; channel < 4; channel++)
                        sums[channel] += RowSums[column * 4 + channel];
                uint32_t count = (uint32_t)(columnStart[x + 1] - columnStart[x]) * (uint32_t)(endRow - firstRow);
                uint32_t mean = 0;
                for (int channel = 0; channel < 4; channel++)
                    mean |= ((sums[channel] + count / 2) / count) << (8 * channel);
                out[slot] = mean;
                if (++slot == buffers->width)
                    slot = 0;
            }
        }
        pieceX = pieceEnd;
    }
}

// Reduces the keys [firstX, endX) x [firstY, endY): split where the zoomed
// coordinate wraps (tiles), each stretch one call of ReduceZoomed.
static void ReduceKeys(ViewBuffersRecord *buffers, const ViewStateRecord *view, const ViewPicture *picture,
                       int64_t firstX, int64_t endX, int64_t firstY, int64_t endY)
{
    const int zoomedWidth = FindZoomedWidth(view), zoomedHeight = FindZoomedHeight(view);
    for (int64_t keyY = firstY; keyY < endY;) {
        int zoomedY = (int)FindModulo(keyY, zoomedHeight);
        int rows = (int)std::min<int64_t>(endY - keyY, zoomedHeight - zoomedY);
        for (int64_t keyX = firstX; keyX < endX;) {
            int zoomedX = (int)FindModulo(keyX, zoomedWidth);
            int columns = (int)std::min<int64_t>(endX - keyX, zoomedWidth - zoomedX);
            ReduceZoomed(buffers, view, picture, zoomedX, zoomedX + columns, zoomedY, zoomedY + rows, keyX, keyY);
            keyX += columns;
        }
        keyY += rows;
    }
}

// The key of view coordinate point along one axis: the zoomed coordinate
// before the modulo of tiles, after the mirror.
static int64_t FindKey(int point, int position, int zoomed, int mirrored)
{
    int64_t u = (int64_t)point - position;
    return mirrored ? zoomed - 1 - u : u;
}

// Whether the block holds the whole zoomed picture along an axis, keyed by
// the zoomed coordinate itself: in tiles, when the zoomed picture is no
// larger than the view (each of its pixels is then reduced once, however
// many copies show).
static int HoldsWholeAxis(int tiled, int zoomed, int slots)
{
    return tiled && zoomed <= slots;
}

// The keys a view axis of viewSize shows: [*first, *end), within the zoomed
// picture unless tiled (then possibly empty).
static void FindKeyRange(int position, int zoomed, int viewSize, int tiled, int mirrored, int64_t *first,
                         int64_t *end)
{
    if (HoldsWholeAxis(tiled, zoomed, viewSize)) {
        *first = 0;
        *end = zoomed;
        return;
    }
    *first = mirrored ? FindKey(viewSize - 1, position, zoomed, 1) : FindKey(0, position, zoomed, 0);
    *end = *first + viewSize;
    if (!tiled) {
        *first = std::max<int64_t>(*first, 0);
        *end = std::min<int64_t>(*end, zoomed);
    }
}

void UpdateReducedBlock(ViewBuffersRecord *buffers, const ViewStateRecord *view, const ViewPicture *picture)
{
    if (!picture->pixels || view->scaleNumerator >= view->scaleDenominator || buffers->width != view->viewWidth ||
        buffers->height != view->viewHeight)
        return;
    int64_t firstX, endX, firstY, endY;
    FindKeyRange(view->left, FindZoomedWidth(view), view->viewWidth, view->tiled, view->mirroredX, &firstX, &endX);
    FindKeyRange(view->top, FindZoomedHeight(view), view->viewHeight, view->tiled, view->mirroredY, &firstY, &endY);
    int same = buffers->reducedValid && buffers->reducedSource == picture->pixels &&
               buffers->sourceWidth == picture->width && buffers->sourceHeight == picture->height &&
               buffers->scaleNumerator == view->scaleNumerator && buffers->scaleDenominator == view->scaleDenominator;
    if (same && buffers->firstKeyX == firstX && buffers->endKeyX == endX && buffers->firstKeyY == firstY &&
        buffers->endKeyY == endY)
        return;
    // The keys kept: each stays in its place of the block.
    int64_t keptFirstX = std::max<int64_t>(firstX, buffers->firstKeyX), keptEndX = std::min<int64_t>(endX, buffers->endKeyX);
    int64_t keptFirstY = std::max<int64_t>(firstY, buffers->firstKeyY), keptEndY = std::min<int64_t>(endY, buffers->endKeyY);
    if (!same || keptFirstX >= keptEndX || keptFirstY >= keptEndY) {
        if (firstX < endX && firstY < endY)
            ReduceKeys(buffers, view, picture, firstX, endX, firstY, endY);
    } else {
        ReduceKeys(buffers, view, picture, firstX, endX, firstY, keptFirstY);
        ReduceKeys(buffers, view, picture, firstX, endX, keptEndY, endY);
        ReduceKeys(buffers, view, picture, firstX, keptFirstX, keptFirstY, keptEndY);
        ReduceKeys(buffers, view, picture, keptEndX, endX, keptFirstY, keptEndY);
    }
    buffers->reducedValid = 1;
    buffers->reducedSource = picture->pixels;
    buffers->sourceWidth = picture->width;
    buffers->sourceHeight = picture->height;
    buffers->scaleNumerator = view->scaleNumerator;
    buffers->scaleDenominator = view->scaleDenominator;
    buffers->firstKeyX = (int)firstX;
    buffers->endKeyX = (int)endX;
    buffers->firstKeyY = (int)firstY;
    buffers->endKeyY = (int)endY;
}

// Whether every alpha byte of the picture is 0.
static int IsAlphaAllZero(ViewBuffersRecord *buffers, const ViewPicture *picture)
{
    if (!buffers->alphaLooked) {
        size_t count = (size_t)picture->width * picture->height;
        uint32_t seen = 0;
        for (size_t i = 0; i < count && !seen; i += 4096) {
            size_t end = count - i < 4096 ? count : i + 4096;
            for (size_t j = i; j < end; j++)
                seen |= picture->pixels[j * 4 + 3];
        }
        buffers->alphaAllZero = !seen;
        buffers->alphaLooked = 1;
    }
    return buffers->alphaAllZero;
}

uint32_t FindBackdropColour(int backdrop, int x, int y)
{
    int first = ((x / CHECKER_CELL + y / CHECKER_CELL) & 1) == 0;
    switch (backdrop) {
    case BACKDROP_LIGHT_CHECKERBOARD: return (first ? 255u : 204u) * 0x010101u;
    case BACKDROP_DARK_CHECKERBOARD:  return (first ? 51u : 102u) * 0x010101u;
    case BACKDROP_BLACK:              return 0;
    case BACKDROP_GREY:               return 128u * 0x010101u;
    case BACKDROP_WHITE:              return 0xFFFFFF;
    default:                          return 0xFF00FF;
    }
}

// Straight alpha over backdrop: (colour * a + backdrop * (255 - a)) / 255,
// rounded, per channel. Red and blue share one word, a 16-bit lane each
// (every sum stays below 65153), and x / 255 rounded down is
// (x + 1 + x / 256) / 256 for x below 65535.
static inline uint32_t BlendOver(uint32_t pixel, uint32_t alpha, uint32_t backdrop)
{
    uint32_t rest = 255 - alpha;
    uint32_t redBlue = (pixel & 0xFF00FF) * alpha + (backdrop & 0xFF00FF) * rest + 0x7F007F;
    uint32_t green = ((pixel >> 8) & 0xFF) * alpha + ((backdrop >> 8) & 0xFF) * rest + 0x7F;
    redBlue = ((redBlue + 0x10001 + ((redBlue >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    green = (green + 1 + (green >> 8)) >> 8;
    return redBlue | green << 8;
}

// How each pixel is finished, the same for the whole view.
enum ComposeMode { COMPOSE_AS_STORED, COMPOSE_CHANNEL, COMPOSE_CHECKERBOARD, COMPOSE_ALPHA };

struct ComposeRow {
    uint32_t *out;
    const uint32_t *reduced;       // the block's row, when reduced
    const unsigned char *picture;  // the picture's row, when not
    int rowFlags;                  // GRID_FLAG when the row is a grid line
    int shift;                     // of the channel shown alone
    int opaque;                    // alpha taken as 255 over the checkerboard
    uint32_t backdrops[2];         // the backdrop's colour in the row's cells: [0] where the
                                   // view's first column has its first grey, [1] the other
};

// One view row whose view row shows the picture (or tiles of it).
template <int MODE>
static void ComposeViewRow(const ComposeRow &row, const int *columnOf, int count)
{
    for (int x = 0; x < count; x++) {
        int column = columnOf[x];
        if (column < 0) {
            row.out[x] = 0;
            continue;
        }
        int at = column & ~GRID_FLAG;
        uint32_t pixel;
        if (row.reduced) {
            pixel = row.reduced[at];
        } else {
            memcpy(&pixel, row.picture + (size_t)at * 4, 4);
        }
        if (MODE == COMPOSE_CHANNEL) {
            pixel = ((pixel >> row.shift) & 0xFF) * 0x010101u;
        } else if (MODE == COMPOSE_CHECKERBOARD) {
            pixel = BlendOver(pixel, row.opaque ? 255 : pixel >> 24, row.backdrops[(x / CHECKER_CELL) & 1]);
        } else if (MODE == COMPOSE_ALPHA) {
            pixel = (pixel >> 24) * 0x010101u;
        }
        pixel &= 0xFFFFFF;
        if ((column | row.rowFlags) & GRID_FLAG)
            pixel ^= 0x808080;
        row.out[x] = pixel;
    }
}

// Fills table with what each view coordinate along one axis shows: -1
// outside the picture; the block's slot when reduced; else the picture's
// column (rows: the block row from the bottom); GRID_FLAG on grid lines.
static void FillAxisTable(int *table, int viewSize, int position, int zoomed, int tiled, int mirrored,
                          const ViewStateRecord *view, int pictureSize, int slots, int bottomUp, int grid)
{
    const int64_t numerator = view->scaleNumerator, denominator = view->scaleDenominator;
    const int reduced = numerator < denominator;
    for (int i = 0; i < viewSize; i++) {
        int64_t key = FindKey(i, position, zoomed, mirrored);
        if (!tiled && (key < 0 || key >= zoomed)) {
            table[i] = -1;
            continue;
        }
        int64_t zoomedAt = FindModulo(key, zoomed);
        int value;
        if (reduced) {
            value = (int)(HoldsWholeAxis(tiled, zoomed, slots) ? zoomedAt : FindModulo(key, slots));
        } else {
            value = (int)(zoomedAt * denominator / numerator);
            if (bottomUp)
                value = pictureSize - 1 - value;
        }
        if (grid && zoomedAt % numerator == 0)
            value |= GRID_FLAG;
        table[i] = value;
    }
}

int ComposeView(ViewBuffersRecord *buffers, const ViewStateRecord *view, const ViewPicture *picture)
{
    const int width = view->viewWidth, height = view->viewHeight;
    if (buffers->width != width || buffers->height != height)
        return 0;
    if (!picture->pixels || picture->width < 1 || picture->height < 1) {
        memset(buffers->viewPixels, 0, (size_t)width * height * sizeof(uint32_t));
        return 1;
    }
    const int reduced = view->scaleNumerator < view->scaleDenominator;
    if (reduced)
        UpdateReducedBlock(buffers, view, picture);
    const int grid = IsGridShown(view);
    FillAxisTable(buffers->columnOf, width, view->left, FindZoomedWidth(view), view->tiled, view->mirroredX, view,
                  picture->width, width, 0, grid);
    FillAxisTable(buffers->rowOf, height, view->top, FindZoomedHeight(view), view->tiled, view->mirroredY, view,
                  picture->height, height, 1, grid);

    ComposeRow row = {};
    static const int CHANNEL_SHIFTS[CHANNEL_VIEW_COUNT] = {0, 16, 8, 0};
    row.shift = CHANNEL_SHIFTS[view->channelView];
    int mode = COMPOSE_AS_STORED;
    if (view->channelView != CHANNEL_ALL) {
        mode = COMPOSE_CHANNEL;
    } else if (view->alphaView == ALPHA_OVER_CHECKERBOARD) {
        mode = COMPOSE_CHECKERBOARD;
        row.opaque = IsAlphaAllZero(buffers, picture);
    } else if (view->alphaView == ALPHA_AS_GREY) {
        mode = COMPOSE_ALPHA;
    }
    for (int y = 0; y < height; y++) {
        row.out = buffers->viewPixels + (size_t)y * width;
        int at = buffers->rowOf[y];
        if (at < 0) {
            memset(row.out, 0, (size_t)width * sizeof(uint32_t));
            continue;
        }
        row.rowFlags = at & GRID_FLAG;
        at &= ~GRID_FLAG;
        row.backdrops[0] = FindBackdropColour(view->backdrop, 0, y);
        row.backdrops[1] = FindBackdropColour(view->backdrop, CHECKER_CELL, y);
        row.reduced = reduced ? buffers->reducedPixels + (size_t)at * buffers->width : NULL;
        row.picture = reduced ? NULL : picture->pixels + (size_t)at * picture->width * 4;
        switch (mode) {
        case COMPOSE_AS_STORED:    ComposeViewRow<COMPOSE_AS_STORED>(row, buffers->columnOf, width); break;
        case COMPOSE_CHANNEL:      ComposeViewRow<COMPOSE_CHANNEL>(row, buffers->columnOf, width); break;
        case COMPOSE_CHECKERBOARD: ComposeViewRow<COMPOSE_CHECKERBOARD>(row, buffers->columnOf, width); break;
        default:                   ComposeViewRow<COMPOSE_ALPHA>(row, buffers->columnOf, width); break;
        }
    }
    return 1;
}
