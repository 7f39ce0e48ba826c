#include "fast_deflate.h"

#include <string.h>

// Deflate's alphabets (RFC 1951): literals 0..255, end of block 256, lengths
// 257..285; distances 0..29 (only 0, distance 1, is used); the code lengths'
// own alphabet of 19.
#define LITERAL_CODES 286
#define DISTANCE_CODES 2  // two of length 1: a complete code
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
// halved until the longest fits.
static void MakeCodeLengths(const unsigned *frequencies, int count, int limit, unsigned char *lengths)
{
    unsigned scaled[LITERAL_CODES];
    for (int i = 0; i < count; i++)
        scaled[i] = frequencies[i];
    for (;;) {
        // Leaves sorted by frequency (insertion: at most 286 of them).
        int leaves[LITERAL_CODES];
        int used = 0;
        for (int i = 0; i < count; i++) {
            if (!scaled[i])
                continue;
            int at = used++;
            while (at > 0 && scaled[leaves[at - 1]] > scaled[i]) {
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
        for (int i = 0; i < used; i++)
            weight[i] = scaled[leaves[i]];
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
        int depth[2 * LITERAL_CODES];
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
        for (int i = 0; i < count; i++)
            if (scaled[i])
                scaled[i] = (scaled[i] + 1) / 2;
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

// The length of the run of data[i]'s byte from data[i + 1] on, at most limit.
static inline size_t MeasureRun(const unsigned char *data, size_t i, size_t count, size_t limit)
{
    unsigned char value = data[i];
    size_t end = count - (i + 1) < limit ? count : i + 1 + limit;
    size_t j = i + 1;
    while (j < end && data[j] == value)
        j++;
    return j - (i + 1);
}

// The match to send of a run of run more bytes (at least MIN_RUN): the
// longest, but not one that leaves a rest too short for a match of its own.
static inline size_t ChooseRunTake(size_t run)
{
    if (run <= MAX_RUN)
        return run;
    return run - MAX_RUN < MIN_RUN ? run - MIN_RUN : MAX_RUN;
}

size_t BoundFastDeflate(size_t count)
{
    // Every byte a literal of at most 15 bits, the tables, the ends.
    return count * 2 + 1024;
}

size_t FastDeflate(unsigned char *out, const unsigned char *data, size_t count, int last)
{
    MakeLengthCodes();
    // The frequencies, from the same walk as the writing below.
    unsigned literals[LITERAL_CODES] = {0};
    for (size_t i = 0; i < count;) {
        literals[data[i]]++;
        size_t run = MeasureRun(data, i, count, (size_t)-1);
        i++;
        while (run >= MIN_RUN) {
            size_t take = ChooseRunTake(run);
            literals[length_codes[take].symbol]++;
            run -= take;
            i += take;
        }
        for (; run > 0; run--, i++)
            literals[data[i]]++;
    }
    literals[256] = 1;
    unsigned char lengths[LITERAL_CODES + DISTANCE_CODES];
    MakeCodeLengths(literals, LITERAL_CODES, MAX_BITS, lengths);
    lengths[LITERAL_CODES] = lengths[LITERAL_CODES + 1] = 1;
    unsigned short literalCodes[LITERAL_CODES], distanceCodes[DISTANCE_CODES];
    MakeCodes(lengths, LITERAL_CODES, literalCodes);
    MakeCodes(lengths + LITERAL_CODES, DISTANCE_CODES, distanceCodes);

    // The code lengths' own code, the lengths sent one symbol each.
    unsigned lengthFrequencies[LENGTH_CODES] = {0};
    for (int i = 0; i < LITERAL_CODES + DISTANCE_CODES; i++)
        lengthFrequencies[lengths[i]]++;
    unsigned char lengthLengths[LENGTH_CODES];
    MakeCodeLengths(lengthFrequencies, LENGTH_CODES, MAX_LENGTH_BITS, lengthLengths);
    unsigned short lengthCodes[LENGTH_CODES];
    MakeCodes(lengthLengths, LENGTH_CODES, lengthCodes);
    static const unsigned char ORDER[LENGTH_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int sent = LENGTH_CODES;
    while (sent > 4 && lengthLengths[ORDER[sent - 1]] == 0)
        sent--;

    BitWriter writer = {out, 0, 0, 0};
    PutBits(&writer, last ? 1 : 0, 1);  // BFINAL
    PutBits(&writer, 2, 2);             // dynamic codes
    PutBits(&writer, LITERAL_CODES - 257, 5);
    PutBits(&writer, DISTANCE_CODES - 1, 5);
    PutBits(&writer, (unsigned)(sent - 4), 4);
    for (int i = 0; i < sent; i++)
        PutBits(&writer, lengthLengths[ORDER[i]], 3);
    for (int i = 0; i < LITERAL_CODES + DISTANCE_CODES; i++)
        PutBits(&writer, lengthCodes[lengths[i]], lengthLengths[lengths[i]]);

    unsigned distanceCode = distanceCodes[0];
    int distanceBits = lengths[LITERAL_CODES];
    for (size_t i = 0; i < count;) {
        PutBits(&writer, literalCodes[data[i]], lengths[data[i]]);
        size_t run = MeasureRun(data, i, count, (size_t)-1);
        i++;
        while (run >= MIN_RUN) {
            size_t take = ChooseRunTake(run);
            const LengthCode &code = length_codes[take];
            PutBits(&writer, literalCodes[code.symbol], lengths[code.symbol]);
            if (code.extraBits)
                PutBits(&writer, code.extra, code.extraBits);
            PutBits(&writer, distanceCode, distanceBits);
            run -= take;
            i += take;
        }
        for (; run > 0; run--, i++)
            PutBits(&writer, literalCodes[data[i]], lengths[data[i]]);
    }
    PutBits(&writer, literalCodes[256], lengths[256]);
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
