// The record a refused load leaves when no pixel block exists: before the
// first load, or after a refused load has released the previous one. The
// record takes its size and depth only once the block is there, so it stays
// the empty image (0 x 0, depth 0, no block), never a depth without pixels.
#include "image_formats.h"
#include "image_test_support.h"

namespace {

// A header whose block can never be made (65535 x 65535 x 4 bytes is past
// the 2 GiB every provider refuses), for each reader and each depth it reads.
struct RefusedHeader {
    const char *name;
    const ImageFormat *format;
    Bytes bytes;
};

void PrintTo(const RefusedHeader &header, std::ostream *out)
{
    *out << header.name;
}

const RefusedHeader REFUSED_HEADERS[] = {
    {"Zev8", &ZEV_FORMAT, ZevHeader(65535, 65535, 8)},
    {"Zev24", &ZEV_FORMAT, ZevHeader(65535, 65535, 24)},
    {"Zev32", &ZEV_FORMAT, ZevHeader(65535, 65535, 32)},
    {"Tga24", &TGA_FORMAT, TgaHeader(2, 65535, 65535, 24)},
    {"Tga32", &TGA_FORMAT, TgaHeader(2, 65535, 65535, 32)},
    {"Tga32Rle", &TGA_FORMAT, TgaHeader(10, 65535, 65535, 32)},
};

class RefusedFirstLoad : public ImageTest, public ::testing::WithParamInterface<RefusedHeader> {
protected:
    // Loads the refused header and expects the surface's message alone.
    void LoadRefused(void)
    {
        const RefusedHeader &header = GetParam();
        std::string path = Write(std::string("huge") + header.format->extension, header.bytes);
        int result;
        EXPECT_EQ("Cant create bitmap\n", Messages(header.format->Load, path, &result));
        EXPECT_EQ(0, result);
    }
};

TEST_P(RefusedFirstLoad, LeavesTheEmptyImage)
{
    ExpectImageEmpty();
    LoadRefused();
    ExpectImageEmpty();
}

TEST_P(RefusedFirstLoad, AfterARefusedLoadReleasedTheImageLeavesItEmpty)
{
    std::string good = Write("good.zev", Concat({ZevHeader(1, 1, 24), {1, 2, 3}}));
    ASSERT_NE(0, ZEV_FORMAT.Load(good.c_str()));
    LoadRefused();
    ExpectImageEmpty();
    // No block now: the next refused load meets what a first load does.
    LoadRefused();
    ExpectImageEmpty();
}

INSTANTIATE_TEST_SUITE_P(Headers, RefusedFirstLoad, ::testing::ValuesIn(REFUSED_HEADERS),
                         [](const ::testing::TestParamInfo<RefusedHeader> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
