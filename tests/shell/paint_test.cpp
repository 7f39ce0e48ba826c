// What the view shows after a load: the picture unscaled, centred on the
// 512 x 512 view with offsets truncated toward zero, clipped when larger, on
// black, and the pixel block's colours without blending.
#include <gtest/gtest.h>

#include "resource.h"
#include "shell_harness.h"

// Every pixel tells where it came from; none is black.
static Rgba CodedPixel(int x, int y)
{
    return Rgba{(unsigned char)(1 + x % 251), (unsigned char)(1 + y % 251), 77, 255};
}

static COLORREF CodedColour(int x, int y)
{
    Rgba p = CodedPixel(x, y);
    return RGB(p.r, p.g, p.b);
}

struct PlacementCase {
    int width, height;
    int left, top;  // where the picture's top-left corner lands in the view
};

class Painting : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Painting, DrawsThePictureCentredOnBlack)
{
    const PlacementCase &c = GetParam();
    std::string path = TestPath("placed-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".zev");
    WriteBytes(path, MakeZev(c.width, c.height, 24, CodedPixel));
    std::vector<SeenWindow> seen = LoadThroughMenu(IDM_LOAD_ZEV, path);
    ASSERT_EQ(seen.size(), 1u) << "only the Open dialog, no message";

    // The picture's edges and the pixels just outside them, the view's corners and centre.
    std::vector<int> xs = {0, 1, 255, 256, 510, 511, c.left - 1, c.left, c.left + c.width - 1, c.left + c.width};
    std::vector<int> ys = {0, 1, 255, 256, 510, 511, c.top - 1, c.top, c.top + c.height - 1, c.top + c.height};
    for (int vx : xs)
        for (int vy : ys) {
            if (vx < 0 || vy < 0 || vx > 511 || vy > 511)
                continue;
            int px = vx - c.left, py = vy - c.top;
            bool inside = px >= 0 && py >= 0 && px < c.width && py < c.height;
            COLORREF expected = inside ? CodedColour(px, py) : RGB(0, 0, 0);
            EXPECT_EQ(ReadViewPixel(vx, vy), expected) << "view point (" << vx << ", " << vy << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(
    SmallerEqualLarger, Painting,
    ::testing::Values(PlacementCase{100, 50, 206, 231},
                      PlacementCase{512, 512, 0, 0},
                      PlacementCase{513, 513, 0, 0},     // -0.5 truncates to 0
                      PlacementCase{600, 600, -44, -44},  // 44 cut on every side
                      PlacementCase{101, 1, 205, 255},    // 205.5, 255.5
                      PlacementCase{1, 1, 255, 255}));

TEST(Painting, ASecondLoadShowsOnlyTheSecondPicture)
{
    WriteBytes(TestPath("first.zev"), MakeZev(600, 600, 24, CodedPixel));
    WriteBytes(TestPath("second.zev"), MakeZev(100, 50, 24, CodedPixel));
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, TestPath("first.zev")).size(), 1u);
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, TestPath("second.zev")).size(), 1u);
    EXPECT_EQ(ReadViewPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(ReadViewPixel(205, 231), RGB(0, 0, 0));
    EXPECT_EQ(ReadViewPixel(206, 231), CodedColour(0, 0));
    EXPECT_EQ(ReadViewPixel(305, 280), CodedColour(99, 49));
    EXPECT_EQ(ReadViewPixel(511, 511), RGB(0, 0, 0));
}

// A 4 x 2 picture in each kind of file the viewer reads. Top row: red, green,
// blue, grey 40; bottom row: white, yellow, black, half-transparent magenta.
static Rgba SmallPixel(int x, int y)
{
    static const Rgba rows[2][4] = {
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {40, 40, 40, 0}},
        {{255, 255, 255, 255}, {255, 255, 0, 255}, {0, 0, 0, 255}, {255, 0, 255, 128}}};
    return rows[y][x];
}

struct DepthCase {
    const char *name;
    int command;
    int depth;
};

class PaintingDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(PaintingDepth, ShowsTheFilePixelsTopRowUpWithoutBlending)
{
    const DepthCase &c = GetParam();
    const ImageFormat *format = c.command == IDM_LOAD_TGA ? &TGA_FORMAT : &ZEV_FORMAT;
    std::string path = TestPath(c.name);
    WriteBytes(path, MakeImageFile(format, 4, 2, c.depth, SmallPixel));
    ASSERT_EQ(LoadThroughMenu(c.command, path).size(), 1u);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) {
            Rgba p = SmallPixel(x, y);
            // An 8-bit file holds the red byte as grey.
            COLORREF expected = c.depth == 8 ? RGB(p.r, p.r, p.r) : RGB(p.r, p.g, p.b);
            EXPECT_EQ(ReadViewPixel(254 + x, 255 + y), expected) << "pixel (" << x << ", " << y << ")";
        }
    EXPECT_EQ(ReadViewPixel(253, 255), RGB(0, 0, 0));
    EXPECT_EQ(ReadViewPixel(258, 256), RGB(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    EveryReadableKind, PaintingDepth,
    ::testing::Values(DepthCase{"small-8.zev", IDM_LOAD_ZEV, 8},
                      DepthCase{"small-24.zev", IDM_LOAD_ZEV, 24},
                      DepthCase{"small-32.zev", IDM_LOAD_ZEV, 32},
                      DepthCase{"small-24.tga", IDM_LOAD_TGA, 24},
                      DepthCase{"small-32.tga", IDM_LOAD_TGA, 32}));
