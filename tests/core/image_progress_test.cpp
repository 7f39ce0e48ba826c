// The progress record of the core (image_progress.h): what the readers and
// the writers report, and what a callback that asks to stop does to a load
// and to a save. And the header peek (image_peek.h) zevconv sizes files by.
#include <errno.h>

#include "byte_reader.h"
#include "image_formats.h"
#include "image_peek.h"
#include "image_progress.h"
#include "image_test_support.h"
#include "tga_file.h"
#include "zev_file.h"

namespace {

// What the callback has seen, and after how many reports it asks to stop
// (0: never).
size_t reported_bytes;
int report_count;
int stop_after;

int CountProgress(size_t bytes)
{
    reported_bytes += bytes;
    report_count++;
    return stop_after == 0 || report_count < stop_after;
}

// How often the stop check has been asked, and at which asking it reports a
// stop (0: never).
int stop_checks;
int stop_at_check;

int CountStopChecks(void)
{
    stop_checks++;
    return stop_at_check != 0 && stop_checks >= stop_at_check;
}

class Progress : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        reported_bytes = 0;
        report_count = 0;
        stop_after = 0;
        ImageProgress.report = CountProgress;
    }

    void TearDown() override
    {
        ImageProgress.report = NULL;
        ImageProgress.isStopAsked = NULL;
        ImageTest::TearDown();
    }
};

Rgba Pattern(int x, int y)
{
    return Rgba{(unsigned char)(x * 3), (unsigned char)(y * 5), (unsigned char)(x ^ y), (unsigned char)(x + y)};
}

// 1024 x 600 at 32 bits is 2.4 MB of pixels: more than one chunk of the
// writer and many refills of the reader's buffer.
const int WIDTH = 1024;
const int HEIGHT = 600;

TEST_F(Progress, LoadsReportEveryByteOfTheFile)
{
    struct Case {
        const char *name;
        Bytes file;
        int (*load)(const char *);
    };
    Bytes top = TgaHeader(2, WIDTH, HEIGHT, 24, 0x20);
    Bytes picture = MakeTga(WIDTH, HEIGHT, 24, Pattern);
    top.insert(top.end(), picture.begin() + 18, picture.end());
    const Case cases[] = {
        {"zev 24", MakeZev(WIDTH, HEIGHT, 24, Pattern), LoadZevFile},
        {"zev 32", MakeZev(WIDTH, HEIGHT, 32, Pattern), LoadZevFile},
        {"tga 32, bottom-up: one straight read", MakeTga(WIDTH, HEIGHT, 32, Pattern), LoadTgaFile},
        {"tga 24, top-down: row by row", top, LoadTgaFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reported_bytes = 0;
        report_count = 0;
        std::string path = Write("in.img", c.file);
        ASSERT_NE(0, c.load(path.c_str()));
        EXPECT_EQ(c.file.size(), reported_bytes);
        EXPECT_GT(report_count, 1);
    }
}

TEST_F(Progress, ALoadAskedToStopEndsAsAFileThatEndsThere)
{
    Bytes file = MakeZev(WIDTH, HEIGHT, 32, Pattern);
    std::string path = Write("in.zev", file);
    stop_after = 2;  // the open's first buffer, then the stop
    ASSERT_NE(0, LoadZevFile(path.c_str()));
    EXPECT_EQ(2, report_count) << "the load went on reading after the stop";
    EXPECT_EQ(WIDTH, CurrentImage.width);
    EXPECT_EQ(HEIGHT, CurrentImage.height);
    // The buffer filled at the open holds the first rows; every pixel after
    // the stop is white.
    ASSERT_GT((size_t)BYTE_READER_BUFFER_SIZE, (size_t)WIDTH * 4 + 5);
    Bytes last = PixelAt(WIDTH - 1, HEIGHT - 1);
    EXPECT_EQ((Bytes{255, 255, 255, 255}), last);
    Rgba first = Pattern(0, 0);
    EXPECT_EQ((Bytes{first.b, first.g, first.r, first.a}), PixelAt(0, 0));
}

class ProgressOfSaves : public Progress, public ::testing::WithParamInterface<WriterCase> {
protected:
    void SetUp() override
    {
        Progress::SetUp();
        ImageProgress.report = NULL;
        std::string source = Write("source.zev", MakeZev(WIDTH, HEIGHT, 32, Pattern));
        ASSERT_NE(0, LoadZevFile(source.c_str()));
        std::filesystem::remove(source);
        ImageProgress.report = CountProgress;
    }
};

TEST_P(ProgressOfSaves, ReportEveryByteBeforeItIsWritten)
{
    std::string target = Path("out.img");
    ASSERT_NE(0, SaveWith(GetParam(), target.c_str()));
    EXPECT_EQ("", FindSaveFaults(GetParam(), Read(target)));
    EXPECT_EQ(Read(target).size(), reported_bytes);
    EXPECT_GT(report_count, 1) << "the header, then the pixels";
}

// A stop reaches the save without a progress callback (a program that shows
// no progress): at the header, between chunks, and after the last chunk,
// while the file is flushed and synced, up to the move.
TEST_P(ProgressOfSaves, AStopWithoutAProgressCallbackKeepsTheOldFileAtEveryCheck)
{
    ImageProgress.report = NULL;
    ImageProgress.isStopAsked = CountStopChecks;
    stop_checks = 0;
    stop_at_check = 0;
    std::string whole = Path("whole.img");
    ASSERT_NE(0, SaveWith(GetParam(), whole.c_str()));
    int checks = stop_checks;
    ASSERT_GE(checks, 3) << "the header, the pixels, the move";
    std::filesystem::remove(whole);
    Bytes old = {'o', 'l', 'd'};
    std::string target = Write("out.img", old);
    for (int at : {1, 2, checks - 1, checks}) {
        SCOPED_TRACE(at);
        stop_checks = 0;
        stop_at_check = at;
        errno = 0;
        EXPECT_EQ(0, SaveWith(GetParam(), target.c_str()));
        EXPECT_EQ(EINTR, errno);
        EXPECT_EQ(at, stop_checks) << "the save went on after the stop";
        EXPECT_EQ(old, Read(target));
        EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder());
    }
}

TEST_F(Progress, ALoadStopsWithoutAProgressCallback)
{
    ImageProgress.report = NULL;
    ImageProgress.isStopAsked = CountStopChecks;
    stop_checks = 0;
    stop_at_check = 2;  // the open's first buffer, then the stop
    std::string path = Write("in.zev", MakeZev(WIDTH, HEIGHT, 32, Pattern));
    ASSERT_NE(0, LoadZevFile(path.c_str()));
    EXPECT_EQ(2, stop_checks) << "the load went on reading after the stop";
    EXPECT_EQ((Bytes{255, 255, 255, 255}), PixelAt(WIDTH - 1, HEIGHT - 1));
}

TEST_P(ProgressOfSaves, ASaveAskedToStopIsAbandonedAndKeepsTheOldFile)
{
    Bytes old = {'o', 'l', 'd'};
    std::string target = Write("out.img", old);
    stop_after = 1;
    errno = 0;
    EXPECT_EQ(0, SaveWith(GetParam(), target.c_str()));
    EXPECT_EQ(EINTR, errno);
    EXPECT_EQ(1, report_count) << "the save went on after the stop";
    EXPECT_EQ(old, Read(target));
    EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder());
}

INSTANTIATE_TEST_SUITE_P(Writers, ProgressOfSaves, ::testing::ValuesIn(WRITERS),
                         [](const ::testing::TestParamInfo<WriterCase> &info) { return std::string(info.param.name); });

TEST_F(ImageTest, PeekTellsTheSizeTheLoadsDepthTheBytesAWholeFileHasAndTheVerdict)
{
    TgaFields mapped = {2, 3, 2, 24};
    mapped.idLength = 5;
    mapped.mapType = 1;
    mapped.mapEntries = 4;
    mapped.mapEntryBits = 15;
    TgaFields mappedIndices = {1, 4, 1, 8};
    mappedIndices.mapType = 1;
    mappedIndices.mapEntries = 3;
    mappedIndices.mapEntryBits = 24;
    struct Case {
        const char *name;
        Bytes file;
        const ImageFormat *format;
        int ok, width, height, depth;  // depth: the image's, as a load gives it
        unsigned long long need;
        const char *refusal;  // the load's, or null
    };
    const Case cases[] = {
        {"zev", ZevHeader(300, 2, 24), &ZEV_FORMAT, 1, 300, 2, 24, 5 + 300 * 2 * 3, nullptr},
        {"zev, grey", ZevHeader(7, 3, 8), &ZEV_FORMAT, 1, 7, 3, 8, 5 + 21, nullptr},
        {"zev, largest: past the block limit", ZevHeader(65535, 65535, 32), &ZEV_FORMAT, 0, 65535, 65535, 0,
         5 + 65535ull * 65535 * 4, "Cant create bitmap"},
        {"zev, the largest block", ZevHeader(32767, 16384, 32), &ZEV_FORMAT, 1, 32767, 16384, 32,
         5 + 32767ull * 16384 * 4, nullptr},
        {"zev, depth 16", ZevHeader(2, 2, 16), &ZEV_FORMAT, 0, 2, 2, 0, 0, "Not 8, 24 or 32 channels"},
        {"tga, ID and colour map before the pixels", TgaHeader(mapped), &TGA_FORMAT, 1, 3, 2, 24,
         18 + 5 + 4 * 2 + 3 * 2 * 3, nullptr},
        {"tga, 15 bits: two bytes a pixel", TgaHeader(2, 4, 4, 15), &TGA_FORMAT, 1, 4, 4, 24, 18 + 4 * 4 * 2, nullptr},
        {"tga, 16 bits with alpha bits", TgaHeader(2, 4, 4, 16, 1), &TGA_FORMAT, 1, 4, 4, 32, 18 + 4 * 4 * 2,
         nullptr},
        {"tga, raw grey and alpha", TgaHeader(3, 4, 4, 16), &TGA_FORMAT, 1, 4, 4, 32, 18 + 4 * 4 * 2, nullptr},
        {"tga, raw colour-mapped", TgaHeader(mappedIndices), &TGA_FORMAT, 1, 4, 1, 24, 18 + 3 * 3 + 4, nullptr},
        {"tga, run-length: not known from the header", TgaHeader(10, 4, 4, 32), &TGA_FORMAT, 1, 4, 4, 32, 0, nullptr},
        {"tga, run-length grey", TgaHeader(11, 4, 4, 8), &TGA_FORMAT, 1, 4, 4, 8, 0, nullptr},
        {"tga, past the block limit", TgaHeader(2, 65535, 65535, 32), &TGA_FORMAT, 0, 65535, 65535, 0,
         18 + 65535ull * 65535 * 4, "Cant create bitmap"},
        {"tga, no image", TgaHeader(0, 4, 4, 24), &TGA_FORMAT, 0, 4, 4, 0, 18 + 4 * 4 * 3, "No image data"},
        {"zev, header cut short", Bytes{1, 0, 1}, &ZEV_FORMAT, 0, 0, 0, 0, 0, nullptr},
        {"tga, header cut short", Bytes(17, 0), &TGA_FORMAT, 0, 0, 0, 0, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("peek.img", c.file);
        ImagePeek peek;
        EXPECT_EQ(c.ok, PeekImageFile(path.c_str(), c.format, &peek) != 0);
        EXPECT_EQ(c.width, peek.width);
        EXPECT_EQ(c.height, peek.height);
        EXPECT_EQ(c.depth, peek.depth);
        EXPECT_EQ(c.need, peek.needBytes);
        EXPECT_STREQ(c.refusal, peek.refusal);
        // The load's own verdict and depth are the peek's.
        int result;
        std::string messages = Messages(c.format->Load, path, &result);
        if (c.width && c.width < 1000) {
            EXPECT_EQ(c.ok, result != 0) << messages;
            if (result)
                EXPECT_EQ(c.depth, CurrentImage.depth);
            else
                EXPECT_EQ(std::string(c.refusal) + "\n", messages);
        }
    }
    ImagePeek peek;
    EXPECT_EQ(0, PeekImageFile(Path("missing.zev").c_str(), &ZEV_FORMAT, &peek));
}

}  // namespace
