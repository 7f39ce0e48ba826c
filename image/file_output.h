// Safe replacement of a file: the new content goes to a temporary file in the
// target's folder, which is moved over the target only once it is complete,
// flushed and closed. When a file is being replaced, the temporary file's
// bytes are first put on the disk (fdatasync, FlushFileBuffers) and, on
// POSIX, the folder is synced after the move, so that a crash of the machine
// leaves either the old file or the new one, never an empty or zeroed file.
// A save to a new name skips both: it has no old file to lose. Any failure up
// to the move removes the temporary file and leaves the target exactly as it
// was.
#ifndef ZEV_IMAGE_FILE_OUTPUT_H
#define ZEV_IMAGE_FILE_OUTPUT_H

#include <stddef.h>
#include <stdio.h>

struct FileOutput {
    FILE *file;          // the temporary file, open for writing
    char *tempPath;      // its name (heap)
    const char *target;  // the path to replace
    int mode;            // permission bits to give the new file (POSIX), -1 for the default
    int descriptor;      // the temporary file's descriptor, under file
    int replacing;       // nonzero when target existed: the save must be made durable
};

// Creates the temporary file beside target. Returns nonzero on success.
int BeginFileOutput(FileOutput *output, const char *target);

// Writes count bytes. Returns nonzero when all of them were written.
int WriteFileOutput(FileOutput *output, const void *data, size_t count);

// Flushes and closes the temporary file and moves it over the target; when
// the target existed, syncs the file's data to the disk before the move and
// (POSIX) the folder after it. Returns nonzero on success; on failure errno
// tells the cause and the temporary file is gone. Every failure but one
// leaves the target as it was: when the folder cannot be synced after the
// move, the target already holds the new file, complete, but its name is not
// known to be on the disk, and the save is reported failed (0) all the same.
int FinishFileOutput(FileOutput *output);

// Closes and removes the temporary file; the target is untouched.
void AbandonFileOutput(FileOutput *output);

// Size of the conversion buffer a writer allocates for one save. A build may
// choose a smaller one (the fuzz targets do, so that their small images cross
// chunk ends); it must hold at least one 4-byte pixel.
#ifndef WRITE_CHUNK_BYTES
#define WRITE_CHUNK_BYTES ((size_t)1 << 20)
#endif

#endif
