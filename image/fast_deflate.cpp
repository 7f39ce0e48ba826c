#include "fast_deflate.h"

#include <string.h>

// Deflate's alphabets (RFC 1951): literals 0..255, end of block 256, lengths
// 257..285; distances 0..29 (only 0, distance 1, is used); the code lengths'
// own alphabet of 19.
#define LITERAL_CODES 286
#define LENGTH_CODES 19
#define MAX_BITS 15
#define MAX_LENGTH_BITS 7
#define MIN_RUN 3
#define MAX_RUN 258

// The code of each match length 3..258 and its extra bits.
struct LengthCode {
    unsigned short symbol;
    unsigned char extraBits;
    unsigned short extra;
};

static LengthCode length_codes[MAX_RUN + 1];

static void MakeLengthCodes(void)
{
    static const unsigned short BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned char EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    if (length_codes[MIN_RUN].symbol)
        return;
    for (int code = 28; code >= 0; code--) {
        for (int length = BASE[code]; length < BASE[code] + (1 << EXTRA[code]) && length <= MAX_RUN; length++) {
            if (length_codes[length].symbol)
                continue;  // 258 has a code of its own
            length_codes[length].symbol = (unsigned short)(257 + code);
            length_codes[length].extraBits = EXTRA[code];
            length_codes[length].extra = (unsigned short)(length - BASE[code]);
        }
    }
}

// ---- Huffman codes of at most limit bits ----

// The code lengths of count symbols of the frequencies given (0: unused), at
// most limit bits: Huffman's by a sort and two queues, the frequencies
// halved until the longest fits. Halving (rounded up) keeps the order of the
// sort, so the leaves are sorted once.
static void MakeCodeLengths(const unsigned *frequencies, int count, int limit, unsigned char *lengths)
{
    // Leaves sorted by frequency (insertion: at most 286 of them), ties in
    // the order of the symbols.
    int leaves[LITERAL_CODES];
    int used = 0;
    for (int i = 0; i < count; i++) {
        if (!frequencies[i])
            continue;
        int at = used++;
        while (at > 0 && frequencies[leaves[at - 1]] > frequencies[i]) {
            leaves[at] = leaves[at - 1];
            at--;
        }
        leaves[at] = i;
    }
    memset(lengths, 0, (size_t)count);
    if (used == 0)
        return;
    if (used == 1) {
        lengths[leaves[0]] = 1;
        return;
    }
    // Nodes: leaves 0..used-1, inner nodes from used on; parent links.
    unsigned weight[2 * LITERAL_CODES];
    int parent[2 * LITERAL_CODES];
    int depth[2 * LITERAL_CODES];
    for (int i = 0; i < used; i++)
        weight[i] = frequencies[leaves[i]];
    for (;;) {
        int nextLeaf = 0, nextInner = used, made = used;
        for (int k = 0; k < used - 1; k++) {
            int pick[2];
            for (int j = 0; j < 2; j++) {
                if (nextLeaf < used && (nextInner >= made || weight[nextLeaf] <= weight[nextInner]))
                    pick[j] = nextLeaf++;
                else
                    pick[j] = nextInner++;
            }
            weight[made] = weight[pick[0]] + weight[pick[1]];
            parent[pick[0]] = parent[pick[1]] = made;
            made++;
        }
        depth[made - 1] = 0;
        int longest = 0;
        for (int node = made - 2; node >= 0; node--) {
            depth[node] = depth[parent[node]] + 1;
            if (node < used && depth[node] > longest)
                longest = depth[node];
        }
        if (longest <= limit) {
            for (int i = 0; i < used; i++)
                lengths[leaves[i]] = (unsigned char)depth[i];
            return;
        }
        for (int i = 0; i < used; i++)
            weight[i] = (weight[i] + 1) / 2;
    }
}

static unsigned ReverseBits(unsigned code, int bits)
{
    unsigned reversed = 0;
    for (int i = 0; i < bits; i++, code >>= 1)
        reversed = reversed << 1 | (code & 1);
    return reversed;
}

// The canonical codes of the lengths, bit-reversed as deflate sends them.
static void MakeCodes(const unsigned char *lengths, int count, unsigned short *codes)
{
    unsigned lengthCount[MAX_BITS + 1] = {0};
    for (int i = 0; i < count; i++)
        lengthCount[lengths[i]]++;
    lengthCount[0] = 0;
    unsigned next[MAX_BITS + 2];
    unsigned code = 0;
    for (int bits = 1; bits <= MAX_BITS; bits++) {
        code = (code + lengthCount[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < count; i++)
        codes[i] = lengths[i] ? (unsigned short)ReverseBits(next[lengths[i]]++, lengths[i]) : 0;
}

// ---- bits, least significant first ----

struct BitWriter {
    unsigned char *out;
    size_t used;
    unsigned long long bits;
    int count;
};

static inline void PutBits(BitWriter *writer, unsigned value, int bits)
{
    writer->bits |= (unsigned long long)value << writer->count;
    writer->count += bits;
    if (writer->count >= 32) {
        unsigned word = (unsigned)writer->bits;
        writer->out[writer->used] = (unsigned char)word;
        writer->out[writer->used + 1] = (unsigned char)(word >> 8);
        writer->out[writer->used + 2] = (unsigned char)(word >> 16);
        writer->out[writer->used + 3] = (unsigned char)(word >> 24);
        writer->used += 4;
        writer->bits >>= 32;
        writer->count -= 32;
    }
}

static void FlushBits(BitWriter *writer)
{
    while (writer->count > 0) {
        writer->out[writer->used++] = (unsigned char)writer->bits;
        writer->bits >>= 8;
        writer->count -= 8;
    }
    writer->bits = 0;
    writer->count = 0;
}

// ---- the block ----

size_t BoundFastDeflate(size_t count)
{
    // Every byte a literal of at most 15 bits, the tables, the ends, and
    // the eight bytes the last store writes.
    return count * 2 + 1024;
}

// The zero bytes below the lowest nonzero one of a nonzero word (eight
// bytes of data, the first the lowest).
static inline int CountLowZeroBytes(unsigned long long word)
{
    return __builtin_ctzll(word) >> 3;
}

// The run at data[i], 0 for none: the bytes from there that repeat the byte
// before (a match at distance 1), MIN_RUN or more, at most MAX_RUN and never
// past count.
static inline size_t FindRun(const unsigned char *data, size_t i, size_t count)
{
    if (i == 0 || count - i < MIN_RUN)
        return 0;
    unsigned char before = data[i - 1];
    if (data[i] != before || data[i + 1] != before || data[i + 2] != before)
        return 0;
    size_t limit = count - i < MAX_RUN ? count - i : MAX_RUN;
    size_t n = MIN_RUN;
    // Eight bytes a step (a flat picture's rows are runs of the longest),
    // the first that differs found by its bits.
    const unsigned long long pattern = before * 0x0101010101010101ull;
    for (; n + 8 <= limit; n += 8) {
        unsigned long long eight;
        memcpy(&eight, data + i + n, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        eight = __builtin_bswap64(eight);
#endif
        unsigned long long differ = eight ^ pattern;
        if (differ)
            return n + (size_t)CountLowZeroBytes(differ);
    }
    while (n < limit && data[i + n] == before)
        n++;
    return n;
}

// Counts the symbols of count bytes of data as the writer sends them.
static void CountSymbols(const unsigned char *data, size_t count, unsigned *literals)
{
    for (size_t i = 0; i < count;) {
        size_t length = FindRun(data, i, count);
        if (length) {
            literals[length_codes[length].symbol]++;
            i += length;
        } else {
            literals[data[i++]]++;
        }
    }
}

// Pieces of the data whose symbols are counted for the codes, and their
// size: a sample, every symbol then counted once more so that each has a code.
#define SAMPLE_PIECES 16
#define SAMPLE_BYTES 2048

// Appends the low length bits of value to the bits, the full 32 bits to out.
#define PUT_BITS(value, length)                                                                         \
    do {                                                                                                \
        bits |= (unsigned long long)(value) << countBits;                                              \
        countBits += (length);                                                                         \
        if (countBits >= 32) {                                                                         \
            unsigned word_ = (unsigned)bits;                                                            \
            unsigned char bytes_[4] = {(unsigned char)word_, (unsigned char)(word_ >> 8),                \
                                       (unsigned char)(word_ >> 16), (unsigned char)(word_ >> 24)};     \
            memcpy(out + used, bytes_, 4);                                                              \
            used += 4;                                                                                  \
            bits >>= 32;                                                                                \
            countBits -= 32;                                                                           \
        }                                                                                               \
    } while (0)

// The same without a branch: the whole bytes of the bits stored (eight bytes
// written, room for which BoundFastDeflate keeps), at most 7 bits left.
#define PUT_BITS_WHOLE(value, length)                                                                   \
    do {                                                                                                \
        bits |= (unsigned long long)(value) << countBits;                                              \
        countBits += (length);                                                                         \
        unsigned char bytes_[8];                                                                        \
        for (int b_ = 0; b_ < 8; b_++)                                                                  \
            bytes_[b_] = (unsigned char)(bits >> (8 * b_));                                             \
        memcpy(out + used, bytes_, 8);                                                                  \
        used += (size_t)(countBits >> 3);                                                              \
        bits >>= countBits & ~7;                                                                       \
        countBits &= 7;                                                                                \
    } while (0)

// The codes of one block: each literal's code and length in one word, the
// length symbols' codes and lengths, the code of distance 1.
struct FastCodes {
    unsigned literalWords[256];
    unsigned short literalCodes[LITERAL_CODES];
    unsigned char lengths[LITERAL_CODES];
    unsigned nearCode;
};

// The bits of the data being written, least significant first: the whole
// bytes stored at out + used, at most 7 bits left in bits between pieces.
struct FastOutput {
    unsigned char *out;
    size_t used;
    unsigned long long bits;
    int countBits;
};

// Writes count bytes of data (count > 0): the first a literal, then runs at
// distance 1 within the data and literals, never a reference before data.
static void WriteFastBytes(FastOutput *output, const FastCodes *codes, const unsigned char *data, size_t count)
{
    unsigned char *out = output->out;
    size_t used = output->used;
    unsigned long long bits = output->bits;
    int countBits = output->countBits;
    const unsigned *literalWords = codes->literalWords;
    {
        unsigned word = literalWords[data[0]];
        PUT_BITS_WHOLE(word & 0xFFFF, (int)(word >> 16));
    }
    size_t i = 1;
    // Positions from which a run of MIN_RUN fits; the few after are literals.
    size_t end = count > MIN_RUN ? count - MIN_RUN + 1 : i;
    while (i < end) {
        // Eight bytes from the one before i: a run starts at i when the
        // first four are equal, at i + 1 when the four after the first are.
        // Neither (most bytes of a photograph): two literals in one store,
        // at most 30 bits, with one branch that rarely goes the other way.
        if (i + 7 <= count) {
            unsigned long long eight;
            memcpy(&eight, data + i - 1, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            eight = __builtin_bswap64(eight);
#endif
            unsigned four0 = (unsigned)eight, four1 = (unsigned)(eight >> 8);
            int runs = (four0 == (four0 & 0xFF) * 0x01010101u) | (four1 == (four1 & 0xFF) * 0x01010101u);
            if (!runs) {
                unsigned word = literalWords[data[i]];
                unsigned next = literalWords[data[i + 1]];
                PUT_BITS_WHOLE((word & 0xFFFF) | (next & 0xFFFF) << (word >> 16), (int)((word >> 16) + (next >> 16)));
                i += 2;
                continue;
            }
        }
        unsigned char before = data[i - 1];
        if (data[i] != before || data[i + 1] != before || data[i + 2] != before) {
            unsigned word = literalWords[data[i++]];
            PUT_BITS_WHOLE(word & 0xFFFF, (int)(word >> 16));
            continue;
        }
        size_t length = FindRun(data, i, count);
        const LengthCode &code = length_codes[length];
        unsigned symbolBits = codes->lengths[code.symbol];
        PUT_BITS_WHOLE(codes->literalCodes[code.symbol] | (unsigned)code.extra << symbolBits |
                           codes->nearCode << (symbolBits + code.extraBits),
                       (int)(symbolBits + code.extraBits + 1));
        i += length;
    }
    for (; i < count; i++) {
        unsigned word = literalWords[data[i]];
        PUT_BITS_WHOLE(word & 0xFFFF, (int)(word >> 16));
    }
    output->used = used;
    output->bits = bits;
    output->countBits = countBits;
}

// The symbols a row of zeros sends: its lead byte and one zero as literals,
// then runs of MAX_RUN at distance 1, the rest one shorter run or literals.
struct ZeroRowSymbols {
    size_t longRuns;   // runs of MAX_RUN
    size_t rest;       // then a run of rest bytes when MIN_RUN or more, else rest literal zeros
};

static ZeroRowSymbols CountZeroRow(size_t zeros)
{
    ZeroRowSymbols symbols;
    size_t after = zeros > 0 ? zeros - 1 : 0;
    symbols.longRuns = after / MAX_RUN;
    symbols.rest = after % MAX_RUN;
    return symbols;
}

// Writes rows rows of zeros: each its lead byte, then zeros zero bytes.
static void WriteZeroRows(FastOutput *output, const FastCodes *codes, unsigned char lead, size_t zeros, size_t rows)
{
    unsigned char *out = output->out;
    size_t used = output->used;
    unsigned long long bits = output->bits;
    int countBits = output->countBits;
    ZeroRowSymbols symbols = CountZeroRow(zeros);
    // The lead and the first zero in one store; the long runs as many at
    // a time as 56 bits hold; the rest.
    unsigned leadWord = codes->literalWords[lead], zeroWord = codes->literalWords[0];
    unsigned headBits = (leadWord >> 16) + (zeros > 0 ? zeroWord >> 16 : 0);
    unsigned head = (leadWord & 0xFFFF) | (zeros > 0 ? (zeroWord & 0xFFFF) << (leadWord >> 16) : 0);
    const LengthCode &longCode = length_codes[MAX_RUN];
    unsigned longBits = codes->lengths[longCode.symbol] + 1u;
    unsigned longRun = codes->literalCodes[longCode.symbol] | codes->nearCode << (longBits - 1);
    size_t perStore = 56 / longBits;
    unsigned long long many = 0;
    for (size_t k = 0; k < perStore; k++)
        many |= (unsigned long long)longRun << (k * longBits);
    unsigned restValue = 0, restBits = 0;
    if (symbols.rest >= MIN_RUN) {
        const LengthCode &code = length_codes[symbols.rest];
        unsigned symbolBits = codes->lengths[code.symbol];
        restValue = codes->literalCodes[code.symbol] | (unsigned)code.extra << symbolBits |
                    codes->nearCode << (symbolBits + code.extraBits);
        restBits = symbolBits + code.extraBits + 1;
    } else {
        for (size_t k = 0; k < symbols.rest; k++) {
            restValue |= (zeroWord & 0xFFFF) << restBits;
            restBits += zeroWord >> 16;
        }
    }
    for (size_t r = 0; r < rows; r++) {
        PUT_BITS_WHOLE(head, (int)headBits);
        size_t left = symbols.longRuns;
        for (; left >= perStore; left -= perStore)
            PUT_BITS_WHOLE(many, (int)(perStore * longBits));
        if (left)
            PUT_BITS_WHOLE(many & ((1ull << (left * longBits)) - 1), (int)(left * longBits));
        if (restBits)
            PUT_BITS_WHOLE(restValue, (int)restBits);
    }
    output->used = used;
    output->bits = bits;
    output->countBits = countBits;
}

// The bytes of count pieces, for the weights below.
static size_t MeasurePieces(const FastPiece *pieces, size_t count, size_t *literalBytes)
{
    size_t total = 0;
    *literalBytes = 0;
    for (size_t p = 0; p < count; p++) {
        if (pieces[p].data) {
            total += pieces[p].count;
            *literalBytes += pieces[p].count;
        } else {
            total += pieces[p].rows * (pieces[p].count + 1);
        }
    }
    return total;
}

// Counts the symbols of the literal pieces' bytes from their offset from
// (as if they lay one after another) for count bytes, each piece counted on
// its own.
static void CountPieceBytes(const FastPiece *pieces, size_t pieceCount, size_t from, size_t count, unsigned *literals)
{
    for (size_t p = 0; p < pieceCount && count > 0; p++) {
        if (!pieces[p].data)
            continue;
        size_t size = pieces[p].count;
        if (from >= size) {
            from -= size;
            continue;
        }
        size_t take = size - from < count ? size - from : count;
        CountSymbols(pieces[p].data + from, take, literals);
        count -= take;
        from = 0;
    }
}

size_t FastDeflatePieces(unsigned char *out, const FastPiece *pieces, size_t count, int last)
{
    MakeLengthCodes();
    // The frequencies: of the literal pieces, a sample (every byte when they
    // are short); of the rows of zeros, counted whole, weighted as the
    // sample is to the literal bytes.
    size_t literalBytes;
    MeasurePieces(pieces, count, &literalBytes);
    unsigned sampled[LITERAL_CODES] = {0};
    size_t sampleBytes = literalBytes;
    if (literalBytes <= SAMPLE_PIECES * SAMPLE_BYTES * 2) {
        CountPieceBytes(pieces, count, 0, literalBytes, sampled);
    } else {
        sampleBytes = SAMPLE_PIECES * SAMPLE_BYTES;
        for (size_t k = 0; k < SAMPLE_PIECES; k++)
            CountPieceBytes(pieces, count, (literalBytes - SAMPLE_BYTES) / (SAMPLE_PIECES - 1) * k, SAMPLE_BYTES,
                            sampled);
    }
    unsigned long long zeroCounts[LITERAL_CODES] = {0};
    int zeroRows = 0;
    for (size_t p = 0; p < count; p++) {
        if (pieces[p].data || pieces[p].rows == 0)
            continue;
        zeroRows = 1;
        unsigned long long rows = pieces[p].rows;
        ZeroRowSymbols symbols = CountZeroRow(pieces[p].count);
        zeroCounts[pieces[p].lead] += rows;
        if (pieces[p].count > 0)
            zeroCounts[0] += rows;
        zeroCounts[length_codes[MAX_RUN].symbol] += rows * symbols.longRuns;
        if (symbols.rest >= MIN_RUN)
            zeroCounts[length_codes[symbols.rest].symbol] += rows;
        else
            zeroCounts[0] += rows * symbols.rest;
    }
    // Weighted so that the one count more of each symbol (every symbol has
    // a code) stays small beside them: a sample's counts times 64; with rows
    // of zeros, the two kinds at their shares of the bytes, scaled to about
    // the same total.
    unsigned literals[LITERAL_CODES];
    if (!zeroRows) {
        for (int i = 0; i < LITERAL_CODES; i++)
            literals[i] = sampled[i] * 64 + 1;
    } else {
        unsigned long long weights[LITERAL_CODES], total = 0;
        for (int i = 0; i < LITERAL_CODES; i++) {
            weights[i] = sampleBytes ? (unsigned long long)sampled[i] * literalBytes + zeroCounts[i] * sampleBytes
                                     : zeroCounts[i];
            total += weights[i];
        }
        int shift = 0;
        while (total >> shift >= (1ull << 32))
            shift++;
        total >>= shift;
        const unsigned long long SCALE = (unsigned long long)SAMPLE_PIECES * SAMPLE_BYTES * 64;
        for (int i = 0; i < LITERAL_CODES; i++)
            literals[i] = (unsigned)((weights[i] >> shift) * SCALE / (total ? total : 1)) + 1;
    }
    // Two distance codes of one bit each (a complete code): 1 (code 0, the
    // one sent) and 2.
    const int distanceCodes = 2;
    FastCodes codes;
    unsigned char lengths[LITERAL_CODES + distanceCodes];
    MakeCodeLengths(literals, LITERAL_CODES, MAX_BITS, lengths);
    lengths[LITERAL_CODES] = lengths[LITERAL_CODES + 1] = 1;
    unsigned short distanceWords[distanceCodes];
    MakeCodes(lengths, LITERAL_CODES, codes.literalCodes);
    MakeCodes(lengths + LITERAL_CODES, distanceCodes, distanceWords);
    memcpy(codes.lengths, lengths, LITERAL_CODES);
    for (int v = 0; v < 256; v++)
        codes.literalWords[v] = (unsigned)lengths[v] << 16 | codes.literalCodes[v];
    codes.nearCode = distanceWords[0];

    // The code lengths' own code, the lengths sent one symbol each.
    int sentLengths = LITERAL_CODES + distanceCodes;
    unsigned lengthFrequencies[LENGTH_CODES] = {0};
    for (int i = 0; i < sentLengths; i++)
        lengthFrequencies[lengths[i]]++;
    unsigned char lengthLengths[LENGTH_CODES];
    MakeCodeLengths(lengthFrequencies, LENGTH_CODES, MAX_LENGTH_BITS, lengthLengths);
    unsigned short lengthCodes[LENGTH_CODES];
    MakeCodes(lengthLengths, LENGTH_CODES, lengthCodes);
    static const unsigned char ORDER[LENGTH_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int sent = LENGTH_CODES;
    while (sent > 4 && lengthLengths[ORDER[sent - 1]] == 0)
        sent--;

    size_t used = 0;
    unsigned long long bits = 0;
    int countBits = 0;
    PUT_BITS(last ? 1 : 0, 1);  // BFINAL
    PUT_BITS(2, 2);             // dynamic codes
    PUT_BITS(LITERAL_CODES - 257, 5);
    PUT_BITS((unsigned)(distanceCodes - 1), 5);
    PUT_BITS((unsigned)(sent - 4), 4);
    for (int i = 0; i < sent; i++)
        PUT_BITS(lengthLengths[ORDER[i]], 3);
    for (int i = 0; i < sentLengths; i++)
        PUT_BITS(lengthCodes[lengths[i]], lengthLengths[lengths[i]]);
    // Whole bytes out, so that the pieces' writers start with at most 7 bits.
    while (countBits >= 8) {
        out[used++] = (unsigned char)bits;
        bits >>= 8;
        countBits -= 8;
    }

    FastOutput output = {out, used, bits, countBits};
    for (size_t p = 0; p < count; p++) {
        if (pieces[p].data) {
            if (pieces[p].count > 0)
                WriteFastBytes(&output, &codes, pieces[p].data, pieces[p].count);
        } else if (pieces[p].rows > 0) {
            WriteZeroRows(&output, &codes, pieces[p].lead, pieces[p].count, pieces[p].rows);
        }
    }
    used = output.used;
    bits = output.bits;
    countBits = output.countBits;
    PUT_BITS(codes.literalCodes[256], lengths[256]);
    BitWriter writer = {out, used, bits, countBits};
    if (!last) {
        // An empty stored block: three bits, then to the byte, then its
        // length 0 and the length's complement.
        PutBits(&writer, 0, 3);
        FlushBits(&writer);
        static const unsigned char EMPTY[4] = {0, 0, 0xFF, 0xFF};
        memcpy(out + writer.used, EMPTY, 4);
        writer.used += 4;
    } else {
        FlushBits(&writer);
    }
    return writer.used;
}

size_t FastDeflate(unsigned char *out, const unsigned char *data, size_t count, int last)
{
    FastPiece piece = {data, count, 0, 0};
    return FastDeflatePieces(out, &piece, 1, last);
}
