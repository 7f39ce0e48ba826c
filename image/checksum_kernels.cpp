#include "checksum_kernels.h"

#include <zlib.h>

#include "pixel_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#define CHECKSUM_KERNELS_X86 1
#include <cpuid.h>
#include <immintrin.h>
#define CHECKSUM_TARGET(isa) __attribute__((target(isa)))
#endif

// ---- plain: zlib's, in pieces its counts (uInt) can hold ----

#define ZLIB_PIECE ((size_t)1 << 30)

static unsigned Crc32Plain(unsigned crc, const unsigned char *data, size_t count)
{
    uLong value = crc;
    while (count > 0) {
        size_t piece = count < ZLIB_PIECE ? count : ZLIB_PIECE;
        value = crc32(value, data, (uInt)piece);
        data += piece;
        count -= piece;
    }
    return (unsigned)value;
}

static unsigned Adler32Plain(unsigned adler, const unsigned char *data, size_t count)
{
    uLong value = adler;
    while (count > 0) {
        size_t piece = count < ZLIB_PIECE ? count : ZLIB_PIECE;
        value = adler32(value, data, (uInt)piece);
        data += piece;
        count -= piece;
    }
    return (unsigned)value;
}

#ifdef CHECKSUM_KERNELS_X86

// ---- Adler-32: s1 the sum of the bytes, s2 the sum of the s1 after each,
// both modulo 65521; the vector forms keep lanes of partial sums for
// ADLER_LIMIT bytes at most (no 32-bit sum can overflow before) ----

#define ADLER_BASE 65521u
#define ADLER_LIMIT 5552u

static void AddAdlerBytes(unsigned *s1, unsigned *s2, const unsigned char *data, size_t count)
{
    unsigned a = *s1, b = *s2;
    for (size_t i = 0; i < count; i++) {
        a += data[i];
        b += a;
    }
    *s1 = a % ADLER_BASE;
    *s2 = b % ADLER_BASE;
}

CHECKSUM_TARGET("ssse3")
static unsigned SumLanes(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return (unsigned)_mm_cvtsi128_si32(v);
}

// 32 bytes a step: s1 by sums of absolute differences against zero, s2 by
// the bytes times their weights (32 for the first of a step, down to 1),
// plus 32 times s1 before each step (kept as the sum of those s1, shifted
// at the end).
CHECKSUM_TARGET("ssse3")
static unsigned Adler32Ssse3(unsigned adler, const unsigned char *data, size_t count)
{
    unsigned s1 = adler & 0xFFFF, s2 = adler >> 16;
    const __m128i weights1 = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i weights2 = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    size_t steps = count / 32;
    while (steps > 0) {
        size_t n = steps < ADLER_LIMIT / 32 ? steps : ADLER_LIMIT / 32;
        steps -= n;
        count -= n * 32;
        __m128i before = _mm_cvtsi32_si128((int)(s1 * (unsigned)n));
        __m128i sum1 = zero;
        __m128i sum2 = _mm_cvtsi32_si128((int)s2);
        for (size_t k = 0; k < n; k++, data += 32) {
            __m128i bytes1 = _mm_loadu_si128((const __m128i *)(const void *)data);
            __m128i bytes2 = _mm_loadu_si128((const __m128i *)(const void *)(data + 16));
            before = _mm_add_epi32(before, sum1);
            sum1 = _mm_add_epi32(sum1, _mm_add_epi32(_mm_sad_epu8(bytes1, zero), _mm_sad_epu8(bytes2, zero)));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(bytes1, weights1), ones));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(bytes2, weights2), ones));
        }
        sum2 = _mm_add_epi32(sum2, _mm_slli_epi32(before, 5));
        s1 = (s1 + SumLanes(sum1)) % ADLER_BASE;
        s2 = SumLanes(sum2) % ADLER_BASE;
    }
    AddAdlerBytes(&s1, &s2, data, count);
    return s2 << 16 | s1;
}

CHECKSUM_TARGET("avx2")
static unsigned SumLanes256(__m256i v)
{
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    return (unsigned)_mm_cvtsi128_si32(half);
}

// The same 32 bytes a step in one register, two steps at a time.
CHECKSUM_TARGET("avx2")
static unsigned Adler32Avx2(unsigned adler, const unsigned char *data, size_t count)
{
    unsigned s1 = adler & 0xFFFF, s2 = adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi16(1);
    size_t steps = count / 32;
    while (steps > 0) {
        size_t n = steps < ADLER_LIMIT / 32 ? steps : ADLER_LIMIT / 32;
        steps -= n;
        count -= n * 32;
        __m256i before = _mm256_setr_epi32((int)(s1 * (unsigned)n), 0, 0, 0, 0, 0, 0, 0);
        __m256i sum1 = zero;
        __m256i sum2 = _mm256_setr_epi32((int)s2, 0, 0, 0, 0, 0, 0, 0);
        __m256i sum2b = zero;
        size_t k = 0;
        for (; k + 2 <= n; k += 2, data += 64) {
            __m256i bytes1 = _mm256_loadu_si256((const __m256i *)(const void *)data);
            __m256i bytes2 = _mm256_loadu_si256((const __m256i *)(const void *)(data + 32));
            // before gains s1 ahead of each step: sum1 twice, bytes1's once.
            __m256i sad1 = _mm256_sad_epu8(bytes1, zero);
            before = _mm256_add_epi32(before, _mm256_add_epi32(_mm256_add_epi32(sum1, sum1), sad1));
            sum1 = _mm256_add_epi32(sum1, _mm256_add_epi32(sad1, _mm256_sad_epu8(bytes2, zero)));
            sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes1, weights), ones));
            sum2b = _mm256_add_epi32(sum2b, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes2, weights), ones));
        }
        for (; k < n; k++, data += 32) {
            __m256i bytes = _mm256_loadu_si256((const __m256i *)(const void *)data);
            before = _mm256_add_epi32(before, sum1);
            sum1 = _mm256_add_epi32(sum1, _mm256_sad_epu8(bytes, zero));
            sum2 = _mm256_add_epi32(sum2, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
        }
        sum2 = _mm256_add_epi32(_mm256_add_epi32(sum2, sum2b), _mm256_slli_epi32(before, 5));
        s1 = (s1 + SumLanes256(sum1)) % ADLER_BASE;
        s2 = SumLanes256(sum2) % ADLER_BASE;
    }
    AddAdlerBytes(&s1, &s2, data, count);
    return s2 << 16 | s1;
}

// ---- CRC-32 by carry-less multiplication: four 16-byte lanes folded
// forward 64 bytes at a time, then into one, then reduced to 32 bits
// (Barrett), all in the bit-reflected domain of zlib's CRC ----

// The folding constants (x^(k) mod P for the distances folded, reflected)
// and P with its Barrett quotient.
static const unsigned long long FOLD_64[2] = {0x0154442bd4ull, 0x01c6e41596ull};
static const unsigned long long FOLD_16[2] = {0x01751997d0ull, 0x00ccaa009eull};
static const unsigned long long FOLD_8[2] = {0x0163cd6124ull, 0};
static const unsigned long long CRC_POLY[2] = {0x01db710641ull, 0x01f7011641ull};

CHECKSUM_TARGET("pclmul,sse2")
static __m128i FoldLane(__m128i lane, __m128i constants, __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

CHECKSUM_TARGET("sse2")
static __m128i LoadConstants(const unsigned long long *pair)
{
    return _mm_set_epi64x((long long)pair[1], (long long)pair[0]);
}

// The CRC (not inverted: the register as it runs) of count bytes, count a
// multiple of 16 and at least 64, following crc.
CHECKSUM_TARGET("pclmul,sse2")
static unsigned FoldCrc(unsigned crc, const unsigned char *data, size_t count)
{
    const __m128i *in = (const __m128i *)(const void *)data;
    __m128i x1 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128((int)crc));
    __m128i x2 = _mm_loadu_si128(in + 1);
    __m128i x3 = _mm_loadu_si128(in + 2);
    __m128i x4 = _mm_loadu_si128(in + 3);
    in += 4;
    count -= 64;
    __m128i k = LoadConstants(FOLD_64);
    for (; count >= 64; count -= 64, in += 4) {
        x1 = FoldLane(x1, k, _mm_loadu_si128(in));
        x2 = FoldLane(x2, k, _mm_loadu_si128(in + 1));
        x3 = FoldLane(x3, k, _mm_loadu_si128(in + 2));
        x4 = FoldLane(x4, k, _mm_loadu_si128(in + 3));
    }
    k = LoadConstants(FOLD_16);
    x1 = FoldLane(x1, k, x2);
    x1 = FoldLane(x1, k, x3);
    x1 = FoldLane(x1, k, x4);
    for (; count >= 16; count -= 16, in++)
        x1 = FoldLane(x1, k, _mm_loadu_si128(in));

    // 128 bits to 64, then to 32 by Barrett.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = LoadConstants(FOLD_8);
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x00));
    k = LoadConstants(CRC_POLY);
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k, 0x10), low32);
    x = _mm_xor_si128(x, _mm_clmulepi64_si128(t, k, 0x00));
    return (unsigned)_mm_cvtsi128_si32(_mm_srli_si128(x, 4));
}

static unsigned Crc32Carryless(unsigned crc, const unsigned char *data, size_t count)
{
    if (count >= 64) {
        size_t folded = count & ~(size_t)15;
        crc = ~FoldCrc(~crc, data, folded);
        data += folded;
        count -= folded;
    }
    return Crc32Plain(crc, data, count);
}

static int carryless = -1;  // -1 until CPUID is read

int HasCarrylessCrc(void)
{
    if (carryless < 0) {
        unsigned eax, ebx, ecx, edx;
        carryless = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_PCLMUL) && (edx & bit_SSE2) ? 1 : 0;
    }
    return carryless;
}

static unsigned Crc32Vector(unsigned crc, const unsigned char *data, size_t count)
{
    return (HasCarrylessCrc() ? Crc32Carryless : Crc32Plain)(crc, data, count);
}

#else

int HasCarrylessCrc(void)
{
    return 0;
}

#endif

// The checksums of each level, in the order of the PIXEL_LEVEL numbers.
static const ChecksumKernels LEVEL_KERNELS[PIXEL_LEVEL_COUNT] = {
    {Crc32Plain, Adler32Plain},
#ifdef CHECKSUM_KERNELS_X86
    {Crc32Plain, Adler32Plain},
    {Crc32Vector, Adler32Ssse3},
    {Crc32Vector, Adler32Avx2},
#endif
};

const ChecksumKernels *GetChecksumKernels(void)
{
    return &LEVEL_KERNELS[GetPixelKernelLevel()];
}

const ChecksumKernels *GetChecksumLevelKernels(int level)
{
    return GetLevelKernels(level) ? &LEVEL_KERNELS[level] : NULL;
}
