// A small deflate writer for PNG's fast level: runs of one byte (matches at
// distance 1, which the rows of a filtered picture's flat parts become) and
// literals, one block with Huffman codes made for the data, written as raw
// deflate data that a zlib stream's chunks can follow one another in.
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

#endif
