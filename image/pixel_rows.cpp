#include "pixel_rows.h"

#include <stdint.h>
#include <string.h>

#include "current_image.h"

// SSE2 belongs to every x86-64 processor; a 32-bit build has it only when the
// compiler is told so. Elsewhere the plain loops below do the same work.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define PIXEL_ROWS_SSE2 1
#endif

// The conversions move a 32-bit word per block pixel where the machine keeps
// a word's lowest byte first in memory, as every target of the program does:
// a block pixel b g r a is then the word b | g << 8 | r << 16 | a << 24.
// Plain loops of the same form, which compilers unroll and vectorize, replace
// the byte-at-a-time ones; other machines keep the byte loops.
static int IsLittleEndian(void)
{
    const uint32_t one = 1;
    unsigned char first;
    memcpy(&first, &one, 1);
    return first == 1;
}

static inline uint32_t LoadWord(const unsigned char *p)
{
    uint32_t word;
    memcpy(&word, p, 4);
    return word;
}

static inline void StoreWord(unsigned char *p, uint32_t word)
{
    memcpy(p, &word, 4);
}

// Exchanges the lowest byte and the third: r g b a <-> b g r a.
static inline uint32_t SwapRedBlue(uint32_t word)
{
    return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
}

#define OPAQUE 0xFF000000u

void ConvertGrey(unsigned char *out, const unsigned char *in, size_t count)
{
    if (IsLittleEndian()) {
        for (size_t x = 0; x < count; x++) {
            uint32_t g = in[x];
            StoreWord(out + 4 * x, g | g << 8 | g << 16 | OPAQUE);
        }
        return;
    }
    for (size_t x = 0; x < count; x++) {
        unsigned char g = in[x];
        out[4 * x] = g;
        out[4 * x + 1] = g;
        out[4 * x + 2] = g;
        out[4 * x + 3] = 255;
    }
}

#ifdef PIXEL_ROWS_SSE2
// Exchanges the lowest and the third byte of every 32-bit lane.
static inline __m128i SwapRedBlueLanes(__m128i v)
{
    const __m128i keep = _mm_set1_epi32((int)0xFF00FF00u);
    const __m128i low = _mm_set1_epi32(0xFF);
    return _mm_or_si128(_mm_and_si128(v, keep),
                        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                     _mm_slli_epi32(_mm_and_si128(v, low), 16)));
}

// Four 3-byte pixels (bytes 0 to 11 of v) to four block pixels.
static inline __m128i WidenFour(__m128i v)
{
    const __m128i first_six = _mm_set_epi32(0, 0, 0xFFFF, -1);          // bytes 0-5
    const __m128i second_six = _mm_set_epi32(0xFFFF, -1, 0, 0);         // bytes 8-13
    const __m128i even = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);       // bytes 0-2 of each half
    const __m128i odd = _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0);        // bytes 4-6 of each half
    const __m128i opaque = _mm_set1_epi32((int)0xFF000000u);
    // Pixels 0 and 1 in the low half, 2 and 3 in the high half, 6 bytes each.
    __m128i halves = _mm_or_si128(_mm_and_si128(v, first_six), _mm_and_si128(_mm_slli_si128(v, 2), second_six));
    // Within each half, the second pixel moves up a byte to make room for alpha.
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(halves, even), _mm_and_si128(_mm_slli_epi64(halves, 8), odd)),
                        opaque);
}

// Four block pixels to four 3-byte pixels in bytes 0 to 11 (12 to 15 zero).
static inline __m128i NarrowFour(__m128i v)
{
    const __m128i even = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    const __m128i odd = _mm_set_epi32(0xFFFF, (int)0xFF000000u, 0xFFFF, (int)0xFF000000u);  // bytes 3-5 of each half
    const __m128i first_six = _mm_set_epi32(0, 0, 0xFFFF, -1);
    const __m128i middle_six = _mm_set_epi32(0, -1, (int)0xFFFF0000u, 0);  // bytes 6-11
    __m128i halves = _mm_or_si128(_mm_and_si128(v, even), _mm_and_si128(_mm_srli_epi64(v, 8), odd));
    return _mm_or_si128(_mm_and_si128(halves, first_six), _mm_and_si128(_mm_srli_si128(halves, 2), middle_six));
}
#endif

// Widens groups of four 3-byte pixels; returns how many pixels it did, a
// multiple of four. swap exchanges red and blue.
static size_t WidenThrees(unsigned char *out, const unsigned char *in, size_t count, int swap)
{
    size_t groups = count / 4;
    size_t i = 0;
#ifdef PIXEL_ROWS_SSE2
    // Each load takes 16 bytes for the 12 of a group: stop before the last.
    size_t vector_groups = groups > 0 ? groups - 1 : 0;
    if (swap) {
        for (; i < vector_groups; i++) {
            __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(in + 12 * i));
            _mm_storeu_si128((__m128i *)(void *)(out + 16 * i), SwapRedBlueLanes(WidenFour(v)));
        }
    } else {
        for (; i < vector_groups; i++) {
            __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(in + 12 * i));
            _mm_storeu_si128((__m128i *)(void *)(out + 16 * i), WidenFour(v));
        }
    }
#endif
    for (; i < groups; i++) {
        uint32_t w0 = LoadWord(in + 12 * i);
        uint32_t w1 = LoadWord(in + 12 * i + 4);
        uint32_t w2 = LoadWord(in + 12 * i + 8);
        uint32_t p0 = w0 | OPAQUE;
        uint32_t p1 = (w0 >> 24) | (w1 << 8) | OPAQUE;
        uint32_t p2 = (w1 >> 16) | (w2 << 16) | OPAQUE;
        uint32_t p3 = (w2 >> 8) | OPAQUE;
        if (swap) {
            p0 = SwapRedBlue(p0);
            p1 = SwapRedBlue(p1);
            p2 = SwapRedBlue(p2);
            p3 = SwapRedBlue(p3);
        }
        StoreWord(out + 16 * i, p0);
        StoreWord(out + 16 * i + 4, p1);
        StoreWord(out + 16 * i + 8, p2);
        StoreWord(out + 16 * i + 12, p3);
    }
    return groups * 4;
}

void ConvertRgb(unsigned char *out, const unsigned char *in, size_t count)
{
    size_t x = IsLittleEndian() ? WidenThrees(out, in, count, 1) : 0;
    for (; x < count; x++) {
        out[4 * x] = in[3 * x + 2];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x];
        out[4 * x + 3] = 255;
    }
}

void ConvertBgr(unsigned char *out, const unsigned char *in, size_t count)
{
    size_t x = IsLittleEndian() ? WidenThrees(out, in, count, 0) : 0;
    for (; x < count; x++) {
        out[4 * x] = in[3 * x];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x + 2];
        out[4 * x + 3] = 255;
    }
}

void ConvertRgba(unsigned char *out, const unsigned char *in, size_t count)
{
    if (IsLittleEndian()) {
        for (size_t x = 0; x < count; x++)
            StoreWord(out + 4 * x, SwapRedBlue(LoadWord(in + 4 * x)));
        return;
    }
    for (size_t x = 0; x < count; x++) {
        out[4 * x] = in[4 * x + 2];
        out[4 * x + 1] = in[4 * x + 1];
        out[4 * x + 2] = in[4 * x];
        out[4 * x + 3] = in[4 * x + 3];
    }
}

void ConvertBgra(unsigned char *out, const unsigned char *in, size_t count)
{
    memcpy(out, in, 4 * count);
}

void ReversePixels(unsigned char *span, size_t count)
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

void PackRed(unsigned char *out, const unsigned char *block, size_t count)
{
    if (IsLittleEndian()) {
        for (size_t x = 0; x < count; x++)
            out[x] = (unsigned char)(LoadWord(block + 4 * x) >> 16);
        return;
    }
    for (size_t x = 0; x < count; x++)
        out[x] = block[4 * x + 2];
}

// Narrows groups of four block pixels to 3-byte pixels; returns how many
// pixels it did, a multiple of four. swap exchanges red and blue.
static size_t NarrowToThrees(unsigned char *out, const unsigned char *block, size_t count, int swap)
{
    size_t groups = count / 4;
    size_t i = 0;
#ifdef PIXEL_ROWS_SSE2
    // Each store writes 16 bytes for the 12 of a group: stop before the last.
    size_t vector_groups = groups > 0 ? groups - 1 : 0;
    if (swap) {
        for (; i < vector_groups; i++) {
            __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(block + 16 * i));
            _mm_storeu_si128((__m128i *)(void *)(out + 12 * i), NarrowFour(SwapRedBlueLanes(v)));
        }
    } else {
        for (; i < vector_groups; i++) {
            __m128i v = _mm_loadu_si128((const __m128i *)(const void *)(block + 16 * i));
            _mm_storeu_si128((__m128i *)(void *)(out + 12 * i), NarrowFour(v));
        }
    }
#endif
    for (; i < groups; i++) {
        uint32_t p0 = LoadWord(block + 16 * i);
        uint32_t p1 = LoadWord(block + 16 * i + 4);
        uint32_t p2 = LoadWord(block + 16 * i + 8);
        uint32_t p3 = LoadWord(block + 16 * i + 12);
        if (swap) {
            p0 = SwapRedBlue(p0);
            p1 = SwapRedBlue(p1);
            p2 = SwapRedBlue(p2);
            p3 = SwapRedBlue(p3);
        }
        StoreWord(out + 12 * i, (p0 & 0xFFFFFFu) | (p1 << 24));
        StoreWord(out + 12 * i + 4, ((p1 >> 8) & 0xFFFFu) | (p2 << 16));
        StoreWord(out + 12 * i + 8, ((p2 >> 16) & 0xFFu) | (p3 << 8));
    }
    return groups * 4;
}

void PackRgb(unsigned char *out, const unsigned char *block, size_t count)
{
    size_t x = IsLittleEndian() ? NarrowToThrees(out, block, count, 1) : 0;
    for (; x < count; x++) {
        out[3 * x] = block[4 * x + 2];
        out[3 * x + 1] = block[4 * x + 1];
        out[3 * x + 2] = block[4 * x];
    }
}

void PackRgba(unsigned char *out, const unsigned char *block, size_t count)
{
    ConvertRgba(out, block, count);  // the same exchange of red and blue
}

void PackBgr(unsigned char *out, const unsigned char *block, size_t count)
{
    size_t x = IsLittleEndian() ? NarrowToThrees(out, block, count, 0) : 0;
    for (; x < count; x++) {
        out[3 * x] = block[4 * x];
        out[3 * x + 1] = block[4 * x + 1];
        out[3 * x + 2] = block[4 * x + 2];
    }
}

// Runs of at least this many pixels are read straight into the block and
// widened there; shorter ones are converted out of the reader's buffer.
#define STRAIGHT_PIXELS 1024
// Most pixels read straight at once; their bytes stay in cache until widened.
#define STRAIGHT_CHUNK_PIXELS 16384
// Pixels widened at a time from a copy on the stack.
#define STAGE_PIXELS 1024

// The count file pixels of bytes_per_pixel bytes each lie at the end of the
// 4 * count byte span at span; widens them forwards into the span, a piece
// at a time through a copy. Forward order is safe: the output of a piece ends
// at or before the input of the next.
static void ConvertInPlace(unsigned char *span, size_t count, size_t bytes_per_pixel, ConvertPixels *convert)
{
    if (convert == ConvertRgba && IsLittleEndian()) {
        // Same size in and out: each word is exchanged where it lies.
        for (size_t x = 0; x < count; x++)
            StoreWord(span + 4 * x, SwapRedBlue(LoadWord(span + 4 * x)));
        return;
    }
    unsigned char stage[STAGE_PIXELS * 4];
    const unsigned char *in = span + (4 - bytes_per_pixel) * count;
    for (size_t x = 0; x < count; x += STAGE_PIXELS) {
        size_t piece = count - x < STAGE_PIXELS ? count - x : STAGE_PIXELS;
        memcpy(stage, in + bytes_per_pixel * x, bytes_per_pixel * piece);
        convert(span + 4 * x, stage, piece);
    }
}

int ReadPixels(ByteReader *reader, unsigned char *out, size_t count, size_t bytes_per_pixel,
               ConvertPixels *convert)
{
    if (convert == ConvertBgra && bytes_per_pixel == 4) {
        size_t want = 4 * count;
        size_t got = ReadBytes(reader, out, want);
        memset(out + got, 255, want - got);
        return got == want;
    }
    while (count > 0) {
        size_t buffered = (size_t)(reader->end - reader->next);
        if (buffered >= bytes_per_pixel) {
            size_t whole = buffered / bytes_per_pixel;
            size_t take = whole < count ? whole : count;
            convert(out, reader->next, take);
            reader->next += take * bytes_per_pixel;
            out += 4 * take;
            count -= take;
            continue;
        }
        // Less than a pixel is buffered. A long run goes straight from the
        // file into the end of its span, after those few bytes, and is
        // widened in place; a short one gathers one pixel across the refill.
        size_t take = count >= STRAIGHT_PIXELS ? (count < STRAIGHT_CHUNK_PIXELS ? count : STRAIGHT_CHUNK_PIXELS) : 1;
        size_t want = take * bytes_per_pixel;
        unsigned char pixel[4];
        unsigned char *in = take > 1 ? out + 4 * take - want : pixel;
        size_t got = ReadBytes(reader, in, want);
        memset(in + got, 255, want - got);
        if (take > 1)
            ConvertInPlace(out, take, bytes_per_pixel, convert);
        else
            convert(out, pixel, 1);
        out += 4 * take;
        count -= take;
        if (got < want) {
            memset(out, 255, 4 * count);
            return 0;
        }
    }
    return 1;
}

void ReadRawRows(ByteReader *reader, size_t bytes_per_pixel, int top_first, ConvertPixels *convert)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    if (!top_first) {
        // File rows land in block order: one run of every pixel.
        ReadPixels(reader, CurrentImage.pixels, width * height, bytes_per_pixel, convert);
        return;
    }
    size_t row_bytes = width * 4;
    for (size_t r = 0; r < height; r++) {
        size_t block_row = height - 1 - r;
        if (!ReadPixels(reader, CurrentImage.pixels + block_row * row_bytes, width, bytes_per_pixel, convert)) {
            // The file has ended: every row still to come is white.
            memset(CurrentImage.pixels, 255, block_row * row_bytes);
            return;
        }
    }
}

int WritePackedRows(FileOutput *output, unsigned char *chunk, size_t bytes_per_pixel, int top_first,
                    PackPixels *pack)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    if (!top_first) {
        // Block rows go out in block order: one run of every pixel.
        width *= height;
        height = width ? 1 : 0;
    }
    size_t filled = 0;
    for (size_t r = 0; r < height; r++) {
        size_t block_row = top_first ? height - 1 - r : r;
        const unsigned char *row = CurrentImage.pixels + block_row * width * 4;
        for (size_t x = 0; x < width;) {
            size_t room = (WRITE_CHUNK_BYTES - filled) / bytes_per_pixel;
            size_t count = width - x < room ? width - x : room;
            pack(chunk + filled, row + 4 * x, count);
            filled += count * bytes_per_pixel;
            x += count;
            if (WRITE_CHUNK_BYTES - filled < bytes_per_pixel) {
                if (!WriteFileOutput(output, chunk, filled))
                    return 0;
                filled = 0;
            }
        }
    }
    return WriteFileOutput(output, chunk, filled);
}
