// The view's arithmetic at its edges: pictures of 1 x 1, 65535 x 1 and
// 16384 x 16384 in views of 512 x 512 and of whole monitors, every zoom
// level, fits below the smallest level, tiles, mirrors and the caption's suffix.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "view_arithmetic.h"

namespace {

// Gives a view of a fresh picture at 1:1, centred. The view's size has to be set before the reset,
// which places the picture by it; the zeroed record leaves tiles, mirrors and the grid off.
ViewStateRecord MakeView(int viewWidth, int viewHeight, int width, int height)
{
    ViewStateRecord view = {};
    view.viewWidth = viewWidth;
    view.viewHeight = viewHeight;
    ResetViewArithmetic(&view, width, height);
    return view;
}

struct Size {
    int width, height;
};

// Chosen for the edges of the arithmetic: one pixel, the longest sides in both directions, 513 as
// one more than the smallest view, and 8 x 8, which comes to less than a pixel at 1/16.
const Size PICTURES[] = {{1, 1}, {65535, 1}, {1, 65535}, {16384, 16384}, {1000, 700}, {513, 513}, {8, 8}, {60000, 1}};
const Size VIEWS[] = {{512, 512}, {1920, 1080}, {3840, 2160}};

// The rules of position along one axis: centred when the zoomed size fits,
// else never past an edge.
void ExpectPlaced(int position, int zoomed, int viewSize, const std::string &where)
{
    // A size equal to the view's counts as fitting and gives position 0, where both branches
    // agree.
    if (zoomed <= viewSize) {
        // The cast drops the half pixel of an odd difference: 1 in 512 gives 255.5, so 255.
        EXPECT_EQ(position, (int)((viewSize - zoomed) * 0.5)) << where;
    } else {
        // The first edge may not come inside the view, nor may the last: 1000 in 512 allows
        // positions from -488 to 0.
        EXPECT_LE(position, 0) << where;
        EXPECT_GE(position, viewSize - zoomed) << where;
    }
}

// Multiplies before it divides, as 1 / 16 alone would be 0 in integers. The remainder is dropped,
// so 1000 at 1/16 is 62, and a result of 0 becomes 1 so that a picture never vanishes: 8 at 1/16
// is 1.
int64_t ExpectedZoomed(int size, int numerator, int denominator)
{
    int64_t zoomed = (int64_t)size * numerator / denominator;
    return zoomed < 1 ? 1 : zoomed;
}

TEST(ViewArithmetic, EveryLevelPlacedWithinTheRulesForEveryPictureAndView)
{
    // The ratios written out by hand, indexed by level, so that the view's own table is checked
    // against a second source.
    static const int LEVELS[ZOOM_LEVEL_COUNT][2] = {{1, 16}, {1, 8}, {1, 4}, {1, 2}, {1, 1},
                                                    {2, 1},  {4, 1}, {8, 1}, {16, 1}};
    for (const Size &viewSize : VIEWS)
        for (const Size &picture : PICTURES)
            for (int level = 0; level < ZOOM_LEVEL_COUNT; level++) {
                // Made anew for each level, so that no pan or rounding from the level before
                // reaches this one.
                ViewStateRecord view = MakeView(viewSize.width, viewSize.height, picture.width, picture.height);
                ZoomViewToLevel(&view, level, viewSize.width / 2, viewSize.height / 2);
                std::string where = std::to_string(picture.width) + "x" + std::to_string(picture.height) + " in " +
                                    std::to_string(viewSize.width) + "x" + std::to_string(viewSize.height) +
                                    " at level " + std::to_string(level);
                // Stops the test on a wrong ratio, since the sizes and positions that follow would
                // then be measured against the wrong scale.
                ASSERT_EQ(view.scaleNumerator, LEVELS[level][0]) << where;
                ASSERT_EQ(view.scaleDenominator, LEVELS[level][1]) << where;
                EXPECT_EQ(FindZoomedWidth(&view), ExpectedZoomed(picture.width, LEVELS[level][0], LEVELS[level][1]));
                EXPECT_EQ(FindZoomedHeight(&view), ExpectedZoomed(picture.height, LEVELS[level][0], LEVELS[level][1]));
                // Pushed past every edge, and centred: always within the rules,
                // and every view corner on the picture names a pixel of it.
                const int pushes[][2] = {{1 << 28, 1 << 28}, {-(1 << 28), -(1 << 28)}, {0, 0}};
                // The longest side at 16:1 is 65535 * 16 = 1048560, so a push of 2^28 passes the
                // edge from anywhere, while the sum stays far inside an int. The push of 0 checks
                // that standing still keeps a valid position.
                for (const auto &push : pushes) {
                    PanView(&view, push[0], push[1]);
                    ExpectPlaced(view.left, FindZoomedWidth(&view), viewSize.width, where + " x");
                    ExpectPlaced(view.top, FindZoomedHeight(&view), viewSize.height, where + " y");
                    const int corners[][2] = {{0, 0}, {viewSize.width - 1, viewSize.height - 1}};
                    for (const auto &corner : corners) {
                        int x = -1, y = -1;
                        // A corner may lie beside a picture smaller than the view. That is a valid
                        // answer, so the coordinates are checked just when a pixel was found.
                        if (FindPicturePixel(&view, corner[0], corner[1], &x, &y)) {
                            EXPECT_TRUE(x >= 0 && x < picture.width && y >= 0 && y < picture.height) << where;
                        }
                    }
                }
                CentreView(&view);
                ExpectPlaced(view.left, FindZoomedWidth(&view), viewSize.width, where + " centred x");
                ExpectPlaced(view.top, FindZoomedHeight(&view), viewSize.height, where + " centred y");
                // The return value tells whether the position changed, so a second call in a row
                // has to give 0.
                EXPECT_EQ(CentreView(&view), 0) << where << ": Home twice moves once";
            }
}

// The half pixel is dropped toward zero, also for a picture larger than the view: 513 in 512 gives
// -0.5, so 0, and 65535 in 512 gives -32511.5, so -32511. Rounding down instead would give -1 and
// -32512.
TEST(ViewArithmetic, AFreshPictureIsCentredAsTheWindowCentresIt)
{
    const struct {
        Size view, picture;
        int left, top;
    } cases[] = {
        {{512, 512}, {100, 50}, 206, 231},    {{512, 512}, {513, 513}, 0, 0},
        {{512, 512}, {600, 600}, -44, -44},   {{512, 512}, {1, 1}, 255, 255},
        {{512, 512}, {65535, 1}, -32511, 255}, {{3840, 2160}, {100, 50}, 1870, 1055},
        {{3840, 2160}, {16384, 16384}, -6272, -7112},
    };
    for (const auto &c : cases) {
        ViewStateRecord view = MakeView(c.view.width, c.view.height, c.picture.width, c.picture.height);
        EXPECT_EQ(view.left, c.left) << c.picture.width << "x" << c.picture.height;
        EXPECT_EQ(view.top, c.top) << c.picture.width << "x" << c.picture.height;
    }
}

// The tighter side sets the ratio, in lowest terms: 1000 x 700 in 512 x 512 takes 512 / 1000 = 64
// / 125, the height becomes 358, and the top is (512 - 358) / 2 = 77. In the last row the limit of
// 1/128 leaves a width of 511 in a view of 300, so the picture still overhangs and is centred at
// -105.
TEST(ViewArithmetic, FitsToTheViewNeverEnlargingNorBelowTheSmallestReduction)
{
    const struct {
        Size view, picture;
        int numerator, denominator, left, top;
    } cases[] = {
        {{512, 512}, {1000, 700}, 64, 125, 0, 77},
        {{512, 512}, {16384, 16384}, 1, 32, 0, 0},
        {{512, 512}, {65535, 1}, 512, 65535, 0, 255},
        {{512, 512}, {1, 65535}, 512, 65535, 255, 0},
        {{512, 512}, {100, 50}, 1, 1, 206, 231},
        {{512, 512}, {1, 1}, 1, 1, 255, 255},
        {{3840, 2160}, {16384, 16384}, 135, 1024, 840, 0},
        {{1920, 1080}, {4096, 4096}, 135, 512, 420, 0},
        {{3840, 2160}, {512, 512}, 1, 1, 1664, 824},
        {{300, 300}, {65535, 1}, 1, MAX_REDUCTION, -105, 149},  // 300 / 65535 lies below 1/128
    };
    for (const auto &c : cases) {
        ViewStateRecord view = MakeView(c.view.width, c.view.height, c.picture.width, c.picture.height);
        FitView(&view);
        std::string where = std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height);
        EXPECT_EQ(view.scaleNumerator, c.numerator) << where;
        EXPECT_EQ(view.scaleDenominator, c.denominator) << where;
        EXPECT_EQ(view.left, c.left) << where;
        EXPECT_EQ(view.top, c.top) << where;
    }
}

// Fault: from a fit below 1/16, - went to 1/16 (a zoom in); the sound steps:
// - does nothing, + goes to 1/16. Between levels, each goes to its neighbour.
TEST(ViewArithmetic, AStepFromAFitGoesToTheNearestLevelInItsDirection)
{
    // Negative steps zoom out, and changed is the value StepZoom returns. 8192 and 8193 lie on
    // either side of a level: 512 / 8192 is 1/16 itself, so + goes on to 1/8, while 512 / 8193 is
    // just below it, so + goes to 1/16. More steps than there are levels stop at the last one and
    // still count as a change: -9 from 64 / 125 ends at 1/16.
    const struct {
        Size picture;
        int steps;
        int changed, numerator, denominator;
    } cases[] = {
        {{16384, 16384}, -1, 0, 1, 32},   {{16384, 16384}, -3, 0, 1, 32},  {{16384, 16384}, 1, 1, 1, 16},
        {{16384, 16384}, 2, 1, 1, 8},     {{65535, 1}, -1, 0, 512, 65535}, {{65535, 1}, 1, 1, 1, 16},
        {{8193, 100}, -1, 0, 512, 8193},  {{8193, 100}, 1, 1, 1, 16},      {{8192, 100}, -1, 0, 1, 16},
        {{8192, 100}, 1, 1, 1, 8},        {{1000, 700}, -1, 1, 1, 2},      {{1000, 700}, 1, 1, 1, 1},
        {{1000, 700}, -9, 1, 1, 16},      {{1000, 700}, 9, 1, 16, 1},
    };
    for (const auto &c : cases) {
        ViewStateRecord view = MakeView(512, 512, c.picture.width, c.picture.height);
        // Puts the zoom at the fitted ratio, which may lie between two levels or below them; from
        // a plain level the steps would not meet these cases.
        FitView(&view);
        std::string where = std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) + " by " +
                            std::to_string(c.steps);
        EXPECT_EQ(StepZoom(&view, c.steps, 256, 256), c.changed) << where;
        EXPECT_EQ(view.scaleNumerator, c.numerator) << where;
        EXPECT_EQ(view.scaleDenominator, c.denominator) << where;
    }
}

// The picture pixel under the anchor stays under it through every step in
// and out, wherever the anchor is (an odd offset at 1:1 once went to the
// reduced pixel beside its own).
TEST(ViewArithmetic, AZoomKeepsThePixelUnderItsAnchor)
{
    // Two opposite corners, two points off the centre, and one beside it with an odd and an even
    // coordinate, since rounding differs between them.
    const int anchors[][2] = {{0, 0}, {511, 511}, {257, 131}, {100, 300}, {255, 256}};
    for (const auto &anchor : anchors)
        for (int from = 0; from < ZOOM_LEVEL_COUNT; from++)
            for (int to = 0; to < ZOOM_LEVEL_COUNT; to++) {
                ViewStateRecord view = MakeView(512, 512, 16384, 16384);  // never at an edge here
                ZoomViewToLevel(&view, from, 256, 256);
                // Odd amounts, so that the position does not stay a multiple of 2, 4, 8 or 16, and
                // the anchor can fall inside a group of pixels instead of at its start.
                PanView(&view, 37, -53);
                int x, y, afterX, afterY;
                ASSERT_TRUE(FindPicturePixel(&view, anchor[0], anchor[1], &x, &y));
                ZoomViewToLevel(&view, to, anchor[0], anchor[1]);
                ASSERT_TRUE(FindPicturePixel(&view, anchor[0], anchor[1], &afterX, &afterY));
                std::string where = "level " + std::to_string(from) + " to " + std::to_string(to) + " at " +
                                    std::to_string(anchor[0]) + "," + std::to_string(anchor[1]);
                // Reduced, a view pixel covers 16 / 2^level picture pixels from
                // the first: the new one covers the old one's pixel, or from a
                // reduced one, one of the pixels it covered.
                int covers = to < ZOOM_LEVEL_ONE ? 1 << (ZOOM_LEVEL_ONE - to) : 1;
                // The same measure for the level the zoom left: 1/4 is two levels below 1:1, so 1
                // << 2 = 4 picture pixels.
                int coveredBefore = from < ZOOM_LEVEL_ONE ? 1 << (ZOOM_LEVEL_ONE - from) : 1;
                // True when the two ranges of picture pixels overlap. From 1/4 with x = 100 (100
                // to 103) to 1/16 with afterX = 96 (96 to 111), both 96 < 104 and 100 < 112 hold.
                EXPECT_TRUE(afterX < x + coveredBefore && x < afterX + covers) << where;
                EXPECT_TRUE(afterY < y + coveredBefore && y < afterY + covers) << where;
                // At 1:1 or larger the anchor named one exact pixel, so that pixel has to lie in
                // the new range; when the new level is not reduced either, afterX equals x.
                if (coveredBefore == 1) {
                    EXPECT_TRUE(x >= afterX && x < afterX + covers) << where;
                }
            }
}

// The zoom about a corner and the pan move a picture that overhangs the view off its centre first,
// so CentreView has something to undo. At 1/16 the size is 62 x 43, which belongs at 225, 234.
TEST(ViewArithmetic, HomeCentresAtEveryZoom)
{
    for (int level = 0; level < ZOOM_LEVEL_COUNT; level++) {
        ViewStateRecord view = MakeView(512, 512, 1000, 700);
        ZoomViewToLevel(&view, level, 0, 0);
        PanView(&view, 100, 100);
        CentreView(&view);
        int zoomedWidth = FindZoomedWidth(&view), zoomedHeight = FindZoomedHeight(&view);
        EXPECT_EQ(view.left, (int)((512 - zoomedWidth) * 0.5)) << level;
        EXPECT_EQ(view.top, (int)((512 - zoomedHeight) * 0.5)) << level;
    }
}

// Which picture pixel a view point names: the pointer's tooltip.
TEST(ViewArithmetic, FindsThePixelUnderAPointInEveryView)
{
    // Bits that can be combined in the views column; PLAIN is 0, so a plain row sets none of them.
    enum { PLAIN, TILED = 1, MIRROR_X = 2, MIRROR_Y = 4 };
    // In a plain view the position is taken from the point and the rest scaled back: at 1/16 the
    // left is 225, so 286 gives 61 * 16 = 976. Tiles wrap that distance, also below zero: 0 - 206
    // = -206 falls at 94 in a tile of 100. A mirror then counts from the other side: 99 - 94 = 5.
    const struct {
        Size picture;
        int level, views, pan, viewX, viewY;
        // x and y count just when found is 1; the zeros in the other rows are fillers and are not
        // compared.
        int found, x, y;
    } cases[] = {
        {{1000, 700}, ZOOM_LEVEL_ONE, PLAIN, 0, 0, 0, 1, 244, 94},
        {{100, 50}, ZOOM_LEVEL_ONE, PLAIN, 0, 305, 240, 1, 99, 9},
        {{100, 50}, ZOOM_LEVEL_ONE, PLAIN, 0, 306, 240, 0, 0, 0},  // the column just right of the picture
        {{100, 50}, ZOOM_LEVEL_ONE, PLAIN, 0, 210, 281, 0, 0, 0},  // the row just below
        {{100, 50}, ZOOM_LEVEL_ONE, PLAIN, 0, 205, 240, 0, 0, 0},  // just left
        {{1000, 700}, 0, PLAIN, 0, 286, 234, 1, 976, 0},           // 62 x 43 at (225, 234)
        {{1000, 700}, 0, PLAIN, 0, 287, 234, 0, 0, 0},
        {{8, 8}, 0, PLAIN, 0, 255, 255, 1, 0, 0},                  // one view pixel for the whole picture
        {{8, 8}, 0, PLAIN, 0, 256, 255, 0, 0, 0},
        {{100, 50}, 7, PLAIN, 0, 255, 255, 1, 49, 24},             // 8:1
        {{100, 50}, ZOOM_LEVEL_ONE, TILED, 0, 0, 0, 1, 94, 19},
        {{100, 50}, ZOOM_LEVEL_ONE, TILED, 0, 511, 511, 1, 5, 30},
        {{100, 50}, ZOOM_LEVEL_ONE, TILED, 1000000, 306, 240, 1, 0, 9},  // panned far: the same tile grid
        {{100, 50}, ZOOM_LEVEL_ONE, MIRROR_X, 0, 206, 231, 1, 99, 0},
        {{100, 50}, ZOOM_LEVEL_ONE, MIRROR_X | MIRROR_Y, 0, 305, 280, 1, 0, 0},
        {{100, 50}, ZOOM_LEVEL_ONE, MIRROR_Y, 0, 206, 231, 1, 0, 49},
        {{100, 50}, ZOOM_LEVEL_ONE, TILED | MIRROR_X, 0, 0, 0, 1, 5, 19},
        {{100, 50}, 5, TILED | MIRROR_Y, 0, 0, 0, 1, 22, 2},       // 2:1, 200 x 100 at (156, 206)
        {{1000, 700}, ZOOM_LEVEL_ONE, PLAIN, 0, -1, 0, 0, 0, 0},   // outside the view
        {{1000, 700}, ZOOM_LEVEL_ONE, PLAIN, 0, 512, 0, 0, 0, 0},
        {{1000, 700}, ZOOM_LEVEL_ONE, TILED, 0, 0, 512, 0, 0, 0},
    };
    for (const auto &c : cases) {
        ViewStateRecord view = MakeView(512, 512, c.picture.width, c.picture.height);
        ZoomViewToLevel(&view, c.level, 256, 256);
        // A zoom keeps its anchor in place and may leave the picture beside the exact centre.
        // Centring makes the positions the table was worked out from, such as 156, 206 at 2:1.
        CentreView(&view);
        if (c.views & TILED)
            ToggleTiles(&view);
        view.mirroredX = (c.views & MIRROR_X) != 0;
        view.mirroredY = (c.views & MIRROR_Y) != 0;
        // Comes after the tiles are switched on, because a picture inside a plain view cannot be
        // panned away. 1000000 is a whole number of tiles of 100, so the grid looks as it did
        // before.
        PanView(&view, c.pan, 0);
        int x = 0, y = 0;
        std::string where = std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) + " views " +
                            std::to_string(c.views) + " at " + std::to_string(c.viewX) + "," + std::to_string(c.viewY);
        // Stops the test on a wrong answer, as coordinates from a point that should have found
        // nothing, or the reverse, would mean nothing.
        ASSERT_EQ(FindPicturePixel(&view, c.viewX, c.viewY, &x, &y), c.found) << where;
        if (c.found) {
            EXPECT_EQ(x, c.x) << where;
            EXPECT_EQ(y, c.y) << where;
        }
    }
}

// Tiles have no edge to stop at, so left and top may run far outside the plain limits while they
// are on. Switching them off has to bring the position back within those limits.
TEST(ViewArithmetic, TilesPanWithoutEndAndGiveBackThePlacedPicture)
{
    ViewStateRecord view = MakeView(512, 512, 1000, 700);  // at (-244, -94)
    ToggleTiles(&view);
    EXPECT_EQ(view.left, -244);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(PanView(&view, PAN_STEP, 0), 1) << "a pan in tiles never stops, step " << i;
    // A positive pan moves the view to the right over the picture, so left falls: 20 steps take it
    // from -244 to -1524.
    EXPECT_EQ(view.left, -1524);
    EXPECT_EQ(PanView(&view, 0, -(1 << 20)), 1);
    CentreView(&view);
    EXPECT_EQ(view.left, -244) << "Home centres the original copy";
    EXPECT_EQ(view.top, -94);
    PanView(&view, 20 * PAN_STEP, 0);
    ToggleTiles(&view);  // the copy under the view's centre, cut at the edges
    // From -1524 the view's centre lies 1780 pixels along, in the second copy, whose left is -1524
    // + 1000 = -524. A plain picture of 1000 may go no further than 512 - 1000 = -488, so it stops
    // there.
    EXPECT_EQ(view.left, -488);
    EXPECT_EQ(view.top, -94);

    ViewStateRecord small = MakeView(512, 512, 100, 50);
    ToggleTiles(&small);
    PanView(&small, 12345, -777);
    ToggleTiles(&small);
    // The copy that was under the centre does not matter here: a picture that fits has one allowed
    // position.
    EXPECT_EQ(small.left, 206) << "a picture inside the view is centred again";
    EXPECT_EQ(small.top, 231);
}

TEST(ViewArithmetic, TheGridShowsFromEightToOne)
{
    for (int level = 0; level < ZOOM_LEVEL_COUNT; level++) {
        ViewStateRecord view = MakeView(512, 512, 64, 64);
        ZoomViewToLevel(&view, level, 0, 0);
        // Checked before the grid is switched on: a large zoom alone must not show it.
        EXPECT_EQ(IsGridShown(&view), 0) << level;
        view.grid = 1;
        // Both parts of the ratio count, since a fit such as 64 / 125 has a large numerator and is
        // still a reduction.
        EXPECT_EQ(IsGridShown(&view), view.scaleDenominator == 1 && view.scaleNumerator >= 8) << level;
    }
}

TEST(ViewArithmetic, AWholeMonitorAndBackKeepsZoomAndPan)
{
    ViewStateRecord view = MakeView(512, 512, 16384, 16384);
    PanView(&view, 640, -320);
    // A full copy, as the record is changed in place by the two resizes and its first position is
    // needed at the end.
    ViewStateRecord before = view;
    int x, y;
    ASSERT_TRUE(FindPicturePixel(&view, 256, 256, &x, &y));
    EXPECT_EQ(ResizeView(&view, 3840, 2160), 1);
    int wideX, wideY;
    ASSERT_TRUE(FindPicturePixel(&view, 1920, 1080, &wideX, &wideY));
    // Growing from 512 to 3840 moves the centre by 1664, so left rises by the same amount. The
    // picture is large enough that no edge interferes, which is why the way back can be exact.
    EXPECT_EQ(wideX, x) << "the view's centre shows what it showed";
    EXPECT_EQ(wideY, y);
    ResizeView(&view, 512, 512);
    EXPECT_EQ(view.left, before.left);
    EXPECT_EQ(view.top, before.top);

    // Pushed to an edge in the large view, then placed by the rules in the small one.
    ZoomViewToLevel(&view, ZOOM_LEVEL_ONE - 2, 256, 256);  // 1/4: 4096 x 4096
    ResizeView(&view, 3840, 2160);
    PanView(&view, 1 << 20, 1 << 20);
    // The far edge: 4096 is still wider and higher than this view, so the pan stops where the
    // picture's last pixel meets the view's last, at -256 and -1936.
    EXPECT_EQ(view.left, 3840 - 4096);
    EXPECT_EQ(view.top, 2160 - 4096);
    ResizeView(&view, 512, 512);
    // Held to the rules alone, not to one position, because the pan to the edge has replaced the
    // place the small view had.
    ExpectPlaced(view.left, 4096, 512, "x");
    ExpectPlaced(view.top, 4096, 512, "y");

    // A picture that fits both views is centred anew at each size, with (3840 - 100) / 2 = 1870 on
    // the way out and 206 on the way back.
    ViewStateRecord small = MakeView(512, 512, 100, 50);
    ResizeView(&small, 3840, 2160);
    EXPECT_EQ(small.left, 1870);
    EXPECT_EQ(small.top, 1055);
    ResizeView(&small, 512, 512);
    EXPECT_EQ(small.left, 206);
    EXPECT_EQ(small.top, 231);
}

TEST(ViewArithmetic, ChannelsAndAlphaTakeTurns)
{
    ViewStateRecord view = MakeView(512, 512, 10, 10);
    const int channels[] = {CHANNEL_RED, CHANNEL_GREEN, CHANNEL_BLUE, CHANNEL_ALL, CHANNEL_RED};
    // Moves alpha one step on from the fresh view before the loop, so that its first pass checks a
    // channel step that follows an alpha step.
    CycleAlphaView(&view);
    for (int channel : channels) {
        CycleChannelView(&view);
        EXPECT_EQ(view.channelView, channel);
        EXPECT_EQ(view.alphaView, ALPHA_AS_STORED) << "a channel leaves alpha as stored";
    }
    CycleAlphaView(&view);
    EXPECT_EQ(view.channelView, CHANNEL_ALL) << "A from a channel goes on with all channels";
    EXPECT_EQ(view.alphaView, ALPHA_OVER_CHECKERBOARD);
    // Walks through the backdrops in the order of their numbers from 0; the step after the last
    // one has to wrap, which the check behind the loop confirms.
    for (int i = 0; i < BACKDROP_COUNT; i++) {
        EXPECT_EQ(view.backdrop, i);
        CycleBackdrop(&view);
    }
    EXPECT_EQ(view.backdrop, BACKDROP_LIGHT_CHECKERBOARD);
}

TEST(ViewArithmetic, TheCaptionsSuffixNamesTheZoomAndTheViewsOn)
{
    // Bits for the views column. MIRRORED sets just mirroredY below, which is enough for the word
    // to appear.
    enum { TILES = 1, MIRRORED = 2 };
    const struct {
        int level, channel, alpha, views;
        // The room given to the function, with the terminator included. "   200%" has 7
        // characters, so it fits in 8 and not in 7. "   200%   red" has 13, and "   tiles" would
        // need 22 in all, so a size of 20 ends after red.
        size_t size;
        const char *suffix;
    } cases[] = {
        {ZOOM_LEVEL_ONE, CHANNEL_ALL, ALPHA_AS_STORED, 0, 128, ""},
        {ZOOM_LEVEL_ONE, CHANNEL_ALL, ALPHA_OVER_CHECKERBOARD, 0, 128, ""},
        {6, CHANNEL_ALL, ALPHA_AS_STORED, 0, 128, "   400%"},
        {8, CHANNEL_ALL, ALPHA_AS_STORED, 0, 128, "   1600%"},
        {1, CHANNEL_ALL, ALPHA_AS_STORED, 0, 128, "   13%"},
        {0, CHANNEL_ALL, ALPHA_AS_STORED, 0, 128, "   6%"},
        {ZOOM_LEVEL_ONE, CHANNEL_RED, ALPHA_AS_STORED, 0, 128, "   red"},
        {ZOOM_LEVEL_ONE, CHANNEL_GREEN, ALPHA_AS_STORED, 0, 128, "   green"},
        {3, CHANNEL_BLUE, ALPHA_AS_STORED, TILES, 128, "   50%   blue   tiles"},
        {5, CHANNEL_ALL, ALPHA_AS_GREY, 0, 128, "   200%   alpha"},
        {ZOOM_LEVEL_ONE, CHANNEL_ALL, ALPHA_AS_STORED, MIRRORED, 128, "   mirrored"},
        {5, CHANNEL_RED, ALPHA_AS_STORED, TILES | MIRRORED, 128, "   200%   red   tiles   mirrored"},
        {5, CHANNEL_RED, ALPHA_AS_STORED, TILES | MIRRORED, 20, "   200%   red"},  // cut after a whole part
        {5, CHANNEL_RED, ALPHA_AS_STORED, TILES | MIRRORED, 8, "   200%"},
        {5, CHANNEL_RED, ALPHA_AS_STORED, TILES | MIRRORED, 7, ""},
    };
    for (const auto &c : cases) {
        ViewStateRecord view = MakeView(512, 512, 100, 100);
        ZoomViewToLevel(&view, c.level, 0, 0);
        // The fields are set directly instead of by the cycling calls, which reset one another, so
        // a row can have any mix of views.
        view.channelView = c.channel;
        view.alphaView = c.alpha;
        view.tiled = (c.views & TILES) != 0;
        view.mirroredY = (c.views & MIRRORED) != 0;
        char suffix[128];
        size_t length = FormatViewSuffix(&view, suffix, c.size);
        EXPECT_STREQ(suffix, c.suffix);
        // The length is that of the text written after any cut, not of what would have fitted in a
        // larger buffer.
        EXPECT_EQ(length, strlen(c.suffix));
    }
}

}  // namespace
