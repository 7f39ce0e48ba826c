#include "image_formats.h"
#include "image_peek.h"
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

TgaFields MappedFields(int type, int indexBits, int entries, int entryBits, int first = 0)
{
    TgaFields fields = {type, 1, 1, indexBits};
    fields.mapType = 1;
    fields.mapEntries = entries;
    fields.mapEntryBits = entryBits;
    fields.mapFirst = first;
    return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, TgaRefused,
    ::testing::Values(
        // A depth the kind does not have.
        Refusal{"colour8", Concat({TgaHeader({2, 1, 1, 8}), {1}}), "Not 15, 16, 24 or 32 channels"},
        Refusal{"colourRle31", Concat({TgaHeader({10, 1, 1, 31}), {0, 1, 2, 3, 4}}), "Not 15, 16, 24 or 32 channels"},
        Refusal{"headerCutBeforeDepth", Prefix(PlainHeader(1, 1, 24), 16), "Not 15, 16, 24 or 32 channels"},
        Refusal{"greyAt24", Concat({TgaHeader({3, 1, 1, 24}), {1, 2, 3}}), "Not 8 or 16 channels"},
        Refusal{"greyRleAt32", Concat({TgaHeader({11, 1, 1, 32}), {0, 1, 2, 3, 4}}), "Not 8 or 16 channels"},
        Refusal{"mappedIndices24", Concat({TgaHeader(MappedFields(1, 24, 1, 24)), {1, 2, 3, 0, 0, 0}}),
                "Not 8 or 16 bit indices"},
        Refusal{"mappedRleIndices4", Concat({TgaHeader(MappedFields(9, 4, 1, 24)), {1, 2, 3, 0, 0}}),
                "Not 8 or 16 bit indices"},
        // A colour-mapped file without a map, or with entries of another size.
        Refusal{"mappedWithoutMap", Concat({TgaHeader({1, 1, 1, 8}), {0}}), "No colour map"},
        Refusal{"mappedMapType2", Concat({TgaHeader({9, 1, 1, 8, 0, 0, 2, 1, 24}), {1, 2, 3, 0, 0}}), "No colour map"},
        Refusal{"mappedNoEntries", Concat({TgaHeader(MappedFields(1, 8, 0, 24)), {0}}), "No colour map"},
        Refusal{"mappedEntries8", Concat({TgaHeader(MappedFields(1, 8, 1, 8)), {1, 0}}), "Not 15, 16, 24 or 32 bit map entries"},
        Refusal{"mappedEntries12", Concat({TgaHeader(MappedFields(1, 8, 1, 12)), {1, 2, 0}}), "Not 15, 16, 24 or 32 bit map entries"},
        Refusal{"mappedEntries48", Concat({TgaHeader(MappedFields(9, 16, 1, 48)), Bytes(9, 1)}), "Not 15, 16, 24 or 32 bit map entries"},
        // An image type outside the six.
        Refusal{"noImageData", TgaHeader({0, 1, 1, 24}), "No image data"},
        Refusal{"huffman32", Concat({TgaHeader(MappedFields(32, 8, 1, 24)), {1, 2, 3, 0}}), "Huffman coded TGA not supported"},
        Refusal{"huffman33", Concat({TgaHeader(MappedFields(33, 8, 1, 24)), {1, 2, 3, 0}}), "Huffman coded TGA not supported"},
        Refusal{"type4", Concat({TgaHeader({4, 1, 1, 24}), {1, 2, 3}}), "Unknown TGA image type"},
        Refusal{"type8", Concat({TgaHeader({8, 1, 1, 24}), {1, 2, 3}}), "Unknown TGA image type"},
        Refusal{"type12", Concat({TgaHeader({12, 1, 1, 24}), {0, 1, 2, 3}}), "Unknown TGA image type"},
        Refusal{"type255", Concat({TgaHeader({255, 1, 1, 32}), {1, 2, 3, 4}}), "Unknown TGA image type"},
        Refusal{"headerCutBeforeType", Prefix(PlainHeader(1, 1, 24), 2), "Unknown TGA image type"},
        Refusal{"empty", {}, "Unknown TGA image type"}),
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

// Every kind of file, the same 3 x 2 picture in each. The six pixels A..F
// (top row first) as the file stores them, and the block pixels (b g r a)
// they must load as. 5-bit channels widen by repeating their top bits:
//   0 -> 0, 3 -> 24, 7 -> 57, 16 -> 132, 24 -> 198, 28 -> 231, 31 -> 255.
struct Kind {
    const char *name;
    TgaFields fields;  // the raw type, depth, descriptor and map fields; the size is set here
    Bytes map;         // the colour map's bytes
    Bytes file[6];
    Bytes block[6];
    int depth;         // the image's depth once loaded
};

void PrintTo(const Kind &k, std::ostream *out)
{
    *out << k.name;
}

TgaFields KindFields(int type, int depth, int descriptor = 0)
{
    TgaFields fields = {type, 3, 2, depth};
    fields.descriptor = descriptor;
    return fields;
}

TgaFields KindMap(int depth, int entries, int entryBits, int first, int descriptor = 0)
{
    TgaFields fields = KindFields(1, depth, descriptor);
    fields.mapType = 1;
    fields.mapEntries = entries;
    fields.mapEntryBits = entryBits;
    fields.mapFirst = first;
    return fields;
}

// A map of entries entries of 24 bits, entry k = (k, 255 - k % 256, k / 256) as b g r.
Bytes CountingMap24(int entries)
{
    Bytes map;
    for (int k = 0; k < entries; k++)
        map.insert(map.end(), {(unsigned char)k, (unsigned char)(255 - k % 256), (unsigned char)(k / 256)});
    return map;
}

const Kind KINDS[] = {
    {"grey8", KindFields(3, 8), {},
     {{0}, {40}, {80}, {120}, {200}, {255}},
     {{0, 0, 0, 255}, {40, 40, 40, 255}, {80, 80, 80, 255}, {120, 120, 120, 255}, {200, 200, 200, 255},
      {255, 255, 255, 255}},
     8},
    {"greyAlpha16", KindFields(3, 16, 8), {},
     {{0, 0}, {40, 255}, {80, 1}, {120, 128}, {200, 7}, {255, 99}},
     {{0, 0, 0, 0}, {40, 40, 40, 255}, {80, 80, 80, 1}, {120, 120, 120, 128}, {200, 200, 200, 7},
      {255, 255, 255, 99}},
     32},
    // 16 bits with alpha bits declared: bit 15 is alpha, and the image 32.
    {"colour16Alpha", KindFields(2, 16, 1), {},
     {Pixel16(31, 0, 16, 1), Pixel16(3, 7, 24, 0), Pixel16(28, 31, 0, 1), Pixel16(0, 0, 0, 0),
      Pixel16(31, 31, 31, 1), Pixel16(16, 3, 7, 1)},
     {{132, 0, 255, 255}, {198, 57, 24, 0}, {0, 255, 231, 255}, {0, 0, 0, 0}, {255, 255, 255, 255},
      {57, 24, 132, 255}},
     32},
    // Without alpha bits the attribute bit is no alpha: opaque, 24.
    {"colour16", KindFields(2, 16), {},
     {Pixel16(31, 0, 16, 1), Pixel16(3, 7, 24, 0), Pixel16(28, 31, 0, 1), Pixel16(0, 0, 0, 0),
      Pixel16(31, 31, 31, 1), Pixel16(16, 3, 7, 1)},
     {{132, 0, 255, 255}, {198, 57, 24, 255}, {0, 255, 231, 255}, {0, 0, 0, 255}, {255, 255, 255, 255},
      {57, 24, 132, 255}},
     24},
    // At 15 bits the top bit is never alpha, whatever the descriptor says.
    {"colour15", KindFields(2, 15, 1), {},
     {Pixel16(31, 0, 16, 1), Pixel16(3, 7, 24, 0), Pixel16(28, 31, 0, 1), Pixel16(0, 0, 0, 0),
      Pixel16(31, 31, 31, 0), Pixel16(16, 3, 7, 1)},
     {{132, 0, 255, 255}, {198, 57, 24, 255}, {0, 255, 231, 255}, {0, 0, 0, 255}, {255, 255, 255, 255},
      {57, 24, 132, 255}},
     24},
    {"colour24", KindFields(2, 24), {},
     {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}},
     {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}, {13, 14, 15, 255}, {16, 17, 18, 255}},
     24},
    // A 32-bit file keeps its alpha bytes as stored, alpha bits or not.
    {"colour32", KindFields(2, 32), {},
     {{1, 2, 3, 0}, {4, 5, 6, 9}, {7, 8, 9, 255}, {10, 11, 12, 1}, {13, 14, 15, 2}, {16, 17, 18, 3}},
     {{1, 2, 3, 0}, {4, 5, 6, 9}, {7, 8, 9, 255}, {10, 11, 12, 1}, {13, 14, 15, 2}, {16, 17, 18, 3}},
     32},
    {"mapped8Map24", KindMap(8, 4, 24, 0), {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3},
     {{0}, {1}, {2}, {3}, {1}, {0}},
     {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {1, 2, 3, 255}, {40, 50, 60, 255},
      {10, 20, 30, 255}},
     24},
    {"mapped8Map32", KindMap(8, 3, 32, 0), {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255},
     {{0}, {1}, {2}, {2}, {1}, {0}},
     {{10, 20, 30, 0}, {40, 50, 60, 128}, {70, 80, 90, 255}, {70, 80, 90, 255}, {40, 50, 60, 128},
      {10, 20, 30, 0}},
     32},
    // The first entry index: index i is entry i - first; indices below
    // first or past the map are opaque black.
    {"mapped8First250", KindMap(8, 3, 24, 250), {10, 20, 30, 40, 50, 60, 70, 80, 90},
     {{250}, {251}, {252}, {0}, {249}, {253}},
     {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
     24},
    {"mapped8Map16Alpha", KindMap(8, 2, 16, 0, 1), Concat({Pixel16(31, 0, 16, 0), Pixel16(3, 7, 24, 1)}),
     {{0}, {1}, {0}, {1}, {1}, {0}},
     {{132, 0, 255, 0}, {198, 57, 24, 255}, {132, 0, 255, 0}, {198, 57, 24, 255}, {198, 57, 24, 255},
      {132, 0, 255, 0}},
     32},
    {"mapped8Map16", KindMap(8, 2, 16, 0), Concat({Pixel16(31, 0, 16, 0), Pixel16(3, 7, 24, 1)}),
     {{0}, {1}, {0}, {1}, {1}, {0}},
     {{132, 0, 255, 255}, {198, 57, 24, 255}, {132, 0, 255, 255}, {198, 57, 24, 255}, {198, 57, 24, 255},
      {132, 0, 255, 255}},
     24},
    {"mapped8Map15", KindMap(8, 2, 15, 0, 1), Concat({Pixel16(31, 0, 16, 0), Pixel16(3, 7, 24, 1)}),
     {{1}, {1}, {0}, {1}, {0}, {0}},
     {{198, 57, 24, 255}, {198, 57, 24, 255}, {132, 0, 255, 255}, {198, 57, 24, 255}, {132, 0, 255, 255},
      {132, 0, 255, 255}},
     24},
    // 16-bit indices into a map past 256 entries, first entry 5.
    {"mapped16Map24", KindMap(16, 700, 24, 5), CountingMap24(700),
     {{5, 0}, {0x04, 0x01}, {0xC0, 0x02}, {4, 0}, {0xC1, 0x02}, {0xFF, 0xFF}},
     // 260 = entry 255, 704 = entry 699; 4, 705 and 65535 lie outside.
     {{0, 255, 0, 255}, {255, 0, 0, 255}, {187, 68, 2, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
     24},
};

// The file of kind k with its pixels in the order given (indices into A..F),
// raw or as run-length packets: one literal packet across both rows, or the
// packets of EncodeRle.
enum Packing { RAW, ONE_LITERAL, ENCODED };

Bytes KindFile(const Kind &k, const int *order, int descriptor, Packing packing)
{
    TgaFields fields = k.fields;
    fields.type += packing == RAW ? 0 : 8;
    fields.descriptor |= descriptor;
    Bytes pixels;
    for (int i = 0; i < 6; i++)
        pixels.insert(pixels.end(), k.file[order[i]].begin(), k.file[order[i]].end());
    size_t bpp = k.file[0].size();
    Bytes data = packing == RAW ? pixels
                 : packing == ONE_LITERAL ? LiteralPacket(pixels, bpp)
                                          : EncodeRle(pixels.data(), 6, bpp);
    return Concat({TgaHeader(fields), k.map, data});
}

struct Origin {
    const char *name;
    int descriptor;
    int order[6];  // the file's pixels, first to last, as A..F
};

const Origin ORIGINS[] = {
    {"bottomLeft", 0x00, {3, 4, 5, 0, 1, 2}},
    {"topLeft", 0x20, {0, 1, 2, 3, 4, 5}},
    {"bottomRight", 0x10, {5, 4, 3, 2, 1, 0}},
    {"topRight", 0x30, {2, 1, 0, 5, 4, 3}},
};

class TgaKind : public ImageTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(TgaKind, LoadsItsPictureAtItsDepthInEveryOriginRawAndRunLength)
{
    const Kind &k = GetParam();
    for (const Origin &origin : ORIGINS) {
        for (Packing packing : {RAW, ONE_LITERAL, ENCODED}) {
            SCOPED_TRACE(std::string(origin.name) + (packing == RAW ? " raw" : packing == ONE_LITERAL ? " one literal" : " encoded"));
            Bytes file = KindFile(k, origin.order, origin.descriptor, packing);
            std::string path = Write("kind.tga", file);
            int result;
            EXPECT_EQ("", Messages(LoadTgaFile, path, &result));
            ASSERT_NE(0, result);
            ASSERT_EQ(3, CurrentImage.width);
            ASSERT_EQ(2, CurrentImage.height);
            EXPECT_EQ(k.depth, CurrentImage.depth);
            for (int i = 0; i < 6; i++)
                EXPECT_EQ(k.block[i], PixelAt(i % 3, i / 3)) << "pixel " << "ABCDEF"[i];
            // The reference decoder agrees.
            DecodedImage expected;
            ASSERT_EQ(DECODE_LOADED, DecodeFileBytes(0, file, &expected));
            EXPECT_EQ(k.depth, expected.depth);
            EXPECT_EQ(expected.block, BlockBytes());
        }
    }
}

TEST_P(TgaKind, CutFilesKeepWhatArrivedAndFillTheRestWhite)
{
    // Cut at every byte from inside the map on: the map's missing bytes read
    // 255, the pixel the cut falls in has its missing bytes 255, and every
    // pixel after it is white, whatever a 255 index or word would mean.
    const Kind &k = GetParam();
    for (Packing packing : {RAW, ENCODED}) {
        Bytes whole = KindFile(k, ORIGINS[1].order, ORIGINS[1].descriptor, packing);
        size_t from = k.map.size() > 40 ? whole.size() - 40 : 18;
        for (size_t cut = from; cut <= whole.size(); cut++) {
            SCOPED_TRACE((packing == RAW ? "raw, cut at " : "run-length, cut at ") + std::to_string(cut));
            Bytes file(whole.begin(), whole.begin() + (long)cut);
            DecodedImage expected;
            ASSERT_EQ(DECODE_LOADED, DecodeFileBytes(0, file, &expected));
            std::string path = Write("cut.tga", file);
            ASSERT_NE(0, LoadTgaFile(path.c_str()));
            EXPECT_EQ(expected.depth, CurrentImage.depth);
            EXPECT_EQ(cut < whole.size(), CurrentImage.endedEarly != 0) << "the reader knows its data ran out";
            ASSERT_EQ(expected.block, BlockBytes());
        }
    }
}

TEST_P(TgaKind, PeekCountsTheBytesTheReaderTakes)
{
    // Raw: the header, ID, map and pixels of the whole file; run-length: not
    // told by the header.
    const Kind &k = GetParam();
    for (Packing packing : {RAW, ENCODED}) {
        SCOPED_TRACE(packing == RAW ? "raw" : "run-length");
        Bytes whole = KindFile(k, ORIGINS[0].order, ORIGINS[0].descriptor, packing);
        std::string path = Write("peek.tga", whole);
        ImagePeek peek;
        ASSERT_NE(0, PeekImageFile(path.c_str(), &TGA_FORMAT, &peek));
        EXPECT_EQ(3, peek.width);
        EXPECT_EQ(2, peek.height);
        EXPECT_EQ(packing == RAW ? whole.size() : 0u, peek.needBytes);
        ASSERT_NE(0, LoadTgaFile(path.c_str()));
        EXPECT_EQ(0, CurrentImage.endedEarly);
        EXPECT_EQ(CurrentImage.depth, peek.depth) << "the peek's depth is the image's";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TgaKind, ::testing::ValuesIn(KINDS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TgaFile, MissingIndicesAndWordsAreWhiteNotTheirEntry)
{
    // A cut-short file of indices whose entry 255 (or word 0xFFFF) is not
    // white: the pixels that never arrived are white all the same.
    const Bytes W = {255, 255, 255, 255};
    TgaFields mapped = KindMap(8, 256, 24, 0);
    mapped.width = 2;
    mapped.height = 2;
    Bytes map(256 * 3, 7);
    Bytes file = Concat({TgaHeader(mapped), map, {0}});
    std::string path = Write("mapped.tga", file);
    ASSERT_NE(0, LoadTgaFile(path.c_str()));
    EXPECT_EQ(Concat({{7, 7, 7, 255}, W, W, W}), BlockBytes());
    file[2] = 9;
    file.back() = 0x83;  // a run of four whose index is missing
    path = Write("mapped-rle.tga", file);
    ASSERT_NE(0, LoadTgaFile(path.c_str()));
    EXPECT_EQ(Concat({W, W, W, W}), BlockBytes());
    TgaFields colour = KindFields(2, 16, 1);
    colour.width = 2;
    colour.height = 2;
    path = Write("colour.tga", Concat({TgaHeader(colour), Pixel16(1, 2, 3, 0)}));
    ASSERT_NE(0, LoadTgaFile(path.c_str()));
    EXPECT_EQ(Concat({{24, 16, 8, 0}, W, W, W}), BlockBytes());
}

TEST_F(TgaFile, AMapPastTheLastIndexKeepsOnlyTheEntriesIndicesReach)
{
    // The map's first entry is the last index there is; the entry after it
    // has no index and is read and dropped: index 0 stays opaque black.
    const Bytes entries = {1, 2, 3, 4, 5, 6};
    for (int depth : {8, 16}) {
        SCOPED_TRACE(std::to_string(depth) + "-bit indices");
        int last = depth == 8 ? 255 : 65535;
        TgaFields mapped = KindMap(depth, 2, 24, last);
        mapped.width = 2;
        mapped.height = 1;
        Bytes indices = depth == 8 ? Bytes{255, 0} : Bytes{255, 255, 0, 0};
        std::string path = Write("past.tga", Concat({TgaHeader(mapped), entries, indices}));
        ASSERT_NE(0, LoadTgaFile(path.c_str()));
        EXPECT_EQ((Bytes{1, 2, 3, 255, 0, 0, 0, 255}), BlockBytes());
        EXPECT_EQ(0, CurrentImage.endedEarly);
    }
}

// Where the attribute bit of a 16-bit pixel or map entry is alpha: the TGA
// 2.0 extension area rules where the file has one, else the alpha bits.
TEST_F(TgaFile, TheExtensionAreaSaysWhetherTheAttributeBitIsAlpha)
{
    const struct {
        int attributesType;
        int alpha;
    } types[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}};
    const Bytes opaque = {132, 0, 255, 255}, clear = {132, 0, 255, 0};
    for (int alphaBits : {0, 1}) {
        for (const auto &t : types) {
            SCOPED_TRACE("attribute type " + std::to_string(t.attributesType) + ", alpha bits " + std::to_string(alphaBits));
            TgaFields colour = KindFields(2, 16, alphaBits);
            colour.width = 1;
            colour.height = 1;
            Bytes file = WithTga2Footer(Concat({TgaHeader(colour), Pixel16(31, 0, 16, 0)}), t.attributesType);
            std::string path = Write("footer.tga", file);
            ASSERT_NE(0, LoadTgaFile(path.c_str()));
            EXPECT_EQ(t.alpha ? 32 : 24, CurrentImage.depth);
            EXPECT_EQ(t.alpha ? clear : opaque, BlockBytes());
            // A map of 16-bit entries follows the same rule.
            TgaFields mapped = KindMap(8, 1, 16, 0, alphaBits);
            mapped.width = 1;
            mapped.height = 1;
            file = WithTga2Footer(Concat({TgaHeader(mapped), Pixel16(31, 0, 16, 0), {0}}), t.attributesType);
            path = Write("footer-mapped.tga", file);
            ASSERT_NE(0, LoadTgaFile(path.c_str()));
            EXPECT_EQ(t.alpha ? 32 : 24, CurrentImage.depth);
            EXPECT_EQ(t.alpha ? clear : opaque, BlockBytes());
            // A 32-bit file keeps its alpha bytes whatever the area says.
            file = WithTga2Footer(Concat({TgaHeader({2, 1, 1, 32, alphaBits ? 8 : 0}), {1, 2, 3, 4}}), t.attributesType);
            path = Write("footer32.tga", file);
            ASSERT_NE(0, LoadTgaFile(path.c_str()));
            EXPECT_EQ(32, CurrentImage.depth);
            EXPECT_EQ((Bytes{1, 2, 3, 4}), BlockBytes());
        }
    }
}

TEST_F(TgaFile, AFooterThatDoesNotFitIsIgnored)
{
    // Each with the descriptor's alpha bits set and an attribute type of 0,
    // which would make the pixel opaque: ignored, the pixel keeps its clear
    // alpha bit.
    TgaFields colour = KindFields(2, 16, 1);
    colour.width = 1;
    colour.height = 1;
    Bytes image = Concat({TgaHeader(colour), Pixel16(31, 0, 16, 0)});
    Bytes good = WithTga2Footer(image, 0);
    Bytes wrongSignature = good;
    wrongSignature[wrongSignature.size() - 3] = 'x';
    Bytes noNul = good;
    noNul.back() = ' ';
    const struct {
        const char *name;
        Bytes file;
    } cases[] = {
        {"areaPastTheEnd", Concat({image, ExtensionArea(0), Tga2Footer(0xFFFFFFF0ul)})},
        {"areaOverTheFooter", Concat({image, ExtensionArea(0), Tga2Footer(image.size() + 30)})},
        // One byte on: its attribute byte would be the footer's first.
        {"areaOneByteIntoTheFooter", Concat({image, ExtensionArea(0), Tga2Footer(image.size() + 1)})},
        {"areaInsideTheHeader", Concat({image, ExtensionArea(0), Tga2Footer(4)})},
        {"noArea", Concat({image, ExtensionArea(0), Tga2Footer(0)})},
        {"wrongSignature", wrongSignature},
        {"signatureWithoutNul", noNul},
        // The footer's first two bytes, 0, are the pixel: clear black.
        {"footerAlone", Concat({Prefix(image, 18), Tga2Footer(0)})},
        {"footerCut", Prefix(good, good.size() - 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("footer.tga", c.file);
        ASSERT_NE(0, LoadTgaFile(path.c_str()));
        EXPECT_EQ(32, CurrentImage.depth);
        Bytes pixel = c.file.size() == 18 + 26 ? Bytes{0, 0, 0, 0} : Bytes{132, 0, 255, 0};
        EXPECT_EQ(pixel, BlockBytes());
        DecodedImage expected;
        ASSERT_EQ(DECODE_LOADED, DecodeFileBytes(0, c.file, &expected));
        EXPECT_EQ(expected.block, BlockBytes());
    }
}

TEST_F(TgaFile, SkipsOfImageIdAndMapAcrossTheReadersRefillLandOnThePixels)
{
    // The ID and the map end just before, at and just after the reader's
    // 64 KiB refill, and after several of them; the pixels (distinct, so an
    // off-by-one shows) must be read from where they start.
    const struct {
        int idLength, entries, entryBits;
    } cases[] = {
        {0, 21839, 24},   // pixels at 65535
        {1, 21839, 24},   // at 65536
        {2, 21839, 24},   // at 65537
        {255, 21800, 24}, // the ID alone, then the map across
        {255, 16384, 32},
        {0, 32759, 16},   // at 65536
        {0, 65535, 32},   // four refills
    };
    Bytes pixels;
    for (int i = 0; i < 200 * 100; i++)
        pixels.insert(pixels.end(), {(unsigned char)i, (unsigned char)(i >> 8), (unsigned char)(i * 7)});
    for (const auto &c : cases) {
        for (int type : {2, 10}) {
            SCOPED_TRACE(std::to_string(c.idLength) + " ID bytes, " + std::to_string(c.entries) + " entries of " +
                         std::to_string(c.entryBits) + " bits, type " + std::to_string(type));
            TgaFields fields = {type, 200, 100, 24};
            fields.idLength = c.idLength;
            fields.mapType = 1;
            fields.mapEntries = c.entries;
            fields.mapEntryBits = c.entryBits;
            Bytes data = type == 2 ? pixels : EncodeRle(pixels.data(), 200 * 100, 3);
            Bytes file = Concat({TgaHeader(fields), Bytes((size_t)c.idLength, 'i'), ColourMap(c.entries, c.entryBits, 0xEE), data});
            std::string path = Write("skip.tga", file);
            ASSERT_NE(0, LoadTgaFile(path.c_str()));
            DecodedImage expected;
            ASSERT_EQ(DECODE_LOADED, DecodeFileBytes(0, file, &expected));
            ASSERT_EQ(expected.block, BlockBytes());
            EXPECT_EQ((Bytes{0, 0, 0, 255}), PixelAt(0, 99));  // the file's first pixel, bottom left
        }
    }
    // A colour map read across the refill, indices behind it.
    TgaFields mapped = KindMap(16, 30000, 24, 0);
    mapped.width = 300;
    mapped.height = 2;
    Bytes indices;
    for (int i = 0; i < 600; i++)
        indices.insert(indices.end(), {(unsigned char)(i * 50), (unsigned char)((i * 50) >> 8)});
    Bytes file = Concat({TgaHeader(mapped), CountingMap24(30000), indices});
    std::string path = Write("map.tga", file);
    ASSERT_NE(0, LoadTgaFile(path.c_str()));
    DecodedImage expected;
    ASSERT_EQ(DECODE_LOADED, DecodeFileBytes(0, file, &expected));
    ASSERT_EQ(expected.block, BlockBytes());
    EXPECT_EQ((Bytes{(unsigned char)29950, (unsigned char)(255 - 29950 % 256), 29950 / 256, 255}), PixelAt(299, 0));
}

// The run-length writer's packets, byte for byte, on rows built for each
// rule: literals of at most 128 pixels on a wide row of distinct pixels,
// runs of at most 128, a run of two one-byte pixels kept in a literal
// (where it costs as much) but a run at three bytes a pixel, and no packet
// across a row's end.
TEST_F(TgaFile, RunLengthSavesPackEachRowAsTheRulesSay)
{
    auto distinct = [](int count) {
        Bytes row;
        for (int x = 0; x < count; x++)
            row.insert(row.end(), {(unsigned char)x, (unsigned char)(x >> 8), 7});
        return row;
    };
    auto part = [](const Bytes &row, int from, int to, int bpp) {
        return Bytes(row.begin() + from * bpp, row.begin() + to * bpp);
    };
    Bytes wide = distinct(300);
    const Bytes A = {1, 2, 3}, B = {4, 5, 6};
    Bytes same(130 * 3);
    for (size_t i = 0; i < same.size(); i++)
        same[i] = A[i % 3];
    const struct {
        const char *name;
        int width, height, depth;
        Bytes pixels;  // as a raw file of the depth holds them, bottom row first
        Bytes packets;
    } cases[] = {
        {"300 distinct pixels: literals of 128, 128, 44", 300, 1, 24, wide,
         Concat({{127}, part(wide, 0, 128, 3), {127}, part(wide, 128, 256, 3), {43}, part(wide, 256, 300, 3)})},
        {"130 equal pixels: runs of 128 and 2", 130, 1, 24, same, Concat({{255}, A, {129}, A})},
        {"two equal colour pixels: a run", 3, 1, 24, Concat({A, A, B}), Concat({{129}, A, {0}, B})},
        {"two equal grey pixels: a literal; three: a run", 7, 1, 8, {9, 9, 5, 6, 6, 6, 8},
         {2, 9, 9, 5, 130, 6, 0, 8}},
        {"equal rows: a run per row", 3, 2, 24, Concat({A, A, A, A, A, A}), Concat({{130}, A, {130}, A})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int type = c.depth == 8 ? 3 : 2;
        std::string in = Write("in.tga", Concat({TgaHeader(type, c.width, c.height, c.depth), c.pixels}));
        ASSERT_NE(0, LoadTgaFile(in.c_str()));
        std::string out = Path("out.tga");
        ASSERT_NE(0, SaveTgaRunLengthFile(out.c_str(), c.depth));
        EXPECT_EQ(Concat({TgaHeader(type + 8, c.width, c.height, c.depth), c.packets}), Read(out));
    }
}

TEST_F(TgaFile, GreyAndRunLengthSavesLoadBackAsTheyWere)
{
    // Each writer's file loads back to the picture; at 8 bits the red byte
    // is the grey. Runs stop at each row's end, though every row ends and
    // begins with the same 290 pixels: runs longer than a packet around ten
    // literals, which differ from row to row.
    Bytes pixels;
    for (int i = 0; i < 300 * 3; i++) {
        int x = i % 300;
        int literal = x >= 140 && x < 150;
        unsigned char v = (unsigned char)(literal ? x + i / 300 : 9);
        pixels.insert(pixels.end(), {v, (unsigned char)(v + 1), (unsigned char)(v * 3), (unsigned char)(255 - v)});
    }
    std::string in = Write("in.tga", Concat({TgaHeader({2, 300, 3, 32}), pixels}));
    ASSERT_NE(0, LoadTgaFile(in.c_str()));
    Bytes block = BlockBytes();
    const struct {
        int depth, runLength, type;
    } saves[] = {{8, 0, 3}, {8, 1, 11}, {24, 1, 10}, {32, 1, 10}};
    for (const auto &save : saves) {
        SCOPED_TRACE(std::to_string(save.depth) + (save.runLength ? " run-length" : " raw"));
        ASSERT_NE(0, LoadTgaFile(in.c_str()));
        std::string out = Path("out.tga");
        ASSERT_NE(0, (save.runLength ? SaveTgaRunLengthFile : SaveTgaFile)(out.c_str(), save.depth, NULL));
        Bytes saved = Read(out);
        ASSERT_GE(saved.size(), 18u);
        TgaFields fields = {save.type, 300, 3, save.depth};
        EXPECT_EQ(TgaHeader(fields), Prefix(saved, 18));
        // Packets end at each row's end: walk them.
        if (save.runLength) {
            size_t at = 18, bpp = (size_t)save.depth / 8;
            for (int row = 0; row < 3; row++) {
                size_t x = 0;
                while (x < 300) {
                    ASSERT_LT(at, saved.size());
                    size_t count = (size_t)(saved[at] & 127) + 1;
                    at += 1 + (saved[at] >= 128 ? bpp : count * bpp);
                    x += count;
                }
                ASSERT_EQ(300u, x) << "a packet runs across the end of row " << row;
            }
            EXPECT_EQ(saved.size(), at);
            EXPECT_LT(saved.size(), 18 + 300 * 3 * bpp / 2);  // the runs did shrink it
        }
        ASSERT_NE(0, LoadTgaFile(out.c_str()));
        EXPECT_EQ(save.depth, CurrentImage.depth);
        Bytes want = block;
        for (size_t i = 0; i < want.size(); i += 4) {
            if (save.depth == 8)
                want[i] = want[i + 1] = want[i + 2];
            if (save.depth != 32)
                want[i + 3] = 255;
        }
        EXPECT_EQ(want, BlockBytes());
    }
}

}  // namespace
