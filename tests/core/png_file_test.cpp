// The PNG reader and writer on the core's record: what the writer makes
// reads back exactly at every depth and level, at sizes whose rows and IDAT
// chunks end everywhere; a refused load before the image data leaves the
// record alone, one inside it keeps the new picture with the rest white; a
// save refused or stopped leaves nothing behind. The peers' files, the
// refusals one by one and cut files are in tests/interop/test_png.py.
#include <errno.h>
#include <string.h>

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
