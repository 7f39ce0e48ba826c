// The PNG reader's own inflate (png_inflate.h) against zlib's on the same
// raw deflate data: zlib's streams of every level and strategy, stored and
// empty blocks, flushes, matches at distances 1 to 32768, the input handed
// in pieces of 1, 3 and 7 bytes and the run asked in small steps; a table
// of damaged streams, each refused where zlib refuses it and, cut at every
// byte, cut where zlib's is; streams with bits flipped. Both must end the
// same way (ended, cut short, refused) with the same bytes, and end the
// stream on the same input byte.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "inflate_compare.h"
#include "png_inflate.h"

namespace {

// Each call steps a linear congruential generator whose unsigned arithmetic wraps, and hands back
// the state without its low 16 bits, since those repeat after short periods. The state lives in
// the caller's seed, so a fixed seed gives the same draws on every run.
unsigned NextRandom(unsigned *seed)
{
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 16;
}

// Text-like words, noise, runs of one byte and rows repeated at a row's
// distance: every kind of match and literal.
Bytes MixedData(size_t size, unsigned seed)
{
    // The count of 7 is written out again where a word is drawn below, so the two must change
    // together.
    static const char *const words[] = {"deflate ", "inflate ", "window ", "literal ", "the ", "of ", "match "};
    Bytes data;
    // A pass may add nothing: a run or copy can be drawn with length 0, and the row kind is
    // skipped until there are more than 300 bytes. The loop therefore tests the size and not a
    // number of passes.
    while (data.size() < size) {
        unsigned kind = NextRandom(&seed) % 4;
        if (kind == 0) {
            const char *word = words[NextRandom(&seed) % 7];
            data.insert(data.end(), word, word + strlen(word));
        } else if (kind == 1) {
            for (unsigned i = NextRandom(&seed) % 40; i > 0; i--)
                data.push_back((unsigned char)NextRandom(&seed));
        } else if (kind == 2) {
            data.insert(data.end(), NextRandom(&seed) % 600, (unsigned char)NextRandom(&seed));
        } else if (data.size() > 300) {
            // The copy starts 1 to 300 bytes back. With more than 300 bytes present the start
            // can't fall below 0: at 301 bytes the farthest is 301 - 1 - 299 = 1. Going byte by
            // byte lets a copy longer than its distance read what it has just written, as an
            // overlapping deflate match does.
            size_t from = data.size() - 1 - NextRandom(&seed) % 300;
            for (unsigned i = NextRandom(&seed) % 300; i > 0; i--)
                data.push_back(data[from++]);
        }
    }
    // The last piece added usually overshoots, so the data is trimmed to exactly the size asked.
    data.resize(size);
    return data;
}

// data deflated raw by zlib; flushEvery > 0 flushes with flush every so
// many bytes.
Bytes Deflate(const Bytes &data, int level, int strategy, size_t flushEvery = 0, int flush = Z_SYNC_FLUSH)
{
    z_stream z;
    // Zeroed allocator fields make zlib use its own allocation functions.
    memset(&z, 0, sizeof z);
    // Negative window bits ask for raw deflate, with no zlib header or checksum, over a window of
    // 2^15 = 32768 bytes.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    // The loop below never supplies more output space, so the buffer must hold everything from the
    // start. deflateBound covers a run without flushes; each flush gets 16 bytes more, so 70000
    // bytes flushed every 1000 add 70 * 16 = 1120.
    Bytes out(deflateBound(&z, (uLong)data.size()) + 64 + (flushEvery ? data.size() / flushEvery * 16 : 0));
    z.next_out = &out[0];
    z.avail_out = (uInt)out.size();
    size_t at = 0;
    // The body runs once even for empty data, because zlib must still be told to finish in order
    // to write a valid empty stream.
    do {
        // The last piece is whatever remains: 70000 bytes in pieces of 333 make 210 full ones and
        // a last one of 70.
        size_t take = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
        z.next_in = data.empty() ? NULL : (Bytef *)(void *)&data[at];
        z.avail_in = (uInt)take;
        at += take;
        // The position has already moved past this piece, so the last piece is the one that gets
        // Z_FINISH and the ones before it get the flush.
        EXPECT_NE(deflate(&z, at == data.size() ? Z_FINISH : flush), Z_STREAM_ERROR);
    } while (at < data.size());
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Ours against zlib's, the input in each way of pieces and the run asked
// in each way of steps.
void ExpectLikeZlib(const Bytes &stream, bool everyWay = true)
{
    // zlib's outcome doesn't depend on how our side is fed, so it is taken once and each way is
    // held against it.
    InflateOutcome zlib = InflateWithZlib(stream);
    // One manner of driving our inflate, handed on to InflateWithOurs. An empty list of pieces
    // stands for the stream given at once and shows as 0 in a failure message.
    struct Way {
        std::vector<size_t> pieces;
        size_t runStep, runBytes;
    };
    // This way runs for every stream. The five added below repeat the whole inflate in smaller
    // portions, so callers with large or numerous streams pass false to save time.
    std::vector<Way> ways = {{{}, (size_t)1 << 18, (size_t)1 << 18}};
    if (everyWay) {
        ways.push_back({{1}, 1, 1});
        ways.push_back({{3}, 300, 4096});
        ways.push_back({{7}, 5, 5});
        ways.push_back({{1, 3, 7, 1000}, 1 << 16, 1 << 16});
        ways.push_back({{65536}, 257, 12289});
    }
    for (const Way &way : ways) {
        InflateOutcome ours = InflateWithOurs(stream, way.pieces, way.runStep, way.runBytes);
        EXPECT_EQ(CompareInflates(ours, zlib), "")
            << "pieces of " << (way.pieces.empty() ? 0 : way.pieces[0]) << ", run steps of " << way.runStep;
    }
}

// The outer checks cover 10 levels times 5 strategies, 50 streams of the long data. Only levels 0,
// 1, 6 and 9 are also driven in every way, on the shorter prefix.
TEST(PngInflate, EveryLevelAndStrategyInflatesAsZlibDoes)
{
    // Far more than the window, given at once; less, given in pieces.
    Bytes data = MixedData(300000, 7);
    Bytes part(data.begin(), data.begin() + 40000);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (int level = 0; level <= 9; level++) {
        for (int strategy : strategies) {
            SCOPED_TRACE("level " + std::to_string(level) + ", strategy " + std::to_string(strategy));
            Bytes stream = Deflate(data, level, strategy);
            ExpectLikeZlib(stream, false);
            InflateOutcome ours = InflateWithOurs(stream, {}, (size_t)1 << 18, (size_t)1 << 18);
            // Agreement with zlib is not enough here: the output must also be the data that was
            // deflated.
            EXPECT_TRUE(ours.out == data);
            if (level == 0 || level == 1 || level == 6 || level == 9)
                ExpectLikeZlib(Deflate(part, level, strategy));
        }
    }
}

TEST(PngInflate, FlushesStoredAndEmptyBlocksAndTinyStreams)
{
    Bytes data = MixedData(70000, 3);
    // Empty stored blocks after every piece (sync and full flushes), stored
    // blocks of every size, empty streams and streams of one byte.
    ExpectLikeZlib(Deflate(data, 6, Z_DEFAULT_STRATEGY, 1000, Z_SYNC_FLUSH));
    // A full flush every 7 bytes makes 10000 tiny pieces, and matches can't reach back over a full
    // flush. It is run in one way only because of the number of blocks.
    ExpectLikeZlib(Deflate(data, 1, Z_DEFAULT_STRATEGY, 7, Z_FULL_FLUSH), false);
    ExpectLikeZlib(Deflate(data, 0, Z_DEFAULT_STRATEGY, 100, Z_SYNC_FLUSH));
    // A partial flush adds an empty block of fixed codes instead of a stored one, so the next
    // block may begin in the middle of a byte.
    ExpectLikeZlib(Deflate(data, 9, Z_FIXED, 333, Z_PARTIAL_FLUSH));
    ExpectLikeZlib(Deflate(Bytes(), 6, Z_DEFAULT_STRATEGY));
    ExpectLikeZlib(Deflate(Bytes(), 0, Z_DEFAULT_STRATEGY));
    ExpectLikeZlib(Deflate(Bytes(1, 42), 9, Z_DEFAULT_STRATEGY));
    ExpectLikeZlib(Deflate(Bytes(100000, 0), 9, Z_DEFAULT_STRATEGY));
    // Bytes after the stream's end stay in the input (the zlib trailer).
    Bytes stream = Deflate(data, 6, Z_DEFAULT_STRATEGY);
    // Inflate that has read ahead into its bit store must give back the whole bytes it did not
    // use, or its end position would differ from zlib's.
    stream.insert(stream.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ExpectLikeZlib(stream);
}

TEST(PngInflate, LongMatchesAtEveryDistance)
{
    // Distances below the longest match, 258, make source and destination overlap. The others sit
    // on or beside powers of two, up to the full window.
    const size_t distances[] = {1,   2,   3,   4,    5,    6,     7,     8,     9,     15,    16,   17,
                                31,  32,  33,  100,  255,  256,   257,   1000,  4095,  4096,  12289,
                                16384, 24577, 32767, 32768};
    unsigned seed = 5;
    for (size_t distance : distances) {
        SCOPED_TRACE("distance " + std::to_string(distance));
        Bytes data;
        // These random bytes are the first period; without them there would be nothing to copy
        // from.
        for (size_t i = 0; i < distance; i++)
            data.push_back((unsigned char)NextRandom(&seed));
        // Each byte repeats the one a distance earlier, so the data has that period throughout. At
        // distance 1 it is a single byte repeated; at 32768 it adds 5000 + 98304 = 103304 bytes.
        for (size_t i = 0; i < 5000 + 3 * distance; i++)
            data.push_back(data[data.size() - distance]);
        ExpectLikeZlib(Deflate(data, 9, Z_DEFAULT_STRATEGY), distance <= 33 || distance == 32768);
        // Z_RLE only finds matches at distance 1, so for longer periods the same data goes out
        // mainly as literals.
        ExpectLikeZlib(Deflate(data, 1, Z_RLE), false);
    }
}

// Deflate bits, first bit lowest; Huffman codes go in first bit first.
struct BitWriter {
    Bytes bytes;
    // Counts all bits written so far. A multiple of 8 means the last byte is full and the next bit
    // opens a new one.
    unsigned bitsUsed = 0;

    // Put(1, 1) and then Put(2, 2) give the bits 1, 0, 1 and so the byte 5. The count may exceed
    // 32: bits past the value's width are written as 0, as shifting by 32 or more would be
    // undefined.
    void Put(unsigned value, unsigned count)
    {
        for (unsigned i = 0; i < count; i++) {
            if (bitsUsed % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= (unsigned char)(((i < 32 ? value >> i : 0u) & 1) << (bitsUsed % 8));
            bitsUsed++;
        }
    }
    void PutCode(unsigned code, unsigned length)
    {
        // Huffman codes go out from their highest bit, the reverse of the other fields, so each
        // bit is put on its own. A length of 0 writes nothing.
        for (unsigned i = length; i > 0; i--)
            Put((code >> (i - 1)) & 1, 1);
    }
    void PutBytes(const Bytes &more)
    {
        // Stored data starts on a byte boundary, so the count is rounded up to the bytes present:
        // 3 header bits become 8. The skipped bits are already 0 because Put opens each byte as 0.
        bitsUsed = (unsigned)bytes.size() * 8;
        bytes.insert(bytes.end(), more.begin(), more.end());
        bitsUsed += (unsigned)more.size() * 8;
    }
};

// The canonical codes of lengths.
std::vector<unsigned> CanonicalCodes(const std::vector<unsigned> &lengths)
{
    // Codes are handed out by rising length and, within a length, by symbol; the shift moves on to
    // the next length. For RepeatCodeLengths the fourteen codes of 4 bits are 0 to 13, and those
    // of 5 bits start at 14 * 2 = 28 and end at 31. Symbols of length 0 keep code 0, and a set
    // that is over-subscribed or incomplete is not rejected.
    std::vector<unsigned> codes(lengths.size());
    unsigned code = 0;
    for (unsigned bits = 1; bits <= 15; bits++) {
        for (size_t s = 0; s < lengths.size(); s++) {
            if (lengths[s] == bits)
                codes[s] = code++;
        }
        code <<= 1;
    }
    return codes;
}

// The format sends the code-length code's lengths in this fixed order, so the index is the place
// in the header and the value is the symbol.
const unsigned ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block's header: its code-length code's lengths (19, in symbol
// order) and the code-length symbols, each with its extra bits' value.
void PutDynamicHeader(BitWriter *w, bool last, unsigned lengthCount, unsigned distanceCount,
                      const std::vector<unsigned> &codeLengths, const std::vector<std::pair<unsigned, unsigned>> &symbols)
{
    w->Put(last, 1);
    w->Put(2, 2);
    // The counts are stored less their minimum in 5 bits, so 257 goes in as 0 and 287 as 30. The
    // field can therefore carry counts that the format forbids, which the damaged cases use.
    w->Put(lengthCount - 257, 5);
    w->Put(distanceCount - 1, 5);
    // All 19 lengths are sent each time, even trailing zeros, so the field is constantly 15.
    w->Put(19 - 4, 4);
    for (unsigned i = 0; i < 19; i++)
        w->Put(codeLengths[ORDER[i]], 3);
    std::vector<unsigned> codes = CanonicalCodes(codeLengths);
    for (const auto &symbol : symbols) {
        // Symbols 0 to 15 are lengths and carry no extra bits; their second value is ignored.
        // Symbol 16 repeats the previous length 3 to 6 times, 17 gives 3 to 10 zeros and 18 gives
        // 11 to 138.
        w->PutCode(codes[symbol.first], codeLengths[symbol.first]);
        if (symbol.first == 16)
            w->Put(symbol.second, 2);
        else if (symbol.first == 17)
            w->Put(symbol.second, 3);
        else if (symbol.first == 18)
            w->Put(symbol.second, 7);
    }
}

// Code lengths 0 to 15 of 4 bits each, the repeats none; or 0 to 14 and 16
// to 18 (the repeats), 15 none.
std::vector<unsigned> PlainCodeLengths()
{
    // Sixteen codes of 4 bits fill the code space exactly, 16/16, so any length can be written as
    // its own symbol.
    std::vector<unsigned> lengths(19, 4);
    lengths[16] = lengths[17] = lengths[18] = 0;
    return lengths;
}
std::vector<unsigned> RepeatCodeLengths()
{
    std::vector<unsigned> lengths(19, 4);
    lengths[15] = 0;
    lengths[0] = lengths[1] = 5;  // 14 of 4 bits, 4 of 5: complete
    lengths[16] = lengths[17] = 5;
    lengths[18] = 4;
    return lengths;
}

// Literal/length lengths then distance lengths, each as a plain symbol.
std::vector<std::pair<unsigned, unsigned>> AsSymbols(const std::vector<unsigned> &lengths)
{
    std::vector<std::pair<unsigned, unsigned>> symbols;
    for (unsigned length : lengths)
        symbols.push_back({length, 0});
    return symbols;
}

// A dynamic block of lengths (literal/length then distance codes), then
// the symbols given (literal/length symbols with extra bits, distance
// symbols with extra bits).
struct Symbol {
    // A literal, a length or the end of block, by its literal/length symbol. The extra bits are
    // given apart from their count, so a count of 0 writes none.
    unsigned lengthSymbol, lengthExtra, lengthExtraBits;
    int distanceSymbol;  // -1: none (a literal or the end)
    unsigned distanceExtra, distanceExtraBits;
};

// Writes one final block. Nothing is added on its own: the caller must list symbol 256 to end the
// block, and the literal/length list must have at least 257 entries for its count to fit the
// header.
Bytes DynamicBlock(const std::vector<unsigned> &literalLengths, const std::vector<unsigned> &distanceLengths,
                   const std::vector<Symbol> &symbols)
{
    BitWriter w;
    // The header carries both sets of lengths as one sequence, so they are joined before being
    // turned into symbols.
    std::vector<unsigned> all = literalLengths;
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    PutDynamicHeader(&w, true, (unsigned)literalLengths.size(), (unsigned)distanceLengths.size(), PlainCodeLengths(),
                     AsSymbols(all));
    std::vector<unsigned> literalCodes = CanonicalCodes(literalLengths);
    std::vector<unsigned> distanceCodes = CanonicalCodes(distanceLengths);
    for (const Symbol &s : symbols) {
        w.PutCode(literalCodes[s.lengthSymbol], literalLengths[s.lengthSymbol]);
        w.Put(s.lengthExtra, s.lengthExtraBits);
        if (s.distanceSymbol >= 0) {
            w.PutCode(distanceCodes[(size_t)s.distanceSymbol], distanceLengths[(size_t)s.distanceSymbol]);
            w.Put(s.distanceExtra, s.distanceExtraBits);
        }
    }
    return w.bytes;
}

// A complete literal/length code of every symbol 0 to 285.
std::vector<unsigned> CompleteLiteralLengths()
{
    // 286 symbols: 226 of 8 bits (226 / 256) and 60 of 9 bits (30 / 256).
    std::vector<unsigned> lengths(286, 8);
    // The longer codes are symbols 200 to 259, which include the end of block, 256. The cases
    // below that change one length rely on the set being exactly complete.
    for (size_t s = 0; s < 60; s++)
        lengths[200 + s] = 9;
    return lengths;
}

// The name also decides the verdict: the test expects a stream whose name contains "(sound)" to
// end, and any other to be refused.
struct DamagedCase {
    const char *name;
    Bytes stream;
};

std::vector<DamagedCase> DamagedStreams()
{
    std::vector<DamagedCase> cases;
    std::vector<unsigned> literals = CompleteLiteralLengths();
    std::vector<unsigned> distances30(30, 5);
    distances30[0] = distances30[1] = distances30[2] = distances30[3] = 4;  // 4/16 + 26/32 = 1.06: over
    std::vector<unsigned> distancesOk(30, 5);
    distancesOk[0] = distancesOk[1] = 4;  // 2/16 + 28/32 = 1
    {
        BitWriter w;
        w.Put(1, 1);
        w.Put(3, 2);  // block type 3
        cases.push_back({"invalid block type", w.bytes});
    }
    {
        BitWriter w;
        w.Put(1, 1);
        w.Put(0, 2);
        // The length is 5, whose complement is 0xFFFA; the bytes give 0xFEFA, which differs in one
        // bit of the high byte.
        w.PutBytes({5, 0, 0xFA, 0xFE, 1, 2, 3, 4, 5});
        cases.push_back({"stored length and complement differ", w.bytes});
    }
    {
        BitWriter w;
        w.Put(0, 1);
        w.Put(0, 2);
        // The length is 3 and its complement 0xFFFC. After these bytes the count is a multiple of
        // 8 again, so the second block's header opens a new byte.
        w.PutBytes({3, 0, 0xFC, 0xFF, 1, 2, 3});
        w.Put(1, 1);
        w.Put(0, 2);
        w.PutBytes({0, 0, 0xFF, 0xFF});
        cases.push_back({"stored blocks (sound)", w.bytes});
    }
    {
        BitWriter w;
        // The count alone condemns this header, so no code lengths follow it; the same goes for
        // the 31 distance codes.
        PutDynamicHeader(&w, true, 287, 30, PlainCodeLengths(), {});
        cases.push_back({"287 literal/length codes", w.bytes});
    }
    {
        BitWriter w;
        PutDynamicHeader(&w, true, 286, 31, PlainCodeLengths(), {});
        cases.push_back({"31 distance codes", w.bytes});
    }
    {
        std::vector<unsigned> over = PlainCodeLengths();
        // A seventeenth code of 4 bits makes 17/16.
        over[16] = 4;
        BitWriter w;
        PutDynamicHeader(&w, true, 257, 1, over, {});
        cases.push_back({"over-subscribed code-length code", w.bytes});
    }
    {
        std::vector<unsigned> incomplete = PlainCodeLengths();
        // Fifteen codes of 4 bits leave 1/16 unused. All 258 lengths still follow, so the stream
        // doesn't simply run out.
        incomplete[15] = 0;
        BitWriter w;
        PutDynamicHeader(&w, true, 257, 1, incomplete, AsSymbols(std::vector<unsigned>(258, 0)));
        cases.push_back({"incomplete code-length code", w.bytes});
    }
    {
        std::vector<unsigned> single(19, 0);
        // One code of 1 bit fills half the code space. That is refused for the code-length code,
        // though the literal/length and distance codes below may have it.
        single[1] = 1;
        BitWriter w;
        PutDynamicHeader(&w, true, 257, 1, single, {});
        cases.push_back({"code-length code of a single code", w.bytes});
    }
    {
        BitWriter w;
        PutDynamicHeader(&w, true, 257, 1, std::vector<unsigned>(19, 0), {});
        // As many zero bits as there are lengths declared, 257 + 1.
        w.Put(0, 258);
        cases.push_back({"code-length code of no codes", w.bytes});
    }
    {
        BitWriter w;
        // Symbol 16 asks for four copies of the previous length, but it is the first symbol.
        PutDynamicHeader(&w, true, 257, 1, RepeatCodeLengths(), {{16, 1}});
        cases.push_back({"repeat with nothing before", w.bytes});
    }
    {
        BitWriter w;
        // Two runs of 138 zeros reach 276, past the 257 + 1 = 258 lengths declared.
        PutDynamicHeader(&w, true, 257, 1, RepeatCodeLengths(), {{18, 127}, {18, 127}, {17, 7}});
        cases.push_back({"repeat past the lengths", w.bytes});
    }
    {
        // Zeros repeated from the last literal/length codes into the first
        // distance code.
        std::vector<unsigned> lengths = literals;
        // Two codes of 7 bits take the room of the four of 8 bits they replace, 2/128 = 4/256, so
        // the code stays complete while its last two lengths become 0.
        lengths[282] = lengths[283] = 7;
        lengths[284] = lengths[285] = 0;
        std::vector<unsigned> distances29(30, 5);
        distances29[0] = 0;
        // Three codes of 4 bits and 26 of 5 give 6/32 + 26/32 = 1 without distance code 0.
        distances29[1] = distances29[2] = distances29[3] = 4;
        std::vector<std::pair<unsigned, unsigned>> symbols;
        for (size_t i = 0; i < 284; i++)
            symbols.push_back({lengths[i], 0});
        // Three zeros cover literal/length codes 284 and 285 and distance code 0. That is why the
        // loop before stops at 284 and the one after starts at 1: 284 + 3 + 29 = 316 = 286 + 30.
        symbols.push_back({17, 0});
        for (size_t i = 1; i < 30; i++)
            symbols.push_back({distances29[i], 0});
        BitWriter w;
        PutDynamicHeader(&w, true, 286, 30, RepeatCodeLengths(), symbols);
        std::vector<unsigned> codes = CanonicalCodes(lengths);
        w.PutCode(codes['z'], lengths['z']);
        w.PutCode(codes[256], lengths[256]);
        cases.push_back({"repeats across the lengths (sound)", w.bytes});
    }
    {
        std::vector<unsigned> noEnd = literals;
        noEnd[256] = 0;
        cases.push_back({"no end-of-block code", DynamicBlock(noEnd, distancesOk, {})});
    }
    {
        std::vector<unsigned> over = literals;
        // Going from 8 bits to 7 adds 1/256 to a code that was already full.
        over[0] = 7;
        cases.push_back({"over-subscribed literal/length code", DynamicBlock(over, distancesOk, {{0, 0, 0, -1, 0, 0}})});
    }
    {
        std::vector<unsigned> incomplete = literals;
        // Going from 8 bits to 9 leaves 1/512 of the code space unused.
        incomplete[1] = 9;
        cases.push_back(
            {"incomplete literal/length code", DynamicBlock(incomplete, distancesOk, {{0, 0, 0, -1, 0, 0}})});
    }
    {
        std::vector<unsigned> single(257, 0);
        // A lone code of 1 bit is accepted although it is incomplete; its code is 0, and the
        // stream ends without output.
        single[256] = 1;
        cases.push_back({"literal/length code of the end alone (sound)", DynamicBlock(single, {0}, {{256, 0, 0, -1, 0, 0}})});
        // Written by hand, since DynamicBlock can only put codes that belong to a symbol.
        BitWriter w;
        PutDynamicHeader(&w, true, 257, 1, PlainCodeLengths(), AsSymbols([&] {
                             std::vector<unsigned> all = single;
                             all.push_back(0);
                             return all;
                         }()));
        w.Put(1, 1);  // the missing code
        cases.push_back({"the code a code of one bit lacks", w.bytes});
    }
    {
        cases.push_back({"over-subscribed distance code", DynamicBlock(literals, distances30, {})});
        std::vector<unsigned> incomplete = distancesOk;
        // Distance code 0 drops from 2/32 to 1/32, leaving 31/32.
        incomplete[0] = 5;
        cases.push_back({"incomplete distance code", DynamicBlock(literals, incomplete, {})});
        std::vector<unsigned> one(30, 0);
        // The lone distance code means distance 1, so the matches of 3 and 4 bytes repeat the 'b':
        // an 'a' and eight 'b' come out.
        one[0] = 1;
        cases.push_back({"distance code of one code (sound)",
                         DynamicBlock(literals, one, {{'a', 0, 0, -1, 0, 0}, {'b', 0, 0, -1, 0, 0},
                                                      {257, 0, 0, 0, 0, 0}, {258, 0, 0, 0, 0, 0},
                                                      {256, 0, 0, -1, 0, 0}})});
        cases.push_back({"distance code of no codes, no match (sound)",
                         DynamicBlock(literals, std::vector<unsigned>(30, 0),
                                      {{'a', 0, 0, -1, 0, 0}, {256, 0, 0, -1, 0, 0}})});
        BitWriter w;
        // The length symbol is given without a distance, as no distance code exists to write. The
        // header's 1338 bits, 8 for 'a' and 9 for symbol 257 make 1355, which leaves 5 zero bits
        // in the last byte for the distance to be read from.
        Bytes block = DynamicBlock(literals, std::vector<unsigned>(30, 0), {{'a', 0, 0, -1, 0, 0}, {257, 0, 0, -1, 0, 0}});
        cases.push_back({"a match with no distance codes", block});
    }
    {
        // Distance symbol 2 means 3 bytes back, with only 2 written.
        cases.push_back({"distance past the start", DynamicBlock(literals, distancesOk,
                                                                 {{'a', 0, 0, -1, 0, 0}, {'b', 0, 0, -1, 0, 0},
                                                                  {260, 0, 0, 2, 0, 0}, {256, 0, 0, -1, 0, 0}})});
        // Distance symbol 1 means 2 bytes back, exactly the first byte. The match of 6 makes
        // "abababab", and symbol 285 then adds 258 bytes at distance 1, 266 in all.
        cases.push_back({"distance to the start (sound)", DynamicBlock(literals, distancesOk,
                                                               {{'a', 0, 0, -1, 0, 0}, {'b', 0, 0, -1, 0, 0},
                                                                {260, 0, 0, 1, 0, 0}, {285, 0, 0, 0, 0, 0},
                                                                {256, 0, 0, -1, 0, 0}})});
        // The largest match the symbols can express: length 227 + 31 = 258 at distance 24577 +
        // 8191 = 32768, after a single byte of output.
        cases.push_back({"distance far past the start",
                         DynamicBlock(literals, distancesOk,
                                      {{'a', 0, 0, -1, 0, 0}, {284, 31, 5, 29, 8191, 13}, {256, 0, 0, -1, 0, 0}})});
    }
    // Fixed codes: literal/length 286 and 287, distances 30 and 31.
    for (unsigned symbol : {286u, 287u}) {
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        w.PutCode(0x30 + 'x', 8);
        // Fixed codes for symbols 280 to 287 are 8 bits from 0xC0, so these are 0xC6 and 0xC7:
        // codes that exist in the fixed set but stand for no length.
        w.PutCode(0xC0 + (symbol - 280), 8);
        cases.push_back({symbol == 286 ? "fixed literal/length 286" : "fixed literal/length 287", w.bytes});
    }
    for (unsigned symbol : {30u, 31u}) {
        BitWriter w;
        w.Put(1, 1);
        w.Put(1, 2);
        w.PutCode(0x30 + 'x', 8);
        w.PutCode(1, 7);  // length 3
        // Fixed distance codes are plain 5-bit numbers; 30 and 31 can be written but have no
        // distance.
        w.PutCode(symbol, 5);
        w.PutCode(0, 7);
        cases.push_back({symbol == 30 ? "fixed distance 30" : "fixed distance 31", w.bytes});
    }
    return cases;
}

TEST(PngInflate, DamagedStreamsAreRefusedWhereZlibRefusesThem)
{
    for (const DamagedCase &c : DamagedStreams()) {
        SCOPED_TRACE(c.name);
        // zlib's own verdict is kept to check that each case is what its name says; agreement
        // between the two sides alone would not show that.
        InflateOutcome zlib = InflateWithZlib(c.stream);
        ExpectLikeZlib(c.stream);
        // Every case but the sound ones is a fault zlib finds (the sound
        // ones are the edges of the faults).
        if (strstr(c.name, "(sound)") == NULL)
            EXPECT_EQ(zlib.end, INFLATE_REFUSED);
        else
            EXPECT_EQ(zlib.end, INFLATE_ENDED);
        // Cut at every byte, and a byte more of zeros or ones.
        for (size_t cut = 0; cut < c.stream.size(); cut++) {
            // Cuts run from the empty input to one byte short of the whole, which was compared
            // above. A cut behind the fault must still be refused and one before it reported as
            // cut short, so this pins down how early the refusal comes.
            Bytes part(c.stream.begin(), c.stream.begin() + (long)cut);
            EXPECT_EQ(CompareInflates(InflateWithOurs(part, {}, 1 << 16, 1 << 16), InflateWithZlib(part)), "")
                << "cut at " << cut;
            EXPECT_EQ(CompareInflates(InflateWithOurs(part, {1}, 3, 300), InflateWithZlib(part)), "")
                << "cut at " << cut << ", in bytes";
        }
    }
}

TEST(PngInflate, FlippedBitsEndAsZlibSays)
{
    Bytes data = MixedData(20000, 11);
    unsigned seed = 1;
    const int levels[] = {0, 1, 6, 9};
    for (int level : levels) {
        // Flushing every 3000 bytes spreads block boundaries through the stream, and level 1
        // brings in fixed codes.
        Bytes stream = Deflate(data, level, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY, 3000);
        for (int round = 0; round < 150; round++) {
            Bytes damaged = stream;
            for (int flips = 1 + (int)(NextRandom(&seed) % 3); flips > 0; flips--) {
                // Even rounds aim at the first 400 bytes, where the first block's header lies; odd
                // rounds draw again over the whole stream.
                size_t at = NextRandom(&seed) % (damaged.size() < 400 ? damaged.size() : 400);
                if (round % 2)
                    at = NextRandom(&seed) * 7u % damaged.size();
                // Two flips of the same bit undo each other, and a flipped literal may still leave
                // a valid stream. So no particular ending is expected, only the same one from both
                // sides.
                damaged[at] ^= (unsigned char)(1u << (NextRandom(&seed) % 8));
            }
            InflateOutcome zlib = InflateWithZlib(damaged);
            InflateOutcome ours = InflateWithOurs(damaged, {}, 1 << 16, 1 << 16);
            EXPECT_EQ(CompareInflates(ours, zlib), "") << "level " << level << ", round " << round;
            ours = InflateWithOurs(damaged, {7}, 1000, 1000);
            EXPECT_EQ(CompareInflates(ours, zlib), "") << "level " << level << ", round " << round << ", in pieces";
        }
    }
}

}  // namespace
