#include "image_writer.h"

#include <errno.h>
#include <stdlib.h>

#include "current_image.h"
#include "file_output.h"

// The block as the file's pixels, as they lie: bottom row first, b g r a.
static int WriteBlock(FileOutput *output, size_t block_bytes)
{
    for (size_t done = 0; done < block_bytes; done += WRITE_CHUNK_BYTES) {
        size_t count = block_bytes - done < WRITE_CHUNK_BYTES ? block_bytes - done : WRITE_CHUNK_BYTES;
        if (!WriteFileOutput(output, CurrentImage.pixels + done, count))
            return 0;
    }
    return 1;
}

int WriteImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                   size_t bytes_per_pixel, int top_first, PackPixels *pack)
{
    size_t block_bytes;
    if (!ComputeBlockBytes(CurrentImage.width, CurrentImage.height, &block_bytes) ||
        (block_bytes != 0 && !CurrentImage.pixels) || CurrentImage.width > 65535 ||
        CurrentImage.height > 65535) {
        errno = EINVAL;
        return 0;
    }
    unsigned char *chunk = NULL;
    if (pack) {
        chunk = (unsigned char *)malloc(WRITE_CHUNK_BYTES);
        if (!chunk) {
            errno = ENOMEM;
            return 0;
        }
    }
    FileOutput output;
    if (!BeginFileOutput(&output, path)) {
        free(chunk);
        return 0;
    }
    int ok = WriteFileOutput(&output, header, header_bytes);
    if (ok && pack)
        ok = WritePackedRows(&output, chunk, bytes_per_pixel, top_first, pack);
    else if (ok)
        ok = WriteBlock(&output, block_bytes);
    free(chunk);
    if (!ok) {
        AbandonFileOutput(&output);
        return 0;
    }
    return FinishFileOutput(&output);
}
