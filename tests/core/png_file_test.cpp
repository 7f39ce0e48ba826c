// The PNG reader and writer on the core's record: what the writer makes
// reads back exactly at every depth and level, at sizes whose rows and IDAT
// chunks end everywhere; a refused load before the image data leaves the
// record alone, one inside it keeps the new picture with the rest white; a
// save refused or stopped leaves nothing behind. The peers' files, the
// refusals one by one and cut files are in tests/interop/test_png.py.
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <vector>

#include <zlib.h>

#include "image_progress.h"
#include "image_test_support.h"
#include "png_file.h"
#include "record_checks.h"
#include "zev_file.h"

namespace {

Rgba Pattern(int x, int y)
{
    unsigned noise = (unsigned)(x * 2654435761u) ^ (unsigned)(y * 40503u);
    return Rgba{(unsigned char)(x * 7 + (noise >> 28)), (unsigned char)(y * 3 + x / 5), (unsigned char)(noise >> 20),
                (unsigned char)(x + 2 * y)};
}

void StoreBig32(unsigned char *p, unsigned v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (24 - 8 * i));
}

// A chunk of kind and data, its CRC off by one when broken.
Bytes Chunk(const char *kind, const Bytes &data, bool broken = false)
{
    Bytes out(12 + data.size());
    StoreBig32(out.data(), (unsigned)data.size());
    memcpy(out.data() + 4, kind, 4);
    if (!data.empty())
        memcpy(out.data() + 8, data.data(), data.size());
    uLong crc = crc32(0L, out.data() + 4, (uInt)(4 + data.size()));
    StoreBig32(out.data() + 8 + data.size(), (unsigned)crc ^ (broken ? 1u : 0u));
    return out;
}

void Append(Bytes *to, const Bytes &bytes)
{
    to->insert(to->end(), bytes.begin(), bytes.end());
}

// Adam7's passes: first x, first y, step x, step y.
const int ADAM7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

unsigned char GreyAt(int x, int y)
{
    return (unsigned char)(x * 19 + y * 7);
}

// The filter-0 rows of a width x height grey picture of GreyAt, pass by
// pass when interlaced; where each row of each pass lies, in *rows (pass,
// y, offset of its filter byte).
Bytes GreyScanlines(int width, int height, bool interlaced, std::vector<std::array<int, 3>> *rows = NULL)
{
    Bytes out;
    for (int pass = 0; pass < (interlaced ? 7 : 1); pass++) {
        const int *p = interlaced ? ADAM7[pass] : ADAM7[6];
        int x0 = interlaced ? p[0] : 0, y0 = interlaced ? p[1] : 0;
        int dx = interlaced ? p[2] : 1, dy = interlaced ? p[3] : 1;
        if (x0 >= width || y0 >= height)
            continue;
        for (int y = y0; y < height; y += dy) {
            if (rows)
                rows->push_back({pass, y, (int)out.size()});
            out.push_back(0);
            for (int x = x0; x < width; x += dx)
                out.push_back(GreyAt(x, y));
        }
    }
    return out;
}

// A grey 8-bit PNG of width x height with data as its one IDAT.
Bytes GreyPng(int width, int height, bool interlaced, const Bytes &data)
{
    Bytes file = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes header(13);
    StoreBig32(header.data(), (unsigned)width);
    StoreBig32(header.data() + 4, (unsigned)height);
    header[8] = 8;
    header[12] = interlaced ? 1 : 0;
    Append(&file, Chunk("IHDR", header));
    Append(&file, Chunk("IDAT", data));
    Append(&file, Chunk("IEND", Bytes()));
    return file;
}

Bytes Compress(const Bytes &bytes, int level)
{
    Bytes data(compressBound((uLong)bytes.size()));
    uLongf length = (uLongf)data.size();
    compress2(data.data(), &length, bytes.data(), (uLong)bytes.size(), level);
    data.resize(length);
    return data;
}

// A 5 x 3 palette PNG of filter-0 rows of index bytes, with the chunks
// extra between IHDR and IDAT, and its zlib data damaged past the first
// row when damaged.
Bytes PalettePng(const Bytes &extra, bool damaged = false)
{
    Bytes file = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes header = {0, 0, 0, 5, 0, 0, 0, 3, 8, 3, 0, 0, 0};  // 5 x 3, 8-bit palette
    Append(&file, Chunk("IHDR", header));
    Append(&file, extra);
    Bytes rows;
    for (int y = 0; y < 3; y++) {
        rows.push_back(0);
        for (int x = 0; x < 5; x++)
            rows.push_back((unsigned char)(x + y));
    }
    // Stored blocks (level 0): the bytes of the rows lie in the stream as
    // they are, so a byte past the first row is easy to spoil.
    Bytes data(compressBound((uLong)rows.size()));
    uLongf length = (uLongf)data.size();
    compress2(data.data(), &length, rows.data(), (uLong)rows.size(), 0);
    data.resize(length);
    if (damaged)
        data[data.size() - 2] ^= 0x40;  // Adler-32
    Append(&file, Chunk("IDAT", data));
    Append(&file, Chunk("IEND", Bytes()));
    return file;
}

Bytes Palette()
{
    Bytes entries;
    for (int i = 0; i < 5; i++)  // the rows' indices run to 6
        for (int k = 0; k < 3; k++)
            entries.push_back((unsigned char)(30 * i + 10 * k));
    return entries;
}

class PngFile : public ImageTest {
protected:
    void TearDown() override
    {
        ImageProgress.report = NULL;
        ImageTest::TearDown();
    }

    // Loads a 32-bit ZEV of Pattern at width x height into the record.
    void LoadPattern(int width, int height)
    {
        std::string source = Write("source.zev", MakeZev(width, height, 32, Pattern));
        ASSERT_TRUE(LoadZevFile(source.c_str()));
    }
};

TEST_F(PngFile, EveryDepthAndLevelReadsBackExactly)
{
    struct Size {
        int width, height;
    };
    // One pixel; a column; a row of one byte past a vector step; rows that
    // fill several IDAT chunks at level 0.
    const Size SIZES[] = {{1, 1}, {1, 9}, {17, 1}, {33, 5}, {1000, 70}};
    for (const Size &size : SIZES) {
        for (int depth : {8, 24, 32}) {
            for (int level : {0, 1, 6, 9}) {
                LoadPattern(size.width, size.height);
                Bytes expected = BlockBytes();
                for (size_t i = 0; i < expected.size(); i += 4) {
                    if (depth == 8)
                        expected[i] = expected[i + 1] = expected[i + 2];
                    if (depth != 32)
                        expected[i + 3] = 255;
                }
                SaveSettings settings = MakeSaveSettings(depth);
                settings.pngLevel = level;
                std::string target = Path("out.png");
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + " at " +
                             std::to_string(depth) + " bits, level " + std::to_string(level));
                ASSERT_TRUE(SavePngFile(target.c_str(), &settings));
                int loaded;
                EXPECT_EQ(Messages(LoadPngFile, target, &loaded), "");
                ASSERT_TRUE(loaded);
                EXPECT_EQ(CurrentImage.width, size.width);
                EXPECT_EQ(CurrentImage.height, size.height);
                EXPECT_EQ(CurrentImage.depth, depth);
                EXPECT_TRUE(BlockBytes() == expected);
            }
        }
    }
}

TEST_F(PngFile, RefusedBeforeTheImageDataLeavesTheRecordAlone)
{
    struct Refusal {
        const char *name;
        Bytes file;
        const char *message;
    };
    Bytes good = PalettePng(Chunk("PLTE", Palette()));
    Bytes wrong_signature = good;
    wrong_signature[1] = 'J';
    const Refusal REFUSALS[] = {
        {"no signature", wrong_signature, "Not a PNG file\n"},
        {"PLTE CRC", PalettePng(Chunk("PLTE", Palette(), true)), "Bad chunk CRC\n"},
        {"no PLTE", PalettePng(Bytes()), "No PLTE chunk\n"},
        {"unknown critical chunk", PalettePng(Chunk("CgBI", Bytes(4))), "Unknown critical chunk\n"},
    };
    LoadPattern(6, 4);
    for (const Refusal &refusal : REFUSALS) {
        RecordCopy before = CopyRecord();
        std::string path = Write("bad.png", refusal.file);
        int loaded;
        EXPECT_EQ(Messages(LoadPngFile, path, &loaded), refusal.message) << refusal.name;
        EXPECT_FALSE(loaded) << refusal.name;
        EXPECT_TRUE(IsRecordUnchanged(before)) << refusal.name;
    }
    // The same file, undamaged, loads: palette entries, opaque black past them.
    int loaded;
    EXPECT_EQ(Messages(LoadPngFile, Write("good.png", good), &loaded), "");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(CurrentImage.depth, 24);
    EXPECT_EQ(PixelAt(2, 1), (Bytes{110, 100, 90, 255}));  // index 3
    EXPECT_EQ(PixelAt(4, 2), (Bytes{0, 0, 0, 255}));       // index 6, past the five entries
}

TEST_F(PngFile, RefusedInsideTheImageDataKeepsTheNewPicture)
{
    LoadPattern(6, 4);
    std::string path = Write("damaged.png", PalettePng(Chunk("PLTE", Palette()), true));
    int loaded;
    EXPECT_EQ(Messages(LoadPngFile, path, &loaded), "Damaged image data\n");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(CurrentImage.width, 5);
    EXPECT_EQ(CurrentImage.height, 3);
    EXPECT_EQ(PixelAt(0, 0), (Bytes{20, 10, 0, 255}));  // every row decoded: only the checksum was wrong
}

TEST_F(PngFile, AnInterlacedFileCutInItsMiddlePassKeepsTheRowsThatArrived)
{
    // Stored blocks: the rows lie in the stream as they are, so a cut after
    // so many of their bytes is a cut after so many rows.
    const int width = 13, height = 9;
    std::vector<std::array<int, 3>> rows;
    Bytes scan = GreyScanlines(width, height, true, &rows);
    Bytes file = GreyPng(width, height, true, Compress(scan, 0));
    size_t data_start = 8 + 25 + 8 + 2 + 5;  // signature, IHDR, IDAT's length and type, zlib's and the block's headers
    for (size_t row : {(size_t)0, rows.size() / 2, rows.size() / 2 + 1, rows.size() - 1}) {
        // Up to the middle of row `row` of the passes, in file order.
        size_t kept = (size_t)rows[row][2] + 2;
        Bytes cut(file.begin(), file.begin() + (long)(data_start + kept));
        int loaded;
        EXPECT_EQ(Messages(LoadPngFile, Write("cut.png", cut), &loaded), "") << row;
        ASSERT_TRUE(loaded) << row;
        EXPECT_TRUE(CurrentImage.endedEarly) << row;
        Bytes expected((size_t)width * height * 4, 255);
        for (size_t r = 0; r < row; r++) {
            const int *p = ADAM7[rows[r][0]];
            int y = rows[r][1];
            for (int x = p[0]; x < width; x += p[2]) {
                unsigned char *pixel = &expected[((size_t)(height - 1 - y) * width + (size_t)x) * 4];
                pixel[0] = pixel[1] = pixel[2] = GreyAt(x, y);
            }
        }
        EXPECT_TRUE(BlockBytes() == expected) << "cut in pass row " << row << " of " << rows.size();
    }
}

int stop_asked;

int IsStopAskedForTest(void)
{
    return stop_asked;
}

TEST_F(PngFile, AStreamEndedBeforeThePictureEndsTheLoad)
{
    // Half the rows, the end of the stream, then bytes enough for several
    // fills of the reader's buffer in the same IDAT: refused, whether or not
    // a stop is asked meanwhile.
    const int width = 300, height = 200;
    Bytes scan = GreyScanlines(width, height, false);
    Bytes data = Compress(Bytes(scan.begin(), scan.begin() + (long)scan.size() / 2), 6);
    for (int i = 0; i < 300000; i++)
        data.push_back((unsigned char)(i * 7));
    std::string path = Write("ended.png", GreyPng(width, height, false, data));
    for (int stop : {0, 1}) {
        stop_asked = stop;
        ImageProgress.isStopAsked = IsStopAskedForTest;
        int loaded;
        std::string messages = Messages(LoadPngFile, path, &loaded);
        ImageProgress.isStopAsked = NULL;
        if (!stop) {
            EXPECT_EQ(messages, "Damaged image data\n");
            EXPECT_FALSE(loaded);
        }
        ASSERT_TRUE(CurrentImage.pixels) << stop;
        EXPECT_EQ(CurrentImage.width, width) << stop;
    }
}

// A grey 8-bit PNG of width x height with data cut into IDAT chunks of
// piece bytes.
Bytes GreyPngInPieces(int width, int height, const Bytes &data, size_t piece)
{
    Bytes file = GreyPng(width, height, false, Bytes());
    Bytes end(file.end() - 24, file.end());  // the empty IDAT and IEND
    file.resize(file.size() - 24);
    for (size_t i = 0; i < data.size(); i += piece)
        Append(&file, Chunk("IDAT", Bytes(data.begin() + (long)i, data.begin() + (long)std::min(data.size(), i + piece))));
    Append(&file, Bytes(end.begin() + 12, end.end()));
    return file;
}

// The zlib header's first byte set to first, its second to flags with the
// check bits that make the pair a multiple of 31.
void SetZlibHeader(Bytes *data, unsigned char first, unsigned char flags)
{
    (*data)[0] = first;
    unsigned f = flags & 0xE0u;
    (*data)[1] = (unsigned char)(f | (31u - ((unsigned)first * 256u + f) % 31u) % 31u);
}

TEST_F(PngFile, TheZlibHeaderAndAdlerAreCheckedWhereverTheChunksCutThem)
{
    const int width = 23, height = 7;
    Bytes scan = GreyScanlines(width, height, false);
    Bytes good = Compress(scan, 6);
    Bytes adler = good, fcheck = good, method = good, window = good, dictionary = good, small = good;
    adler[adler.size() - 1] ^= 1;
    fcheck[1] ^= 1;
    SetZlibHeader(&method, 0x77, 0);       // compression method 7
    SetZlibHeader(&window, 0x88, 0);       // a window of 64 KiB
    SetZlibHeader(&dictionary, 0x78, 0x20);  // a preset dictionary
    SetZlibHeader(&small, 0x28, 0);        // a window of 1 KiB: enough for these rows
    Bytes cut(good.begin(), good.end() - 2);  // half the Adler-32: the stream's end, let pass
    struct Case {
        const char *name;
        Bytes data;
        const char *message;
    };
    const Case CASES[] = {
        {"good", good, ""},
        {"small window", small, ""},
        {"trailer cut", cut, ""},
        {"Adler-32", adler, "Damaged image data\n"},
        {"header check", fcheck, "Damaged image data\n"},
        {"method", method, "Damaged image data\n"},
        {"window", window, "Damaged image data\n"},
        {"dictionary", dictionary, "Damaged image data\n"},
    };
    Bytes expected;
    for (int y = height - 1; y >= 0; y--)  // the block's rows bottom up
        for (int x = 0; x < width; x++) {
            unsigned char v = GreyAt(x, y);
            Append(&expected, Bytes{v, v, v, 255});
        }
    for (const Case &c : CASES) {
        for (size_t piece : {(size_t)1, (size_t)3, c.data.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", IDAT chunks of " + std::to_string(piece) + " bytes");
            int loaded;
            EXPECT_EQ(Messages(LoadPngFile, Write("z.png", GreyPngInPieces(width, height, c.data, piece)), &loaded),
                      c.message);
            EXPECT_EQ(loaded, *c.message == 0);
            if (*c.message == 0 || strcmp(c.name, "Adler-32") == 0) {
                EXPECT_TRUE(BlockBytes() == expected);  // every row decoded
            }
        }
    }
}

TEST_F(PngFile, RefusedSavesLeaveNothing)
{
    std::string target = Path("out.png");
    errno = 0;
    SaveSettings grey = MakeSaveSettings(8);
    EXPECT_FALSE(SavePngFile(target.c_str(), &grey));  // the empty image: no PNG has 0 rows
    EXPECT_EQ(errno, EINVAL);
    LoadPattern(3, 2);
    for (int depth : {0, 1, 16, 48}) {
        errno = 0;
        SaveSettings settings = MakeSaveSettings(depth);
        EXPECT_FALSE(SavePngFile(target.c_str(), &settings)) << depth;
        EXPECT_EQ(errno, EINVAL) << depth;
    }
    EXPECT_EQ(ListFolder(), std::vector<std::string>{"source.zev"});
}

int stop_reports;  // reports left before the callback asks to stop

int StopAfterReports(size_t)
{
    return stop_reports-- > 0;
}

TEST_F(PngFile, AStoppedSaveKeepsTheOldFile)
{
    LoadPattern(1000, 70);  // several IDAT chunks at level 0
    SaveSettings settings = MakeSaveSettings(32);
    settings.pngLevel = 0;
    std::string target = Write("out.png", Bytes{'o', 'l', 'd'});
    for (int reports : {0, 1, 3}) {
        stop_reports = reports;
        ImageProgress.report = StopAfterReports;
        errno = 0;
        EXPECT_FALSE(SavePngFile(target.c_str(), &settings)) << reports;
        EXPECT_EQ(errno, EINTR) << reports;
        EXPECT_EQ(Read(target), (Bytes{'o', 'l', 'd'})) << reports;
        EXPECT_EQ(ListFolder(), (std::vector<std::string>{"out.png", "source.zev"})) << reports;
    }
}

}  // namespace
