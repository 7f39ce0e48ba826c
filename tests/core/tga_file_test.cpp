#include "image_test_support.h"
#include "tga_file.h"

namespace {

Bytes PlainHeader(int width, int height, int depth)
{
    return TgaHeader(2, width, height, depth);
}

Bytes Prefix(const Bytes &bytes, size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + (long)count);
}

// The picture every orientation case encodes, 3 x 2, as b g r a, top row first:
//   A B C
//   D E F
const Bytes A = {1, 2, 3, 255}, B = {4, 5, 6, 255}, C = {7, 8, 9, 255};
const Bytes D = {10, 11, 12, 255}, E = {13, 14, 15, 255}, F = {16, 17, 18, 255};

Bytes Bgr(const Bytes &pixel)
{
    return Bytes(pixel.begin(), pixel.begin() + 3);
}

void ExpectUprightPicture()
{
    ASSERT_EQ(3, CurrentImage.width);
    ASSERT_EQ(2, CurrentImage.height);
    EXPECT_EQ(A, PixelAt(0, 0));
    EXPECT_EQ(B, PixelAt(1, 0));
    EXPECT_EQ(C, PixelAt(2, 0));
    EXPECT_EQ(D, PixelAt(0, 1));
    EXPECT_EQ(E, PixelAt(1, 1));
    EXPECT_EQ(F, PixelAt(2, 1));
}

using TgaFile = ImageTest;

TEST_F(TgaFile, RowsPassBetweenFileAndBlockUnchanged)
{
    Bytes pixels = Concat({Bgr(D), Bgr(E), Bgr(F), Bgr(A), Bgr(B), Bgr(C)});  // bottom row first
    std::string path = Write("a.tga", Concat({PlainHeader(3, 2, 24), pixels}));
    int result;
    EXPECT_EQ("", Messages(LoadTgaFile, path, &result));
    ASSERT_NE(0, result);
    EXPECT_EQ(24, CurrentImage.depth);
    EXPECT_EQ(Concat({D, E, F, A, B, C}), BlockBytes());
    ExpectUprightPicture();
}

struct Orientation {
    const char *name;
    int descriptor;
    Bytes file_order;  // pixels as the file stores them
};

void PrintTo(const Orientation &o, std::ostream *out)
{
    *out << o.name;
}

class TgaOrigin : public ImageTest, public ::testing::WithParamInterface<Orientation> {};

TEST_P(TgaOrigin, PictureStandsUprightInRawAndRunLengthFiles)
{
    const Orientation &o = GetParam();
    for (int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        Bytes raw;
        Bytes rle = {0x05};  // one literal packet of all six pixels
        for (size_t i = 0; i < o.file_order.size(); i += 4) {
            Bytes pixel(o.file_order.begin() + (long)i, o.file_order.begin() + (long)i + depth / 8);
            raw.insert(raw.end(), pixel.begin(), pixel.end());
            rle.insert(rle.end(), pixel.begin(), pixel.end());
        }
        std::string a = Write("raw.tga", Concat({TgaHeader({2, 3, 2, depth, o.descriptor}), raw}));
        ASSERT_NE(0, LoadTgaFile(a.c_str()));
        ExpectUprightPicture();
        std::string b = Write("rle.tga", Concat({TgaHeader({10, 3, 2, depth, o.descriptor}), rle}));
        ASSERT_NE(0, LoadTgaFile(b.c_str()));
        ExpectUprightPicture();
    }
}

TEST_P(TgaOrigin, CutFilesKeepWhatArrivedInItsPlaceAndFillTheRestWhite)
{
    // Raw, and run-length with runs and literals by turns, cut at every byte:
    // the pixels that arrived stand where the origin puts them.
    const Orientation &o = GetParam();
    for (int depth : {24, 32}) {
        size_t bpp = (size_t)depth / 8;
        Bytes px[6];
        for (size_t i = 0; i < 6; i++)
            px[i] = Bytes(o.file_order.begin() + (long)(4 * i), o.file_order.begin() + (long)(4 * i + bpp));
        Bytes raw = Concat({TgaHeader({2, 3, 2, depth, o.descriptor}), px[0], px[1], px[2], px[3], px[4], px[5]});
        Bytes rle = Concat({TgaHeader({10, 3, 2, depth, o.descriptor}), RunPacket(1, px[0]),
                            LiteralPacket(Concat({px[1], px[2], px[3]}), bpp), RunPacket(1, px[4]),
                            LiteralPacket(px[5], bpp)});
        for (const Bytes *whole : {&raw, &rle}) {
            for (size_t cut = 18; cut <= whole->size(); cut++) {
                SCOPED_TRACE(std::to_string(depth) + (whole == &rle ? " bits, RLE, cut at " : " bits, raw, cut at ") +
                             std::to_string(cut));
                Bytes file(whole->begin(), whole->begin() + (long)cut);
                DecodedImage expected;
                ASSERT_EQ(DECODE_LOADED, DecodeFileBytes(0, file, &expected));
                std::string path = Write("cut.tga", file);
                ASSERT_NE(0, LoadTgaFile(path.c_str()));
                ASSERT_EQ(expected.block, BlockBytes());
                if (cut == whole->size())
                    ExpectUprightPicture();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, TgaOrigin,
                         ::testing::Values(Orientation{"bottomLeft", 0x00, Concat({D, E, F, A, B, C})},
                                           Orientation{"topLeft", 0x20, Concat({A, B, C, D, E, F})},
                                           Orientation{"bottomRight", 0x10, Concat({F, E, D, C, B, A})},
                                           Orientation{"topRight", 0x30, Concat({C, B, A, F, E, D})},
                                           // Alpha bits and the interleave bits play no part.
                                           Orientation{"topLeftAlpha8", 0x28, Concat({A, B, C, D, E, F})}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TgaFile, ImageIdAndColourMapAreSkipped)
{
    // The map's length takes both bytes of its entry count, and entries of
    // 15 and 16 bits take two bytes each.
    Bytes pixels = Concat({Bgr(D), Bgr(E), Bgr(F), Bgr(A), Bgr(B), Bgr(C)});
    Bytes id = {'h', 'e', 'l', 'l', 'o'};
    const struct {
        int idLength, entries, entryBits;
    } cases[] = {
        {5, 3, 24}, {0, 4, 15}, {0, 256, 24}, {0, 300, 24}, {5, 256, 32}, {0, 300, 32}, {0, 300, 16}, {0, 257, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries of " + std::to_string(c.entryBits) + " bits");
        TgaFields fields = {2, 3, 2, 24};
        fields.idLength = c.idLength;
        fields.mapType = 1;
        fields.mapEntries = c.entries;
        fields.mapEntryBits = c.entryBits;
        Bytes file = Concat({TgaHeader(fields), Bytes(id.begin(), id.begin() + c.idLength),
                             ColourMap(c.entries, c.entryBits, 0xEE), pixels});
        std::string path = Write("map.tga", file);
        int result;
        EXPECT_EQ("", Messages(LoadTgaFile, path, &result));
        ASSERT_NE(0, result);
        ExpectUprightPicture();
        // The same with run-length packets behind the map.
        file[2] = 10;
        file.resize(file.size() - pixels.size());
        file.push_back(0x05);  // one literal packet of all six pixels
        file.insert(file.end(), pixels.begin(), pixels.end());
        path = Write("map-rle.tga", file);
        ASSERT_NE(0, LoadTgaFile(path.c_str()));
        ExpectUprightPicture();
    }
}

TEST_F(TgaFile, RunLengthPacketsRunAcrossRows)
{
    // 3 x 2, bottom row first: a run of four X, then two literal pixels.
    const Bytes X = {50, 60, 70, 80};
    Bytes file = Concat({TgaHeader({10, 3, 2, 32}), {0x83}, X, {0x01}, B, C});
    std::string path = Write("rle.tga", file);
    ASSERT_NE(0, LoadTgaFile(path.c_str()));
    EXPECT_EQ(32, CurrentImage.depth);
    EXPECT_EQ(Concat({X, X, X, X, B, C}), BlockBytes());

    // The same at 24 bits, with a run ending mid-row and one crossing it.
    file = Concat({TgaHeader({10, 3, 2, 24}), {0x81}, Bgr(A), {0x82}, Bgr(E), {0x00}, Bgr(F)});
    path = Write("rle24.tga", file);
    ASSERT_NE(0, LoadTgaFile(path.c_str()));
    EXPECT_EQ(Concat({A, A, E, E, E, F}), BlockBytes());
}

TEST_F(TgaFile, ShortFilesFillTheRestWithWhite)
{
    const Bytes W = {255, 255, 255, 255};
    struct Case {
        const char *name;
        Bytes file;
        Bytes block;
    } cases[] = {
        {"raw24", Concat({PlainHeader(2, 2, 24), Bgr(A), {1, 2}}), Concat({A, {1, 2, 255, 255}, W, W})},
        {"raw32", Concat({PlainHeader(2, 2, 32), A, {9}}), Concat({A, {9, 255, 255, 255}, W, W})},
        // A run whose pixel arrived goes on; what follows is white.
        {"run", Concat({TgaHeader({10, 2, 2, 32}), {0x82}, B}), Concat({B, B, B, W})},
        {"runCutInsidePixel", Concat({TgaHeader({10, 2, 2, 24}), {0x81, 4, 5}}), Concat({{4, 5, 255, 255}, {4, 5, 255, 255}, W, W})},
        {"literal", Concat({TgaHeader({10, 2, 2, 24}), {0x03}, Bgr(C)}), Concat({C, W, W, W})},
        {"headerOnly", TgaHeader({10, 2, 2, 24}), Concat({W, W, W, W})},
        // The top-left origin puts the pixels that did arrive at the top.
        {"topLeft", Concat({TgaHeader({2, 2, 2, 24, 0x20}), Bgr(A), Bgr(B)}), Concat({W, W, A, B})},
        {"idLongerThanFile", Concat({TgaHeader({2, 1, 1, 24, 0, 200}), {1, 2, 3}}), W},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("short.tga", c.file);
        ASSERT_NE(0, LoadTgaFile(path.c_str()));
        EXPECT_EQ(c.block, BlockBytes());
    }
}

TEST_F(TgaFile, BytesBehindThePixelsAreIgnored)
{
    // A TGA 2.0 footer, say, or anything else.
    std::string path = Write("t.tga", Concat({PlainHeader(1, 1, 24), Bgr(A), Bytes(26, 'x')}));
    ASSERT_NE(0, LoadTgaFile(path.c_str()));
    EXPECT_EQ(A, BlockBytes());
}

TEST_F(TgaFile, SaveWritesThePlainHeaderAndBottomRowFirst)
{
    std::string in = Write("in.tga", Concat({PlainHeader(2, 2, 32), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}));
    ASSERT_NE(0, LoadTgaFile(in.c_str()));
    std::string out = Path("out.tga");

    ASSERT_NE(0, SaveTgaFile(out.c_str(), 24));
    Bytes saved = Read(out);
    EXPECT_EQ(30u, saved.size());
    EXPECT_EQ(Concat({PlainHeader(2, 2, 24), {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15}}), saved);

    ASSERT_NE(0, SaveTgaFile(out.c_str(), 32));
    saved = Read(out);
    EXPECT_EQ(0, saved[17]);  // descriptor: bottom-left, no alpha bits declared
    EXPECT_EQ(Read(in), saved);
}

TEST_F(TgaFile, SavedFilesLoadBackToTheSameBytes)
{
    // Odd width; the 24-bit file of a 32-bit image gains opaque alpha.
    Bytes pixels;
    for (int i = 0; i < 5 * 3 * 4; i++)
        pixels.push_back((unsigned char)(i * 53 + 7));
    std::string in = Write("in.tga", Concat({PlainHeader(5, 3, 32), pixels}));
    ASSERT_NE(0, LoadTgaFile(in.c_str()));
    Bytes block = BlockBytes();
    std::string out = Path("out.tga");
    ASSERT_NE(0, SaveTgaFile(out.c_str(), 32));
    EXPECT_EQ(Read(in), Read(out));

    ASSERT_NE(0, SaveTgaFile(out.c_str(), 24));
    ASSERT_NE(0, LoadTgaFile(out.c_str()));
    EXPECT_EQ(24, CurrentImage.depth);
    for (size_t i = 3; i < block.size(); i += 4)
        block[i] = 255;
    EXPECT_EQ(block, BlockBytes());
}

TEST_F(TgaFile, SaveOfTheEmptyImageWritesTheHeaderAlone)
{
    std::string out = Path("empty.tga");
    ASSERT_NE(0, SaveTgaFile(out.c_str(), 32));
    EXPECT_EQ(PlainHeader(0, 0, 32), Read(out));
}

struct Refusal {
    const char *name;
    Bytes file;
    const char *message;
};

void PrintTo(const Refusal &r, std::ostream *out)
{
    *out << r.name;
}

class TgaRefused : public ImageTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(TgaRefused, ShowsItsMessageAndKeepsTheImage)
{
    std::string good = Write("good.tga", Concat({PlainHeader(1, 1, 24), Bgr(A)}));
    ASSERT_NE(0, LoadTgaFile(good.c_str()));
    ASSERT_EQ(24, CurrentImage.depth);
    RecordCopy before = CopyRecord();

    std::string bad = Write("bad.tga", GetParam().file);
    int result;
    EXPECT_EQ(std::string(GetParam().message) + "\n", Messages(LoadTgaFile, bad, &result));
    EXPECT_EQ(0, result);
    ExpectRecordUnchanged(before);
    EXPECT_EQ(A, BlockBytes());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, TgaRefused,
    ::testing::Values(
        Refusal{"grey8", Concat({TgaHeader({3, 1, 1, 8}), {1}}), "Not 24 or 32 channels"},
        Refusal{"colour16", Concat({TgaHeader({2, 1, 1, 16}), {1, 2}}), "Not 24 or 32 channels"},
        Refusal{"mapped8", Concat({TgaHeader({1, 1, 1, 8, 0, 0, 1, 1, 24}), {1, 2, 3, 0}}), "Not 24 or 32 channels"},
        Refusal{"headerCutBeforeDepth", Prefix(PlainHeader(1, 1, 24), 16), "Not 24 or 32 channels"},
        Refusal{"empty", {}, "Not 24 or 32 channels"},
        // Right depth, wrong kind of file: the type is checked after the depth.
        Refusal{"mapped24", Concat({TgaHeader({1, 1, 1, 24, 0, 0, 1, 1, 24}), {1, 2, 3, 0}}), "Not a true-colour TGA"},
        Refusal{"mappedRle", Concat({TgaHeader({9, 1, 1, 32}), {0, 1, 2, 3}}), "Not a true-colour TGA"},
        Refusal{"greyAt32", Concat({TgaHeader({3, 1, 1, 32}), {1, 2, 3, 4}}), "Not a true-colour TGA"},
        Refusal{"noImageData", TgaHeader({0, 1, 1, 24}), "Not a true-colour TGA"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TgaFile, MissingFileShowsItsPath)
{
    std::string missing = Path("nowhere.tga");
    int result;
    EXPECT_EQ(missing + "\n", Messages(LoadTgaFile, missing, &result));
    EXPECT_EQ(0, result);
}

TEST_F(TgaFile, HugeHeaderOnATinyFileIsRefusedWithTheSurfaceMessage)
{
    // Beside the largest header, sizes whose width * height * 4 wraps 32 bits
    // to a small number or to 0 (where size_t is 32 bits: the Windows build).
    for (const WrapSize &size : WRAP_SIZES) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        std::string good = Write("good.tga", Concat({PlainHeader(1, 1, 24), Bgr(A)}));
        ASSERT_NE(0, LoadTgaFile(good.c_str()));
        for (int type : {2, 10}) {
            std::string huge = Write("huge.tga", Concat({TgaHeader({type, size.width, size.height, 24}), {0xFF, 1, 2, 3}}));
            int result;
            EXPECT_EQ("Cant create bitmap\n", Messages(LoadTgaFile, huge, &result));
            EXPECT_EQ(0, result);
            ExpectImageEmpty();
        }
    }
}

}  // namespace
