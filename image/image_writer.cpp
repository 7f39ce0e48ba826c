#include "image_writer.h"

#include <errno.h>
#include <stdlib.h>

#include "current_image.h"
#include "file_output.h"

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
    unsigned char *chunk = (unsigned char *)malloc(WRITE_CHUNK_BYTES);
    if (!chunk) {
        errno = ENOMEM;
        return 0;
    }
    FileOutput output;
    if (!BeginFileOutput(&output, path)) {
        free(chunk);
        return 0;
    }
    int ok = WriteFileOutput(&output, header, header_bytes);
    if (ok)
        ok = WritePackedRows(&output, chunk, bytes_per_pixel, top_first, pack);
    free(chunk);
    if (!ok) {
        AbandonFileOutput(&output);
        return 0;
    }
    return FinishFileOutput(&output);
}
