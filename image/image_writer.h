// The save procedures the format writers share: each writer builds its own
// header and hands it to SaveImageFile with the procedure that writes the
// rest; raw rows and run-length packets have theirs here. Every byte goes
// out through WriteImageChunk.
#ifndef ZEV_IMAGE_IMAGE_WRITER_H
#define ZEV_IMAGE_IMAGE_WRITER_H

#include <stddef.h>

#include "file_output.h"
#include "pixel_kernels.h"

// The one step every chunk of a save (its header included) goes through:
// reports count bytes as progress and checks for a stop (ReportImageProgress),
// then writes them and hands them to the save's tap (SaveTap, byte_tap.h).
// Returns nonzero on success; 0 when asked to stop (errno
// EINTR, nothing written) or when the write failed (errno from the system).
// The caller then abandons the output.
int WriteImageChunk(FileOutput *output, const unsigned char *chunk, size_t count);

// Writes what follows a save's header to output, every byte through
// WriteImageChunk; state is the writer's own. Nonzero on success.
typedef int WriteImageBody(FileOutput *output, void *state);

// The save every writer goes through: a temporary file beside path (through
// FileOutput), header_bytes of header, then the rest by write_body, every
// write checked, flushed (made durable first when it replaces a file),
// closed and moved over path. The tap SaveTap names as it begins, if any,
// sees every chunk written and is finished at the end. Returns nonzero on
// success, 0 on failure (the output not created, written, flushed, closed or
// moved: errno from the system, or what write_body left), and the file at
// path, if any, is then as it was; refusal, when not NULL, says whether the
// target's folder refused the new file (file_output.h).
int SaveImageFile(const char *path, const unsigned char *header, size_t header_bytes, WriteImageBody *write_body,
                  void *state, FolderRefusal *refusal);

// Writes header_bytes bytes of header and then every pixel of CurrentImage to
// path through SaveImageFile. The pixels go through pack at bytes_per_pixel
// bytes each, in rows from the top of the picture when top_first is set,
// from the bottom otherwise, packed into one buffer of WRITE_CHUNK_BYTES
// every save reuses.
// Returns nonzero on success, 0 on failure (the image is larger than a file
// can say (65535) or has no block: EINVAL; the run-length form's buffer:
// ENOMEM; else as SaveImageFile).
int WriteImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                   size_t bytes_per_pixel, int top_first, PackPixels *pack, FolderRefusal *refusal);

// The same, with the pixels as TGA run-length packets (a count byte, then one
// pixel repeated or up to 128 literal ones), rows from the bottom of the
// picture, no packet across a row's end.
int WriteRunLengthImageFile(const char *path, const unsigned char *header, size_t header_bytes,
                            size_t bytes_per_pixel, PackPixels *pack, FolderRefusal *refusal);

#endif
