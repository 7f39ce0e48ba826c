#include "png_kernels.h"

#include <string.h>

#include "pixel_kernels.h"

// The vector forms, as in pixel_kernels.cpp: x86 only, each compiled for its
// own instruction set and run only at a level the machine has.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define PNG_KERNELS_X86 1
#include <emmintrin.h>
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#define PNG_TARGET(isa)
#else
#define PNG_TARGET(isa) __attribute__((target(isa)))
#endif
#endif

// ---- plain: byte loops, any machine ----

static inline int PredictPaeth(int a, int b, int c)
{
    int pa = b - c;  // |p - a| with p = a + b - c
    int pb = a - c;  // |p - b|
    int pc = pa + pb;  // |p - c|
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

static void UnfilterRowPlain(int filter, unsigned char *row, const unsigned char *prior, size_t count, size_t bpp)
{
    size_t first = bpp < count ? bpp : count;  // the bytes whose a and c are 0
    switch (filter) {
    case PNG_FILTER_SUB:
        for (size_t i = bpp; i < count; i++)
            row[i] = (unsigned char)(row[i] + row[i - bpp]);
        break;
    case PNG_FILTER_UP:
        for (size_t i = 0; i < count; i++)
            row[i] = (unsigned char)(row[i] + prior[i]);
        break;
    case PNG_FILTER_AVERAGE:
        for (size_t i = 0; i < first; i++)
            row[i] = (unsigned char)(row[i] + (prior[i] >> 1));
        for (size_t i = bpp; i < count; i++)
            row[i] = (unsigned char)(row[i] + ((row[i - bpp] + prior[i]) >> 1));
        break;
    case PNG_FILTER_PAETH:
        for (size_t i = 0; i < first; i++)
            row[i] = (unsigned char)(row[i] + prior[i]);
        for (size_t i = bpp; i < count; i++)
            row[i] = (unsigned char)(row[i] + PredictPaeth(row[i - bpp], prior[i], prior[i - bpp]));
        break;
    default:
        break;
    }
}

// The byte x, read as signed, made positive.
static inline size_t MeasureByte(unsigned char x)
{
    return x < 128 ? x : 256u - x;
}

// The prediction of byte i of raw by filter.
static inline unsigned char PredictByte(int filter, const unsigned char *raw, const unsigned char *prior, size_t i,
                                        size_t bpp)
{
    int a = i >= bpp ? raw[i - bpp] : 0;
    int b = prior[i];
    int c = i >= bpp ? prior[i - bpp] : 0;
    switch (filter) {
    case PNG_FILTER_SUB:
        return (unsigned char)a;
    case PNG_FILTER_UP:
        return (unsigned char)b;
    case PNG_FILTER_AVERAGE:
        return (unsigned char)((a + b) >> 1);
    case PNG_FILTER_PAETH:
        return (unsigned char)PredictPaeth(a, b, c);
    default:
        return 0;
    }
}

// Filters bytes from..count of raw into out; returns their measure.
static size_t FilterBytesPlain(int filter, unsigned char *out, const unsigned char *raw, const unsigned char *prior,
                               size_t from, size_t count, size_t bpp)
{
    size_t sum = 0;
    for (size_t i = from; i < count; i++) {
        out[i] = (unsigned char)(raw[i] - PredictByte(filter, raw, prior, i, bpp));
        sum += MeasureByte(out[i]);
    }
    return sum;
}

static size_t FilterRowPlain(int filter, unsigned char *out, const unsigned char *raw, const unsigned char *prior,
                             size_t count, size_t bpp)
{
    return FilterBytesPlain(filter, out, raw, prior, 0, count, bpp);
}

// 16 bits to 8, rounded: (v * 255 + 32767) / 65535, which is also
// (v * 255 + 32895) >> 16 for every v (the vector form's).
static void NarrowSamplesPlain(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        unsigned v = (unsigned)in[2 * i] << 8 | in[2 * i + 1];
        out[i] = (unsigned char)((v * 255u + 32767u) / 65535u);
    }
}

static void WidenGreyAlphaPlain(unsigned char *out, const unsigned char *in, size_t count)
{
    for (size_t i = 0; i < count; i++, out += 4) {
        out[0] = out[1] = out[2] = in[2 * i];
        out[3] = in[2 * i + 1];
    }
}

#ifdef PNG_KERNELS_X86

// ---- SSE2 ----
//
// Undoing average and Paeth runs a pixel at a time (each pixel needs the one
// before it unfiltered), so the vector forms take one pixel of every width
// PNG has (1 to 8 bytes) in a register; sub, a running sum, is undone 16
// bytes a step where a pixel divides 16 (1, 2, 4, 8 bytes), else a pixel at
// a time too. Filtering needs no pixel before it that it writes, so it runs
// 16 bytes at a time at every width.

// A pixel of 6 bytes, the last of a row, which has no 2 bytes after it to
// read: four and two.
PNG_TARGET("sse2") static inline __m128i LoadLastPixel6(const unsigned char *p)
{
    unsigned low = 0, high = 0;
    memcpy(&low, p, 4);
    memcpy(&high, p + 4, 2);
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)low), _mm_cvtsi32_si128((int)high));
}

// One pixel of BPP (1, 2, 3, 4, 6 or 8) bytes in the low lanes; a size known
// here makes the copy a load or two, never a call.
template <int BPP> PNG_TARGET("sse2") static inline __m128i LoadPixel(const unsigned char *p)
{
    if (BPP == 8)
        return _mm_loadl_epi64((const __m128i *)(const void *)p);
    if (BPP == 6)
        return LoadLastPixel6(p);
    unsigned v = 0;
    memcpy(&v, p, BPP < 4 ? BPP : 4);
    return _mm_cvtsi32_si128((int)v);
}

// Stores BPP bytes straight from the register: two and one for three, four
// and two for six, so nothing passes through memory on the stack.
template <int BPP> PNG_TARGET("sse2") static inline void StorePixel(unsigned char *p, __m128i v)
{
    if (BPP == 8) {
        _mm_storel_epi64((__m128i *)(void *)p, v);
        return;
    }
    unsigned x = (unsigned)_mm_cvtsi128_si32(v);
    if (BPP == 3) {
        unsigned short low = (unsigned short)x;
        memcpy(p, &low, 2);
        p[2] = (unsigned char)(x >> 16);
    } else if (BPP == 6) {
        memcpy(p, &x, 4);
        unsigned short high = (unsigned short)_mm_extract_epi16(v, 2);
        memcpy(p + 4, &high, 2);
    } else {
        memcpy(p, &x, BPP < 4 ? BPP : 4);
    }
}

// Lanes of the 16-bit values where pick is set, of otherwise elsewhere.
PNG_TARGET("sse2") static inline __m128i Select(__m128i pick, __m128i chosen, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(pick, chosen), _mm_andnot_si128(pick, otherwise));
}

PNG_TARGET("sse2") static inline __m128i Absolute16(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The Paeth prediction of 16-bit lanes a, b, c (each 0..255).
PNG_TARGET("sse2") static inline __m128i PredictPaeth16(__m128i a, __m128i b, __m128i c)
{
    __m128i pa = _mm_sub_epi16(b, c);
    __m128i pb = _mm_sub_epi16(a, c);
    __m128i pc = Absolute16(_mm_add_epi16(pa, pb));
    pa = Absolute16(pa);
    pb = Absolute16(pb);
    __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    return Select(_mm_cmpeq_epi16(pa, least), a, Select(_mm_cmpeq_epi16(pb, least), b, c));
}

// floor((a + b) / 2) of each byte: the rounded-up mean less the bit it rounded.
PNG_TARGET("sse2") static inline __m128i Average8(__m128i a, __m128i b)
{
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Undoes FILTER on one pixel x (bytes in the low lanes) with b above it;
// *a is the pixel before, unfiltered, and *c the one above that (16-bit
// lanes for Paeth), both moved on to this pixel. Returns the pixel's bytes.
template <int FILTER>
PNG_TARGET("sse2") static inline __m128i UnfilterPixel(__m128i x, __m128i b, __m128i *a, __m128i *c)
{
    if (FILTER == PNG_FILTER_SUB) {
        *a = _mm_add_epi8(x, *a);
        return *a;
    }
    if (FILTER == PNG_FILTER_AVERAGE) {
        // *a is the pixel before complemented: floor((a + b) / 2) is
        // ~avg(~a, ~b) (avg rounds up), so this pixel's complement, the
        // complement of x plus that, is avg(~a, ~b) - x, two steps from
        // pixel to pixel where the mean and its correction took four.
        const __m128i ones = _mm_set1_epi8(-1);
        *a = _mm_sub_epi8(_mm_avg_epu8(*a, _mm_xor_si128(b, ones)), x);
        return _mm_xor_si128(*a, ones);
    }
    const __m128i zero = _mm_setzero_si128();
    b = _mm_unpacklo_epi8(b, zero);
    __m128i sum = _mm_add_epi8(_mm_unpacklo_epi8(x, zero), PredictPaeth16(*a, b, *c));
    *a = _mm_and_si128(sum, _mm_set1_epi16(0xFF));
    *c = b;
    return _mm_packus_epi16(*a, *a);
}

// Undoes average on four pixels a step, one 16-byte load each, while 16
// bytes lie ahead. *a is the pixel before complemented, as UnfilterPixel
// keeps it; returns the first byte left.
template <int BPP>
PNG_TARGET("sse2") static size_t UnfilterAverageFours(unsigned char *row, const unsigned char *prior, size_t count,
                                                      __m128i *a)
{
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i pixel = _mm_cvtsi32_si128(BPP == 3 ? 0xFFFFFF : -1);
    __m128i na = *a;
    size_t i = 0;
    for (; i + 16 <= count; i += 4 * BPP) {
        __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(row + i));
        __m128i nb = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(const void *)(prior + i)), ones);
        na = _mm_sub_epi8(_mm_avg_epu8(na, nb), x);
        __m128i out = _mm_and_si128(na, pixel);
        na = _mm_sub_epi8(_mm_avg_epu8(na, _mm_srli_si128(nb, BPP)), _mm_srli_si128(x, BPP));
        out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(na, pixel), BPP));
        na = _mm_sub_epi8(_mm_avg_epu8(na, _mm_srli_si128(nb, 2 * BPP)), _mm_srli_si128(x, 2 * BPP));
        out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(na, pixel), 2 * BPP));
        na = _mm_sub_epi8(_mm_avg_epu8(na, _mm_srli_si128(nb, 3 * BPP)), _mm_srli_si128(x, 3 * BPP));
        out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(na, pixel), 3 * BPP));
        out = _mm_xor_si128(out, ones);
        if (BPP == 3) {
            // Twelve bytes, in eight and four: the next load reads no byte stored here.
            _mm_storel_epi64((__m128i *)(void *)(row + i), out);
            unsigned last = (unsigned)_mm_cvtsi128_si32(_mm_srli_si128(out, 8));
            memcpy(row + i + 8, &last, 4);
        } else {
            _mm_storeu_si128((__m128i *)(void *)(row + i), out);
        }
    }
    *a = na;
    return i;
}

template <int BPP, int FILTER>
PNG_TARGET("sse2") static void UnfilterPixelsSse2(unsigned char *row, const unsigned char *prior, size_t count)
{
    __m128i c = _mm_setzero_si128();
    __m128i a = FILTER == PNG_FILTER_AVERAGE ? _mm_set1_epi8(-1) : c;  // average keeps the complement
    size_t i = 0;
    if (FILTER == PNG_FILTER_AVERAGE && (BPP == 3 || BPP == 4))
        i = UnfilterAverageFours<BPP == 3 ? 3 : 4>(row, prior, count, &a);
    if (BPP == 3) {
        // Loads of four bytes while a fourth follows in the row (the next
        // pixel's first, not yet written; a three-byte load is assembled
        // on the stack and stalls on every pixel); stores of three, so that
        // no load reads a byte the store before it wrote.
        for (; i + 4 <= count; i += 3)
            StorePixel<3>(row + i, UnfilterPixel<FILTER>(LoadPixel<4>(row + i), LoadPixel<4>(prior + i), &a, &c));
    }
    if (BPP == 6) {
        // Loads of eight while two more bytes follow, stores of six, as for
        // three; the last pixel assembled from four and two.
        for (; i + 8 <= count; i += 6)
            StorePixel<6>(row + i, UnfilterPixel<FILTER>(LoadPixel<8>(row + i), LoadPixel<8>(prior + i), &a, &c));
        if (i + 6 <= count)
            StorePixel<6>(row + i, UnfilterPixel<FILTER>(LoadPixel<6>(row + i), LoadPixel<6>(prior + i), &a, &c));
        return;
    }
    for (; i + BPP <= count; i += BPP)
        StorePixel<BPP>(row + i, UnfilterPixel<FILTER>(LoadPixel<BPP>(row + i), LoadPixel<BPP>(prior + i), &a, &c));
}

// Undoes sub 16 bytes a step for pixels of BPP (1, 2, 4 or 8) bytes: each
// byte plus the one BPP before it, then the sums of 2, 4 and 8 pixels, a
// running total across the 16 bytes, to which the last pixel of the step
// before is added in every pixel.
template <int BPP> PNG_TARGET("sse2") static size_t UnfilterSubSteps(unsigned char *row, size_t count)
{
    __m128i last = _mm_setzero_si128();  // the last pixel before, in every pixel's lanes
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(row + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, BPP));
        if (2 * BPP < 16)
            x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * BPP));
        if (4 * BPP < 16)
            x = _mm_add_epi8(x, _mm_slli_si128(x, 4 * BPP));
        if (8 * BPP < 16)
            x = _mm_add_epi8(x, _mm_slli_si128(x, 8 * BPP));
        x = _mm_add_epi8(x, last);
        _mm_storeu_si128((__m128i *)(void *)(row + i), x);
        if (BPP == 1)
            last = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(x, x), 0xFF), 0xFF);
        else if (BPP == 2)
            last = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
        else if (BPP == 4)
            last = _mm_shuffle_epi32(x, 0xFF);
        else
            last = _mm_unpackhi_epi64(x, x);
    }
    for (; i < count; i++)
        row[i] = (unsigned char)(row[i] + (i >= BPP ? row[i - BPP] : 0));
    return i;
}

template <int BPP>
PNG_TARGET("sse2") static void UnfilterPixelsSse2(int filter, unsigned char *row, const unsigned char *prior,
                                                  size_t count)
{
    if (filter == PNG_FILTER_SUB)
        UnfilterPixelsSse2<BPP, PNG_FILTER_SUB>(row, prior, count);
    else if (filter == PNG_FILTER_AVERAGE)
        UnfilterPixelsSse2<BPP, PNG_FILTER_AVERAGE>(row, prior, count);
    else
        UnfilterPixelsSse2<BPP, PNG_FILTER_PAETH>(row, prior, count);
}

PNG_TARGET("sse2") static void UnfilterRowSse2(int filter, unsigned char *row, const unsigned char *prior,
                                               size_t count, size_t bpp)
{
    if (filter == PNG_FILTER_UP) {
        size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(row + i));
            __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(prior + i));
            _mm_storeu_si128((__m128i *)(void *)(row + i), _mm_add_epi8(x, b));
        }
        for (; i < count; i++)
            row[i] = (unsigned char)(row[i] + prior[i]);
        return;
    }
    if (filter < PNG_FILTER_SUB || filter > PNG_FILTER_PAETH || count % bpp != 0) {
        UnfilterRowPlain(filter, row, prior, count, bpp);
        return;
    }
    if (filter == PNG_FILTER_SUB && bpp != 3 && bpp != 6) {
        switch (bpp) {
        case 1: UnfilterSubSteps<1>(row, count); return;
        case 2: UnfilterSubSteps<2>(row, count); return;
        case 4: UnfilterSubSteps<4>(row, count); return;
        case 8: UnfilterSubSteps<8>(row, count); return;
        default: UnfilterRowPlain(filter, row, prior, count, bpp); return;
        }
    }
    switch (bpp) {
    case 1: UnfilterPixelsSse2<1>(filter, row, prior, count); return;
    case 2: UnfilterPixelsSse2<2>(filter, row, prior, count); return;
    case 3: UnfilterPixelsSse2<3>(filter, row, prior, count); return;
    case 4: UnfilterPixelsSse2<4>(filter, row, prior, count); return;
    case 6: UnfilterPixelsSse2<6>(filter, row, prior, count); return;
    case 8: UnfilterPixelsSse2<8>(filter, row, prior, count); return;
    default: UnfilterRowPlain(filter, row, prior, count, bpp); return;
    }
}

// Eight 16-bit samples, big-endian, narrowed in their lanes: the high half
// of v * 255 + 32895 (the carry out of the low half found by a signed
// compare of the halves moved by 0x8000, which SSE2 has).
PNG_TARGET("sse2") static inline __m128i NarrowEight(__m128i x)
{
    const __m128i flip = _mm_set1_epi16((short)0x8000), times = _mm_set1_epi16(255);
    __m128i v = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    __m128i low = _mm_mullo_epi16(v, times);
    __m128i sum = _mm_add_epi16(low, _mm_set1_epi16((short)32895));
    __m128i carry = _mm_cmpgt_epi16(_mm_xor_si128(low, flip), _mm_xor_si128(sum, flip));
    return _mm_sub_epi16(_mm_mulhi_epu16(v, times), carry);
}

PNG_TARGET("sse2") static void NarrowSamplesSse2(unsigned char *out, const unsigned char *in, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i first = NarrowEight(_mm_loadu_si128((const __m128i *)(const void *)(in + 2 * i)));
        __m128i second = NarrowEight(_mm_loadu_si128((const __m128i *)(const void *)(in + 2 * i + 16)));
        _mm_storeu_si128((__m128i *)(void *)(out + i), _mm_packus_epi16(first, second));
    }
    NarrowSamplesPlain(out + i, in + 2 * i, count - i);
}

// g a -> g g g a, eight pixels a step: the grey doubled in a 16-bit lane,
// interleaved with the lanes of g a.
PNG_TARGET("sse2") static void WidenGreyAlphaSse2(unsigned char *out, const unsigned char *in, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(in + 2 * i));
        __m128i g = _mm_and_si128(x, _mm_set1_epi16(0xFF));
        __m128i gg = _mm_or_si128(g, _mm_slli_epi16(g, 8));
        _mm_storeu_si128((__m128i *)(void *)(out + 4 * i), _mm_unpacklo_epi16(gg, x));
        _mm_storeu_si128((__m128i *)(void *)(out + 4 * i + 16), _mm_unpackhi_epi16(gg, x));
    }
    WidenGreyAlphaPlain(out + 4 * i, in + 2 * i, count - i);
}

// The measure of the 16 bytes of v, as two 64-bit halves.
PNG_TARGET("sse2") static inline __m128i Measure16(__m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero);
}

PNG_TARGET("sse2") static size_t FilterRowSse2(int filter, unsigned char *out, const unsigned char *raw,
                                               const unsigned char *prior, size_t count, size_t bpp)
{
    // The first pixel has no a or c; bytes from bpp on have all three.
    size_t head = bpp < count ? bpp : count;
    size_t sum = FilterBytesPlain(filter, out, raw, prior, 0, head, bpp);
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    size_t i = head;
    for (; i + 16 <= count; i += 16) {
        __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(raw + i));
        __m128i a = _mm_loadu_si128((const __m128i *)(const void *)(raw + i - bpp));
        __m128i b = _mm_loadu_si128((const __m128i *)(const void *)(prior + i));
        __m128i c = _mm_loadu_si128((const __m128i *)(const void *)(prior + i - bpp));
        __m128i predicted;
        switch (filter) {
        case PNG_FILTER_SUB:
            predicted = a;
            break;
        case PNG_FILTER_UP:
            predicted = b;
            break;
        case PNG_FILTER_AVERAGE:
            predicted = Average8(a, b);
            break;
        case PNG_FILTER_PAETH: {
            __m128i low = PredictPaeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                         _mm_unpacklo_epi8(c, zero));
            __m128i high = PredictPaeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                          _mm_unpackhi_epi8(c, zero));
            predicted = _mm_packus_epi16(low, high);
            break;
        }
        default:
            predicted = zero;
            break;
        }
        __m128i filtered = _mm_sub_epi8(x, predicted);
        _mm_storeu_si128((__m128i *)(void *)(out + i), filtered);
        sums = _mm_add_epi64(sums, Measure16(filtered));
    }
    sum += (size_t)_mm_cvtsi128_si32(sums) + (size_t)_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    return sum + FilterBytesPlain(filter, out, raw, prior, i, count, bpp);
}

// ---- AVX2: filtering 32 bytes at a time ----

PNG_TARGET("avx2") static inline __m256i Load32(const unsigned char *p)
{
    return _mm256_loadu_si256((const __m256i *)(const void *)p);
}

PNG_TARGET("avx2") static inline __m256i Absolute16x16(__m256i v)
{
    return _mm256_abs_epi16(v);
}

// The Paeth prediction of 16-bit lanes a, b, c (each 0..255).
PNG_TARGET("avx2") static inline __m256i PredictPaeth16x16(__m256i a, __m256i b, __m256i c)
{
    __m256i pa = _mm256_sub_epi16(b, c);
    __m256i pb = _mm256_sub_epi16(a, c);
    __m256i pc = Absolute16x16(_mm256_add_epi16(pa, pb));
    pa = Absolute16x16(pa);
    pb = Absolute16x16(pb);
    __m256i least = _mm256_min_epi16(pc, _mm256_min_epi16(pa, pb));
    __m256i bOrC = _mm256_blendv_epi8(c, b, _mm256_cmpeq_epi16(pb, least));
    return _mm256_blendv_epi8(bOrC, a, _mm256_cmpeq_epi16(pa, least));
}

// The filter of each step chosen once, outside the loop.
template <int FILTER>
PNG_TARGET("avx2") static inline __m256i Predict32(const unsigned char *raw, const unsigned char *prior, size_t i,
                                                   size_t bpp)
{
    __m256i a = Load32(raw + i - bpp), b = Load32(prior + i);
    if (FILTER == PNG_FILTER_SUB)
        return a;
    if (FILTER == PNG_FILTER_UP)
        return b;
    if (FILTER == PNG_FILTER_AVERAGE)
        return _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                               _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
    __m256i c = Load32(prior + i - bpp);
    const __m256i zero = _mm256_setzero_si256();
    __m256i low = PredictPaeth16x16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero),
                                    _mm256_unpacklo_epi8(c, zero));
    __m256i high = PredictPaeth16x16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero),
                                     _mm256_unpackhi_epi8(c, zero));
    return _mm256_packus_epi16(low, high);  // lane by lane, as the unpacks
}

// Filters bytes from on, 32 at a time, while 32 fit; returns the measure and
// sets *done to the first byte left.
template <int FILTER>
PNG_TARGET("avx2") static size_t FilterStepsAvx2(unsigned char *out, const unsigned char *raw,
                                                 const unsigned char *prior, size_t from, size_t count, size_t bpp,
                                                 size_t *done)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    size_t i = from;
    for (; i + 32 <= count; i += 32) {
        __m256i filtered = _mm256_sub_epi8(Load32(raw + i), Predict32<FILTER>(raw, prior, i, bpp));
        _mm256_storeu_si256((__m256i *)(void *)(out + i), filtered);
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_min_epu8(filtered, _mm256_sub_epi8(zero, filtered)), zero));
    }
    *done = i;
    __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return (size_t)_mm_cvtsi128_si32(half) + (size_t)_mm_cvtsi128_si32(_mm_unpackhi_epi64(half, half));
}

PNG_TARGET("avx2") static size_t FilterRowAvx2(int filter, unsigned char *out, const unsigned char *raw,
                                               const unsigned char *prior, size_t count, size_t bpp)
{
    if (filter == PNG_FILTER_NONE)
        return FilterRowSse2(filter, out, raw, prior, count, bpp);
    size_t head = bpp < count ? bpp : count;
    size_t sum = FilterBytesPlain(filter, out, raw, prior, 0, head, bpp);
    size_t i = head;
    switch (filter) {
    case PNG_FILTER_SUB: sum += FilterStepsAvx2<PNG_FILTER_SUB>(out, raw, prior, head, count, bpp, &i); break;
    case PNG_FILTER_UP: sum += FilterStepsAvx2<PNG_FILTER_UP>(out, raw, prior, head, count, bpp, &i); break;
    case PNG_FILTER_AVERAGE: sum += FilterStepsAvx2<PNG_FILTER_AVERAGE>(out, raw, prior, head, count, bpp, &i); break;
    default: sum += FilterStepsAvx2<PNG_FILTER_PAETH>(out, raw, prior, head, count, bpp, &i); break;
    }
    return sum + FilterBytesPlain(filter, out, raw, prior, i, count, bpp);
}

#endif

// The filters of each level, in the order of the PIXEL_LEVEL numbers; SSSE3
// has nothing better than SSE2 and takes its forms; AVX2 filters 32 bytes a
// step. The narrowing and the grey-alpha widening are SSE2's from there up.
static const PngKernels LEVEL_KERNELS[PIXEL_LEVEL_COUNT] = {
    {UnfilterRowPlain, FilterRowPlain, NarrowSamplesPlain, WidenGreyAlphaPlain},
#ifdef PNG_KERNELS_X86
    {UnfilterRowSse2, FilterRowSse2, NarrowSamplesSse2, WidenGreyAlphaSse2},
    {UnfilterRowSse2, FilterRowSse2, NarrowSamplesSse2, WidenGreyAlphaSse2},
    {UnfilterRowSse2, FilterRowAvx2, NarrowSamplesSse2, WidenGreyAlphaSse2},
#endif
};

const PngKernels *GetPngKernels(void)
{
    return &LEVEL_KERNELS[GetPixelKernelLevel()];
}

const PngKernels *GetPngLevelKernels(int level)
{
    return GetLevelKernels(level) ? &LEVEL_KERNELS[level] : NULL;
}
