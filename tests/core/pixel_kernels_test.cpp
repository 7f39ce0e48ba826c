// The pixel conversions of every level this machine has, on buffers, against
// byte-by-byte references written from the layouts alone: every count from 0
// to past two 32-pixel steps (so every tail of 4, 8, 16 and 32), long runs,
// input and output that begin just after or end just before a page nothing
// may touch, the in-place widening the reader uses, the PNG row filters
// (png_kernels.h) at every pixel width, and the choice of level
// (ZEV_SIMD, SetPixelKernelLevel, and from CPUID and XCR0 on a table of
// processors).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "pixel_kernels.h"
#include "pixel_rows.h"
#include "png_kernels.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// ---- references, one pixel at a time ----

void GreyReference(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        const unsigned char pixel[4] = {in[x], in[x], in[x], 255};
        memcpy(out + 4 * x, pixel, 4);
    }
}

void RgbReference(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        const unsigned char *p = in + 3 * x;  // r g b
        const unsigned char pixel[4] = {p[2], p[1], p[0], 255};
        memcpy(out + 4 * x, pixel, 4);
    }
}

void BgrReference(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        const unsigned char *p = in + 3 * x;  // b g r
        const unsigned char pixel[4] = {p[0], p[1], p[2], 255};
        memcpy(out + 4 * x, pixel, 4);
    }
}

void SwapReference(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        const unsigned char *p = in + 4 * x;
        const unsigned char pixel[4] = {p[2], p[1], p[0], p[3]};
        memcpy(out + 4 * x, pixel, 4);
    }
}

void RedReference(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++)
        out[x] = block[4 * x + 2];
}

void NarrowRgbReference(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        out[3 * x] = block[4 * x + 2];
        out[3 * x + 1] = block[4 * x + 1];
        out[3 * x + 2] = block[4 * x];
    }
}

void NarrowBgrReference(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++)
        memcpy(out + 3 * x, block + 4 * x, 3);
}

struct KernelCase {
    const char *name;
    ConvertPixels *PixelKernels::*kernel;
    ConvertPixels *reference;
    size_t inBytes;   // per pixel
    size_t outBytes;
    bool inPlace;     // a widening the reader runs in place
};

const KernelCase KERNELS[] = {
    {"widenGrey", &PixelKernels::widenGrey, GreyReference, 1, 4, true},
    {"widenRgb", &PixelKernels::widenRgb, RgbReference, 3, 4, true},
    {"widenBgr", &PixelKernels::widenBgr, BgrReference, 3, 4, true},
    {"swapRedBlue", &PixelKernels::swapRedBlue, SwapReference, 4, 4, true},
    {"packRed", &PixelKernels::packRed, RedReference, 4, 1, false},
    {"narrowRgb", &PixelKernels::narrowRgb, NarrowRgbReference, 4, 3, false},
    {"narrowBgr", &PixelKernels::narrowBgr, NarrowBgrReference, 4, 3, false},
};

// Every count up to 70 (every remainder of 4, 8, 16 and 32, twice over and
// with a whole step beside it), and long runs with odd tails.
std::vector<size_t> Counts()
{
    std::vector<size_t> counts;
    for (size_t n = 0; n <= 70; n++)
        counts.push_back(n);
    for (size_t n : {95, 96, 97, 127, 128, 129, 255, 1000, 1021, 4099})
        counts.push_back((size_t)n);
    return counts;
}

const size_t MOST_PIXELS = 4099;
const unsigned char CANARY = 0xA5;

unsigned char Noise(size_t i, unsigned seed)
{
    unsigned x = ((unsigned)i + seed) * 2654435761u;
    return (unsigned char)((x >> 13) ^ (x >> 24) ^ i);
}

Bytes NoiseBytes(size_t n, unsigned seed)
{
    Bytes bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = Noise(i, seed);
    return bytes;
}

// Pages of memory between two pages that must never be touched: a read or
// write past either end of the data faults at once.
class GuardedPages {
public:
    explicit GuardedPages(size_t bytes)
    {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = (size_t)sysconf(_SC_PAGESIZE);
#endif
        size_ = (bytes + page_ - 1) / page_ * page_;
        size_t total = size_ + 2 * page_;
#ifdef _WIN32
        base_ = (unsigned char *)VirtualAlloc(NULL, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        ok_ = base_ && VirtualProtect(base_, page_, PAGE_NOACCESS, &old) &&
              VirtualProtect(base_ + page_ + size_, page_, PAGE_NOACCESS, &old);
#else
        void *mapped = mmap(NULL, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? NULL : (unsigned char *)mapped;
        ok_ = base_ && mprotect(base_, page_, PROT_NONE) == 0 &&
              mprotect(base_ + page_ + size_, page_, PROT_NONE) == 0;
#endif
    }
    ~GuardedPages()
    {
        if (!base_)
            return;
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, size_ + 2 * page_);
#endif
    }
    GuardedPages(const GuardedPages &) = delete;
    GuardedPages &operator=(const GuardedPages &) = delete;

    bool ok() const { return ok_; }
    unsigned char *begin() const { return base_ + page_; }
    unsigned char *end() const { return base_ + page_ + size_; }
    size_t size() const { return size_; }

    // n bytes at the start of the data, or ending exactly at its end.
    unsigned char *Place(size_t n, bool at_end) const { return at_end ? end() - n : begin(); }

    // Fills the data with CANARY, then puts bytes at Place(bytes.size(), at_end).
    unsigned char *Fill(const Bytes &bytes, bool at_end) const
    {
        memset(begin(), CANARY, size_);
        unsigned char *at = Place(bytes.size(), at_end);
        if (!bytes.empty())
            memcpy(at, bytes.data(), bytes.size());
        return at;
    }

    // The data as it stands, and as it should: CANARY but for expected at
    // Place(expected.size(), at_end).
    Bytes Contents() const { return Bytes(begin(), end()); }
    Bytes Expected(const Bytes &expected, bool at_end) const
    {
        Bytes all(size_, CANARY);
        if (!expected.empty())
            memcpy(&all[(size_t)(Place(expected.size(), at_end) - begin())], expected.data(), expected.size());
        return all;
    }

private:
    size_t page_ = 0;
    size_t size_ = 0;
    unsigned char *base_ = NULL;
    bool ok_ = false;
};

// The first byte where two buffers differ, for a readable failure.
std::string FirstDifference(const Bytes &got, const Bytes &want)
{
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); i++) {
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " +
                   std::to_string(want[i]);
    }
    return "";
}

// ---- the level chosen at the first use: runs first, before any test sets one ----

TEST(PixelKernelLevel, FirstUseTakesTheMachinesLevelCappedByZevSimd)
{
    int machine = GetMachinePixelLevel();
    int expected = machine;
    const char *cap = getenv("ZEV_SIMD");
    for (int level = 0; cap && level < PIXEL_LEVEL_COUNT; level++) {
        if (strcmp(cap, GetPixelLevelName(level)) == 0 && level < machine)
            expected = level;
    }
    EXPECT_EQ(GetPixelKernelLevel(), expected) << "ZEV_SIMD=" << (cap ? cap : "(unset)");
    EXPECT_EQ(GetPixelKernels(), GetLevelKernels(expected));
}

TEST(PixelKernelLevel, SetLevelIsCappedByTheMachine)
{
    int machine = GetMachinePixelLevel();
    EXPECT_EQ(SetPixelKernelLevel(PIXEL_LEVEL_COUNT + 5), machine);
    EXPECT_EQ(GetPixelKernelLevel(), machine);
    EXPECT_EQ(SetPixelKernelLevel(-1), PIXEL_LEVEL_PLAIN);
    EXPECT_EQ(GetPixelKernels(), GetLevelKernels(PIXEL_LEVEL_PLAIN));
    EXPECT_EQ(GetLevelKernels(machine + 1), nullptr);
    EXPECT_STREQ(GetPixelLevelName(PIXEL_LEVEL_AVX2), "avx2");
    EXPECT_EQ(GetPixelLevelName(PIXEL_LEVEL_COUNT), nullptr);
#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
    EXPECT_GE(machine, PIXEL_LEVEL_SSE2) << "this build runs only where SSE2 is";
#endif
}

// The 32-bit x86 build is compiled for SSE2 (and SSE floating point), the
// baseline every processor the program runs on has; a build directory
// configured before the toolchain set it would silently lack it.
#if defined(__i386__) || defined(_M_IX86)
TEST(PixelKernelLevel, The32BitBuildIsCompiledForSse2)
{
#if defined(__SSE2__) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    SUCCEED();
#else
    FAIL() << "compiled without SSE2: configure afresh (cmake --preset windows --fresh)";
#endif
#if defined(__GNUC__) && !defined(__SSE2_MATH__)
    FAIL() << "floating point not in SSE registers (-mfpmath=sse)";
#endif
}
#endif

// ---- the level a processor and its system allow ----

// CPUID and XCR0 as processors and systems report them: what each leaf and
// XGETBV would give if asked, even where they may not be asked (a leaf past
// the last one, XGETBV without OSXSAVE). This machine has every level; the
// table is what shows the choice, and the reading, on the others.
struct ProcessorCase {
    const char *name;
    CpuFeatureRegisters registers;  // last leaf, leaf 1 ecx, leaf 1 edx, leaf 7 ebx, XCR0
    int level;
};

const ProcessorCase PROCESSORS[] = {
    // SSE but no SSE2.
    {"PentiumIII", {0x3, 0x00000000, 0x0383F9FF, 0, 0}, PIXEL_LEVEL_PLAIN},
    {"Pentium4Northwood", {0x2, 0x00004400, 0xBFEBFBFF, 0, 0}, PIXEL_LEVEL_SSE2},
    // SSE3 (bit 0) without SSSE3 (bit 9).
    {"Pentium4Prescott", {0x5, 0x0000441D, 0xBFEBFBFF, 0, 0}, PIXEL_LEVEL_SSE2},
    {"Athlon64X2", {0x1, 0x00002001, 0x178BFBFF, 0, 0}, PIXEL_LEVEL_SSE2},
    {"Core2Merom", {0xA, 0x0000E3BD, 0xBFEBFBFF, 0, 0}, PIXEL_LEVEL_SSSE3},
    // AVX without AVX2.
    {"SandyBridge", {0xD, 0x1FBAE3FF, 0xBFEBFBFF, 0x00000000, 0x7}, PIXEL_LEVEL_SSSE3},
    {"Haswell", {0xD, 0x7FFAFBFF, 0xBFEBFBFF, 0x000027AB, 0x7}, PIXEL_LEVEL_AVX2},
    {"Zen2", {0x10, 0x7ED8320B, 0x178BFBFF, 0x219C91A9, 0x7}, PIXEL_LEVEL_AVX2},
    // AVX-512 state saved as well.
    {"SkylakeServer", {0x16, 0x7FFEFBFF, 0xBFEBFBFF, 0xD19FFFFB, 0xE7}, PIXEL_LEVEL_AVX2},
    // A system that saves the 16-byte registers only (XCR0 = x87 | SSE).
    {"HaswellSystemWithoutAvxState", {0xD, 0x7FFAFBFF, 0xBFEBFBFF, 0x000027AB, 0x3}, PIXEL_LEVEL_SSSE3},
    // The AVX state without the SSE state is no saved AVX state either.
    {"HaswellXcr0AvxBitAlone", {0xD, 0x7FFAFBFF, 0xBFEBFBFF, 0x000027AB, 0x5}, PIXEL_LEVEL_SSSE3},
    // OSXSAVE clear: the system has not enabled XGETBV, so XCR0 reads as 0.
    {"HaswellSystemWithoutXsave", {0xD, 0x77FAFBFF, 0xBFEBFBFF, 0x000027AB, 0}, PIXEL_LEVEL_SSSE3},
    // The same with a register that would say every state saved, were the
    // instruction allowed: it faults, and may not be used.
    {"SkylakeSystemWithoutXsave", {0x16, 0x77FEFBFF, 0xBFEBFBFF, 0xD19FFFFB, 0xE7}, PIXEL_LEVEL_SSSE3},
    // A virtual machine that hides AVX but not AVX2.
    {"HaswellGuestWithoutAvx", {0xD, 0x6FFAFBFF, 0xBFEBFBFF, 0x000027AB, 0x7}, PIXEL_LEVEL_SSSE3},
    // A virtual machine whose last leaf is 6: leaf 7 is not there to read.
    {"HaswellGuestLastLeaf6", {0x6, 0x7FFAFBFF, 0xBFEBFBFF, 0x000027AB, 0x7}, PIXEL_LEVEL_SSSE3},
    // Leaf 1 itself past the last leaf.
    {"LastLeaf0", {0x0, 0x7FFAFBFF, 0xBFEBFBFF, 0x000027AB, 0x7}, PIXEL_LEVEL_PLAIN},
};

void PrintTo(const ProcessorCase &processor, std::ostream *out)
{
    *out << processor.name;
}

class ProcessorLevel : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(ProcessorLevel, IsTheHighestTheProcessorAndItsSystemAllow)
{
    const ProcessorCase &processor = GetParam();
    EXPECT_STREQ(GetPixelLevelName(ChoosePixelLevel(&processor.registers)), GetPixelLevelName(processor.level));
}

// The processor of the table being read, and what its reading asked that a
// real processor would not answer.
const ProcessorCase *Simulated;
std::vector<unsigned> LeavesPastTheLast;
int XgetbvCalls;
int XgetbvFaults;

void SimulateCpuid(unsigned leaf, unsigned registers[4])
{
    const CpuFeatureRegisters &r = Simulated->registers;
    if (leaf > r.lastLeaf)
        LeavesPastTheLast.push_back(leaf);
    registers[0] = leaf == 0 ? r.lastLeaf : 0;
    registers[1] = leaf == 7 ? r.leaf7Ebx : 0;
    registers[2] = leaf == 1 ? r.leaf1Ecx : 0;
    registers[3] = leaf == 1 ? r.leaf1Edx : 0;
}

unsigned long long SimulateXgetbv(void)
{
    XgetbvCalls++;
    if (!(Simulated->registers.leaf1Ecx & CPUID1_ECX_OSXSAVE))
        XgetbvFaults++;  // the system has not enabled the instruction
    return Simulated->registers.xcr0;
}

TEST_P(ProcessorLevel, IsReadAsTheProcessorAllows)
{
    Simulated = &GetParam();
    LeavesPastTheLast.clear();
    XgetbvCalls = 0;
    XgetbvFaults = 0;
    const CpuReaders readers = {SimulateCpuid, SimulateXgetbv};
    CpuFeatureRegisters found;
    ReadCpuFeatureRegisters(&readers, &found);
    EXPECT_EQ(0, XgetbvFaults) << "XGETBV where OSXSAVE is clear";
    EXPECT_TRUE(LeavesPastTheLast.empty()) << "leaf " << LeavesPastTheLast[0] << " past the last";
    EXPECT_EQ((Simulated->registers.leaf1Ecx & CPUID1_ECX_OSXSAVE) && Simulated->registers.lastLeaf >= 1,
              XgetbvCalls == 1);
    EXPECT_STREQ(GetPixelLevelName(GetParam().level), GetPixelLevelName(ChoosePixelLevel(&found)));
}

INSTANTIATE_TEST_SUITE_P(Processors, ProcessorLevel, ::testing::ValuesIn(PROCESSORS),
                         [](const ::testing::TestParamInfo<ProcessorCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- every kernel at every level ----

class PixelKernelsAt : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        kernels_ = GetLevelKernels(GetParam());
        if (!kernels_)
            GTEST_SKIP() << "this machine has no " << GetPixelLevelName(GetParam());
    }
    const PixelKernels *kernels_ = NULL;
};

TEST_P(PixelKernelsAt, EveryCountAndTailMatchesTheReferenceAtBothPageEdges)
{
    GuardedPages in_pages(4 * MOST_PIXELS), out_pages(4 * MOST_PIXELS);
    ASSERT_TRUE(in_pages.ok() && out_pages.ok());
    for (const KernelCase &k : KERNELS) {
        for (size_t count : Counts()) {
            Bytes input = NoiseBytes(k.inBytes * count, (unsigned)count);
            Bytes want(k.outBytes * count);
            k.reference(want.data(), input.data(), count);
            for (bool at_end : {true, false}) {
                const unsigned char *in = in_pages.Fill(input, at_end);
                unsigned char *out = out_pages.Place(want.size(), at_end);
                out_pages.Fill(Bytes(), at_end);
                (kernels_->*k.kernel)(out, in, count);
                std::string where = std::string(k.name) + ", " + std::to_string(count) + " pixels " +
                                    (at_end ? "ending at" : "starting at") + " a guard page";
                EXPECT_EQ(FirstDifference(out_pages.Contents(), out_pages.Expected(want, at_end)), "") << where;
                EXPECT_EQ(FirstDifference(in_pages.Contents(), in_pages.Expected(input, at_end)), "")
                    << where << ": the input changed";
            }
        }
    }
}

// The reader reads a long run straight into the end of its span in the block
// and widens it there, forwards.
TEST_P(PixelKernelsAt, WideningInPlaceFromTheEndOfTheSpanMatchesTheReference)
{
    GuardedPages pages(4 * MOST_PIXELS);
    ASSERT_TRUE(pages.ok());
    for (const KernelCase &k : KERNELS) {
        if (!k.inPlace)
            continue;
        for (size_t count : Counts()) {
            Bytes input = NoiseBytes(k.inBytes * count, (unsigned)count + 7);
            Bytes want(4 * count);
            k.reference(want.data(), input.data(), count);
            for (bool at_end : {true, false}) {
                unsigned char *span = pages.Place(4 * count, at_end);
                pages.Fill(Bytes(), at_end);
                unsigned char *in = span + (4 - k.inBytes) * count;
                if (count)
                    memcpy(in, input.data(), input.size());
                (kernels_->*k.kernel)(span, in, count);
                EXPECT_EQ(FirstDifference(pages.Contents(), pages.Expected(want, at_end)), "")
                    << k.name << " in place, " << count << " pixels " << (at_end ? "ending at" : "starting at")
                    << " a guard page";
            }
        }
    }
}

TEST_P(PixelKernelsAt, ReversingMatchesTheReferenceAtBothPageEdges)
{
    GuardedPages pages(4 * MOST_PIXELS);
    ASSERT_TRUE(pages.ok());
    for (size_t count : Counts()) {
        Bytes span = NoiseBytes(4 * count, (unsigned)count + 3);
        Bytes want(span.size());
        for (size_t x = 0; x < count; x++)
            memcpy(&want[4 * x], &span[4 * (count - 1 - x)], 4);
        for (bool at_end : {true, false}) {
            kernels_->reversePixels(pages.Fill(span, at_end), count);
            EXPECT_EQ(FirstDifference(pages.Contents(), pages.Expected(want, at_end)), "")
                << count << " pixels " << (at_end ? "ending at" : "starting at") << " a guard page";
        }
    }
}

// The names the readers and writers use go to the level set in effect.
TEST_P(PixelKernelsAt, TheReadersAndWritersNamesUseTheLevelInEffect)
{
    ASSERT_EQ(SetPixelKernelLevel(GetParam()), GetParam());
    EXPECT_EQ(GetPixelKernels(), kernels_);
    const size_t count = 37;
    struct Named {
        ConvertPixels *name;
        ConvertPixels *reference;
        size_t inBytes, outBytes;
    };
    const Named NAMED[] = {
        {ConvertGrey, GreyReference, 1, 4},     {ConvertRgb, RgbReference, 3, 4},
        {ConvertBgr, BgrReference, 3, 4},       {ConvertRgba, SwapReference, 4, 4},
        {PackRed, RedReference, 4, 1},          {PackRgb, NarrowRgbReference, 4, 3},
        {PackRgba, SwapReference, 4, 4},        {PackBgr, NarrowBgrReference, 4, 3},
    };
    for (const Named &n : NAMED) {
        Bytes input = NoiseBytes(n.inBytes * count, 11), got(n.outBytes * count), want(got.size());
        n.name(got.data(), input.data(), count);
        n.reference(want.data(), input.data(), count);
        EXPECT_EQ(FirstDifference(got, want), "");
    }
    SetPixelKernelLevel(PIXEL_LEVEL_COUNT);
}

// ---- the PNG row filters (png_kernels.h), from their definitions ----

int PaethReference(int a, int b, int c)
{
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

unsigned char PredictReference(int filter, const Bytes &raw, const Bytes &prior, size_t i, size_t bpp)
{
    int a = i >= bpp ? raw[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
    const int predicted[PNG_FILTER_COUNT] = {0, a, b, (a + b) / 2, PaethReference(a, b, c)};
    return (unsigned char)predicted[filter];
}

// Bytes of 0, 1 and 2 only: rows where Paeth's ties are the rule.
Bytes FewValueBytes(size_t n, unsigned seed)
{
    Bytes bytes = NoiseBytes(n, seed);
    for (unsigned char &b : bytes)
        b %= 3;
    return bytes;
}

TEST_P(PixelKernelsAt, PngFiltersMatchTheReferenceAtEveryPixelWidthAndTailAtBothPageEdges)
{
    const PngKernels *png = GetPngLevelKernels(GetParam());
    ASSERT_TRUE(png);
    const size_t most = 8 * MOST_PIXELS;
    GuardedPages raw_pages(most), prior_pages(most), out_pages(most);
    ASSERT_TRUE(raw_pages.ok() && prior_pages.ok() && out_pages.ok());
    for (size_t bpp : {1, 2, 3, 4, 6, 8}) {
        for (size_t count : Counts()) {
            size_t n = count * bpp;
            for (bool few : {false, true}) {
                Bytes raw = few ? FewValueBytes(n, (unsigned)n) : NoiseBytes(n, (unsigned)n);
                Bytes prior = few ? FewValueBytes(n, (unsigned)n + 7) : NoiseBytes(n, (unsigned)n + 7);
                for (int filter = 0; filter < PNG_FILTER_COUNT; filter++) {
                    Bytes want(n);
                    size_t want_sum = 0;
                    for (size_t i = 0; i < n; i++) {
                        want[i] = (unsigned char)(raw[i] - PredictReference(filter, raw, prior, i, bpp));
                        want_sum += want[i] < 128 ? want[i] : 256 - want[i];
                    }
                    for (bool at_end : {true, false}) {
                        std::string where = "filter " + std::to_string(filter) + ", " + std::to_string(bpp) +
                                            "-byte pixels, " + std::to_string(n) + " bytes" +
                                            (few ? " of few values" : "") +
                                            (at_end ? ", ending at a guard page" : ", after a guard page");
                        const unsigned char *in = raw_pages.Fill(raw, at_end);
                        const unsigned char *above = prior_pages.Fill(prior, at_end);
                        out_pages.Fill(Bytes(), at_end);
                        size_t sum = png->filterRow(filter, out_pages.Place(n, at_end), in, above, n, bpp);
                        EXPECT_EQ(FirstDifference(out_pages.Contents(), out_pages.Expected(want, at_end)), "")
                            << where;
                        EXPECT_EQ(sum, want_sum) << where;
                        if (filter == PNG_FILTER_NONE)
                            continue;
                        unsigned char *row = out_pages.Fill(want, at_end);
                        png->unfilterRow(filter, row, above, n, bpp);
                        EXPECT_EQ(FirstDifference(out_pages.Contents(), out_pages.Expected(raw, at_end)), "")
                            << where << ", undone";
                        EXPECT_EQ(FirstDifference(prior_pages.Contents(), prior_pages.Expected(prior, at_end)), "")
                            << where << ": the row above changed";
                    }
                }
            }
        }
    }
}

// The PNG reader's narrowing of 16-bit samples and widening of grey-alpha
// pixels: every count at both page edges, and every 16-bit value.
TEST_P(PixelKernelsAt, PngSampleConversionsMatchTheReferenceAtBothPageEdges)
{
    const PngKernels *png = GetPngLevelKernels(GetParam());
    ASSERT_TRUE(png);
    GuardedPages in_pages(4 * MOST_PIXELS), out_pages(4 * MOST_PIXELS);
    ASSERT_TRUE(in_pages.ok() && out_pages.ok());
    for (size_t count : Counts()) {
        Bytes input = NoiseBytes(2 * count, (unsigned)count + 5);
        Bytes narrowed(count), widened(4 * count);
        for (size_t i = 0; i < count; i++) {
            unsigned v = (unsigned)input[2 * i] << 8 | input[2 * i + 1];
            narrowed[i] = (unsigned char)((v * 255 + 32767) / 65535);
            widened[4 * i] = widened[4 * i + 1] = widened[4 * i + 2] = input[2 * i];
            widened[4 * i + 3] = input[2 * i + 1];
        }
        for (bool at_end : {true, false}) {
            std::string where = std::to_string(count) + (at_end ? ", ending at" : ", starting at") + " a guard page";
            const unsigned char *in = in_pages.Fill(input, at_end);
            out_pages.Fill(Bytes(), at_end);
            png->narrowSamples(out_pages.Place(count, at_end), in, count);
            EXPECT_EQ(FirstDifference(out_pages.Contents(), out_pages.Expected(narrowed, at_end)), "")
                << "narrowSamples, " << where;
            out_pages.Fill(Bytes(), at_end);
            png->widenGreyAlpha(out_pages.Place(4 * count, at_end), in, count);
            EXPECT_EQ(FirstDifference(out_pages.Contents(), out_pages.Expected(widened, at_end)), "")
                << "widenGreyAlpha, " << where;
            EXPECT_EQ(FirstDifference(in_pages.Contents(), in_pages.Expected(input, at_end)), "")
                << where << ": the input changed";
        }
    }
    Bytes every(2 * 65536), got(65536);
    for (unsigned v = 0; v < 65536; v++) {
        every[2 * v] = (unsigned char)(v >> 8);
        every[2 * v + 1] = (unsigned char)v;
    }
    png->narrowSamples(got.data(), every.data(), 65536);
    for (unsigned v = 0; v < 65536; v++)
        ASSERT_EQ(got[v], (v * 255 + 32767) / 65535) << "16-bit value " << v;
}

TEST_P(PixelKernelsAt, PngFiltersOfTheLevelInEffect)
{
    ASSERT_EQ(SetPixelKernelLevel(GetParam()), GetParam());
    EXPECT_EQ(GetPngKernels(), GetPngLevelKernels(GetParam()));
    SetPixelKernelLevel(PIXEL_LEVEL_COUNT);
}

std::string LevelName(const ::testing::TestParamInfo<int> &info)
{
    return GetPixelLevelName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Levels, PixelKernelsAt, ::testing::Range(0, PIXEL_LEVEL_COUNT), LevelName);

}  // namespace
