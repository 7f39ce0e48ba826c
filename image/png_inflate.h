// The PNG reader's inflate: raw deflate data (RFC 1951), streamed.
//
// The decoder keeps its own input (bytes handed to it in pieces of any size)
// and its own output: a window of the last 32 KiB inflated, then the run the
// caller asks for. Matches are copied 8 or 16 bytes a step (one byte value
// spread for a distance of 1), never past the run's end; the bits come
// from a buffer of a machine word, refilled a word at a time while enough
// input is there; codes are looked up in tables of 11 bits (lengths and
// literals) and 8 bits (distances) with subtables for the longer codes.
//
// A stream is refused as zlib's inflate refuses it (an invalid block type, a
// stored block whose length and its complement differ, over-subscribed or
// incomplete codes, a code-length repeat with nothing before it or past the
// end, no end-of-block code, an invalid code, a distance past the start of
// the output), and only once the bits that show the fault have come. Once
// the input is said to have ended, everything the bytes given hold is
// inflated: every whole code; a code cut short is no fault, the stream is
// cut there.
//
// Use: BeginPngInflate; hand input in through GetPngInflateRoom and
// AddPngInflateInput (EndPngInflateInput once there is none); RunPngInflate
// fills the run from GetPngInflateRun on; MovePngInflateWindow then keeps the
// window and hands the run back empty (the caller may change the run's bytes
// after it); TakePngInflateBytes reads the bytes before and after the
// deflate data (the zlib header and trailer); EndPngInflate.
#ifndef ZEV_IMAGE_PNG_INFLATE_H
#define ZEV_IMAGE_PNG_INFLATE_H

#include <stddef.h>
#include <stdint.h>

#define PNG_INFLATE_WINDOW_BYTES 32768
// The input held at most: more than the byte reader's buffer, so a piece of
// it is taken whole.
#define PNG_INFLATE_INPUT_BYTES (72 * 1024)

// What RunPngInflate returns.
#define PNG_INFLATE_DAMAGED 0      // the stream is refused (for good)
#define PNG_INFLATE_NEEDS_INPUT 1  // give more input or end it
#define PNG_INFLATE_FULL 2         // the run holds the bytes asked
#define PNG_INFLATE_STREAM_END 3   // the last block ended
#define PNG_INFLATE_CUT 4          // the input ended before the stream did

// The bit buffer: a machine word (32 bits in the 32-bit build).
typedef size_t PngInflateBits;

struct PngInflate {
    unsigned char *block;   // the one allocation: input, output, tables
    unsigned char *input;   // PNG_INFLATE_INPUT_BYTES
    size_t inPos;           // next byte not in the bit buffer
    size_t inEnd;           // end of the bytes given
    int inputEnded;         // no more input comes
    PngInflateBits bits;    // the bits taken from the input, lowest first
    unsigned bitCount;      // how many of them are the stream's
    unsigned char *output;  // the window, then the run
    size_t runBytes;        // the run's room
    size_t outPos;          // where the next byte goes
    size_t history;         // bytes before outPos a distance may reach back to
    int mode;               // where in the stream
    int lastBlock;          // the block under way is the last
    int fixedCodes;         // the tables hold the fixed codes
    unsigned storedLeft;    // bytes of the stored block not yet copied
    unsigned matchLeft;     // bytes of a match the run's end cut short
    unsigned matchDistance;
    uint32_t *lengthTable;  // literals, lengths, end of block
    uint32_t *distanceTable;
    uint32_t *codeLengthTable;
};

// Makes a decoder whose run holds up to runBytes. Returns 0 when there is
// no memory for it.
int BeginPngInflate(PngInflate *inflate, size_t runBytes);
void EndPngInflate(PngInflate *inflate);

// Where the next input goes, and how much room there is (never 0 when
// RunPngInflate has asked for input).
unsigned char *GetPngInflateRoom(PngInflate *inflate, size_t *room);
// Takes count bytes copied to where GetPngInflateRoom said.
void AddPngInflateInput(PngInflate *inflate, size_t count);
// No more input comes: what the bytes given hold is inflated to the last
// whole code.
void EndPngInflateInput(PngInflate *inflate);

// Inflates until the run holds want bytes (at most runBytes), the input is
// needed or ends, or the stream ends or is refused; returns which.
int RunPngInflate(PngInflate *inflate, size_t want);
// The run's first byte; it holds outPos - PNG_INFLATE_WINDOW_BYTES bytes.
inline unsigned char *GetPngInflateRun(PngInflate *inflate)
{
    return inflate->output + PNG_INFLATE_WINDOW_BYTES;
}
inline size_t CountPngInflateRun(const PngInflate *inflate)
{
    return inflate->outPos - PNG_INFLATE_WINDOW_BYTES;
}
// Keeps the last 32 KiB inflated as the window and empties the run.
void MovePngInflateWindow(PngInflate *inflate);

// Reads up to count whole bytes of the input not yet inflated (the bits
// left of a byte are dropped): before the stream, or after its end. Returns
// how many there were.
size_t TakePngInflateBytes(PngInflate *inflate, unsigned char *dest, size_t count);

#endif
