// ZEV files: the program's own raw format. See zev_file.cpp for the layout.
#ifndef ZEV_IMAGE_ZEV_FILE_H
#define ZEV_IMAGE_ZEV_FILE_H

#include <stddef.h>

struct FolderRefusal;
struct ImagePeek;

// Replaces CurrentImage with the picture in the ZEV file at path.
// Returns nonzero on success. Returns 0 after showing one message:
//   the path itself (text and caption)   the file cannot be opened
//   "Not 8, 24 or 32 channels"          the depth byte is not 8, 24 or 32
//   RecreateImageSurface's message       no pixel block could be had
// In the first two cases CurrentImage is unchanged; in the last it is what
// RecreateImageSurface left (empty once the old block was released).
int LoadZevFile(const char *path);

// Reads the five-byte header of the ZEV file at path (image_peek.h): the size
// and depth, and the bytes a whole file has. Returns nonzero when they were
// there.
int PeekZevFile(const char *path, ImagePeek *peek);

// Writes CurrentImage to path as a ZEV file of depth 8, 24 or 32 bits.
// The file is written under a temporary name in the same folder and moved over
// path only once complete (and, when it replaces a file, once its bytes are on
// the disk), so a failed save leaves any file at path as it was.
// Returns nonzero on success, 0 on failure (bad depth, output not created,
// written, flushed, synced, closed or moved, memory short); shows no message,
// errno tells the cause. See FinishFileOutput for the one failure that comes
// after the move.
// refusal, when not NULL, says whether the target's folder refused the new
// file (file_output.h).
int SaveZevFile(const char *path, int depth, FolderRefusal *refusal = NULL);

#endif
