// The save procedures the format writers share: each writer builds its own
// header and hands it to one of them with the way its pixels are packed;
// raw rows or run-length packets, both go out through WriteImageChunk.
#ifndef ZEV_IMAGE_IMAGE_WRITER_H
#define ZEV_IMAGE_IMAGE_WRITER_H

#include <stddef.h>

#include "file_output.h"
#include "pixel_rows.h"

// The one step every chunk of a save (its header included) goes through:
// reports count bytes as progress and checks for a stop (ReportImageProgress),
// then writes them. Returns nonzero on success; 0 when asked to stop (errno
// EINTR, nothing written) or when the write failed (errno from the system).
// The caller then abandons the output.
int WriteImageChunk(FileOutput *output, const unsigned char *chunk, size_t count);

// Writes header_bytes bytes of header and then every pixel of CurrentImage to
// path through FileOutput: a temporary file beside path, every write checked,
// flushed (made durable first when it replaces a file), closed and moved over
// path. The pixels go through pack at bytes_per_pixel bytes each, in rows from
// the top of the picture when top_first is set, from the bottom otherwise,
// packed into the buffer of WRITE_CHUNK_BYTES every save reuses
// (TakeWriteChunk). (A 32-bit TGA, whose pixels are the block's bytes as they
// lie, is copied through that buffer too: a write straight out of a large
// block measured slower here than a copy into a buffer that stays in cache
// and a write from there.)
// Returns nonzero on success, 0 on failure (the image is larger than a file
// can say (65535) or has no block: EINVAL; the run-length form's buffer:
// ENOMEM; the output not created, written, flushed, closed or moved: errno
// from the system), and the file at path, if any, is then as it was.
int WriteImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                   size_t bytes_per_pixel, int top_first, PackPixels *pack);

// The same, with the pixels as TGA run-length packets (a count byte, then one
// pixel repeated or up to 128 literal ones), rows from the bottom of the
// picture, no packet across a row's end.
int WriteRunLengthImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                            size_t bytes_per_pixel, PackPixels *pack);

#endif
