#include "pixel_kernels.h"

#include <stdlib.h>
#include <string.h>

// The vector forms are x86 only. Each is compiled for its own instruction set
// (PIXEL_TARGET) whatever the build's baseline, and runs only where CPUID says
// the processor has it. MSVC needs no attribute to compile an intrinsic.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define PIXEL_KERNELS_X86 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#include <immintrin.h>
#define PIXEL_TARGET(isa)
#else
#include <cpuid.h>
#include <immintrin.h>
#define PIXEL_TARGET(isa) __attribute__((target(isa)))
#endif
#endif

// Every widening and swap below reads a whole pixel before it writes one, and
// each vector step loads its group before it stores it; no form reads or
// writes past the ends of its input and output. That is what lets a widening
// run in place (pixel_kernels.h).

// ---- plain: byte loops, any machine ----

static void WidenGreyPlain(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        unsigned char g = in[x];
        out[4 * x] = g;
        out[4 * x + 1] = g;
        out[4 * x + 2] = g;
        out[4 * x + 3] = 255;
    }
}

// Three bytes to four, alpha 255; SWAP exchanges the first and the third
// (rgb), else they stay (bgr). Each form below takes SWAP the same way.
template <int SWAP> static void WidenThreesPlain(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        unsigned char first = in[3 * x], second = in[3 * x + 1], third = in[3 * x + 2];
        out[4 * x] = SWAP ? third : first;
        out[4 * x + 1] = second;
        out[4 * x + 2] = SWAP ? first : third;
        out[4 * x + 3] = 255;
    }
}

static void SwapRedBluePlain(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        unsigned char first = in[4 * x], second = in[4 * x + 1], third = in[4 * x + 2], alpha = in[4 * x + 3];
        out[4 * x] = third;
        out[4 * x + 1] = second;
        out[4 * x + 2] = first;
        out[4 * x + 3] = alpha;
    }
}

static void PackRedPlain(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++)
        out[x] = block[4 * x + 2];
}

// Four bytes to three, alpha dropped; SWAP exchanges the first and the third.
template <int SWAP> static void NarrowToThreesPlain(unsigned char *out, const unsigned char *block, size_t count)
{
    for (size_t x = 0; x < count; x++) {
        out[3 * x] = block[4 * x + (SWAP ? 2 : 0)];
        out[3 * x + 1] = block[4 * x + 1];
        out[3 * x + 2] = block[4 * x + (SWAP ? 0 : 2)];
    }
}

static void ReversePixelsPlain(unsigned char *span, size_t count)
{
    if (count < 2)
        return;
    unsigned char *left = span, *right = span + 4 * (count - 1);
    while (left < right) {
        unsigned char t[4];
        memcpy(t, left, 4);
        memcpy(left, right, 4);
        memcpy(right, t, 4);
        left += 4;
        right -= 4;
    }
}

#ifdef PIXEL_KERNELS_X86

// ---- SSE2: shifts, masks and packs on 16 bytes ----

PIXEL_TARGET("sse2") static inline __m128i Load16(const unsigned char *p)
{
    return _mm_loadu_si128((const __m128i *)(const void *)p);
}

PIXEL_TARGET("sse2") static inline void Store16(unsigned char *p, __m128i v)
{
    _mm_storeu_si128((__m128i *)(void *)p, v);
}

// Exchanges the lowest and the third byte of every 32-bit lane.
PIXEL_TARGET("sse2") static inline __m128i SwapRedBlueLanes(__m128i v)
{
    const __m128i keep = _mm_set1_epi32((int)0xFF00FF00u);
    const __m128i low = _mm_set1_epi32(0xFF);
    return _mm_or_si128(_mm_and_si128(v, keep),
                        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                     _mm_slli_epi32(_mm_and_si128(v, low), 16)));
}

PIXEL_TARGET("sse2") static void WidenGreySse2(unsigned char *out, const unsigned char *in, size_t count)
{
    const __m128i opaque = _mm_set1_epi32((int)0xFF000000u);
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        __m128i g = Load16(in + x);
        __m128i low = _mm_unpacklo_epi8(g, g);   // g0 g0 g1 g1 ... g7 g7
        __m128i high = _mm_unpackhi_epi8(g, g);  // g8 g8 ... g15 g15
        Store16(out + 4 * x, _mm_or_si128(_mm_unpacklo_epi16(low, low), opaque));
        Store16(out + 4 * x + 16, _mm_or_si128(_mm_unpackhi_epi16(low, low), opaque));
        Store16(out + 4 * x + 32, _mm_or_si128(_mm_unpacklo_epi16(high, high), opaque));
        Store16(out + 4 * x + 48, _mm_or_si128(_mm_unpackhi_epi16(high, high), opaque));
    }
    WidenGreyPlain(out + 4 * x, in + x, count - x);
}

// Four 3-byte pixels (bytes 0 to 11 of v) to four block pixels.
PIXEL_TARGET("sse2") static inline __m128i WidenFour(__m128i v)
{
    const __m128i first_six = _mm_set_epi32(0, 0, 0xFFFF, -1);     // bytes 0-5
    const __m128i second_six = _mm_set_epi32(0xFFFF, -1, 0, 0);    // bytes 8-13
    const __m128i even = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);  // bytes 0-2 of each half
    const __m128i odd = _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0);   // bytes 4-6 of each half
    const __m128i opaque = _mm_set1_epi32((int)0xFF000000u);
    // Pixels 0 and 1 in the low half, 2 and 3 in the high half, 6 bytes each.
    __m128i halves = _mm_or_si128(_mm_and_si128(v, first_six), _mm_and_si128(_mm_slli_si128(v, 2), second_six));
    // Within each half, the second pixel moves up a byte to make room for alpha.
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(halves, even), _mm_and_si128(_mm_slli_epi64(halves, 8), odd)),
                        opaque);
}

// Four block pixels to four 3-byte pixels in bytes 0 to 11 (12 to 15 zero).
PIXEL_TARGET("sse2") static inline __m128i NarrowFour(__m128i v)
{
    const __m128i even = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    const __m128i odd = _mm_set_epi32(0xFFFF, (int)0xFF000000u, 0xFFFF, (int)0xFF000000u);  // bytes 3-5 of each half
    const __m128i first_six = _mm_set_epi32(0, 0, 0xFFFF, -1);
    const __m128i middle_six = _mm_set_epi32(0, -1, (int)0xFFFF0000u, 0);  // bytes 6-11
    __m128i halves = _mm_or_si128(_mm_and_si128(v, even), _mm_and_si128(_mm_srli_epi64(v, 8), odd));
    return _mm_or_si128(_mm_and_si128(halves, first_six), _mm_and_si128(_mm_srli_si128(halves, 2), middle_six));
}

// Each step loads 16 bytes for the 12 of a group, so it stops while 16 remain.
template <int SWAP>
PIXEL_TARGET("sse2") static void WidenThreesSse2(unsigned char *out, const unsigned char *in, size_t count)
{
    size_t x = 0;
    for (; 3 * x + 16 <= 3 * count; x += 4) {
        __m128i v = WidenFour(Load16(in + 3 * x));
        Store16(out + 4 * x, SWAP ? SwapRedBlueLanes(v) : v);
    }
    WidenThreesPlain<SWAP>(out + 4 * x, in + 3 * x, count - x);
}

PIXEL_TARGET("sse2") static void SwapRedBlueSse2(unsigned char *out, const unsigned char *in, size_t count)
{
    size_t x = 0;
    for (; x + 4 <= count; x += 4)
        Store16(out + 4 * x, SwapRedBlueLanes(Load16(in + 4 * x)));
    SwapRedBluePlain(out + 4 * x, in + 4 * x, count - x);
}

// The red byte of each lane, 0 to 255, as a 32-bit value.
PIXEL_TARGET("sse2") static inline __m128i RedLanes(const unsigned char *block)
{
    return _mm_and_si128(_mm_srli_epi32(Load16(block), 16), _mm_set1_epi32(0xFF));
}

PIXEL_TARGET("sse2") static void PackRedSse2(unsigned char *out, const unsigned char *block, size_t count)
{
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const unsigned char *p = block + 4 * x;
        __m128i low = _mm_packs_epi32(RedLanes(p), RedLanes(p + 16));
        __m128i high = _mm_packs_epi32(RedLanes(p + 32), RedLanes(p + 48));
        Store16(out + x, _mm_packus_epi16(low, high));
    }
    PackRedPlain(out + x, block + 4 * x, count - x);
}

// Each step stores 16 bytes for the 12 of a group, so it stops while 16 remain.
template <int SWAP>
PIXEL_TARGET("sse2") static void NarrowToThreesSse2(unsigned char *out, const unsigned char *block, size_t count)
{
    size_t x = 0;
    for (; 3 * x + 16 <= 3 * count; x += 4) {
        __m128i v = Load16(block + 4 * x);
        Store16(out + 3 * x, NarrowFour(SWAP ? SwapRedBlueLanes(v) : v));
    }
    NarrowToThreesPlain<SWAP>(out + 3 * x, block + 4 * x, count - x);
}

// Exchanges reversed groups of four from both ends, then the middle.
PIXEL_TARGET("sse2") static void ReversePixelsSse2(unsigned char *span, size_t count)
{
    size_t left = 0, right = count;  // pixels [left, right) still to reverse
    for (; right - left >= 8; left += 4, right -= 4) {
        __m128i a = Load16(span + 4 * left);
        __m128i b = Load16(span + 4 * (right - 4));
        Store16(span + 4 * left, _mm_shuffle_epi32(b, 0x1B));
        Store16(span + 4 * (right - 4), _mm_shuffle_epi32(a, 0x1B));
    }
    ReversePixelsPlain(span + 4 * left, right - left);
}

// ---- SSSE3: byte shuffles (pshufb); -1 in a table gives a zero byte ----

#define Z (-1)
// 3-byte pixels (12 bytes) to 4-byte lanes, alpha byte zero, for rgb and bgr.
static const signed char WIDEN_RGB_TABLE[16] = {2, 1, 0, Z, 5, 4, 3, Z, 8, 7, 6, Z, 11, 10, 9, Z};
static const signed char WIDEN_BGR_TABLE[16] = {0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z};
// 4-byte lanes to 3-byte pixels in bytes 0 to 11.
static const signed char NARROW_RGB_TABLE[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, Z, Z, Z, Z};
static const signed char NARROW_BGR_TABLE[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z};
static const signed char SWAP_TABLE[16] = {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15};
// The red bytes of four lanes into bytes 0 to 3.
static const signed char RED_TABLE[16] = {2, 6, 10, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z};
// Grey byte g of lanes 0-7 (as 32-bit values) to g g g 0.
static const signed char GREY_TABLE[16] = {0, 0, 0, Z, 4, 4, 4, Z, 8, 8, 8, Z, 12, 12, 12, Z};
#undef Z

PIXEL_TARGET("sse2") static inline __m128i LoadTable(const signed char *table)
{
    return _mm_loadu_si128((const __m128i *)(const void *)table);
}

template <int SWAP>
PIXEL_TARGET("ssse3") static void WidenThreesSsse3(unsigned char *out, const unsigned char *in, size_t count)
{
    const __m128i shuffle = LoadTable(SWAP ? WIDEN_RGB_TABLE : WIDEN_BGR_TABLE);
    const __m128i opaque = _mm_set1_epi32((int)0xFF000000u);
    size_t x = 0;
    for (; 3 * x + 16 <= 3 * count; x += 4)
        Store16(out + 4 * x, _mm_or_si128(_mm_shuffle_epi8(Load16(in + 3 * x), shuffle), opaque));
    WidenThreesPlain<SWAP>(out + 4 * x, in + 3 * x, count - x);
}

PIXEL_TARGET("ssse3") static void SwapRedBlueSsse3(unsigned char *out, const unsigned char *in, size_t count)
{
    const __m128i shuffle = LoadTable(SWAP_TABLE);
    size_t x = 0;
    for (; x + 4 <= count; x += 4)
        Store16(out + 4 * x, _mm_shuffle_epi8(Load16(in + 4 * x), shuffle));
    SwapRedBluePlain(out + 4 * x, in + 4 * x, count - x);
}

// Sixteen block pixels at block, four groups of four, each through shuffle.
PIXEL_TARGET("ssse3") static inline void ShuffleSixteen(const unsigned char *block, __m128i shuffle, __m128i v[4])
{
    for (int i = 0; i < 4; i++)
        v[i] = _mm_shuffle_epi8(Load16(block + 16 * i), shuffle);
}

PIXEL_TARGET("ssse3") static void PackRedSsse3(unsigned char *out, const unsigned char *block, size_t count)
{
    const __m128i shuffle = LoadTable(RED_TABLE);
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        __m128i v[4];
        ShuffleSixteen(block + 4 * x, shuffle, v);
        Store16(out + x, _mm_unpacklo_epi64(_mm_unpacklo_epi32(v[0], v[1]), _mm_unpacklo_epi32(v[2], v[3])));
    }
    PackRedPlain(out + x, block + 4 * x, count - x);
}

// Sixteen pixels a step into exactly 48 bytes: four groups of 12 joined.
template <int SWAP>
PIXEL_TARGET("ssse3") static void NarrowToThreesSsse3(unsigned char *out, const unsigned char *block, size_t count)
{
    const __m128i shuffle = LoadTable(SWAP ? NARROW_RGB_TABLE : NARROW_BGR_TABLE);
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        __m128i v[4];
        ShuffleSixteen(block + 4 * x, shuffle, v);
        Store16(out + 3 * x, _mm_or_si128(v[0], _mm_slli_si128(v[1], 12)));
        Store16(out + 3 * x + 16, _mm_or_si128(_mm_srli_si128(v[1], 4), _mm_slli_si128(v[2], 8)));
        Store16(out + 3 * x + 32, _mm_or_si128(_mm_srli_si128(v[2], 8), _mm_slli_si128(v[3], 4)));
    }
    NarrowToThreesPlain<SWAP>(out + 3 * x, block + 4 * x, count - x);
}

// ---- AVX2: the same shuffles on 32 bytes, each 16-byte half alike ----

PIXEL_TARGET("avx2") static inline __m256i Load32(const unsigned char *p)
{
    return _mm256_loadu_si256((const __m256i *)(const void *)p);
}

PIXEL_TARGET("avx2") static inline void Store32(unsigned char *p, __m256i v)
{
    _mm256_storeu_si256((__m256i *)(void *)p, v);
}

PIXEL_TARGET("avx2") static inline __m256i LoadTableTwice(const signed char *table)
{
    return _mm256_broadcastsi128_si256(LoadTable(table));
}

PIXEL_TARGET("avx2") static void WidenGreyAvx2(unsigned char *out, const unsigned char *in, size_t count)
{
    const __m256i shuffle = LoadTableTwice(GREY_TABLE);
    const __m256i opaque = _mm256_set1_epi32((int)0xFF000000u);
    size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i g = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(const void *)(in + x)));
        Store32(out + 4 * x, _mm256_or_si256(_mm256_shuffle_epi8(g, shuffle), opaque));
    }
    WidenGreyPlain(out + 4 * x, in + x, count - x);
}

// Eight pixels a step: two loads of 16 bytes, 12 used of each.
template <int SWAP>
PIXEL_TARGET("avx2") static void WidenThreesAvx2(unsigned char *out, const unsigned char *in, size_t count)
{
    const __m256i shuffle = LoadTableTwice(SWAP ? WIDEN_RGB_TABLE : WIDEN_BGR_TABLE);
    const __m256i opaque = _mm256_set1_epi32((int)0xFF000000u);
    size_t x = 0;
    for (; 3 * x + 28 <= 3 * count; x += 8) {
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(in + 3 * x)), Load16(in + 3 * x + 12), 1);
        Store32(out + 4 * x, _mm256_or_si256(_mm256_shuffle_epi8(v, shuffle), opaque));
    }
    WidenThreesPlain<SWAP>(out + 4 * x, in + 3 * x, count - x);
}

// Sixteen pixels a step, both loads before both stores (in may be out); the
// SSSE3 form takes the rest.
PIXEL_TARGET("avx2") static void SwapRedBlueAvx2(unsigned char *out, const unsigned char *in, size_t count)
{
    const __m256i shuffle = LoadTableTwice(SWAP_TABLE);
    size_t x = 0;
    for (; x + 16 <= count; x += 16) {
        __m256i low = _mm256_shuffle_epi8(Load32(in + 4 * x), shuffle);
        __m256i high = _mm256_shuffle_epi8(Load32(in + 4 * x + 32), shuffle);
        Store32(out + 4 * x, low);
        Store32(out + 4 * x + 32, high);
    }
    SwapRedBlueSsse3(out + 4 * x, in + 4 * x, count - x);
}

// The red byte of each lane, 0 to 255, as a 32-bit value.
PIXEL_TARGET("avx2") static inline __m256i RedLanes8(const unsigned char *block)
{
    return _mm256_and_si256(_mm256_srli_epi32(Load32(block), 16), _mm256_set1_epi32(0xFF));
}

// Thirty-two pixels a step; the packs work within each half, so the 4-byte
// groups come out in the order 0 2 4 6 1 3 5 7 and a permute puts them right.
PIXEL_TARGET("avx2") static void PackRedAvx2(unsigned char *out, const unsigned char *block, size_t count)
{
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        const unsigned char *p = block + 4 * x;
        __m256i low = _mm256_packs_epi32(RedLanes8(p), RedLanes8(p + 32));
        __m256i high = _mm256_packs_epi32(RedLanes8(p + 64), RedLanes8(p + 96));
        Store32(out + x, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order));
    }
    PackRedPlain(out + x, block + 4 * x, count - x);
}

// Eight pixels a step into exactly 24 bytes: 12 from each half, joined.
template <int SWAP>
PIXEL_TARGET("avx2") static void NarrowToThreesAvx2(unsigned char *out, const unsigned char *block, size_t count)
{
    const __m256i shuffle = LoadTableTwice(SWAP ? NARROW_RGB_TABLE : NARROW_BGR_TABLE);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t x = 0;
    for (; x + 8 <= count; x += 8) {
        __m256i v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(Load32(block + 4 * x), shuffle), join);
        Store16(out + 3 * x, _mm256_castsi256_si128(v));
        _mm_storel_epi64((__m128i *)(void *)(out + 3 * x + 16), _mm256_extracti128_si256(v, 1));
    }
    NarrowToThreesPlain<SWAP>(out + 3 * x, block + 4 * x, count - x);
}

// Exchanges reversed groups of eight from both ends, then the middle.
PIXEL_TARGET("avx2") static void ReversePixelsAvx2(unsigned char *span, size_t count)
{
    const __m256i backwards = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    size_t left = 0, right = count;  // pixels [left, right) still to reverse
    for (; right - left >= 16; left += 8, right -= 8) {
        __m256i a = Load32(span + 4 * left);
        __m256i b = Load32(span + 4 * (right - 8));
        Store32(span + 4 * left, _mm256_permutevar8x32_epi32(b, backwards));
        Store32(span + 4 * (right - 8), _mm256_permutevar8x32_epi32(a, backwards));
    }
    ReversePixelsSse2(span + 4 * left, right - left);
}

// What the processor and the system offer, from CPUID and XGETBV.
#if defined(_MSC_VER) && !defined(__clang__)
static void ReadCpuid(unsigned leaf, unsigned registers[4])
{
    int values[4];
    __cpuidex(values, (int)leaf, 0);
    for (int i = 0; i < 4; i++)
        registers[i] = (unsigned)values[i];
}

static unsigned long long ReadExtendedState(void)
{
    return _xgetbv(0);
}
#else
static void ReadCpuid(unsigned leaf, unsigned registers[4])
{
    __cpuid_count(leaf, 0, registers[0], registers[1], registers[2], registers[3]);
}

PIXEL_TARGET("xsave") static unsigned long long ReadExtendedState(void)
{
    return _xgetbv(0);
}
#endif

static int DetectMachineLevel(void)
{
    static const CpuReaders MACHINE = {ReadCpuid, ReadExtendedState};
    CpuFeatureRegisters found;
    ReadCpuFeatureRegisters(&MACHINE, &found);
    return ChoosePixelLevel(&found);
}

#else

static int DetectMachineLevel(void)
{
    return PIXEL_LEVEL_PLAIN;
}

#endif

void ReadCpuFeatureRegisters(const CpuReaders *readers, CpuFeatureRegisters *found)
{
    *found = CpuFeatureRegisters();
    unsigned registers[4];  // eax, ebx, ecx, edx
    readers->cpuid(0, registers);
    found->lastLeaf = registers[0];
    if (found->lastLeaf >= 1) {
        readers->cpuid(1, registers);
        found->leaf1Ecx = registers[2];
        found->leaf1Edx = registers[3];
    }
    if (found->leaf1Ecx & CPUID1_ECX_OSXSAVE)
        found->xcr0 = readers->xgetbv();
    if (found->lastLeaf >= 7) {
        readers->cpuid(7, registers);
        found->leaf7Ebx = registers[1];
    }
}

int ChoosePixelLevel(const CpuFeatureRegisters *found)
{
    if (found->lastLeaf < 1 || !(found->leaf1Edx & CPUID1_EDX_SSE2))
        return PIXEL_LEVEL_PLAIN;
    if (!(found->leaf1Ecx & CPUID1_ECX_SSSE3))
        return PIXEL_LEVEL_SSE2;
    // AVX2 also needs AVX, and a system that saves the 32-byte registers
    // (OSXSAVE, then XCR0 with the SSE and AVX state bits).
    const unsigned avx_usable = CPUID1_ECX_OSXSAVE | CPUID1_ECX_AVX;
    const unsigned long long saved_state = XCR0_SSE_STATE | XCR0_AVX_STATE;
    if ((found->leaf1Ecx & avx_usable) != avx_usable || (found->xcr0 & saved_state) != saved_state)
        return PIXEL_LEVEL_SSSE3;
    if (found->lastLeaf < 7 || !(found->leaf7Ebx & CPUID7_EBX_AVX2))
        return PIXEL_LEVEL_SSSE3;
    return PIXEL_LEVEL_AVX2;
}

// The conversions of each level, in the order of the PIXEL_LEVEL numbers. A
// level with nothing better for an operation takes the one below's.
static const PixelKernels LEVEL_KERNELS[PIXEL_LEVEL_COUNT] = {
    {WidenGreyPlain, WidenThreesPlain<1>, WidenThreesPlain<0>, SwapRedBluePlain, PackRedPlain, NarrowToThreesPlain<1>,
     NarrowToThreesPlain<0>, ReversePixelsPlain},
#ifdef PIXEL_KERNELS_X86
    {WidenGreySse2, WidenThreesSse2<1>, WidenThreesSse2<0>, SwapRedBlueSse2, PackRedSse2, NarrowToThreesSse2<1>,
     NarrowToThreesSse2<0>, ReversePixelsSse2},
    {WidenGreySse2, WidenThreesSsse3<1>, WidenThreesSsse3<0>, SwapRedBlueSsse3, PackRedSsse3, NarrowToThreesSsse3<1>,
     NarrowToThreesSsse3<0>, ReversePixelsSse2},
    {WidenGreyAvx2, WidenThreesAvx2<1>, WidenThreesAvx2<0>, SwapRedBlueAvx2, PackRedAvx2, NarrowToThreesAvx2<1>,
     NarrowToThreesAvx2<0>, ReversePixelsAvx2},
#endif
};

static const char *const LEVEL_NAMES[PIXEL_LEVEL_COUNT] = {"plain", "sse2", "ssse3", "avx2"};

static int machine_level = -1;                  // what CPUID offers, -1 until read
static const PixelKernels *active_kernels;     // the level in effect, null until the first use
static int active_level;

int GetMachinePixelLevel(void)
{
    if (machine_level < 0)
        machine_level = DetectMachineLevel();
    return machine_level;
}

const char *GetPixelLevelName(int level)
{
    return level >= 0 && level < PIXEL_LEVEL_COUNT ? LEVEL_NAMES[level] : NULL;
}

const PixelKernels *GetLevelKernels(int level)
{
    return level >= 0 && level <= GetMachinePixelLevel() ? &LEVEL_KERNELS[level] : NULL;
}

int SetPixelKernelLevel(int level)
{
    int highest = GetMachinePixelLevel();
    active_level = level < 0 ? PIXEL_LEVEL_PLAIN : level > highest ? highest : level;
    active_kernels = &LEVEL_KERNELS[active_level];
    return active_level;
}

// The machine's highest level, or the lower one ZEV_SIMD names.
static void ChooseFirstLevel(void)
{
    int level = GetMachinePixelLevel();
    const char *cap = getenv("ZEV_SIMD");
    for (int i = 0; cap && i < PIXEL_LEVEL_COUNT; i++) {
        if (strcmp(cap, LEVEL_NAMES[i]) == 0 && i < level)
            level = i;
    }
    SetPixelKernelLevel(level);
}

const PixelKernels *GetPixelKernels(void)
{
    if (!active_kernels)
        ChooseFirstLevel();
    return active_kernels;
}

int GetPixelKernelLevel(void)
{
    GetPixelKernels();
    return active_level;
}
