// Safe replacement of a file: the new content goes to a temporary file in the
// target's folder, which is moved over the target only once it is complete,
// flushed and closed. Any failure removes the temporary file and leaves the
// target exactly as it was.
#ifndef ZEV_IMAGE_FILE_OUTPUT_H
#define ZEV_IMAGE_FILE_OUTPUT_H

#include <stddef.h>
#include <stdio.h>

struct FileOutput {
    FILE *file;          // the temporary file, open for writing
    char *tempPath;     // its name (heap)
    const char *target;  // the path to replace
    int mode;            // permission bits to give the new file (POSIX), -1 for the default
};

// Creates the temporary file beside target. Returns nonzero on success.
int BeginFileOutput(FileOutput *output, const char *target);

// Writes count bytes. Returns nonzero when all of them were written.
int WriteFileOutput(FileOutput *output, const void *data, size_t count);

// Flushes and closes the temporary file and moves it over the target.
// Returns nonzero on success; on failure the temporary file is gone.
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
