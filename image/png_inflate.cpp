// The PNG reader's inflate (png_inflate.h).
//
// A table entry is 32 bits:
//   bits 0-4    the bits the code takes at this level of the table
//   bits 8-11   extra bits after the code (lengths, distances); in a
//               subtable link, the subtable's index bits
//   bit 12      invalid code          bit 13  end of block
//   bit 14      link to a subtable    bit 15  literal
//   bits 16-31  the literal, the length or distance base, the code length
//               (code-length code), or the subtable's first entry
// The decoder takes the input's bits from a word refilled a word at a time
// while at least FAST_INPUT_BYTES of input and FAST_OUTPUT_BYTES of the run
// are left (every bit in it then lies in the input); near either end each
// code is decoded alone, the bits past the input's end read as zeros, and a
// code that took any of those is undone: the stream is cut there, or waits
// for more input.
#include "png_inflate.h"

#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "The bit buffer's word loads take the bytes lowest first"
#endif

#define WORD_BITS ((unsigned)(sizeof(PngInflateBits) * 8))

#define ENTRY_INVALID 0x1000u
#define ENTRY_END_BLOCK 0x2000u
#define ENTRY_SUBTABLE 0x4000u
#define ENTRY_LITERAL 0x8000u

#define LENGTH_TABLE_BITS 11
#define DISTANCE_TABLE_BITS 8
#define CODE_LENGTH_TABLE_BITS 7
// The largest tables complete codes of at most 15 bits can make (288
// symbols over 11 bits, 32 over 8).
#define LENGTH_TABLE_ENTRIES 2342
#define DISTANCE_TABLE_ENTRIES 402
#define CODE_LENGTH_TABLE_ENTRIES 128

#define LENGTH_SYMBOLS 288
#define DISTANCE_SYMBOLS 32
#define MAX_CODE_BITS 15

// A block header is read once this much input is there (or the input has
// ended): a dynamic one is at most about 300 bytes.
#define HEADER_INPUT_BYTES 1024
// The per-code path takes this much input or the input's end.
#define CODE_INPUT_BYTES 16
// The fast loop: input enough for a length, a distance and their refills;
// run room for the longest match rounded up to a 16-byte step and three
// literals.
#define FAST_INPUT_BYTES 16
#define FAST_OUTPUT_BYTES (258 + 16 + 3)

#define MODE_HEADER 0
#define MODE_STORED 1
#define MODE_CODES 2
#define MODE_DONE 3
#define MODE_BAD 4

// What a step of RunPngInflate returns to go on.
#define GO_ON (-1)

#define CODE_LENGTHS 0
#define CODE_LITERALS 1
#define CODE_DISTANCES 2

static const unsigned short LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const unsigned char LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const unsigned short DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                 33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const unsigned char DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order the code-length code's lengths come in.
static const unsigned char CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The entry of symbol, its bits not yet in it.
static uint32_t MakeSymbolEntry(int kind, unsigned symbol)
{
    if (kind == CODE_LENGTHS)
        return (uint32_t)symbol << 16;
    if (kind == CODE_DISTANCES) {
        if (symbol >= 30)
            return ENTRY_INVALID;
        return (uint32_t)DISTANCE_BASE[symbol] << 16 | (uint32_t)DISTANCE_EXTRA[symbol] << 8;
    }
    if (symbol < 256)
        return ENTRY_LITERAL | (uint32_t)symbol << 16;
    if (symbol == 256)
        return ENTRY_END_BLOCK;
    if (symbol >= 286)
        return ENTRY_INVALID;
    return (uint32_t)LENGTH_BASE[symbol - 257] << 16 | (uint32_t)LENGTH_EXTRA[symbol - 257] << 8;
}

// Builds the table of the canonical code of count code lengths. Returns 0
// for lengths zlib refuses: an over-subscribed code, or an incomplete one
// but for a single code of one bit among literals or distances. A code of
// no symbols at all is taken: among literals and distances every code is
// then invalid (one bit), a code-length code reads every bit as length 0
// (as zlib's does; the missing end-of-block code refuses the block).
static int BuildDecodeTable(uint32_t *table, unsigned tableBits, unsigned capacity, const unsigned char *lengths,
                            unsigned count, int kind)
{
    unsigned counts[MAX_CODE_BITS + 1] = {0};
    for (unsigned s = 0; s < count; s++)
        counts[lengths[s]]++;
    unsigned longest = MAX_CODE_BITS;
    while (longest > 0 && counts[longest] == 0)
        longest--;
    unsigned rootSize = 1u << tableBits;
    if (longest == 0) {
        uint32_t entry = kind == CODE_LENGTHS ? 1u : ENTRY_INVALID | 1u;
        for (unsigned i = 0; i < rootSize; i++)
            table[i] = entry;
        return 1;
    }
    int left = 1;
    for (unsigned bits = 1; bits <= MAX_CODE_BITS; bits++) {
        left = left * 2 - (int)counts[bits];
        if (left < 0)
            return 0;
    }
    if (left > 0 && (kind == CODE_LENGTHS || longest != 1))
        return 0;
    unsigned offsets[MAX_CODE_BITS + 2];
    offsets[1] = 0;
    for (unsigned bits = 1; bits <= MAX_CODE_BITS; bits++)
        offsets[bits + 1] = offsets[bits] + counts[bits];
    unsigned total = offsets[MAX_CODE_BITS + 1];
    unsigned short sorted[LENGTH_SYMBOLS];
    for (unsigned s = 0; s < count; s++) {
        if (lengths[s])
            sorted[offsets[lengths[s]]++] = (unsigned short)s;
    }
    // The one code missing from an incomplete code of one bit.
    for (unsigned i = 0; i < rootSize; i++)
        table[i] = ENTRY_INVALID | 1u;
    unsigned code = 0;  // the next code, bit-reversed (first bit lowest)
    unsigned next = rootSize;
    unsigned link = rootSize;  // the root entry of the subtable being filled
    unsigned subBits = 0, subStart = 0;
    for (unsigned i = 0; i < total; i++) {
        unsigned symbol = sorted[i];
        unsigned bits = lengths[symbol];
        uint32_t entry = MakeSymbolEntry(kind, symbol);
        if (bits <= tableBits) {
            for (unsigned k = code; k < rootSize; k += 1u << bits)
                table[k] = entry | bits;
        } else {
            if ((code & (rootSize - 1)) != link) {
                // A new subtable, as wide as the codes left that begin
                // with these bits need.
                link = code & (rootSize - 1);
                subBits = bits - tableBits;
                int room = 1 << subBits;
                while (subBits + tableBits < longest) {
                    room -= (int)counts[subBits + tableBits];
                    if (room <= 0)
                        break;
                    subBits++;
                    room <<= 1;
                }
                if (next + (1u << subBits) > capacity)
                    return 0;
                subStart = next;
                next += 1u << subBits;
                table[link] = ENTRY_SUBTABLE | (uint32_t)subStart << 16 | (uint32_t)subBits << 8 | tableBits;
            }
            for (unsigned k = code >> tableBits; k < 1u << subBits; k += 1u << (bits - tableBits))
                table[subStart + k] = entry | (bits - tableBits);
        }
        counts[bits]--;
        unsigned step = 1u << (bits - 1);
        while (code & step)
            step >>= 1;
        code = step ? (code & (step - 1)) + step : 0;
    }
    return 1;
}

int BeginPngInflate(PngInflate *inflate, size_t runBytes)
{
    memset(inflate, 0, sizeof *inflate);
    size_t tableBytes = sizeof(uint32_t) * (LENGTH_TABLE_ENTRIES + DISTANCE_TABLE_ENTRIES + CODE_LENGTH_TABLE_ENTRIES);
    size_t outputBytes = PNG_INFLATE_WINDOW_BYTES + runBytes + 64;
    if (runBytes > (size_t)-1 / 2)
        return 0;
    inflate->block = (unsigned char *)malloc(tableBytes + PNG_INFLATE_INPUT_BYTES + outputBytes);
    if (!inflate->block)
        return 0;
    inflate->lengthTable = (uint32_t *)(void *)inflate->block;
    inflate->distanceTable = inflate->lengthTable + LENGTH_TABLE_ENTRIES;
    inflate->codeLengthTable = inflate->distanceTable + DISTANCE_TABLE_ENTRIES;
    inflate->input = inflate->block + tableBytes;
    inflate->output = inflate->input + PNG_INFLATE_INPUT_BYTES;
    inflate->runBytes = runBytes;
    inflate->outPos = PNG_INFLATE_WINDOW_BYTES;
    inflate->mode = MODE_HEADER;
    return 1;
}

void EndPngInflate(PngInflate *inflate)
{
    free(inflate->block);
    inflate->block = NULL;
}

unsigned char *GetPngInflateRoom(PngInflate *inflate, size_t *room)
{
    // Moved to the front once less than 64 KiB of room is left (what is
    // not yet inflated is then at most HEADER_INPUT_BYTES, so the room is
    // never 0). The whole bytes in the bit buffer stay: a stored block or
    // the stream's end gives them back.
    size_t keep = inflate->bitCount >> 3;
    size_t from = inflate->inPos > keep ? inflate->inPos - keep : 0;
    if (from > 0 && PNG_INFLATE_INPUT_BYTES - inflate->inEnd < 65536) {
        memmove(inflate->input, inflate->input + from, inflate->inEnd - from);
        inflate->inEnd -= from;
        inflate->inPos -= from;
    }
    *room = inflate->inputEnded ? 0 : PNG_INFLATE_INPUT_BYTES - inflate->inEnd;
    return inflate->input + inflate->inEnd;
}

void AddPngInflateInput(PngInflate *inflate, size_t count)
{
    inflate->inEnd += count;
}

void EndPngInflateInput(PngInflate *inflate)
{
    inflate->inputEnded = 1;
}

void MovePngInflateWindow(PngInflate *inflate)
{
    size_t keep = inflate->history < PNG_INFLATE_WINDOW_BYTES ? inflate->history : PNG_INFLATE_WINDOW_BYTES;
    if (inflate->outPos != PNG_INFLATE_WINDOW_BYTES)
        memmove(inflate->output + PNG_INFLATE_WINDOW_BYTES - keep, inflate->output + inflate->outPos - keep, keep);
    inflate->outPos = PNG_INFLATE_WINDOW_BYTES;
    inflate->history = keep;
}

size_t TakePngInflateBytes(PngInflate *inflate, unsigned char *dest, size_t count)
{
    // Whole bytes still in the bit buffer go back to the input.
    inflate->inPos -= inflate->bitCount >> 3;
    inflate->bits = 0;
    inflate->bitCount = 0;
    size_t left = inflate->inEnd - inflate->inPos;
    size_t take = count < left ? count : left;
    memcpy(dest, inflate->input + inflate->inPos, take);
    inflate->inPos += take;
    return take;
}

// ---- the bits, near the input's end ----

// Fills the bit buffer to at least WORD_BITS - 7 bits a byte at a time,
// zeros past the input's end (SettleBits tells whether any were taken).
static void RefillSafely(PngInflate *inflate)
{
    while (inflate->bitCount <= WORD_BITS - 8) {
        unsigned byte = inflate->inPos < inflate->inEnd ? inflate->input[inflate->inPos] : 0u;
        inflate->bits |= (PngInflateBits)byte << inflate->bitCount;
        inflate->inPos++;
        inflate->bitCount += 8;
    }
}

static unsigned PeekBits(const PngInflate *inflate, unsigned count)
{
    return (unsigned)(inflate->bits & (((PngInflateBits)1 << count) - 1));
}

static void DropBits(PngInflate *inflate, unsigned count)
{
    inflate->bits >>= count;
    inflate->bitCount -= count;
}

static unsigned TakeBits(PngInflate *inflate, unsigned count)
{
    if (inflate->bitCount < count)
        RefillSafely(inflate);
    unsigned value = PeekBits(inflate, count);
    DropBits(inflate, count);
    return value;
}

// Nonzero when every bit taken so far lay in the input; the zeros read past
// its end that were not taken then leave the bit buffer. 0 when some were
// taken.
static int SettleBits(PngInflate *inflate)
{
    if (inflate->inPos <= inflate->inEnd)
        return 1;
    size_t over = inflate->inPos - inflate->inEnd;
    if (over * 8 > inflate->bitCount)
        return 0;
    inflate->bitCount -= (unsigned)over * 8;
    inflate->inPos = inflate->inEnd;
    return 1;
}

// Where a step began, to go back to when it took bits past the input.
struct BitMark {
    size_t inPos;
    PngInflateBits bits;
    unsigned bitCount;
};

static BitMark MarkBits(const PngInflate *inflate)
{
    BitMark mark = {inflate->inPos, inflate->bits, inflate->bitCount};
    return mark;
}

// Goes back to mark: the input given ends inside the step. Returns what
// RunPngInflate then says.
static int ReturnToMark(PngInflate *inflate, const BitMark *mark)
{
    inflate->inPos = mark->inPos;
    inflate->bits = mark->bits;
    inflate->bitCount = mark->bitCount;
    return inflate->inputEnded ? PNG_INFLATE_CUT : PNG_INFLATE_NEEDS_INPUT;
}

// A fault found: the stream is refused when every bit that showed it lay in
// the input; else it is cut there, or waits. Returns what RunPngInflate
// then says.
static int RefuseStream(PngInflate *inflate, const BitMark *mark)
{
    if (!SettleBits(inflate))
        return ReturnToMark(inflate, mark);
    inflate->mode = MODE_BAD;
    return PNG_INFLATE_DAMAGED;
}

// ---- block headers ----

// The code lengths of a dynamic block, its tables built. Returns GO_ON, or
// what RunPngInflate then says.
static int ReadDynamicHeader(PngInflate *inflate, const BitMark *mark)
{
    RefillSafely(inflate);
    unsigned lengthCount = PeekBits(inflate, 5) + 257;
    unsigned distanceCount = (PeekBits(inflate, 10) >> 5) + 1;
    unsigned codeCount = (PeekBits(inflate, 14) >> 10) + 4;
    DropBits(inflate, 14);
    if (lengthCount > 286 || distanceCount > 30)
        return RefuseStream(inflate, mark);
    unsigned char codeLengths[19] = {0};
    for (unsigned i = 0; i < codeCount; i++)
        codeLengths[CODE_LENGTH_ORDER[i]] = (unsigned char)TakeBits(inflate, 3);
    if (!BuildDecodeTable(inflate->codeLengthTable, CODE_LENGTH_TABLE_BITS, CODE_LENGTH_TABLE_ENTRIES, codeLengths,
                          19, CODE_LENGTHS))
        return RefuseStream(inflate, mark);
    unsigned char lengths[286 + 30];
    unsigned all = lengthCount + distanceCount;
    for (unsigned have = 0; have < all;) {
        RefillSafely(inflate);
        uint32_t entry = inflate->codeLengthTable[PeekBits(inflate, CODE_LENGTH_TABLE_BITS)];
        DropBits(inflate, entry & 31);
        unsigned symbol = entry >> 16;
        if (symbol < 16) {
            lengths[have++] = (unsigned char)symbol;
            continue;
        }
        unsigned value = 0, repeat;
        if (symbol == 16) {
            repeat = 3 + TakeBits(inflate, 2);
            if (have == 0)
                return RefuseStream(inflate, mark);
            value = lengths[have - 1];
        } else if (symbol == 17) {
            repeat = 3 + TakeBits(inflate, 3);
        } else {
            repeat = 11 + TakeBits(inflate, 7);
        }
        if (have + repeat > all)
            return RefuseStream(inflate, mark);
        memset(lengths + have, (int)value, repeat);
        have += repeat;
    }
    if (lengths[256] == 0)
        return RefuseStream(inflate, mark);
    inflate->fixedCodes = 0;
    if (!BuildDecodeTable(inflate->lengthTable, LENGTH_TABLE_BITS, LENGTH_TABLE_ENTRIES, lengths, lengthCount,
                          CODE_LITERALS) ||
        !BuildDecodeTable(inflate->distanceTable, DISTANCE_TABLE_BITS, DISTANCE_TABLE_ENTRIES, lengths + lengthCount,
                          distanceCount, CODE_DISTANCES))
        return RefuseStream(inflate, mark);
    if (!SettleBits(inflate))
        return ReturnToMark(inflate, mark);
    return GO_ON;
}

static void BuildFixedTables(PngInflate *inflate)
{
    unsigned char lengths[LENGTH_SYMBOLS];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    BuildDecodeTable(inflate->lengthTable, LENGTH_TABLE_BITS, LENGTH_TABLE_ENTRIES, lengths, LENGTH_SYMBOLS,
                     CODE_LITERALS);
    memset(lengths, 5, DISTANCE_SYMBOLS);
    BuildDecodeTable(inflate->distanceTable, DISTANCE_TABLE_BITS, DISTANCE_TABLE_ENTRIES, lengths, DISTANCE_SYMBOLS,
                     CODE_DISTANCES);
    inflate->fixedCodes = 1;
}

// Reads a block header. Returns GO_ON, or what RunPngInflate then says.
static int ReadBlockHeader(PngInflate *inflate)
{
    if (!inflate->inputEnded && inflate->inEnd - inflate->inPos < HEADER_INPUT_BYTES)
        return PNG_INFLATE_NEEDS_INPUT;
    BitMark mark = MarkBits(inflate);
    RefillSafely(inflate);
    unsigned header = PeekBits(inflate, 3);
    DropBits(inflate, 3);
    if (!SettleBits(inflate))
        return ReturnToMark(inflate, &mark);
    inflate->lastBlock = header & 1;
    switch (header >> 1) {
    case 0: {
        // Stored: from the next byte on, its length and the complement.
        inflate->inPos -= inflate->bitCount >> 3;
        inflate->bits = 0;
        inflate->bitCount = 0;
        if (inflate->inEnd - inflate->inPos < 4)
            return ReturnToMark(inflate, &mark);
        const unsigned char *p = inflate->input + inflate->inPos;
        unsigned length = p[0] | (unsigned)p[1] << 8;
        unsigned complement = p[2] | (unsigned)p[3] << 8;
        if (length != (complement ^ 0xFFFFu)) {
            inflate->mode = MODE_BAD;
            return PNG_INFLATE_DAMAGED;
        }
        inflate->inPos += 4;
        inflate->storedLeft = length;
        inflate->mode = MODE_STORED;
        return GO_ON;
    }
    case 1:
        if (!inflate->fixedCodes)
            BuildFixedTables(inflate);
        inflate->mode = MODE_CODES;
        return GO_ON;
    case 2: {
        int outcome = ReadDynamicHeader(inflate, &mark);
        if (outcome == GO_ON)
            inflate->mode = MODE_CODES;
        return outcome;
    }
    default:
        inflate->mode = MODE_BAD;
        return PNG_INFLATE_DAMAGED;
    }
}

static int CopyStored(PngInflate *inflate, size_t limit)
{
    if (inflate->storedLeft == 0) {
        inflate->mode = inflate->lastBlock ? MODE_DONE : MODE_HEADER;
        return GO_ON;
    }
    if (inflate->outPos == limit)
        return PNG_INFLATE_FULL;
    size_t have = inflate->inEnd - inflate->inPos;
    if (have == 0)
        return inflate->inputEnded ? PNG_INFLATE_CUT : PNG_INFLATE_NEEDS_INPUT;
    size_t take = inflate->storedLeft;
    if (take > have)
        take = have;
    if (take > limit - inflate->outPos)
        take = limit - inflate->outPos;
    memcpy(inflate->output + inflate->outPos, inflate->input + inflate->inPos, take);
    inflate->inPos += take;
    inflate->outPos += take;
    inflate->history += take;
    inflate->storedLeft -= (unsigned)take;
    return GO_ON;
}

// ---- codes ----

// Copies a match of length bytes from distance back (at most the output's
// start); writes up to 15 bytes past its end.
static inline void CopyMatch(unsigned char *out, size_t distance, unsigned length)
{
    const unsigned char *from = out - distance;
    unsigned char *end = out + length;
    if (distance >= 16) {
        do {
            memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < end);
    } else if (distance == 1) {
#if defined(__SSE2__) || defined(_M_X64)
        __m128i spread = _mm_set1_epi8((char)*from);
        do {
            _mm_storeu_si128((__m128i *)(void *)out, spread);
            out += 16;
        } while (out < end);
#else
        memset(out, *from, length);
#endif
    } else if (distance >= 8) {
        do {
            memcpy(out, from, 8);
            out += 8;
            from += 8;
        } while (out < end);
    } else {
        // The first 8 bytes one by one, then 8 at a time from a whole
        // number of periods back.
        for (int i = 0; i < 8; i++)
            out[i] = from[i];
        size_t wide = distance;
        while (wide < 8)
            wide += distance;
        out += 8;
        from = out - wide;
        while (out < end) {
            memcpy(out, from, 8);
            out += 8;
            from += 8;
        }
    }
}

static inline PngInflateBits LoadWord(const unsigned char *p)
{
    PngInflateBits word;
    memcpy(&word, p, sizeof word);
    return word;
}

// Tops the bit buffer up to at least WORD_BITS - 8 bits from in, moved on
// by the whole bytes taken (the word's bytes past them are in the buffer
// already or go in again, the same bits).
#define REFILL_FAST()                                        \
    do {                                                     \
        bits |= LoadWord(in) << bitCount;                    \
        in += (WORD_BITS - 1 - bitCount) >> 3;               \
        bitCount |= WORD_BITS - 8;                           \
    } while (0)

#define MASK(count) (((PngInflateBits)1 << (count)) - 1)

// Decodes codes into the run up to limit. Returns GO_ON at the end of the
// block, or what RunPngInflate then says.
static int DecodeCodes(PngInflate *inflate, size_t limit)
{
    unsigned char *out = inflate->output + inflate->outPos;
    unsigned char *const outLimit = inflate->output + limit;
    unsigned char *const historyStart = out - inflate->history;
    const uint32_t *lengthTable = inflate->lengthTable;
    const uint32_t *distanceTable = inflate->distanceTable;
    int outcome = GO_ON;

    // The rest of a match the run's end cut short.
    while (inflate->matchLeft > 0 && out < outLimit) {
        *out = out[-(ptrdiff_t)inflate->matchDistance];
        out++;
        inflate->matchLeft--;
    }
    if (inflate->matchLeft > 0) {
        outcome = PNG_INFLATE_FULL;
        goto done;
    }

    {
        const unsigned char *in = inflate->input + inflate->inPos;
        const unsigned char *const inEnd = inflate->input + inflate->inEnd;
        PngInflateBits bits = inflate->bits;
        unsigned bitCount = inflate->bitCount;
        // Every bit of the word after a refill is the input's (the bytes
        // past those counted are the next ones), so an entry looked up
        // before the next refill stays right: the refill changes only bits
        // above those counted. The next code's entry is looked up as soon
        // as the bits before it are taken.
        REFILL_FAST();
        uint32_t entry = lengthTable[bits & MASK(LENGTH_TABLE_BITS)];
        while (inEnd - in >= FAST_INPUT_BYTES && outLimit - out >= FAST_OUTPUT_BYTES) {
            if (entry & ENTRY_LITERAL) {
                // Up to three literals of the root (11 bits each) on one
                // refill of 64 bits, one on 32.
                bits >>= entry & 31;
                bitCount -= entry & 31;
                *out++ = (unsigned char)(entry >> 16);
                entry = lengthTable[bits & MASK(LENGTH_TABLE_BITS)];
                if (WORD_BITS == 64 && (entry & ENTRY_LITERAL)) {
                    bits >>= entry & 31;
                    bitCount -= entry & 31;
                    *out++ = (unsigned char)(entry >> 16);
                    entry = lengthTable[bits & MASK(LENGTH_TABLE_BITS)];
                    if (entry & ENTRY_LITERAL) {
                        bits >>= entry & 31;
                        bitCount -= entry & 31;
                        *out++ = (unsigned char)(entry >> 16);
                        entry = lengthTable[bits & MASK(LENGTH_TABLE_BITS)];
                    }
                }
                REFILL_FAST();
                continue;
            }
            if (entry & ENTRY_SUBTABLE) {
                bits >>= LENGTH_TABLE_BITS;
                bitCount -= LENGTH_TABLE_BITS;
                entry = lengthTable[(entry >> 16) + (bits & MASK((entry >> 8) & 15))];
                if (entry & ENTRY_LITERAL) {
                    bits >>= entry & 31;
                    bitCount -= entry & 31;
                    *out++ = (unsigned char)(entry >> 16);
                    REFILL_FAST();
                    entry = lengthTable[bits & MASK(LENGTH_TABLE_BITS)];
                    continue;
                }
            }
            if (entry & (ENTRY_END_BLOCK | ENTRY_INVALID)) {
                bits >>= entry & 31;
                bitCount -= entry & 31;
                if (entry & ENTRY_INVALID) {
                    inflate->mode = MODE_BAD;
                    outcome = PNG_INFLATE_DAMAGED;
                } else {
                    inflate->mode = inflate->lastBlock ? MODE_DONE : MODE_HEADER;
                }
                break;
            }
            unsigned codeBits = entry & 31, extra = (entry >> 8) & 15;
            unsigned length = (entry >> 16) + (unsigned)((bits >> codeBits) & MASK(extra));
            bits >>= codeBits + extra;
            bitCount -= codeBits + extra;
            if (WORD_BITS < 64)
                REFILL_FAST();
            entry = distanceTable[bits & MASK(DISTANCE_TABLE_BITS)];
            if (entry & ENTRY_SUBTABLE) {
                bits >>= DISTANCE_TABLE_BITS;
                bitCount -= DISTANCE_TABLE_BITS;
                entry = distanceTable[(entry >> 16) + (bits & MASK((entry >> 8) & 15))];
            }
            codeBits = entry & 31;
            bits >>= codeBits;
            bitCount -= codeBits;
            if (entry & ENTRY_INVALID) {
                inflate->mode = MODE_BAD;
                outcome = PNG_INFLATE_DAMAGED;
                break;
            }
            if (WORD_BITS < 64)
                REFILL_FAST();
            extra = (entry >> 8) & 15;
            size_t distance = (entry >> 16) + (size_t)(bits & MASK(extra));
            bits >>= extra;
            bitCount -= extra;
            REFILL_FAST();
            entry = lengthTable[bits & MASK(LENGTH_TABLE_BITS)];
            if (distance > (size_t)(out - historyStart)) {
                inflate->mode = MODE_BAD;
                outcome = PNG_INFLATE_DAMAGED;
                break;
            }
            CopyMatch(out, distance, length);
            out += length;
        }
        inflate->inPos = (size_t)(in - inflate->input);
        inflate->bits = bits;
        inflate->bitCount = bitCount;
    }
    if (outcome != GO_ON || inflate->mode != MODE_CODES)
        goto done;

    // Near the input's or the run's end: one code at a time.
    for (;;) {
        if (out == outLimit) {
            outcome = PNG_INFLATE_FULL;
            break;
        }
        if (!inflate->inputEnded && inflate->inEnd - inflate->inPos < CODE_INPUT_BYTES) {
            outcome = PNG_INFLATE_NEEDS_INPUT;
            break;
        }
        BitMark mark = MarkBits(inflate);
        RefillSafely(inflate);
        uint32_t entry = lengthTable[PeekBits(inflate, LENGTH_TABLE_BITS)];
        if (entry & ENTRY_SUBTABLE) {
            DropBits(inflate, LENGTH_TABLE_BITS);
            entry = lengthTable[(entry >> 16) + PeekBits(inflate, (entry >> 8) & 15)];
        }
        DropBits(inflate, entry & 31);
        if (entry & ENTRY_LITERAL) {
            if (!SettleBits(inflate)) {
                outcome = ReturnToMark(inflate, &mark);
                break;
            }
            *out++ = (unsigned char)(entry >> 16);
            continue;
        }
        if (entry & (ENTRY_END_BLOCK | ENTRY_INVALID)) {
            if (entry & ENTRY_INVALID) {
                outcome = RefuseStream(inflate, &mark);
                break;
            }
            if (!SettleBits(inflate)) {
                outcome = ReturnToMark(inflate, &mark);
                break;
            }
            inflate->mode = inflate->lastBlock ? MODE_DONE : MODE_HEADER;
            break;
        }
        unsigned length = (entry >> 16) + TakeBits(inflate, (entry >> 8) & 15);
        RefillSafely(inflate);
        entry = distanceTable[PeekBits(inflate, DISTANCE_TABLE_BITS)];
        if (entry & ENTRY_SUBTABLE) {
            DropBits(inflate, DISTANCE_TABLE_BITS);
            entry = distanceTable[(entry >> 16) + PeekBits(inflate, (entry >> 8) & 15)];
        }
        DropBits(inflate, entry & 31);
        if (entry & ENTRY_INVALID) {
            outcome = RefuseStream(inflate, &mark);
            break;
        }
        size_t distance = (entry >> 16) + TakeBits(inflate, (entry >> 8) & 15);
        if (!SettleBits(inflate)) {
            outcome = ReturnToMark(inflate, &mark);
            break;
        }
        if (distance > (size_t)(out - historyStart)) {
            inflate->mode = MODE_BAD;
            outcome = PNG_INFLATE_DAMAGED;
            break;
        }
        size_t room = (size_t)(outLimit - out);
        unsigned now = length < room ? length : (unsigned)room;
        for (unsigned i = 0; i < now; i++, out++)
            *out = out[-(ptrdiff_t)distance];
        inflate->matchLeft = length - now;
        inflate->matchDistance = (unsigned)distance;
    }

done:
    inflate->history += (size_t)(out - (inflate->output + inflate->outPos));
    inflate->outPos = (size_t)(out - inflate->output);
    return outcome;
}

int RunPngInflate(PngInflate *inflate, size_t want)
{
    size_t limit = PNG_INFLATE_WINDOW_BYTES + (want < inflate->runBytes ? want : inflate->runBytes);
    if (limit < inflate->outPos)
        limit = inflate->outPos;
    for (;;) {
        int outcome;
        switch (inflate->mode) {
        case MODE_HEADER:
            outcome = ReadBlockHeader(inflate);
            break;
        case MODE_STORED:
            outcome = CopyStored(inflate, limit);
            break;
        case MODE_CODES:
            outcome = DecodeCodes(inflate, limit);
            break;
        case MODE_DONE:
            return PNG_INFLATE_STREAM_END;
        default:
            return PNG_INFLATE_DAMAGED;
        }
        if (outcome != GO_ON)
            return outcome;
    }
}
