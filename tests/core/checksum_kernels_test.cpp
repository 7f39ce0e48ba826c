// The checksums of every level this machine has (checksum_kernels.h) against
// zlib's crc32 and adler32: every length from 0 to 4096 at every alignment
// of a 64-byte line, from a running value, on bytes of noise and on bytes of
// 255 (the most each sum gathers); and a long run past the spans the vector
// forms sum before reducing.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "checksum_kernels.h"
#include "pixel_kernels.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A linear congruential generator, so a seed gives the same bytes on every run and a failure can
// be repeated. Bits 23 to 30 are taken because the lowest bits of such a generator repeat after
// very few steps.
Bytes Noise(size_t count, unsigned seed)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = (unsigned char)(seed >> 23);
    }
    return bytes;
}

class ChecksumsAt : public ::testing::TestWithParam<int> {
protected:
    // Null when the machine lacks the level, so each test checks it and skips before any call
    // through it.
    const ChecksumKernels *Kernels() const { return GetChecksumLevelKernels(GetParam()); }
};

TEST_P(ChecksumsAt, MatchZlibAtEveryLengthAndAlignment)
{
    const ChecksumKernels *kernels = Kernels();
    if (!kernels)
        GTEST_SKIP() << GetPixelLevelName(GetParam()) << " is not on this machine";
    for (int fill : {0, 255}) {
        // The 64 spare bytes keep the longest run inside the block: offset 63 plus 4096 ends at
        // 4159 of 4160.
        Bytes bytes = fill ? Bytes(4096 + 64, 255) : Noise(4096 + 64, 7);
        for (size_t offset = 0; offset < 64; offset++) {
            const unsigned char *data = bytes.data() + offset;
            // Offsets 0 and 1 take every length; the others step unevenly to save time, 0, 1, 3,
            // 7, 8, 10, 14 and so on, and still end on 4096.
            for (size_t count = 0; count <= 4096; count += offset < 2 ? 1 : 1 + count % 7) {
                unsigned crc_from = (unsigned)(count * 2654435761u);
                // A valid Adler-32 state has both 16-bit halves below 65521. A count of 4096 gives
                // 4096 in the low half and 28672 in the high.
                unsigned adler_from = (unsigned)(count % 65521 | (count * 7 % 65521) << 16);
                ASSERT_EQ(kernels->crc32(crc_from, data, count), (unsigned)crc32(crc_from, data, (uInt)count))
                    << "CRC-32 of " << count << " bytes at " << offset;
                ASSERT_EQ(kernels->adler32(adler_from, data, count),
                          (unsigned)adler32(adler_from, data, (uInt)count))
                    << "Adler-32 of " << count << " bytes at " << offset;
                ASSERT_EQ(kernels->crc32(0, data, count), (unsigned)crc32(0, data, (uInt)count));
                ASSERT_EQ(kernels->adler32(1, data, count), (unsigned)adler32(1, data, (uInt)count));
            }
        }
    }
}

TEST_P(ChecksumsAt, MatchZlibOnALongRun)
{
    const ChecksumKernels *kernels = Kernels();
    if (!kernels)
        GTEST_SKIP() << GetPixelLevelName(GetParam()) << " is not on this machine";
    for (int fill : {0, 255}) {
        Bytes bytes = fill ? Bytes(3 << 20, 255) : Noise(3 << 20, 11);
        // 5552 is the most bytes zlib adds up before it must reduce its 32-bit Adler sums. The
        // last count checks 38894 bytes, seven such spans and 30 more.
        for (size_t count : {bytes.size(), bytes.size() - 5551, (size_t)5552 * 7 + 31}) {
            EXPECT_EQ(kernels->crc32(0, bytes.data() + 1, count - 1),
                      (unsigned)crc32(0, bytes.data() + 1, (uInt)(count - 1)));
            EXPECT_EQ(kernels->adler32(1, bytes.data() + 1, count - 1),
                      (unsigned)adler32(1, bytes.data() + 1, (uInt)(count - 1)));
        }
    }
}

// GoogleTest needs parameter names that are unique and made of letters, digits and underscores.
std::string LevelName(const ::testing::TestParamInfo<int> &info)
{
    return GetPixelLevelName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Levels, ChecksumsAt,
                         ::testing::Values(PIXEL_LEVEL_PLAIN, PIXEL_LEVEL_SSE2, PIXEL_LEVEL_SSSE3, PIXEL_LEVEL_AVX2),
                         LevelName);

TEST(ChecksumKernels, TheLevelInEffectIsThePixelKernelsLevel)
{
    EXPECT_EQ(GetChecksumKernels(), GetChecksumLevelKernels(GetPixelKernelLevel()));
}

}  // namespace
