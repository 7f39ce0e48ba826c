// Headers that declare huge or degenerate sizes on files of a few bytes. A
// block is allowed up to width * height * 4 = 0x7FFFFFFF bytes, the most a
// 32-bit process could ever map: sizes up to there load (all white, as the
// file holds no pixels), anything beyond is refused with "Cant create bitmap"
// before any memory is asked for, and the record is left empty. The 32-bit
// sanitizer build (asan32) loads the largest blocks as well: a 32-bit process
// on a 64-bit kernel has 4 GiB of address space, and ASan's 32-bit allocator
// hands out single blocks of up to 3 GiB, so nothing here is skipped there.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "current_image.h"
#include "fault_fixtures.h"
#include "reference_decoder.h"
#include "test_expectations.h"
#include "writers.h"
#include "tga_file.h"
#include "zev_file.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ASAN 1
#endif
#endif

#ifdef UNDER_ASAN
// From the sanitizer runtime (GCC installs no header for it): the size a
// live heap block was allocated with.
extern "C" size_t __sanitizer_get_allocated_size(const volatile void *p);
#endif

namespace {

struct SizeCase {
    const char *name;
    int width, height;
    int fits;      // nonzero: the block is within the limit and must load
    int small;     // nonzero: small enough to save, and to convert with zevconv
};

const SizeCase SIZE_CASES[] = {
    {"Empty", 0, 0, 1, 1},
    {"NoRows", 65535, 0, 1, 1},
    {"NoColumns", 0, 65535, 1, 1},
    {"WidestRow", 65535, 1, 1, 1},
    {"TallestColumn", 1, 65535, 1, 1},
    {"OneGiB", 16384, 16384, 1, 0},
    {"LargestBlock", 9718, 55245, 1, 0},       // 0x7FFFFFF8 bytes: 7 under the limit
    {"WidestNearLimit", 65535, 8192, 1, 0},    // 0x7FFF8000 bytes
    {"OneByteOver", 16384, 32768, 0, 1},       // 0x80000000 bytes
    {"OneRowOver", 65535, 8193, 0, 1},
    {"Largest", 65535, 65535, 0, 1},
    // width * height * 4 wraps 32 bits (size_t in the 32-bit builds) to a
    // small number: a size computed before the limit is checked lets these in.
    {"WrapsToZero", 32768, 32768, 0, 1},
    {"WrapsTo128KiB", 32769, 32768, 0, 1},
    {"WideWrapsSmall", 65535, 16385, 0, 1},
    {"TallWrapsSmall", 16385, 65535, 0, 1},
    {"WrapsTwice", 65535, 32769, 0, 1},
};

struct Format {
    const char *name;
    const ImageFormat *format;
    const ImageFormat *other;  // the format zevconv converts it to
};

const Format FORMATS[] = {{"Zev", &ZEV_FORMAT, &TGA_FORMAT}, {"Tga", &TGA_FORMAT, &ZEV_FORMAT}};

void PrintTo(const SizeCase &size, std::ostream *out)
{
    *out << size.width << "x" << size.height;
}

void PrintTo(const Format &format, std::ostream *out)
{
    *out << format.name;
}

Bytes HeaderOnly(const Format &format, const SizeCase &size)
{
    return PlainHeader(format.format, size.width, size.height, 32);
}

int Load(const Format &format, const std::string &path)
{
    return format.format->Load(path.c_str());
}

// Nonzero when every byte of the block is 255.
int IsAllWhite(const unsigned char *block, size_t bytes)
{
    static unsigned char white[65536];
    memset(white, 255, sizeof white);
    for (size_t done = 0; done < bytes; done += sizeof white) {
        size_t count = bytes - done < sizeof white ? bytes - done : sizeof white;
        if (memcmp(block + done, white, count) != 0)
            return 0;
    }
    return 1;
}

class HugeHeaderTest : public testing::TestWithParam<std::tuple<SizeCase, Format>> {
protected:
    void SetUp() override
    {
        scratch = MakeScratchFolder();
        ASSERT_FALSE(scratch.empty());
        const Format &format = std::get<1>(GetParam());
        path = scratch + "/huge" + format.format->extension;
        ASSERT_TRUE(WriteFileBytes(path, HeaderOnly(format, std::get<0>(GetParam()))));
    }

    void TearDown() override
    {
        if (!scratch.empty()) {
            EXPECT_TRUE(RemoveTree(scratch));
        }
    }

    std::string scratch, path;
};

TEST_P(HugeHeaderTest, CoreLoadsWhatFitsAndRefusesTheRest)
{
    const SizeCase &size = std::get<0>(GetParam());
    const Format &format = std::get<1>(GetParam());
    std::string previous = scratch + "/previous.zev";
    ASSERT_TRUE(WriteFileBytes(previous, PatternZev(3, 2, 24)));
    ASSERT_TRUE(LoadZevFile(previous.c_str()));

    MessageCapture capture;
    ASSERT_TRUE(BeginCapture(&capture));
    int loaded = Load(format, path);
    std::string messages = EndCapture(&capture);

    if (!size.fits) {
        EXPECT_EQ(loaded, 0);
        EXPECT_EQ(messages, "Cant create bitmap\n");
        ExpectImageEmpty();
        return;
    }
    ASSERT_NE(loaded, 0) << messages;
    EXPECT_EQ(messages, "");
    EXPECT_EQ(CurrentImage.width, size.width);
    EXPECT_EQ(CurrentImage.height, size.height);
    EXPECT_EQ(CurrentImage.depth, 32);
    ASSERT_TRUE(CurrentImage.pixels != NULL);
    size_t bytes = (size_t)size.width * (size_t)size.height * 4;
#ifdef UNDER_ASAN
    EXPECT_EQ(__sanitizer_get_allocated_size(CurrentImage.pixels), bytes ? bytes : 1);
#endif
    EXPECT_TRUE(IsAllWhite(CurrentImage.pixels, bytes));
    if (!size.small)
        return;

    // Thin and empty images go through every writer and back.
    for (const WriterCase &writer : WRITERS) {
        std::string out = scratch + "/out" + writer.name + writer.format->extension;
        if (IsPngWriter(writer) && bytes == 0) {
            // No PNG holds an image without pixels: refused, nothing made.
            errno = 0;
            EXPECT_FALSE(SaveWith(writer, out.c_str())) << out;
            EXPECT_EQ(errno, EINVAL) << out;
            struct stat info;
            EXPECT_NE(stat(out.c_str(), &info), 0) << out;
            continue;
        }
        ASSERT_TRUE(SaveWith(writer, out.c_str()));
        EXPECT_EQ(FindSaveFaults(writer, ReadWholeFile(out)), "") << out;
        ASSERT_TRUE(writer.format->Load(out.c_str()));
        EXPECT_EQ(CurrentImage.width, size.width);
        EXPECT_EQ(CurrentImage.height, size.height);
        EXPECT_TRUE(IsAllWhite(CurrentImage.pixels, bytes)) << out;
    }
}

// zevconv is a 64-bit process here (32-bit in the asan32 build): it must
// refuse what the 32-bit viewer could never hold before asking for the
// memory, not after. Natively it runs
// with 4 GiB of address space, so an attempt at a block of up to 4 GiB gets
// its memory, fills it white and shows in the peak resident set, while larger
// attempts cannot harm the machine. Under ASan, which reserves terabytes of
// shadow and so cannot run with such a limit, ASan's own cap on one
// allocation turns any attempt beyond 256 MiB into a report of its own.
class ZevconvHugeHeaderTest : public HugeHeaderTest {
};

TEST_P(ZevconvHugeHeaderTest, FailsCleanlyWithoutAllocating)
{
    const SizeCase &size = std::get<0>(GetParam());
    const Format &format = std::get<1>(GetParam());
    std::string output = scratch + "/out" + format.other->extension;
    RunLimits limits = RunLimits();
    limits.timeout_seconds = 120;
#ifdef UNDER_ASAN
    limits.environment.push_back("ASAN_OPTIONS=max_allocation_size_mb=256:allocator_may_return_null=0:exitcode=99");
#else
    limits.address_space = 4ull << 30;
#endif
    ProgramRun run;
    // The file is its header alone: converted as asked (--allow-short).
    ASSERT_TRUE(RunProgram({ZEVCONV_PATH, "--allow-short", path, output}, limits, &run));
    EXPECT_TRUE(run.exited) << "signal " << run.signal << ": " << run.err;
    EXPECT_FALSE(run.timed_out);
    EXPECT_LT(run.peak_rss_kb, 128 * 1024);
    if (size.fits) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // The file is the header alone: every pixel byte is missing.
        unsigned long long missing = (unsigned long long)size.width * (unsigned long long)size.height * 4;
        EXPECT_EQ(run.err, missing == 0 ? std::string()
                                        : "zevconv: " + path + ": warning: the file ends " + std::to_string(missing) +
                                              " bytes early; the missing pixels are white\n");
        EXPECT_TRUE(PathExists(output));
        return;
    }
    EXPECT_EQ(run.exit_code, 1);
    // The message names what the picture needs and the limit.
    char need[128];
    snprintf(need, sizeof need, ": %d x %d x 32 needs %.1f GiB; at most 2 GiB", size.width, size.height,
             (double)size.width * size.height * 4 / (1024.0 * 1024 * 1024));
    EXPECT_EQ(run.err, "zevconv: " + path + ": Cant create bitmap" + need + " (" + format.format->loadFailure +
                           ")\n");
    EXPECT_FALSE(PathExists(output));
}

std::string NameCase(const testing::TestParamInfo<std::tuple<SizeCase, Format>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeHeaderTest,
                         testing::Combine(testing::ValuesIn(SIZE_CASES), testing::ValuesIn(FORMATS)), NameCase);

// The sizes zevconv can take without writing out GiBs.
std::vector<SizeCase> SmallCases()
{
    std::vector<SizeCase> cases;
    for (size_t i = 0; i < sizeof SIZE_CASES / sizeof SIZE_CASES[0]; i++) {
        if (SIZE_CASES[i].small)
            cases.push_back(SIZE_CASES[i]);
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZevconvHugeHeaderTest,
                         testing::Combine(testing::ValuesIn(SmallCases()), testing::ValuesIn(FORMATS)), NameCase);

// Headers whose other fields point far past the end of a tiny file: the
// reader skips what they announce as far as the file goes and fills the rest
// of the picture white, as the reference decoder does; nothing is read or
// written outside the block.
struct HostileCase {
    const char *name;
    Bytes file;
    int width, height;
};

Bytes WithField(Bytes header, size_t offset, unsigned char value)
{
    header[offset] = value;
    return header;
}

Bytes Appended(Bytes file, const Bytes &tail)
{
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
}

const HostileCase HOSTILE_CASES[] = {
    // 65535 colour-map entries of 32 bits: 256 KiB to skip in a 20-byte file.
    {"ColourMapBeyondTheFile",
     WithField(WithField(WithField(WithField(TgaHeader(2, 2, 2, 24, 0), 1, 1), 5, 255), 6, 255), 7, 32), 2, 2},
    {"ImageIdBeyondTheFile", Appended(WithField(TgaHeader(2, 3, 3, 32, 0), 0, 255), Bytes(4, 0)), 3, 3},
    // A run of 128 pixels of one colour in a 4-pixel picture, then nothing.
    {"RunLongerThanThePicture", Appended(TgaHeader(10, 2, 2, 24, 0), {0xFF, 40, 90, 200}), 2, 2},
    {"RunLengthCutInsideAPacket", Appended(TgaHeader(10, 4, 4, 32, 0x30), {0x7F, 255, 255}), 4, 4},
};

void PrintTo(const HostileCase &hostile, std::ostream *out)
{
    *out << hostile.name;
}

class HostileHeaderTest : public testing::TestWithParam<HostileCase> {
};

TEST_P(HostileHeaderTest, LoadsWhatTheFileHoldsWithinTheBlock)
{
    const HostileCase &hostile = GetParam();
    std::string scratch = MakeScratchFolder();
    ASSERT_FALSE(scratch.empty());
    std::string path = scratch + "/hostile.tga";
    ASSERT_TRUE(WriteFileBytes(path, hostile.file));
    ASSERT_NE(LoadTgaFile(path.c_str()), 0);
    EXPECT_EQ(CurrentImage.width, hostile.width);
    EXPECT_EQ(CurrentImage.height, hostile.height);
    DecodedImage expected;
    ASSERT_EQ(DecodeFileBytes(&TGA_FORMAT, hostile.file, &expected), DECODE_LOADED);
    EXPECT_TRUE(Bytes(CurrentImage.pixels, CurrentImage.pixels + expected.block.size()) == expected.block);
    EXPECT_TRUE(RemoveTree(scratch));
}

INSTANTIATE_TEST_SUITE_P(Headers, HostileHeaderTest, testing::ValuesIn(HOSTILE_CASES),
                         [](const testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

}  // namespace
