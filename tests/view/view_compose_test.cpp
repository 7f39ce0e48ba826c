// The composed view against the reference renderer (view_reference.h): the
// reduction at every level and pan, pictures smaller than the reduction
// (which once took in the memory beside the picture's block), and every view
// of the keys, alone and together. The picture's block is exactly its size,
// so a sanitizer build (the asan and asan32 presets) sees any read outside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view_compose.h"
#include "view_reference.h"

namespace {

typedef ReferencePixel (*PixelRule)(int x, int y);

ReferencePixel CodedPixel(int x, int y)
{
    uint32_t h = (uint32_t)x * 2654435761u ^ (uint32_t)y * 40503u;
    return ReferencePixel{(unsigned char)(x * 7 + y), (unsigned char)(y * 5 + (h >> 8)), (unsigned char)(h >> 16),
                          (unsigned char)((x + 3 * y) % 5 == 0 ? 0 : (x * 11 + y * 3) & 0xFF)};
}

ReferencePixel RedPixel(int, int)
{
    return ReferencePixel{255, 0, 0, 255};
}

// A picture in both forms: the test's (top row first) and the view's block
// (blue, green, red, alpha, bottom row first), exactly its size.
struct TestPicture {
    int width, height;
    std::vector<ReferencePixel> pixels;
    std::vector<unsigned char> block;

    TestPicture(int w, int h, PixelRule rule) : width(w), height(h), pixels((size_t)w * h), block((size_t)w * h * 4)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                ReferencePixel p = rule(x, y);
                pixels[(size_t)y * w + x] = p;
                unsigned char *b = &block[((size_t)(h - 1 - y) * w + x) * 4];
                b[0] = p.b, b[1] = p.g, b[2] = p.r, b[3] = p.a;
            }
    }
    ViewPicture View() const { return ViewPicture{block.data(), width, height}; }
};

ReferenceView ToReference(const ViewStateRecord &v)
{
    return ReferenceView{v.viewWidth, v.viewHeight, v.scaleNumerator, v.scaleDenominator, v.left, v.top,
                         v.alphaView, v.channelView, v.backdrop, v.tiled, v.mirroredX, v.mirroredY, v.grid};
}

// Empty when the composed view is the reference's, else the first points that differ.
std::string CompareWithReference(ViewBuffersRecord *buffers, const ViewStateRecord &view, const TestPicture &picture)
{
    ViewPicture source = picture.View();
    if (buffers->width != view.viewWidth || buffers->height != view.viewHeight)
        SizeViewBuffers(buffers, view.viewWidth, view.viewHeight);
    if (!ComposeView(buffers, &view, &source))
        return "not composed";
    std::vector<uint32_t> expected = RenderReference(picture.pixels, picture.width, picture.height, ToReference(view));
    std::string out;
    int differing = 0;
    for (size_t i = 0; i < expected.size(); i++)
        if (buffers->viewPixels[i] != expected[i] && differing++ < 4)
            out += " (" + std::to_string(i % view.viewWidth) + ", " + std::to_string(i / view.viewWidth) + "): " +
                   std::to_string(buffers->viewPixels[i]) + " not " + std::to_string(expected[i]);
    if (differing)
        out += " - " + std::to_string(differing) + " differ";
    return out;
}

ViewStateRecord MakeView(int viewWidth, int viewHeight, const TestPicture &picture)
{
    ViewStateRecord view = {};
    view.viewWidth = viewWidth;
    view.viewHeight = viewHeight;
    ResetViewArithmetic(&view, picture.width, picture.height);
    return view;
}

// Fault: a picture narrower or lower than a reduced pixel took the memory
// beside it into the mean (a red 60000 x 1 picture showed grey-purple at 1/16).
TEST(ViewCompose, AReducedPixelIsTheMeanOfExactlyThePicturePixelsItCovers)
{
    const struct {
        int width, height;
        PixelRule rule;
    } pictures[] = {
        {8, 8, CodedPixel}, {60000, 1, RedPixel}, {1, 60000, CodedPixel}, {17, 3, CodedPixel},
        {1, 1, CodedPixel}, {1000, 700, CodedPixel}, {15, 33, CodedPixel},
    };
    ViewBuffersRecord buffers = {};
    for (const auto &p : pictures) {
        TestPicture picture(p.width, p.height, p.rule);
        for (int level = 0; level <= ZOOM_LEVEL_ONE; level++) {
            ViewStateRecord view = MakeView(512, 512, picture);
            ZoomViewToLevel(&view, level, 256, 256);
            // Fresh, then panned by steps that keep some means and make others.
            const int pans[][2] = {{0, 0}, {64, 0}, {-512, 64}, {1 << 20, 1 << 20}, {-100, -30}};
            ForgetViewBuffersPicture(&buffers);
            for (const auto &pan : pans) {
                PanView(&view, pan[0], pan[1]);
                EXPECT_EQ(CompareWithReference(&buffers, view, picture), "")
                    << p.width << "x" << p.height << " at level " << level << " panned to " << view.left << ", "
                    << view.top;
            }
        }
        ViewStateRecord fit = MakeView(512, 512, picture);
        FitView(&fit);
        ForgetViewBuffersPicture(&buffers);
        EXPECT_EQ(CompareWithReference(&buffers, fit, picture), "") << p.width << "x" << p.height << " fitted";
    }
    // The row of the issue itself: red wherever the picture is.
    TestPicture red(60000, 1, RedPixel);
    ViewStateRecord view = MakeView(512, 512, red);
    ZoomViewToLevel(&view, 0, 256, 256);
    ViewPicture source = red.View();
    ASSERT_TRUE(ComposeView(&buffers, &view, &source));
    for (int x = 0; x < 512; x++)
        EXPECT_EQ(buffers.viewPixels[(size_t)view.top * 512 + x], 0xFF0000u) << x;
    FreeViewBuffers(&buffers);
}

// Every view of the keys, alone and together, at zooms that reduce, keep and
// enlarge, in a square view and a wide one.
TEST(ViewCompose, EveryViewAndCombinationMatchesTheReference)
{
    enum { TILES = 1, MIRROR_X = 2, MIRROR_Y = 4, GRID = 8 };
    const struct {
        int level, alpha, channel, backdrop, views;
    } cases[] = {
        {ZOOM_LEVEL_ONE, ALPHA_AS_STORED, CHANNEL_RED, 0, 0},
        {ZOOM_LEVEL_ONE, ALPHA_AS_STORED, CHANNEL_GREEN, 0, 0},
        {2, ALPHA_AS_STORED, CHANNEL_BLUE, 0, 0},
        {ZOOM_LEVEL_ONE, ALPHA_OVER_CHECKERBOARD, CHANNEL_ALL, BACKDROP_LIGHT_CHECKERBOARD, 0},
        {ZOOM_LEVEL_ONE, ALPHA_OVER_CHECKERBOARD, CHANNEL_ALL, BACKDROP_DARK_CHECKERBOARD, 0},
        {3, ALPHA_OVER_CHECKERBOARD, CHANNEL_ALL, BACKDROP_BLACK, 0},
        {6, ALPHA_OVER_CHECKERBOARD, CHANNEL_ALL, BACKDROP_GREY, MIRROR_X},
        {ZOOM_LEVEL_ONE, ALPHA_OVER_CHECKERBOARD, CHANNEL_ALL, BACKDROP_WHITE, TILES},
        {ZOOM_LEVEL_ONE, ALPHA_OVER_CHECKERBOARD, CHANNEL_ALL, BACKDROP_MAGENTA, 0},
        {5, ALPHA_AS_GREY, CHANNEL_ALL, 0, MIRROR_Y},
        {2, ALPHA_AS_STORED, CHANNEL_ALL, 0, TILES},                       // tiles at 1/4
        {0, ALPHA_AS_STORED, CHANNEL_ALL, 0, TILES | MIRROR_X},            // at 1/16
        {7, ALPHA_AS_STORED, CHANNEL_ALL, 0, TILES | GRID},                // tiles at 8 with the grid
        {8, ALPHA_OVER_CHECKERBOARD, CHANNEL_ALL, BACKDROP_DARK_CHECKERBOARD, GRID | MIRROR_X | MIRROR_Y},
        {6, ALPHA_AS_STORED, CHANNEL_ALL, 0, GRID},                        // 4: no grid yet
        {7, ALPHA_AS_STORED, CHANNEL_RED, 0, GRID | TILES | MIRROR_Y},
        {1, ALPHA_AS_STORED, CHANNEL_GREEN, 0, TILES | MIRROR_X | MIRROR_Y},
        {3, ALPHA_OVER_CHECKERBOARD, CHANNEL_ALL, BACKDROP_DARK_CHECKERBOARD, TILES | MIRROR_Y},
    };
    const int views[][2] = {{512, 512}, {700, 300}};
    TestPicture picture(300, 170, CodedPixel);
    ViewBuffersRecord buffers = {};
    for (const auto &size : views)
        for (const auto &c : cases) {
            ViewStateRecord view = MakeView(size[0], size[1], picture);
            ZoomViewToLevel(&view, c.level, size[0] / 2, size[1] / 2);
            view.alphaView = c.alpha;
            view.channelView = c.channel;
            view.backdrop = c.backdrop;
            if (c.views & TILES)
                ToggleTiles(&view);
            view.mirroredX = (c.views & MIRROR_X) != 0;
            view.mirroredY = (c.views & MIRROR_Y) != 0;
            view.grid = (c.views & GRID) != 0;
            const int pans[][2] = {{0, 0}, {PAN_STEP, 0}, {0, -PAN_STEP}, {-1000, 333}, {77, 5}};
            for (const auto &pan : pans) {
                PanView(&view, pan[0], pan[1]);
                EXPECT_EQ(CompareWithReference(&buffers, view, picture), "")
                    << "level " << c.level << " alpha " << c.alpha << " channel " << c.channel << " backdrop "
                    << c.backdrop << " views " << c.views << " in " << size[0] << "x" << size[1] << " at "
                    << view.left << ", " << view.top;
            }
        }
    FreeViewBuffers(&buffers);
}

// Tiles of a reduced picture larger than the view: the means kept across
// pans that wrap, mirrored or not.
TEST(ViewCompose, ReducedTilesLargerThanTheViewPanAcrossTheirSeams)
{
    TestPicture picture(1500, 1100, CodedPixel);
    ViewBuffersRecord buffers = {};
    for (int level : {2, 3})
        for (int mirrored = 0; mirrored < 2; mirrored++) {
            ViewStateRecord view = MakeView(512, 400, picture);
            ZoomViewToLevel(&view, level, 256, 200);
            ToggleTiles(&view);
            view.mirroredX = mirrored;
            view.mirroredY = mirrored;
            ForgetViewBuffersPicture(&buffers);
            const int pans[][2] = {{0, 0}, {300, 0}, {300, 250}, {PAN_STEP, PAN_STEP}, {-2000, 999}, {5, -3}};
            for (const auto &pan : pans) {
                PanView(&view, pan[0], pan[1]);
                EXPECT_EQ(CompareWithReference(&buffers, view, picture), "")
                    << "level " << level << " mirrored " << mirrored << " at " << view.left << ", " << view.top;
            }
        }
    FreeViewBuffers(&buffers);
}

// A picture whose alpha is 0 everywhere shows opaque over the checkerboard.
TEST(ViewCompose, NoAlphaAtAllShowsOpaqueOverTheCheckerboard)
{
    TestPicture picture(40, 30, [](int x, int y) { return ReferencePixel{(unsigned char)x, (unsigned char)y, 9, 0}; });
    ViewBuffersRecord buffers = {};
    ViewStateRecord view = MakeView(512, 512, picture);
    view.alphaView = ALPHA_OVER_CHECKERBOARD;
    view.backdrop = BACKDROP_MAGENTA;
    EXPECT_EQ(CompareWithReference(&buffers, view, picture), "");
    EXPECT_EQ(buffers.viewPixels[(size_t)view.top * 512 + view.left + 3], 0x030009u);
    FreeViewBuffers(&buffers);
}

}  // namespace
