// Headers that declare far more pixels than the few bytes behind them, loaded
// through the real viewer: blocks the 32-bit viewer can never hold fail at
// once with the surface's message and the command's, leaving the empty image
// (and again when no surface is left, as before a first load);
// a large block that fits loads, its missing bytes white. The time from the
// confirmed Open dialog to the first message box is printed for each case;
// only a generous hang guard is checked, never a speed.
#include <stdio.h>

#include <gtest/gtest.h>

#include "current_image.h"
#include "dialog_faults.h"
#include "main_window.h"
#include "resource.h"
#include "shell_harness.h"
#include "test_expectations.h"

// A failure must show its first message well before a person would call it
// a hang; the mended reader answers these in milliseconds.
static const double HANG_GUARD_SECONDS = 10.0;

static Rgba GreyPixel(int, int)
{
    return Rgba{90, 90, 90, 255};
}

static void LoadGreyPicture(void)
{
    std::string path = TestPath("grey-before.zev");
    WriteBytes(path, MakeZev(64, 64, 24, GreyPixel));
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, path).size(), 1u);
}

struct HugeHeaderCase {
    const char *name;
    int command;
    std::vector<unsigned char> bytes;  // the whole file
    const char *summary;
};

static std::ostream &operator<<(std::ostream &out, const HugeHeaderCase &c)
{
    return out << c.name;
}

class HugeHeader : public ::testing::TestWithParam<HugeHeaderCase> {};

TEST_P(HugeHeader, FailsAtOnceWithTheSurfacesMessageAndLeavesTheEmptyImage)
{
    const HugeHeaderCase &c = GetParam();
    LoadGreyPicture();
    std::string path = TestPath(std::string("huge-") + c.name);
    WriteBytes(path, c.bytes);

    ArmDialogCloseFault(NO_FAULT, "");
    std::vector<SeenWindow> seen = LoadThroughMenu(c.command, path);
    double seconds = SecondsFromDialogToFirstMessage();
    printf("%s: %.3f s from the confirmed dialog to the first message\n", c.name, seconds);
    RecordProperty("seconds_to_first_message", std::to_string(seconds));

    ASSERT_EQ(seen.size(), 3u) << "the Open dialog, then two messages";
    EXPECT_EQ(seen[1].text, "Cant create bitmap");
    EXPECT_EQ(seen[1].caption, "Cant create bitmap");
    EXPECT_EQ(seen[2].text, c.summary);
    EXPECT_EQ(seen[2].caption, c.summary);
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_TRUE(seen[i].viewBlack) << "message " << i;
        EXPECT_EQ(seen[i].mainCaption, WINDOW_TITLE) << "message " << i;
    }
    EXPECT_GE(seconds, 0.0) << "the first message box was not seen";
    EXPECT_LT(seconds, HANG_GUARD_SECONDS);
    EXPECT_EQ(MainCaption(), WINDOW_TITLE);
    ExpectImageEmpty();

    // No surface now, as before the first load: refused again, the record
    // must stay empty, not take the header's depth.
    seen = LoadThroughMenu(c.command, path);
    ASSERT_EQ(seen.size(), 3u) << "the Open dialog, then two messages";
    EXPECT_EQ(seen[1].text, "Cant create bitmap");
    EXPECT_EQ(seen[2].text, c.summary);
    EXPECT_EQ(MainCaption(), WINDOW_TITLE);
    ExpectImageEmpty();
}

// 65535 x 65535 in every readable depth and TGA type; then the edge of what
// a 32-bit process could map: exactly 2 GiB is refused before any call, a
// block 64 KiB short of it is asked of the platform, which cannot map it.
INSTANTIATE_TEST_SUITE_P(
    TinyFiles, HugeHeader,
    ::testing::Values(
        HugeHeaderCase{"Zev8", IDM_LOAD_ZEV, ZevHeader(65535, 65535, 8), "Couldnt load ZEV"},
        HugeHeaderCase{"Zev24", IDM_LOAD_ZEV, ZevHeader(65535, 65535, 24), "Couldnt load ZEV"},
        HugeHeaderCase{"Zev32WithPixels", IDM_LOAD_ZEV,
                       {255, 255, 255, 255, 32, 1, 2, 3, 4, 5, 6, 7, 8}, "Couldnt load ZEV"},
        HugeHeaderCase{"Tga24", IDM_LOAD_TGA, TgaHeader(2, 65535, 65535, 24), "Couldnt load TGA"},
        HugeHeaderCase{"Tga32", IDM_LOAD_TGA, TgaHeader(2, 65535, 65535, 32), "Couldnt load TGA"},
        HugeHeaderCase{"Tga32Rle", IDM_LOAD_TGA, TgaHeader(10, 65535, 65535, 32), "Couldnt load TGA"},
        HugeHeaderCase{"ZevExactly2GiB", IDM_LOAD_ZEV, ZevHeader(32768, 16384, 24), "Couldnt load ZEV"},
        HugeHeaderCase{"TgaJustUnder2GiB", IDM_LOAD_TGA, TgaHeader(2, 65535, 8191, 24), "Couldnt load TGA"}),
    [](const ::testing::TestParamInfo<HugeHeaderCase> &info) { return std::string(info.param.name); });

// A block that a 32-bit process can hold: the header-only file loads, every
// pixel white, and the caption names its size.
TEST(HugeHeader, ALargeBlockThatFitsLoadsWhite)
{
    std::string path = TestPath("large-fits.zev");
    WriteBytes(path, ZevHeader(4096, 4096, 32));
    std::vector<SeenWindow> seen = LoadThroughMenu(IDM_LOAD_ZEV, path);
    ASSERT_EQ(seen.size(), 1u) << "no message";
    EXPECT_EQ(MainCaption(), "ZEV converter - large-fits.zev   4096x4096x32");
    PumpMessages(NULL);
    EXPECT_EQ(ReadViewPixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(ReadViewPixel(256, 256), RGB(255, 255, 255));
    EXPECT_EQ(ReadViewPixel(511, 511), RGB(255, 255, 255));
}
