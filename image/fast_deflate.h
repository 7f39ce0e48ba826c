// A small deflate writer for PNG's fast level: matches only at distance 1
// (runs of a byte, which the flat parts of filtered rows become), the rest
// literals; rows of zeros (repeated rows, filtered) written from their
// length alone; one block with Huffman codes made for a sample of the data,
// written as raw deflate data that a zlib stream's chunks can follow one
// another in. (Matches at a row's distance too made the files larger and
// no faster: bench/README.md.)
#ifndef ZEV_IMAGE_FAST_DEFLATE_H
#define ZEV_IMAGE_FAST_DEFLATE_H

#include <stddef.h>

// Most bytes FastDeflate writes for count bytes of data.
size_t BoundFastDeflate(size_t count);

// Writes count bytes of data as deflate blocks to out (room for
// BoundFastDeflate(count)): the last block of the stream when last is set,
// padded to a byte; else ended by an empty stored block, as a sync flush
// ends its data, so that the next chunk's blocks follow at a byte. data is
// read as it lies; no byte before it is referred to. Returns the bytes
// written.
size_t FastDeflate(unsigned char *out, const unsigned char *data, size_t count, int last);

// A piece of the data FastDeflatePieces writes: count bytes at data; or,
// where data is null, rows rows of zeros, each the byte lead and then count
// zero bytes (the rows a PNG filter makes of rows that repeat the row above).
struct FastPiece {
    const unsigned char *data;
    size_t count;
    size_t rows;
    unsigned char lead;
};

// Writes the bytes of count pieces, one after another, as FastDeflate
// writes data (room for BoundFastDeflate of their bytes when each row of
// zeros has at least 8 zero bytes). Runs stay inside a piece; the codes are
// made for a sample of the pieces' bytes and the symbols of the rows of
// zeros, counted whole. The same data in the same pieces gives the same
// bytes. Returns the bytes written.
size_t FastDeflatePieces(unsigned char *out, const FastPiece *pieces, size_t count, int last);

#endif
