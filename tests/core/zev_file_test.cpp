/*
 * Checks the ZEV loader and writer against files built byte by byte: a five-byte header (width and
 * height, low byte first, then depth) followed by the pixels, top row first. A load replaces the
 * shared CurrentImage, which the block and pixel checks read and a save writes out, so the order
 * of load, check and save matters. Saved files are compared with expected bytes or with the file
 * that was loaded. Refused files must give their message and a zero result; whether the old
 * picture survives depends on how far the load got.
 */
#include "image_test_support.h"
#include "tga_file.h"
#include "zev_file.h"

namespace {

using ZevFile = ImageTest;

TEST_F(ZevFile, TwentyFourBitRowsRunTopFirstIntoTheBottomUpBlock)
{
    // 3 x 2: the file's first row is the top of the picture.
    Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9,  // top row, r g b
                    10, 11, 12, 13, 14, 15, 16, 17, 18};
    std::string path = Write("a.zev", Concat({ZevHeader(3, 2, 24), pixels}));
    ASSERT_EQ(5u + 18u, Read(path).size());
    int result;
    EXPECT_EQ("", Messages(LoadZevFile, path, &result));
    ASSERT_NE(0, result);
    EXPECT_EQ(3, CurrentImage.width);
    EXPECT_EQ(2, CurrentImage.height);
    EXPECT_EQ(24, CurrentImage.depth);
    // Block row 0 is the bottom row; each pixel b g r a.
    EXPECT_EQ((Bytes{12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255,  //
                     3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}),
              BlockBytes());
    // PixelAt counts rows from the top, so (0, 0) is the file's first pixel although it sits in
    // the block's second row, at byte 12; (2, 1) is the file's last, at byte 8.
    EXPECT_EQ((Bytes{3, 2, 1, 255}), PixelAt(0, 0));
    EXPECT_EQ((Bytes{18, 17, 16, 255}), PixelAt(2, 1));
}

TEST_F(ZevFile, EightBitGreyFillsAllThreeColoursWithOpaqueAlpha)
{
    std::string path = Write("g.zev", Concat({ZevHeader(2, 1, 8), {0x40, 0xC3}}));
    ASSERT_NE(0, LoadZevFile(path.c_str()));
    EXPECT_EQ((Bytes{0x40, 0x40, 0x40, 255, 0xC3, 0xC3, 0xC3, 255}), BlockBytes());
}

TEST_F(ZevFile, ThirtyTwoBitKeepsAlpha)
{
    std::string path = Write("a.zev", Concat({ZevHeader(1, 2, 32), {1, 2, 3, 0, 4, 5, 6, 128}}));
    ASSERT_NE(0, LoadZevFile(path.c_str()));
    EXPECT_EQ((Bytes{6, 5, 4, 128, 3, 2, 1, 0}), BlockBytes());
}

TEST_F(ZevFile, ShortFileReadsMissingBytesAsWhite)
{
    // 2 x 2 at 24 bits announces 12 bytes; 4 are there: one pixel and the
    // red byte of the next.
    std::string path = Write("short.zev", Concat({ZevHeader(2, 2, 24), {1, 2, 3, 9}}));
    ASSERT_NE(0, LoadZevFile(path.c_str()));
    EXPECT_EQ((Bytes{3, 2, 1, 255}), PixelAt(0, 0));
    // The file ends after this pixel's red 9, so green and blue become 255; in b g r a order the 9
    // stands third.
    EXPECT_EQ((Bytes{255, 255, 9, 255}), PixelAt(1, 0));
    EXPECT_EQ((Bytes{255, 255, 255, 255}), PixelAt(0, 1));
    EXPECT_EQ((Bytes{255, 255, 255, 255}), PixelAt(1, 1));
}

TEST_F(ZevFile, HeaderOnlyFileLoadsAllWhiteAtEveryDepth)
{
    for (int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        std::string path = Write("h.zev", ZevHeader(3, 3, depth));
        ASSERT_NE(0, LoadZevFile(path.c_str()));
        EXPECT_EQ(Bytes(36, 255), BlockBytes());
    }
}

TEST_F(ZevFile, BytesBehindThePixelsAreIgnored)
{
    std::string path = Write("t.zev", Concat({ZevHeader(1, 1, 24), {1, 2, 3}, {7, 7, 7, 7, 7}}));
    ASSERT_NE(0, LoadZevFile(path.c_str()));
    EXPECT_EQ((Bytes{3, 2, 1, 255}), BlockBytes());
}

TEST_F(ZevFile, SavesAtEachDepthWithTopRowFirst)
{
    // No two pixel bytes are equal, so a swapped channel, column or row shows up in the saved
    // file.
    std::string source = Write("s.zev", Concat({ZevHeader(2, 2, 32), {10, 20, 30, 40, 11, 21, 31, 41,  //
                                                                         12, 22, 32, 42, 13, 23, 33, 43}}));
    ASSERT_NE(0, LoadZevFile(source.c_str()));
    struct Case {
        int depth;
        Bytes pixels;
    } cases[] = {
        {8, {10, 11, 12, 13}},
        {24, {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33}},
        {32, {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42, 13, 23, 33, 43}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        std::string out = Path("out.zev");
        ASSERT_NE(0, SaveZevFile(out.c_str(), c.depth));
        EXPECT_EQ(Concat({ZevHeader(2, 2, c.depth), c.pixels}), Read(out));
    }
}

TEST_F(ZevFile, RoundTripGivesBackTheSameBytesAtEveryDepth)
{
    // Odd width, so no row is a multiple of 4 bytes at 8 or 24 bits.
    for (int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        Bytes file = ZevHeader(5, 3, depth);
        for (int i = 0; i < 5 * 3 * depth / 8; i++)
            file.push_back((unsigned char)(i * 37 + 11));
        std::string in = Write("in.zev", file);
        std::string out = Path("out.zev");
        ASSERT_NE(0, LoadZevFile(in.c_str()));
        ASSERT_NE(0, SaveZevFile(out.c_str(), depth));
        EXPECT_EQ(file, Read(out));
    }
}

TEST_F(ZevFile, EightBitSaveTakesTheRedByteAlone)
{
    // Pure red, green, blue, white.
    std::string in = Write("rgb.zev", Concat({ZevHeader(4, 1, 24), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}}));
    ASSERT_NE(0, LoadZevFile(in.c_str()));
    std::string out = Path("out.zev");
    ASSERT_NE(0, SaveZevFile(out.c_str(), 8));
    // The green and blue pixels save as 0; a grey mixed from all three colours would give them
    // other values.
    EXPECT_EQ(Concat({ZevHeader(4, 1, 8), {255, 0, 0, 255}}), Read(out));
}

TEST_F(ZevFile, EightBitImageSavedAtTwentyFourWritesThreeEqualBytes)
{
    std::string in = Write("g.zev", Concat({ZevHeader(2, 1, 8), {7, 200}}));
    ASSERT_NE(0, LoadZevFile(in.c_str()));
    std::string out = Path("out.zev");
    ASSERT_NE(0, SaveZevFile(out.c_str(), 24));
    EXPECT_EQ(Concat({ZevHeader(2, 1, 24), {7, 7, 7, 200, 200, 200}}), Read(out));
}

TEST_F(ZevFile, SizesAboveAByteAreLittleEndian)
{
    // No pixels are needed: the 256 missing bytes read as white, and the save writes them out in
    // full.
    std::string in = Write("w.zev", ZevHeader(256, 1, 8));
    ASSERT_NE(0, LoadZevFile(in.c_str()));
    EXPECT_EQ(256, CurrentImage.width);
    std::string out = Path("out.zev");
    ASSERT_NE(0, SaveZevFile(out.c_str(), 8));
    Bytes saved = Read(out);
    ASSERT_EQ(5u + 256u, saved.size());
    // 256 is 0x0100, stored as 00 01; the height 1 is stored as 01 00.
    EXPECT_EQ((Bytes{0x00, 0x01, 0x01, 0x00, 8}), Bytes(saved.begin(), saved.begin() + 5));
}

TEST_F(ZevFile, SizesPastAByteSaveByteForByteThroughEveryWriter)
{
    // Both header bytes of each size, and rows and columns past 255 pixels,
    // in the file each writer makes of the picture (loaded from the raw file
    // of the writer's format and depth; for PNG, from the ZEV of its depth).
    const struct {
        // 300 needs both size bytes (0x2C, 0x01), while 256 has a zero low byte, so dropping or
        // swapping either byte changes the size.
        int width, height;
    } sizes[] = {{300, 2}, {2, 300}, {256, 1}, {1, 256}, {257, 258}};
    for (const auto &size : sizes) {
        for (const WriterCase &writer : WRITERS) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " + writer.name);
            WriterCase raw = IsPngWriter(writer) ? FindWriter(&ZEV_FORMAT, writer.depth, 0) : writer;
            // The copy describes the input, which must be plain pixels to match the bytes appended
            // below; writer keeps its own runLength for the save.
            raw.runLength = 0;
            Bytes file = SavedHeader(raw, size.width, size.height);
            for (size_t i = 0; i < (size_t)size.width * (size_t)size.height * (size_t)writer.depth / 8; i++)
                file.push_back((unsigned char)(i * 151 + i / 7));
            std::string in = Write(std::string("in") + raw.format->extension, file);
            ASSERT_NE(0, raw.format->Load(in.c_str()));
            std::string out = Path("out.img");
            ASSERT_NE(0, SaveWith(writer, out.c_str()));
            // Run-length and PNG output is encoded, so it cannot be compared with the plain input
            // and is examined instead; plain output must match the input byte for byte.
            if (writer.runLength || IsPngWriter(writer))
                EXPECT_EQ("", FindSaveFaults(writer, Read(out)));
            else
                EXPECT_TRUE(file == Read(out)) << "the saved file differs from " << in;
        }
    }
}

TEST_F(ZevFile, SaveOfTheEmptyImageWritesTheHeaderAlone)
{
    // Nothing is loaded here, so the test relies on the fixture starting from an empty image.
    // Saving that image succeeds rather than being refused.
    for (int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        std::string out = Path("empty.zev");
        ASSERT_NE(0, SaveZevFile(out.c_str(), depth));
        EXPECT_EQ(ZevHeader(0, 0, depth), Read(out));
    }
}

TEST_F(ZevFile, WideRowsCrossAWriteChunkMidRow)
{
    // Six 24-bit rows of 65535 pixels, 196605 bytes each: the writer's 1 MiB
    // buffer fills 65551 bytes into the sixth row, which is split across two
    // chunks.
    Bytes file = ZevHeader(65535, 6, 24);
    // The period of 251 divides neither the row length nor the chunk: rows start 72 apart in the
    // pattern (196605 % 251) and the second chunk starts at 149 (1048576 % 251), so a misplaced
    // row or chunk changes the bytes.
    for (size_t i = 0; i < (size_t)65535 * 6 * 3; i++)
        file.push_back((unsigned char)(i % 251));
    std::string in = Write("wide.zev", file);
    std::string out = Path("out.zev");
    ASSERT_NE(0, LoadZevFile(in.c_str()));
    ASSERT_NE(0, SaveZevFile(out.c_str(), 24));
    EXPECT_TRUE(file == Read(out));
}

struct RefusedHeader {
    const char *name;
    Bytes file;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedHeader; without it a failure would print the parameter as raw bytes.
void PrintTo(const RefusedHeader &h, std::ostream *out)
{
    *out << h.name;
}

// The parameter comes through WithParamInterface because ImageTest already brings in the test base
// class; TestWithParam would add it a second time.
class ZevRefusedHeader : public ImageTest, public ::testing::WithParamInterface<RefusedHeader> {};

TEST_P(ZevRefusedHeader, ShowsTheDepthMessageAndKeepsTheImage)
{
    std::string good = Write("good.zev", Concat({ZevHeader(1, 1, 24), {1, 2, 3}}));
    ASSERT_NE(0, LoadZevFile(good.c_str()));
    ASSERT_EQ(24, CurrentImage.depth);
    RecordCopy before = CopyRecord();

    std::string bad = Write("bad.zev", GetParam().file);
    int result;
    EXPECT_EQ("Not 8, 24 or 32 channels\n", Messages(LoadZevFile, bad, &result));
    EXPECT_EQ(0, result);
    ExpectRecordUnchanged(before);
    // The record could stay the same while the block it refers to was overwritten, so the pixels
    // are checked as well.
    EXPECT_EQ((Bytes{3, 2, 1, 255}), BlockBytes());
}

// The last two files end before the depth byte at offset 4 and are refused with the same message
// as an unsupported depth.
INSTANTIATE_TEST_SUITE_P(Depths, ZevRefusedHeader,
                         ::testing::Values(RefusedHeader{"depth16", {1, 0, 1, 0, 16, 0, 0}},
                                           RefusedHeader{"depth0", {1, 0, 1, 0, 0}},
                                           RefusedHeader{"depth255", {1, 0, 1, 0, 255, 1, 2, 3}},
                                           RefusedHeader{"fourBytes", {1, 0, 1, 0}},
                                           RefusedHeader{"empty", {}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ZevFile, MissingFileShowsItsPathAndKeepsTheImage)
{
    std::string good = Write("good.zev", Concat({ZevHeader(1, 1, 8), {9}}));
    ASSERT_NE(0, LoadZevFile(good.c_str()));
    // The path is built but no file is written there, so the load must fail before it touches the
    // image.
    std::string missing = Path("missing.zev");
    int result;
    EXPECT_EQ(missing + "\n", Messages(LoadZevFile, missing, &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(8, CurrentImage.depth);
    EXPECT_EQ((Bytes{9, 9, 9, 255}), BlockBytes());
}

TEST_F(ZevFile, HugeHeaderOnATinyFileIsRefusedWithTheSurfaceMessage)
{
    for (const WrapSize &size : WRAP_SIZES) {
        for (int depth : {8, 24, 32}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + "x" + std::to_string(depth));
            // Reloaded on each pass because the refused load below empties the image; otherwise
            // only the first pass would have an old block to release.
            std::string good = Write("good.zev", Concat({ZevHeader(1, 1, 8), {9}}));
            ASSERT_NE(0, LoadZevFile(good.c_str()));
            std::string huge = Write("huge.zev", Concat({ZevHeader(size.width, size.height, depth), {1, 2, 3, 4}}));
            int result;
            EXPECT_EQ("Cant create bitmap\n", Messages(LoadZevFile, huge, &result));
            EXPECT_EQ(0, result);
            // The old block was released first: the image is empty, not stale.
            ExpectImageEmpty();
            std::string out = Path("after.zev");
            // Had the huge sizes stayed in the record, this save would put them in the header or
            // reach for pixels that are gone.
            ASSERT_NE(0, SaveZevFile(out.c_str(), 24));
            EXPECT_EQ(ZevHeader(0, 0, 24), Read(out));
        }
    }
}

TEST_F(ZevFile, ZeroSizedImagesLoad)
{
    for (Bytes header : {ZevHeader(0, 7, 24), ZevHeader(7, 0, 8), ZevHeader(0, 0, 32)}) {
        std::string path = Write("zero.zev", Concat({header, {1, 2, 3}}));
        ASSERT_NE(0, LoadZevFile(path.c_str()));
        // A zero side does not clear the other: the 0 x 7 header still gives height 7.
        EXPECT_EQ(header[0] + 256 * header[1], CurrentImage.width);
        EXPECT_EQ(header[2] + 256 * header[3], CurrentImage.height);
    }
}

}  // namespace
