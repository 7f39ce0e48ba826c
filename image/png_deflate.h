// The zlib stream of a PNG writer's filtered rows, deflated in chunks that
// threads take at once. The filtered rows of CurrentImage (each a filter
// type byte and the row packed, top row first) are cut into chunks of
// chunkBytes; each chunk is deflated on its own, primed with the 32 KiB of
// filtered bytes before it (deflateSetDictionary) and ended with a sync
// flush (the last one finished), and the chunks follow each other in one
// zlib stream whose Adler-32 is the chunks' combined. The bytes depend on
// the level and the chunk size only, never on the number of threads or on
// which thread took which chunk. At most a few chunks' bytes are held at a
// time: never the filtered picture whole.
#ifndef ZEV_IMAGE_PNG_DEFLATE_H
#define ZEV_IMAGE_PNG_DEFLATE_H

#include <stddef.h>

#include "pixel_kernels.h"

// Filtered bytes in each chunk by default.
#define PNG_CHUNK_BYTES ((size_t)1 << 20)

// How the rows are made and deflated.
struct PngDeflatePlan {
    size_t rowBytes;    // bytes of one packed row, without its filter byte
    size_t bpp;         // bytes per pixel, for the filters
    PackPixels *pack;   // block pixels -> packed row
    int level;          // zlib level 0 to 9; at 0 every row unfiltered, else each
                        // row's filter chosen by the smallest sum (png_kernels.h);
                        // or PNG_LEVEL_FAST: one filter for every row (Up or Paeth,
                        // by a sample) and fast_deflate.h's writer, no window;
                        // rows that repeat the row above (or end as it does) sent
                        // as runs of zeros without packing or filtering them

    int threads;        // most threads to deflate on: 1 deflates on the caller's
    size_t chunkBytes;  // filtered bytes in each chunk, 0 for PNG_CHUNK_BYTES; at the
                        // fast level rounded down to whole rows (one at least)
};

// Takes count bytes of the zlib stream in order. Nonzero to go on.
typedef int TakePngData(void *state, const unsigned char *bytes, size_t count);

// Deflates the filtered rows of CurrentImage as plan says and hands the whole
// zlib stream to take, its header first and its Adler-32 last. When a thread
// cannot be started, the chunks go to the threads that did start (or to
// the caller's alone), with the same bytes. Returns nonzero on success, 0
// on failure: ENOMEM for a buffer or zlib's state, or take's failure (errno
// as take left it); every thread started has ended by then.
int DeflatePngRows(const PngDeflatePlan *plan, TakePngData *take, void *state);

#endif
