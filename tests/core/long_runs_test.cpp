// Rows and runs long enough for the readers' and writers' bulk paths: the
// vector loops and their odd tails, pixels split across the reader's buffer,
// runs read straight into the block in chunks, and files that end inside any
// of them. Every expected block is the reference decoder's, worked out pixel
// by pixel from the file's bytes by the layout rules alone.
#include "image_test_support.h"
#include "tga_file.h"
#include "zev_file.h"

namespace {

struct Shape {
    const char *name;
    const ImageFormat *format;
    int depth;
    int width;
    int height;
    int descriptor;  // TGA only: 0x20 top-to-bottom rows
};

const Shape SHAPES[] = {
    {"zev8Odd", &ZEV_FORMAT, 8, 37, 3, 0},
    {"zev24Odd", &ZEV_FORMAT, 24, 37, 3, 0},
    {"zev32Odd", &ZEV_FORMAT, 32, 37, 3, 0},
    {"zev24Wide", &ZEV_FORMAT, 24, 4099, 3, 0},        // rows past the straight-read threshold
    {"zev24BufferStraddle", &ZEV_FORMAT, 24, 21846, 2, 0},  // a pixel across 64 KiB of file
    {"zev32Wide", &ZEV_FORMAT, 32, 5003, 3, 0},
    {"zev8Wide", &ZEV_FORMAT, 8, 9001, 3, 0},
    {"tga24Odd", &TGA_FORMAT, 24, 9, 5, 0},
    {"tga32Odd", &TGA_FORMAT, 32, 9, 5, 0},
    {"tga24Chunks", &TGA_FORMAT, 24, 301, 129, 0},      // one run of every pixel, several chunks
    {"tga32Chunks", &TGA_FORMAT, 32, 301, 129, 0},
    {"tga24TopFirst", &TGA_FORMAT, 24, 4099, 3, 0x20},
};

unsigned char Noise(size_t i)
{
    unsigned x = (unsigned)i * 2654435761u;
    return (unsigned char)((x >> 13) ^ (x >> 24) ^ i);
}

Bytes Header(const Shape &s)
{
    return s.format == &TGA_FORMAT ? TgaHeader(2, s.width, s.height, s.depth, s.descriptor)
                                   : ZevHeader(s.width, s.height, s.depth);
}

class LongRuns : public ImageTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(LongRuns, LoadWholeAndCutFilesThenSaveAtEveryDepth)
{
    const Shape &s = GetParam();
    size_t bytes = (size_t)s.width * (size_t)s.height * (size_t)(s.depth / 8);
    Bytes data(bytes);
    for (size_t i = 0; i < bytes; i++)
        data[i] = Noise(i);
    int (*load)(const char *) = s.format->Load;

    // Cut inside the first pixel, inside the buffer, just past 64 KiB, and
    // one byte short; then the whole file with a trailer that is ignored.
    const size_t cuts[] = {0, 2, bytes / 2 + 1, 65537, bytes - 1, bytes};
    for (size_t cut : cuts) {
        if (cut > bytes)
            continue;
        SCOPED_TRACE(cut);
        Bytes kept(data.begin(), data.begin() + (long)cut);
        Bytes file = Concat({Header(s), kept});
        if (cut == bytes)
            file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7});
        std::string path = Write("in.img", file);
        ASSERT_NE(0, load(path.c_str()));
        DecodedImage expected;
        ASSERT_EQ(DECODE_LOADED, DecodeFileBytes(s.format, file, &expected));
        ASSERT_EQ(expected.block, BlockBytes());
    }

    for (const WriterCase &save : WRITERS) {
        SCOPED_TRACE(save.name);
        std::string path = Path("out.img");
        ASSERT_NE(0, SaveWith(save, path.c_str()));
        EXPECT_EQ("", FindSaveFaults(save, Read(path)));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LongRuns, ::testing::ValuesIn(SHAPES),
                         [](const ::testing::TestParamInfo<Shape> &info) { return std::string(info.param.name); });

using LongRunLength = ImageTest;

TEST_F(LongRunLength, PacketsAcrossTheReadersBufferDecodeToTheirPixels)
{
    // 640 x 128 pixels at 32 and 24 bits, as packets of every length from 1
    // to 128, runs and literals by turns, across rows and buffer refills.
    const int width = 640, height = 128;
    for (int depth : {24, 32}) {
        SCOPED_TRACE(depth);
        size_t bpp = (size_t)depth / 8;
        size_t total = (size_t)width * height;
        Bytes file = TgaHeader(10, width, height, depth);
        Bytes block;
        size_t done = 0;
        for (size_t n = 0; done < total; n++) {
            size_t length = std::min<size_t>(n % 128 + 1, total - done);
            bool run = n % 2 == 0;
            file.push_back((unsigned char)((run ? 128 : 0) + length - 1));
            for (size_t i = 0; i < (run ? 1 : length); i++) {
                unsigned char p[4] = {Noise(3 * (done + i)), Noise(3 * (done + i) + 1), Noise(3 * (done + i) + 2),
                                      Noise(7 * (done + i))};
                file.insert(file.end(), p, p + bpp);
                Bytes pixel = {p[0], p[1], p[2], bpp == 4 ? p[3] : (unsigned char)255};
                for (size_t k = 0; k < (run ? length : 1); k++)
                    block.insert(block.end(), pixel.begin(), pixel.end());
            }
            done += length;
        }
        ASSERT_GT(file.size(), (size_t)65536);
        std::string path = Write("rle.tga", file);
        ASSERT_NE(0, LoadTgaFile(path.c_str()));
        EXPECT_EQ(block, BlockBytes());
        DecodedImage decoded;
        ASSERT_EQ(DECODE_LOADED, DecodeFileBytes(&TGA_FORMAT, file, &decoded));
        EXPECT_EQ(block, decoded.block) << "the reference decoder disagrees with the packets";
    }
}

}  // namespace
