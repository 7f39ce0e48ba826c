#include "image_writer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "byte_tap.h"
#include "current_image.h"
#include "file_output.h"
#include "image_progress.h"

// Nonzero when CurrentImage can be written: a file can say its size, and it
// has its block. Sets errno to EINVAL otherwise.
static int CheckImageToWrite(void)
{
    size_t block_bytes;
    if (!ComputeBlockBytes(CurrentImage.width, CurrentImage.height, &block_bytes) ||
        (block_bytes != 0 && !CurrentImage.pixels) || CurrentImage.width > 65535 ||
        CurrentImage.height > 65535) {
        errno = EINVAL;
        return 0;
    }
    return 1;
}

const ByteTap *SaveTap;

// The tap of the save under way (SaveTap as it was when it began), or null.
static const ByteTap *save_tap;

int WriteImageChunk(FileOutput *output, const unsigned char *chunk, size_t count)
{
    if (!ReportImageProgress(count) || !WriteFileOutput(output, chunk, count))
        return 0;
    if (save_tap && count)
        save_tap->take(save_tap->context, chunk, count);
    return 1;
}

// Ends the save's tap: whole when the file is in place and a file (a device
// keeps nothing to hash).
static int FinishSaveTap(int ok, int regular)
{
    const ByteTap *tap = save_tap;
    save_tap = NULL;
    int cause = errno;
    if (tap)
        tap->finish(tap->context, ok && regular);
    errno = cause;
    return ok;
}

int SaveImageFile(const char *path, const unsigned char *header, size_t header_bytes, WriteImageBody *write_body,
                  void *state, FolderRefusal *refusal)
{
    FileOutput output;
    save_tap = SaveTap;
    if (!BeginFileOutput(&output, path, refusal))
        return FinishSaveTap(0, 0);
    int regular = output.tempPath != NULL;
    if (!WriteImageChunk(&output, header, header_bytes) || !write_body(&output, state)) {
        AbandonFileOutput(&output);
        return FinishSaveTap(0, 0);
    }
    return FinishSaveTap(FinishFileOutput(&output), regular);
}

// Where the chunk starts within a 4 KiB page: away from the block's own
// offset, which measured faster (bench/README.md, "Measured choices in the
// code").
#define CHUNK_PAGE_OFFSET 2048

// The buffer of WRITE_CHUNK_BYTES a save packs its pixels into, the same for
// every save of the process: static, neither taken from the heap at each save
// nor kept there (bench/README.md, "Measured choices in the code").
static unsigned char *TakeWriteChunk(void)
{
    static unsigned char space[WRITE_CHUNK_BYTES + 4096];
    return space + (CHUNK_PAGE_OFFSET - (size_t)space % 4096) % 4096;
}

// Writes every pixel of CurrentImage through pack, in rows from the top of
// the picture when top_first is set, from the bottom otherwise. chunk holds
// WRITE_CHUNK_BYTES; pixels are packed into it across row ends and sent
// through WriteImageChunk whenever it is full. Returns nonzero when every
// chunk was written; 0 when one failed or a stop was asked (errno EINTR).
static int WritePackedRows(FileOutput *output, unsigned char *chunk, size_t bytes_per_pixel, int top_first,
                           PackPixels *pack)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    if (!top_first) {
        // Block rows go out in block order: one run of every pixel.
        width *= height;
        height = width ? 1 : 0;
    }
    size_t total = width * height;  // pixels, in file order
    size_t per_chunk = WRITE_CHUNK_BYTES / bytes_per_pixel;
    size_t filled = 0;
    for (size_t first = 0; first < total; first += per_chunk) {
        size_t end = total - first < per_chunk ? total : first + per_chunk;
        // The file rows of this chunk, packed last first, so that the block
        // is read upwards in memory (measured faster: bench/README.md).
        for (size_t row = (end - 1) / width + 1; row-- > first / width;) {
            size_t from = row * width > first ? row * width : first;
            size_t to = (row + 1) * width < end ? (row + 1) * width : end;
            size_t block_row = top_first ? height - 1 - row : row;
            pack(chunk + (from - first) * bytes_per_pixel,
                 CurrentImage.pixels + (block_row * width + from - row * width) * 4, to - from);
        }
        filled = (end - first) * bytes_per_pixel;
        if (end - first == per_chunk) {
            if (!WriteImageChunk(output, chunk, filled))
                return 0;
            filled = 0;
        }
    }
    return WriteImageChunk(output, chunk, filled);
}

// How the pixels of a save are laid out in its file.
struct PixelLayout {
    size_t bytesPerPixel;
    int topFirst;     // rows from the top of the picture (run-length: never)
    PackPixels *pack; // block pixels -> file pixels
};

// Writes every pixel of CurrentImage to output through buffer, one chunk at
// a time through WriteImageChunk. Nonzero on success.
typedef int WritePixels(FileOutput *output, unsigned char *buffer, const PixelLayout *layout);

// What the body of a raw or run-length save works with.
struct PixelSave {
    unsigned char *buffer;
    const PixelLayout *layout;
    WritePixels *writePixels;
};

static int WritePixelBody(FileOutput *output, void *state)
{
    const PixelSave *save = (const PixelSave *)state;
    return save->writePixels(output, save->buffer, save->layout);
}

// The save of raw rows and run-length packets: the buffer of buffer_bytes
// (the kept chunk of TakeWriteChunk where it is enough, else one of the
// heap), then SaveImageFile with the pixels by write_pixels.
static int SaveImage(const char *path, const unsigned char *header, size_t header_bytes, size_t buffer_bytes,
                     const PixelLayout *layout, WritePixels *write_pixels, FolderRefusal *refusal)
{
    int kept = buffer_bytes <= WRITE_CHUNK_BYTES;
    PixelSave save = {kept ? TakeWriteChunk() : (unsigned char *)malloc(buffer_bytes), layout, write_pixels};
    if (!save.buffer) {
        errno = ENOMEM;
        return 0;
    }
    int ok = SaveImageFile(path, header, header_bytes, WritePixelBody, &save, refusal);
    if (!kept) {
        int cause = errno;
        free(save.buffer);
        errno = cause;
    }
    return ok;
}

static int WriteRawPixels(FileOutput *output, unsigned char *buffer, const PixelLayout *layout)
{
    return WritePackedRows(output, buffer, layout->bytesPerPixel, layout->topFirst, layout->pack);
}

int WriteImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                   size_t bytes_per_pixel, int top_first, PackPixels *pack, FolderRefusal *refusal)
{
    if (!CheckImageToWrite())
        return 0;
    PixelLayout layout = {bytes_per_pixel, top_first, pack};
    return SaveImage(path, header, header_bytes, WRITE_CHUNK_BYTES, &layout, WriteRawPixels, refusal);
}

// Most pixels one packet holds.
#define PACKET_PIXELS 128

static int IsSamePixel(const unsigned char *a, const unsigned char *b, size_t bytes_per_pixel)
{
    for (size_t i = 0; i < bytes_per_pixel; i++)
        if (a[i] != b[i])
            return 0;
    return 1;
}

// The number of equal pixels from pixels on, at most limit, at most count.
static size_t CountSamePixels(const unsigned char *pixels, size_t count, size_t limit, size_t bytes_per_pixel)
{
    size_t same = 1;
    while (same < count && same < limit && IsSamePixel(pixels, pixels + same * bytes_per_pixel, bytes_per_pixel))
        same++;
    return same;
}

// Encodes count file pixels as packets into out; returns the bytes written,
// at most count * bytes_per_pixel + (count + 127) / 128. A run packet takes
// two or more equal pixels (three of one-byte pixels, where two cost as much
// as literals); a literal packet stops where such a run begins.
static size_t EncodeRunLengthRow(unsigned char *out, const unsigned char *pixels, size_t count,
                                 size_t bytes_per_pixel)
{
    size_t least_run = bytes_per_pixel == 1 ? 3 : 2;
    size_t used = 0;
    size_t i = 0;
    while (i < count) {
        const unsigned char *at = pixels + i * bytes_per_pixel;
        size_t same = CountSamePixels(at, count - i, PACKET_PIXELS, bytes_per_pixel);
        if (same >= least_run) {
            out[used++] = (unsigned char)(128 + same - 1);
            memcpy(out + used, at, bytes_per_pixel);
            used += bytes_per_pixel;
            i += same;
            continue;
        }
        size_t literal = 1;
        while (i + literal < count && literal < PACKET_PIXELS &&
               CountSamePixels(at + literal * bytes_per_pixel, count - i - literal, least_run, bytes_per_pixel) <
                   least_run)
            literal++;
        out[used++] = (unsigned char)(literal - 1);
        memcpy(out + used, at, literal * bytes_per_pixel);
        used += literal * bytes_per_pixel;
        i += literal;
    }
    return used;
}

// Packs each row (from the bottom of the picture) into the buffer's first
// width * bytes_per_pixel bytes, encodes it behind them, and sends the
// packets of whole rows once they fill WRITE_CHUNK_BYTES.
static int WriteRunLengthPixels(FileOutput *output, unsigned char *buffer, const PixelLayout *layout)
{
    size_t width = (size_t)CurrentImage.width;
    size_t height = (size_t)CurrentImage.height;
    size_t bytes_per_pixel = layout->bytesPerPixel;
    unsigned char *row = buffer;
    unsigned char *chunk = buffer + width * bytes_per_pixel;
    size_t filled = 0;
    for (size_t r = 0; r < height; r++) {
        layout->pack(row, CurrentImage.pixels + r * width * 4, width);
        filled += EncodeRunLengthRow(chunk + filled, row, width, bytes_per_pixel);
        if (filled >= WRITE_CHUNK_BYTES) {
            if (!WriteImageChunk(output, chunk, filled))
                return 0;
            filled = 0;
        }
    }
    return WriteImageChunk(output, chunk, filled);
}

int WriteRunLengthImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                            size_t bytes_per_pixel, PackPixels *pack, FolderRefusal *refusal)
{
    if (!CheckImageToWrite())
        return 0;
    size_t width = (size_t)CurrentImage.width;
    // One row packed as the file stores it, then room for WRITE_CHUNK_BYTES
    // and one more row of packets.
    size_t row_packets = width * bytes_per_pixel + (width + PACKET_PIXELS - 1) / PACKET_PIXELS;
    PixelLayout layout = {bytes_per_pixel, 0, pack};
    return SaveImage(path, header, header_bytes, width * bytes_per_pixel + WRITE_CHUNK_BYTES + row_packets,
                     &layout, WriteRunLengthPixels, refusal);
}
