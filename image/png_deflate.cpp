#include "png_deflate.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <zlib.h>

#include "checksum_kernels.h"
#include "current_image.h"
#include "fast_deflate.h"
#include "save_settings.h"
#include "png_kernels.h"
#include "work_threads.h"

// The window of deflate: the filtered bytes a chunk is primed with.
#define PNG_WINDOW_BYTES 32768
// Most threads one save deflates on.
#define PNG_MAX_THREADS 64
// Rows of at least this many bytes that repeat the row above go to the fast
// level's writer as rows of zeros; shorter ones as their zero bytes. So do
// the ends of rows that repeat the row above's for at least this many bytes.
#define PNG_FAST_ZERO_ROW_BYTES 64

// What every chunk's work reads: the plan, resolved.
struct ChunkLayout {
    const PngDeflatePlan *plan;
    size_t rowSpan;     // a filtered row: the filter byte and the row
    size_t total;       // filtered bytes of the picture
    size_t chunkBytes;
    size_t chunkCount;
    int fast;           // PNG_LEVEL_FAST: the one filter below, fast_deflate.h
    int fastFilter;     // the filter of every row at the fast level
};

// One deflater and its buffers: the caller's, or a thread's.
struct ChunkWork {
    const ChunkLayout *layout;
    z_stream z;
    int zReady;
    unsigned char *rows;     // the row packed, the row above, the five candidates
    unsigned char *in;       // the chunk's filtered bytes, whole rows, the window before them
    size_t inRoom;
    unsigned char *out;      // the chunk deflated
    size_t outRoom;
    FastPiece *pieces;       // the fast level's chunk: its rows filtered, and rows of zeros
    size_t pieceRoom;
    // Set by the caller for each chunk, then by the work.
    long chunk;              // the chunk to deflate, -1 to end the thread
    size_t outBytes;
    unsigned adler;          // of the chunk's own filtered bytes
    int failed;              // ENOMEM
    WorkSignal go, done;
    WorkThread thread;
    int signals, started;
};

// Packs row y of the picture (0 at the top) into raw.
static void PackRow(const ChunkLayout *layout, unsigned char *raw, size_t y)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    layout->plan->pack(raw, CurrentImage.pixels + (height - 1 - y) * width * 4, width);
}

// Writes the filtered rows first to last - 1 to dest, a row span each, each
// row's filter chosen (or none at level 0).
static void FilterRows(ChunkWork *work, size_t first, size_t last, unsigned char *dest)
{
    const ChunkLayout *layout = work->layout;
    const PngKernels *kernels = GetPngKernels();
    size_t rowBytes = layout->plan->rowBytes, bpp = layout->plan->bpp;
    unsigned char *raw = work->rows + 1;
    unsigned char *prior = work->rows + rowBytes + 2;
    unsigned char *candidates = work->rows + 2 * (rowBytes + 1);
    if (first == 0)
        memset(prior, 0, rowBytes);
    else
        PackRow(layout, prior, first - 1);
    for (size_t y = first; y < last; y++, dest += layout->rowSpan) {
        PackRow(layout, raw, y);
        unsigned char *chosen = raw - 1;
        chosen[0] = PNG_FILTER_NONE;
        if (layout->plan->level > 0) {
            size_t best = (size_t)-1;
            for (int filter = 0; filter < PNG_FILTER_COUNT; filter++) {
                unsigned char *candidate = candidates + (size_t)filter * (rowBytes + 1);
                size_t sum = kernels->filterRow(filter, candidate + 1, raw, prior, rowBytes, bpp);
                candidate[0] = (unsigned char)filter;
                if (sum < best) {
                    best = sum;
                    chosen = candidate;
                }
            }
        }
        memcpy(dest, chosen, layout->rowSpan);
        unsigned char *swap = prior;
        prior = raw;
        raw = swap;
    }
}

// The filter of the fast level, Up or Paeth, whichever gives the smaller
// sum (png_kernels.h) over a sample of rows spread down the picture.
static int ChooseFastFilter(const ChunkLayout *layout)
{
    size_t rowBytes = layout->plan->rowBytes;
    size_t height = (size_t)CurrentImage.height;
    unsigned char *rows = (unsigned char *)malloc(3 * rowBytes);
    if (!rows)
        return PNG_FILTER_PAETH;
    const PngKernels *kernels = GetPngKernels();
    size_t sums[2] = {0, 0};
    for (size_t k = 1; k <= 16 && k < height; k++) {
        size_t y = height * k / 17;
        if (y == 0)
            continue;
        PackRow(layout, rows, y - 1);
        PackRow(layout, rows + rowBytes, y);
        sums[0] += kernels->filterRow(PNG_FILTER_UP, rows + 2 * rowBytes, rows + rowBytes, rows, rowBytes,
                                      layout->plan->bpp);
        sums[1] += kernels->filterRow(PNG_FILTER_PAETH, rows + 2 * rowBytes, rows + rowBytes, rows, rowBytes,
                                      layout->plan->bpp);
    }
    free(rows);
    return sums[0] < sums[1] ? PNG_FILTER_UP : PNG_FILTER_PAETH;
}

// The Adler-32 of rows rows following adler, each the byte lead and then
// zeros zero bytes: zeros add the sum so far to the second sum each.
static unsigned ComputeZeroRowsAdler(unsigned adler, unsigned char lead, size_t zeros, size_t rows)
{
    const unsigned long long BASE = 65521;
    unsigned long long a = adler & 0xFFFF, b = adler >> 16, times = zeros % BASE;
    for (size_t r = 0; r < rows; r++) {
        a = (a + lead) % BASE;
        b = (b + a + times * a) % BASE;
    }
    return (unsigned)(b << 16 | a);
}

// The pixels at the end of a row of count block pixels that are those of
// the row above, above: sixteen pixels a step, then one at a time.
static size_t CountRepeatedTail(const unsigned char *row, const unsigned char *above, size_t count)
{
    size_t left = count;  // pixels not yet found repeated
    for (; left >= 16; left -= 16) {
        const unsigned char *at = row + 4 * (left - 16), *atAbove = above + 4 * (left - 16);
        unsigned long long differ = 0;
        for (int k = 0; k < 8; k++) {
            unsigned long long word, wordAbove;
            memcpy(&word, at + 8 * k, 8);
            memcpy(&wordAbove, atAbove + 8 * k, 8);
            differ |= word ^ wordAbove;
        }
        if (differ)
            break;
    }
    for (; left > 0; left--) {
        unsigned pixel, pixelAbove;
        memcpy(&pixel, row + 4 * (left - 1), 4);
        memcpy(&pixelAbove, above + 4 * (left - 1), 4);
        if (pixel != pixelAbove)
            break;
    }
    return count - left;
}

// The fast level's chunk: rows first to last - 1 (the chunk holds whole
// rows) filtered by the one filter into work->in, and deflated. A row whose
// block pixels are those of the row above filters to zeros whatever the
// filter (Up or Paeth): it is neither packed nor filtered, and goes to the
// writer as a row of zeros when long enough to be worth a piece of its own.
// So does the end of a row from the second of the pixels that repeat the
// row above's to the row's end (a screenshot's flat panel beside text):
// only the pixels before are packed and filtered. Which rows and pixels
// those are depends on the picture alone, so the bytes are the same on
// every thread count and kernel level.
static void DeflateFastChunk(ChunkWork *work, size_t first, size_t last, int final)
{
    const ChunkLayout *layout = work->layout;
    const PngKernels *kernels = GetPngKernels();
    size_t rowBytes = layout->plan->rowBytes, bpp = layout->plan->bpp;
    size_t width = (size_t)CurrentImage.width, height = (size_t)CurrentImage.height;
    size_t blockRow = width * 4;
    unsigned char filter = (unsigned char)layout->fastFilter;
    int zeroRows = work->pieceRoom > 1;
    unsigned char *raw = work->rows + 1;
    unsigned char *prior = work->rows + rowBytes + 2;
    // Whether prior holds row y - 1 packed (or the zeros above the first).
    int priorReady = first == 0;
    if (first == 0)
        memset(prior, 0, rowBytes);
    unsigned char *dest = work->in;
    size_t pieces = 0;
    FastPiece *piece = NULL;  // the last piece
    for (size_t y = first; y < last; y++) {
        const unsigned char *pixels = CurrentImage.pixels + (height - 1 - y) * blockRow;
        int repeated = y > 0 && memcmp(pixels, pixels + blockRow, blockRow) == 0;
        if (repeated && zeroRows) {
            if (!piece || piece->data || piece->lead != filter || piece->count != rowBytes) {
                piece = &work->pieces[pieces++];
                piece->data = NULL;
                piece->count = rowBytes;
                piece->rows = 0;
                piece->lead = filter;
            }
            piece->rows++;
            continue;
        }
        // The filtered bytes kept: all, or those before the zeros at the end.
        size_t kept = rowBytes;
        if (!repeated && zeroRows && y > 0) {
            size_t tail = CountRepeatedTail(pixels, pixels + blockRow, width);
            if (tail > 1 && (tail - 1) * bpp >= PNG_FAST_ZERO_ROW_BYTES)
                kept = (width - tail + 1) * bpp;
        }
        dest[0] = filter;
        if (repeated) {
            memset(dest + 1, 0, rowBytes);
        } else {
            if (!priorReady)
                layout->plan->pack(prior, pixels + blockRow, width);
            priorReady = 1;
            layout->plan->pack(raw, pixels, kept / bpp);
            kernels->filterRow(filter, dest + 1, raw, prior, kept, bpp);
            if (kept < rowBytes) {
                // prior becomes this row: its end is the row above's, the same.
                memcpy(prior, raw, kept);
            } else {
                unsigned char *swap = prior;
                prior = raw;
                raw = swap;
            }
        }
        if (!piece || !piece->data) {
            piece = &work->pieces[pieces++];
            piece->data = dest;
            piece->count = 0;
            piece->rows = 0;
            piece->lead = 0;
        }
        if (kept == rowBytes) {
            piece->count += layout->rowSpan;
            dest += layout->rowSpan;
            continue;
        }
        // The filter byte and the bytes kept but the last, which leads the
        // zeros of the row's end.
        piece->count += kept;
        dest += kept;
        piece = &work->pieces[pieces++];
        piece->data = NULL;
        piece->count = rowBytes - kept;
        piece->rows = 1;
        piece->lead = dest[0];
    }
    unsigned adler = 1;
    for (size_t p = 0; p < pieces; p++) {
        const FastPiece *at = &work->pieces[p];
        adler = at->data ? ComputeAdler32(adler, at->data, at->count)
                         : ComputeZeroRowsAdler(adler, at->lead, at->count, at->rows);
    }
    work->adler = adler;
    work->failed = 0;
    work->outBytes = FastDeflatePieces(work->out, work->pieces, pieces, final);
}

// Deflates chunk work->chunk into work->out. Sets work->failed on failure.
static void DeflateChunk(ChunkWork *work)
{
    const ChunkLayout *layout = work->layout;
    size_t c = (size_t)work->chunk;
    size_t start = c * layout->chunkBytes;
    size_t end = start + layout->chunkBytes < layout->total ? start + layout->chunkBytes : layout->total;
    if (layout->fast) {
        DeflateFastChunk(work, start / layout->rowSpan, end / layout->rowSpan, end == layout->total);
        return;
    }
    size_t window = start > PNG_WINDOW_BYTES ? start - PNG_WINDOW_BYTES : 0;
    size_t firstRow = window / layout->rowSpan;
    size_t lastRow = (end + layout->rowSpan - 1) / layout->rowSpan;
    size_t base = firstRow * layout->rowSpan;
    FilterRows(work, firstRow, lastRow, work->in);
    const unsigned char *data = work->in + (start - base);
    size_t count = end - start;
    work->adler = ComputeAdler32(1, data, count);
    work->failed = 0;
    int last = end == layout->total;
    int level = layout->plan->level;
    int status = work->zReady ? deflateReset(&work->z)
                              : deflateInit2(&work->z, level, Z_DEFLATED, -15, 8,
                                             level ? Z_FILTERED : Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        work->failed = 1;
        return;
    }
    work->zReady = 1;
    if (start > window && deflateSetDictionary(&work->z, work->in + (window - base), (uInt)(start - window)) != Z_OK) {
        work->failed = 1;
        return;
    }
    work->z.next_in = (Bytef *)(void *)data;
    work->z.avail_in = (uInt)count;
    work->outBytes = 0;
    for (;;) {
        work->z.next_out = work->out + work->outBytes;
        work->z.avail_out = (uInt)(work->outRoom - work->outBytes);
        status = deflate(&work->z, last ? Z_FINISH : Z_SYNC_FLUSH);
        work->outBytes = work->outRoom - work->z.avail_out;
        if (status == Z_STREAM_ERROR) {
            work->failed = 1;
            return;
        }
        if (last ? status == Z_STREAM_END : work->z.avail_in == 0 && work->z.avail_out > 0)
            return;
        // Out of room (data that does not shrink): twice as much.
        unsigned char *more = (unsigned char *)realloc(work->out, 2 * work->outRoom);
        if (!more) {
            work->failed = 1;
            return;
        }
        work->out = more;
        work->outRoom *= 2;
    }
}

// A thread's loop: a chunk at each go, until one of -1.
static void RunChunkWork(void *argument)
{
    ChunkWork *work = (ChunkWork *)argument;
    for (;;) {
        WaitWorkSignal(&work->go);
        if (work->chunk < 0)
            return;
        DeflateChunk(work);
        PostWorkSignal(&work->done);
    }
}

static int PrepareChunkWork(ChunkWork *work, const ChunkLayout *layout)
{
    memset(work, 0, sizeof *work);
    work->layout = layout;
    size_t rowSpan = layout->rowSpan;
    work->inRoom = layout->chunkBytes + PNG_WINDOW_BYTES + 2 * rowSpan;
    work->outRoom = layout->fast ? BoundFastDeflate(layout->chunkBytes) : layout->chunkBytes + layout->chunkBytes / 8 + 1024;
    work->rows = (unsigned char *)malloc(7 * rowSpan);
    work->in = (unsigned char *)malloc(work->inRoom);
    work->out = (unsigned char *)malloc(work->outRoom);
    // Two pieces a row at most, when rows are long enough to go as rows of zeros.
    work->pieceRoom =
        layout->fast && layout->plan->rowBytes >= PNG_FAST_ZERO_ROW_BYTES ? 2 * (layout->chunkBytes / rowSpan) + 1 : 1;
    work->pieces = (FastPiece *)malloc(work->pieceRoom * sizeof *work->pieces);
    return work->rows && work->in && work->out && work->pieces;
}

static void ReleaseChunkWork(ChunkWork *work)
{
    if (work->zReady)
        deflateEnd(&work->z);
    if (work->signals) {
        DestroyWorkSignal(&work->go);
        DestroyWorkSignal(&work->done);
    }
    free(work->rows);
    free(work->in);
    free(work->out);
    free(work->pieces);
}

// The two bytes before the deflate data, as zlib's deflate writes them for
// level (a 32 KiB window, no dictionary).
static void MakeZlibHeader(unsigned char header[2], int level)
{
    unsigned flags = level < 2 || level == PNG_LEVEL_FAST ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned value = 0x7800u | flags << 6;
    value += 31 - value % 31;
    header[0] = (unsigned char)(value >> 8);
    header[1] = (unsigned char)value;
}

// Takes the chunk a work has deflated: hands its bytes on, combines its
// Adler-32. Nonzero to go on.
static int TakeChunk(const ChunkWork *work, unsigned *adler, TakePngData *take, void *state)
{
    if (work->failed) {
        errno = ENOMEM;
        return 0;
    }
    size_t c = (size_t)work->chunk;
    const ChunkLayout *layout = work->layout;
    size_t count = c + 1 < layout->chunkCount ? layout->chunkBytes : layout->total - c * layout->chunkBytes;
    *adler = c == 0 ? work->adler : (unsigned)adler32_combine(*adler, work->adler, (z_off_t)count);
    return take(state, work->out, work->outBytes);
}

int DeflatePngRows(const PngDeflatePlan *plan, TakePngData *take, void *state)
{
    // The kernels' level is chosen at their first use: here, before any thread.
    GetPngKernels();
    GetChecksumKernels();
    ChunkLayout layout;
    layout.plan = plan;
    layout.rowSpan = plan->rowBytes + 1;
    layout.total = layout.rowSpan * (size_t)CurrentImage.height;
    layout.chunkBytes = plan->chunkBytes ? plan->chunkBytes : PNG_CHUNK_BYTES;
    layout.fast = plan->level == PNG_LEVEL_FAST;
    if (layout.fast) {
        // Whole rows in each chunk, at least one.
        size_t rows = layout.chunkBytes / layout.rowSpan;
        layout.chunkBytes = (rows ? rows : 1) * layout.rowSpan;
    }
    layout.chunkCount = (layout.total + layout.chunkBytes - 1) / layout.chunkBytes;
    layout.fastFilter = layout.fast ? ChooseFastFilter(&layout) : PNG_FILTER_NONE;
    size_t threads = plan->threads < 1 ? 1 : (size_t)plan->threads;
    if (threads > PNG_MAX_THREADS)
        threads = PNG_MAX_THREADS;
    if (threads > layout.chunkCount)
        threads = layout.chunkCount;

    static ChunkWork works[PNG_MAX_THREADS];  // a save at a time
    size_t ready = 0;
    while (ready < threads && PrepareChunkWork(&works[ready], &layout))
        ready++;
    if (ready < threads)
        ReleaseChunkWork(&works[ready]);  // the one that failed
    if (ready == 0) {
        errno = ENOMEM;
        return 0;
    }
    // Threads where more than one work is ready; those that start take the
    // chunks, or the caller alone when fewer than two do.
    size_t started = 0;
    if (ready > 1) {
        for (; started < ready; started++) {
            ChunkWork *work = &works[started];
            if (!CreateWorkSignal(&work->go))
                break;
            if (!CreateWorkSignal(&work->done)) {
                DestroyWorkSignal(&work->go);
                break;
            }
            work->signals = 1;
            if (!StartWorkThread(&work->thread, RunChunkWork, work))
                break;
            work->started = 1;
        }
        if (started < 2) {
            for (size_t t = 0; t < started; t++) {
                works[t].chunk = -1;
                PostWorkSignal(&works[t].go);
                JoinWorkThread(&works[t].thread);
                works[t].started = 0;
            }
            started = 0;
        }
    }

    unsigned char header[2];
    MakeZlibHeader(header, plan->level);
    int ok = take(state, header, 2);
    unsigned adler = 1;
    if (started == 0) {
        for (size_t c = 0; ok && c < layout.chunkCount; c++) {
            works[0].chunk = (long)c;
            DeflateChunk(&works[0]);
            ok = TakeChunk(&works[0], &adler, take, state);
        }
    } else {
        size_t assigned = 0;
        for (; ok && assigned < started && assigned < layout.chunkCount; assigned++) {
            works[assigned].chunk = (long)assigned;
            PostWorkSignal(&works[assigned].go);
        }
        size_t c = 0;
        for (; ok && c < layout.chunkCount; c++) {
            ChunkWork *work = &works[c % started];
            WaitWorkSignal(&work->done);
            ok = TakeChunk(work, &adler, take, state);
            if (ok && assigned < layout.chunkCount) {
                work->chunk = (long)assigned++;
                PostWorkSignal(&work->go);
            }
        }
        // Chunks handed out and not taken are waited for, then every
        // thread is told to end.
        int cause = errno;
        for (; c < assigned; c++)
            WaitWorkSignal(&works[c % started].done);
        for (size_t t = 0; t < started; t++) {
            works[t].chunk = -1;
            PostWorkSignal(&works[t].go);
            JoinWorkThread(&works[t].thread);
        }
        errno = cause;
    }
    if (ok) {
        unsigned char trailer[4] = {(unsigned char)(adler >> 24), (unsigned char)(adler >> 16),
                                    (unsigned char)(adler >> 8), (unsigned char)adler};
        ok = take(state, trailer, 4);
    }
    int cause = errno;
    for (size_t t = 0; t < ready; t++)
        ReleaseChunkWork(&works[t]);
    errno = cause;
    return ok;
}
