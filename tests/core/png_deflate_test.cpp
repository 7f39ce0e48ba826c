// The PNG writer's chunked deflate (png_deflate.h): the file's bytes are the
// same for 1, 2, 3 and 8 threads at every level, with chunk boundaries at a
// row's end, inside a row, and on pictures of one column and of one row; the
// zlib stream inflates in zlib to the rows, and the file reads back exactly;
// a thread that cannot be started leaves the save to the others, with the
// same bytes. The fast level's own deflate writer, on runs of every length
// about its limits and rows repeated, and rows of zeros among bytes, inflates
// in zlib to its data; rows that repeat the row above take the fast level's
// path for them, with the same bytes on every thread count. Built with
// work_threads.cpp's start hook (ZEV_THREAD_HOOK).
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "fast_deflate.h"
#include "image_test_support.h"
#include "png_file.h"
#include "work_threads.h"

namespace {

unsigned ReadBig32(const unsigned char *p)
{
    return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3];
}

// The concatenated IDAT data of a PNG file, and the count of IDAT chunks
// that are not PNG_IDAT_BYTES long (the last may be shorter).
Bytes IdatData(const Bytes &file, int *short_chunks)
{
    Bytes data;
    *short_chunks = 0;
    for (size_t at = 8; at + 12 <= file.size();) {
        size_t length = ReadBig32(&file[at]);
        if (memcmp(&file[at + 4], "IDAT", 4) == 0) {
            if (length != PNG_IDAT_BYTES)
                ++*short_chunks;
            data.insert(data.end(), file.begin() + (long)(at + 8), file.begin() + (long)(at + 8 + length));
        }
        at += 12 + length;
    }
    return data;
}

class PngDeflate : public ImageTest {
protected:
    void TearDown() override
    {
        WorkThreadStartsLeft = -1;
        ImageTest::TearDown();
    }

    // A picture of noise, gradients and flat runs, so that rows take every
    // filter and matches reach back across chunks.
    void MakePicture(int width, int height)
    {
        ASSERT_TRUE(ReplaceCurrentImage(width, height, 32));
        unsigned seed = 99;
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                unsigned char *p = CurrentImage.pixels + ((size_t)y * (size_t)width + (size_t)x) * 4;
                seed = seed * 1103515245u + 12345u;
                int flat = (x / 16 + y / 8) % 3 == 0;
                p[0] = flat ? 40 : (unsigned char)(x + (seed >> 29));
                p[1] = flat ? 80 : (unsigned char)(y * 3 + x / 7);
                p[2] = flat ? 120 : (unsigned char)(seed >> 24);
                p[3] = (unsigned char)(x * y);
            }
        }
    }

    Bytes Save(int depth, int level, int threads, size_t chunk_bytes)
    {
        SaveSettings settings = MakeSaveSettings(depth);
        settings.pngLevel = level;
        settings.threads = threads;
        settings.pngChunkBytes = chunk_bytes;
        std::string path = Path("out.png");
        errno = 0;
        EXPECT_TRUE(SavePngFile(path.c_str(), &settings)) << strerror(errno);
        return Read(path);
    }

    // The file holds the picture: zlib inflates its data to rows of the
    // right length (checking the Adler-32), every IDAT but the last is full,
    // and the reader gives the block back.
    void ExpectPicture(const Bytes &file, int depth)
    {
        Bytes block = BlockBytes();
        int width = CurrentImage.width, height = CurrentImage.height;
        int short_chunks;
        Bytes data = IdatData(file, &short_chunks);
        EXPECT_LE(short_chunks, 1);
        size_t rows_bytes = (size_t)height * ((size_t)width * (size_t)depth / 8 + 1);
        Bytes rows(rows_bytes + 1);
        uLongf length = (uLongf)rows.size();
        ASSERT_EQ(uncompress(rows.data(), &length, data.data(), (uLong)data.size()), Z_OK);
        EXPECT_EQ(length, rows_bytes);
        std::string path = Write("check.png", file);
        int loaded;
        EXPECT_EQ(Messages(LoadPngFile, path, &loaded), "");
        ASSERT_TRUE(loaded);
        ASSERT_EQ(CurrentImage.width, width);
        ASSERT_EQ(CurrentImage.height, height);
        for (size_t i = 0; i < block.size(); i += 4) {
            if (depth == 8)
                block[i] = block[i + 1] = block[i + 2];
            if (depth != 32)
                block[i + 3] = 255;
        }
        EXPECT_TRUE(BlockBytes() == block);
    }
};

TEST_F(PngDeflate, TheSameBytesForEveryThreadCount)
{
    struct Shape {
        int width, height, depth;
        size_t chunk;  // filtered bytes a chunk
        const char *what;
    };
    // Rows of 1 + 4 * 301 = 1205 bytes: a chunk of four rows ends at a
    // row's end, one of 5000 inside a row; a column of one pixel (rows of 4
    // bytes) and a row of 9000 (one row longer than any chunk).
    const Shape SHAPES[] = {
        {301, 97, 32, 4 * 1205, "chunks at rows' ends"},
        {301, 97, 32, 5000, "chunks inside rows"},
        {301, 97, 24, 40000, "a chunk longer than the window"},
        {1, 5000, 24, 999, "a column"},
        {9000, 1, 32, 7001, "a row"},
        {3, 2, 8, 0, "one chunk, the default size"},
    };
    for (const Shape &shape : SHAPES) {
        for (int level : {0, 1, 6, 9, PNG_LEVEL_FAST}) {
            SCOPED_TRACE(std::string(shape.what) + ", level " + std::to_string(level));
            MakePicture(shape.width, shape.height);
            Bytes one = Save(shape.depth, level, 1, shape.chunk);
            for (int threads : {2, 3, 8}) {
                MakePicture(shape.width, shape.height);
                EXPECT_TRUE(Save(shape.depth, level, threads, shape.chunk) == one) << threads << " threads";
            }
            MakePicture(shape.width, shape.height);
            ExpectPicture(one, shape.depth);
        }
    }
}

// The fast level sends a row whose block pixels repeat the row above's as a
// row of zeros without packing or filtering it: repeats from the first row
// on, runs of them that begin and end at chunk boundaries and inside chunks,
// the last row repeated, rows that repeat but for one pixel at either end or
// but for alpha (which an RGB or grey file drops), rows too short to be sent
// as rows of zeros (a column, and widths about that limit), a single row.
// The same bytes on every thread count, inflated by zlib and read back.
TEST_F(PngDeflate, RowsThatRepeatTheRowAboveAtTheFastLevel)
{
    struct Shape {
        int width, height;
        size_t chunk;       // filtered bytes a chunk, for RGBA (rounded to whole rows)
        const char *pattern; // per row: '=' repeats the row above, '<' and '>' all but its
                            // first or last pixel, 'a' all but alpha, else new pixels
        const char *what;
    };
    const Shape SHAPES[] = {
        {301, 24, 4 * 1205, "===.....====....========", "repeats from the first row, runs at chunk boundaries"},
        {301, 24, 4 * 1205, "..==..===...=<>=a==.==.=", "runs inside chunks, rows that repeat in part, the last row"},
        {301, 24, 0, "=======================.", "every row but the last in one chunk"},
        {1, 40, 12, "==.===.====..=<=>=a===.=...=======.====", "a column"},
        {16, 30, 100, "===..===.<=>a=....====.======", "rows shorter than a row of zeros"},
        {21, 30, 0, "===..===.<=>a=....====.======", "RGB rows just short of a row of zeros"},
        {22, 30, 0, "===..===.<=>a=....====.======", "RGB rows just long enough"},
        {9000, 1, 7001, "=", "a row"},
        // The rows the filter's sample compares (y = 2, 4 ... 32) repeat the
        // row above, a tie that takes Paeth: rows that repeat in part under it.
        {301, 34, 4 * 1205, ".<=a=.=>=<=a=<=.=<=a=>=<=.=a=<=<=.", "rows that repeat in part under Paeth"},
    };
    for (const Shape &shape : SHAPES) {
        for (int depth : {8, 24, 32}) {
            SCOPED_TRACE(std::string(shape.what) + ", depth " + std::to_string(depth));
            auto paint = [&]() {
                ASSERT_TRUE(ReplaceCurrentImage(shape.width, shape.height, 32));
                size_t rowBytes = (size_t)shape.width * 4;
                unsigned seed = 7;
                for (int y = 0; y < shape.height; y++) {
                    // Block rows are bottom-up: the row above lies after.
                    unsigned char *row = CurrentImage.pixels + (size_t)(shape.height - 1 - y) * rowBytes;
                    char kind = y < (int)strlen(shape.pattern) ? shape.pattern[y] : '.';
                    if (y > 0 && kind != '.') {
                        memcpy(row, row + rowBytes, rowBytes);
                        if (kind == '<')
                            for (int i = 0; i < 3; i++)
                                row[i] ^= 0x80;
                        if (kind == '>')
                            row[rowBytes - 2] ^= 0x80;
                        if (kind == 'a')
                            row[(size_t)shape.width / 2 * 4 + 3] ^= 0x10;  // alpha
                        continue;
                    }
                    for (size_t i = 0; i < rowBytes; i++) {
                        seed = seed * 1103515245u + 12345u;
                        row[i] = (unsigned char)(i % 7 < 3 ? 9 * y : seed >> 24);
                    }
                }
            };
            paint();
            size_t chunk = shape.chunk ? shape.chunk * (size_t)depth / 32 : 0;
            Bytes one = Save(depth, PNG_LEVEL_FAST, 1, chunk);
            for (int threads : {2, 3, 8}) {
                paint();
                EXPECT_TRUE(Save(depth, PNG_LEVEL_FAST, threads, chunk) == one) << threads << " threads";
            }
            paint();
            ExpectPicture(one, depth);
        }
    }
}

TEST_F(PngDeflate, AThreadThatCannotStartLeavesTheChunksToTheOthers)
{
    MakePicture(301, 97);
    Bytes one = Save(32, 6, 1, 3000);
    for (int starts : {0, 1, 2, 3}) {
        WorkThreadStartsLeft = starts;
        MakePicture(301, 97);
        EXPECT_TRUE(Save(32, 6, 4, 3000) == one) << starts << " threads started of 4";
    }
    WorkThreadStartsLeft = -1;
    MakePicture(301, 97);
    ExpectPicture(one, 32);
}

// Inflates raw deflate data (no zlib header) whole; "" and the bytes, or
// zlib's message.
std::string InflateRaw(const Bytes &data, size_t expected, Bytes *out)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK)
        return "inflateInit2";
    out->assign(expected + 16, 0);
    z.next_in = (Bytef *)(void *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out->data();
    z.avail_out = (uInt)out->size();
    int status = inflate(&z, Z_FINISH);
    std::string problem = status == Z_STREAM_END ? "" : std::string("status ") + std::to_string(status) +
                                                           (z.msg ? std::string(": ") + z.msg : std::string());
    if (problem.empty() && z.avail_in != 0)
        problem = "bytes after the end";
    out->resize(out->size() - z.avail_out);
    inflateEnd(&z);
    return problem;
}

TEST(FastDeflate, RunsOfEveryLengthAboutTheLimitsInflateToTheData)
{
    // Runs of 1 to 3, of 8 to 18 (about the eight bytes a step the writer
    // compares) and of 256 to 263 bytes (around the longest match and the
    // rests a split leaves), noise between, all in several chunks: each
    // ended by an empty stored block, the last a final block; zlib inflates
    // the chunks joined to the data, and each one alone.
    Bytes data;
    unsigned seed = 5;
    for (int round = 0; round < 40; round++) {
        for (size_t run : {1, 2, 3, 4, 8, 11, 16, 256, 257, 258, 259, 260, 261, 262, 263, 516, 517, 1000}) {
            seed = seed * 1103515245u + 12345u;
            data.insert(data.end(), run + (size_t)round % 3, (unsigned char)(seed >> 24));
            for (int k = 0; k < round % 5; k++)
                data.push_back((unsigned char)(seed >> (8 + k)));
        }
    }
    data.insert(data.end(), 70000, 0);  // one long run
    // Rows of noise repeated, as the rows of a picture above each other.
    for (size_t span : {7, 1205, 32768}) {
        Bytes row = Bytes(span);
        for (size_t i = 0; i < span; i++) {
            seed = seed * 1103515245u + 12345u;
            row[i] = (unsigned char)(seed >> 24);
        }
        for (int copy = 0; copy < 3; copy++)
            data.insert(data.end(), row.begin(), row.end() - copy);
    }
    {
        Bytes joined;
        size_t step = data.size() / 3 + 1;
        for (size_t start = 0; start < data.size(); start += step) {
            size_t count = data.size() - start < step ? data.size() - start : step;
            int last = start + count == data.size();
            Bytes out(BoundFastDeflate(count));
            out.resize(FastDeflate(out.data(), data.data() + start, count, last));
            joined.insert(joined.end(), out.begin(), out.end());
            Bytes alone;
            if (!last) {
                out.push_back(3);  // an empty final block of fixed codes, after the stored one
                out.push_back(0);
            }
            EXPECT_EQ(InflateRaw(out, count, &alone), "") << "chunk at " << start;
            EXPECT_TRUE(alone == Bytes(data.begin() + (long)start, data.begin() + (long)(start + count)))
                << "chunk at " << start;
            EXPECT_LE(out.size(), BoundFastDeflate(count) + 2);
        }
        Bytes inflated;
        EXPECT_EQ(InflateRaw(joined, data.size(), &inflated), "");
        EXPECT_TRUE(inflated == data);
        EXPECT_LT(joined.size(), data.size() / 2);  // the runs shrink
    }
    Bytes inflated;
    // One byte, and bytes of every value once (no runs).
    for (size_t count : {1, 256}) {
        Bytes few(count);
        for (size_t i = 0; i < count; i++)
            few[i] = (unsigned char)(i * 37);
        Bytes out(BoundFastDeflate(count));
        out.resize(FastDeflate(out.data(), few.data(), count, 1));
        EXPECT_EQ(InflateRaw(out, count, &inflated), "") << count;
        EXPECT_TRUE(inflated == few) << count;
    }
}

TEST(FastDeflate, RowsOfZerosAmongBytesInflateToTheirBytes)
{
    // Rows of zeros of lengths about the longest run (the rest after the
    // first zero a run, or one or two literals) and long enough for many
    // runs a row, with leads of every filter, one row or several, between
    // pieces of bytes and empty pieces, in chunks; zlib inflates each chunk
    // to its bytes.
    struct Zeros {
        size_t count, rows;
        unsigned char lead;
    };
    const Zeros ZEROS[] = {{8, 1, 2},   {8, 3, 4},   {258, 2, 2}, {259, 1, 4}, {260, 4, 1},   {261, 2, 2},
                           {262, 1, 3}, {517, 3, 4}, {518, 1, 2}, {519, 2, 0}, {12288, 5, 4}, {70000, 2, 2}};
    unsigned seed = 11;
    for (int arrangement = 0; arrangement < 4; arrangement++) {
        std::vector<Bytes> literal;
        literal.reserve(sizeof ZEROS / sizeof ZEROS[0]);  // the pieces point into its bytes
        static const unsigned char NOTHING = 0;
        std::vector<FastPiece> pieces;
        Bytes expected;
        for (size_t z = 0; z < sizeof ZEROS / sizeof ZEROS[0]; z++) {
            // Bytes before the rows (none, a few, runs of the lead and of
            // zeros), empty pieces of both kinds now and then.
            size_t before = (z + (size_t)arrangement) % 4 == 0 ? 0 : 1 + (z * 37 + (size_t)arrangement * 5) % 300;
            literal.push_back(Bytes());
            Bytes &bytes = literal.back();
            for (size_t i = 0; i < before; i++) {
                seed = seed * 1103515245u + 12345u;
                bytes.push_back(i % 50 < 10 ? 0 : i % 50 < 20 ? ZEROS[z].lead : (unsigned char)(seed >> 24));
            }
            if (arrangement == 3 && z % 3 == 0)
                pieces.push_back(FastPiece{NULL, 100, 0, 4});
            if (!bytes.empty())
                pieces.push_back(FastPiece{bytes.data(), bytes.size(), 0, 0});
            else if (arrangement == 2)
                pieces.push_back(FastPiece{&NOTHING, 0, 0, 0});
            expected.insert(expected.end(), bytes.begin(), bytes.end());
            pieces.push_back(FastPiece{NULL, ZEROS[z].count, ZEROS[z].rows, ZEROS[z].lead});
            for (size_t r = 0; r < ZEROS[z].rows; r++) {
                expected.push_back(ZEROS[z].lead);
                expected.insert(expected.end(), ZEROS[z].count, 0);
            }
        }
        // In chunks of a few pieces, each inflated alone; then joined.
        Bytes joined;
        size_t step = 1 + (size_t)arrangement * 4, done = 0;
        for (size_t start = 0; start < pieces.size(); start += step) {
            size_t count = pieces.size() - start < step ? pieces.size() - start : step;
            int last = start + count == pieces.size();
            size_t bytes = 0;
            for (size_t p = start; p < start + count; p++)
                bytes += pieces[p].data ? pieces[p].count : pieces[p].rows * (pieces[p].count + 1);
            Bytes out(BoundFastDeflate(bytes));
            out.resize(FastDeflatePieces(out.data(), &pieces[start], count, last));
            EXPECT_LE(out.size(), BoundFastDeflate(bytes));
            joined.insert(joined.end(), out.begin(), out.end());
            if (!last) {
                out.push_back(3);  // an empty final block of fixed codes, after the stored one
                out.push_back(0);
            }
            Bytes alone;
            EXPECT_EQ(InflateRaw(out, bytes, &alone), "") << "arrangement " << arrangement << ", chunk at " << start;
            EXPECT_TRUE(alone == Bytes(expected.begin() + (long)done, expected.begin() + (long)(done + bytes)))
                << "arrangement " << arrangement << ", chunk at " << start;
            done += bytes;
        }
        Bytes inflated;
        EXPECT_EQ(InflateRaw(joined, expected.size(), &inflated), "") << "arrangement " << arrangement;
        EXPECT_TRUE(inflated == expected) << "arrangement " << arrangement;
        EXPECT_LT(joined.size(), expected.size() / 50);
    }
}

}  // namespace
