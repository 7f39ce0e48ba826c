// Safe replacement of a file: the new content goes to a temporary file in the
// target's folder, which is moved over the target only once it is complete,
// flushed and closed. When a file is being replaced, the temporary file's
// bytes are first put on the disk (fdatasync, FlushFileBuffers) and, on
// POSIX, the folder is synced after the move, so that a crash of the machine
// leaves either the old file or the new one, never an empty or zeroed file.
// A save to a new name skips both: it has no old file to lose. Any failure up
// to the move removes the temporary file and leaves the target exactly as it
// was.
//
// What the user sees of the target stays: a symbolic link is followed and
// the file it names is replaced (a dangling link creates that file); the new
// file gets the old one's mode, and its owner and group where the saver may
// set them. A hard-linked file is replaced like any other: its other names
// keep the old content. A device or a FIFO is written straight through, as
// cp does, with no temporary file.
//
// A file that a replacement could not give back to its owner (the saver is
// neither root nor the owner; in a sticky folder it could not even be moved)
// is written into itself instead, as cp does: the temporary file is made
// complete as always, then its bytes are copied over the target's own, once
// they are known to fit (WriteIntoTarget). That save keeps the owner, the
// mode and every hard link, but it is not atomic: a failure during the copy
// leaves the target part new, part old. The temporary file's name is never longer
// than the target's own (so its path is never past a limit the target's
// path is within): "~zevXXXXXXXX.tmp" for names of 16 characters or more,
// else "~" and as many letters and digits as make the target's length.
#ifndef ZEV_IMAGE_FILE_OUTPUT_H
#define ZEV_IMAGE_FILE_OUTPUT_H

#include <stddef.h>
#include <stdio.h>

// Causes of a failed save that errno has no name for (Windows only).
#define ZEV_EBADNAME 0x5A01     // the name holds a character no file name may have
#define ZEV_EDEVICENAME 0x5A02  // the name is a reserved device name (NUL, CON, COM1, ...)

struct FileOutput {
    FILE *file;      // the file being written: the temporary file, or the device
    char *tempPath;  // the temporary file's path (heap), NULL when writing straight through
    char *target;    // the path to replace, symbolic links followed (heap)
    int descriptor;  // the descriptor under file
    int replacing;   // nonzero when target existed: the save must be made durable
    int announced;   // nonzero when NoteTemporaryFile has heard of tempPath
    int inPlace;     // nonzero when the finished file is copied into target, not moved over it
};

// What a failed save found of its target's folder, for the caller that asks
// (SaveSettings.folderRefusal): refused is nonzero when it was the folder
// that refused the new file (it may not be written), not the target itself;
// folder is then that folder's path, symbolic links followed, on the heap
// (the caller frees it), else NULL. Start it as {0, NULL}.
struct FolderRefusal {
    int refused;
    char *folder;
};

// Creates the temporary file beside target (or opens target itself when it
// is a device or a FIFO). Returns nonzero on success; on failure errno tells
// the cause, nothing is left behind, and refusal (when not NULL) says whether
// it was the folder that refused the new file (any folder it held before is
// freed first).
int BeginFileOutput(FileOutput *output, const char *target, FolderRefusal *refusal);

// Called, when set, with the temporary file's path as soon as the file is
// made (nothing is written to it yet), and with NULL once it is gone: moved
// over the target or removed. A batch's worker passes it on, so that the
// batch can remove the file of a worker killed mid-save. Null at start-up.
extern void (*NoteTemporaryFile)(const char *path);

// Length of the folder part of path, its last separator included; 0 when
// path names a file in the current folder.
size_t MeasureFolder(const char *path);

// The words for a cause of a failed save or load: the C library's, but the
// same on every platform for the causes a user meets, and named for the two
// codes above.
const char *DescribeFileCause(int cause);

// Writes count bytes. Returns nonzero when all of them were written.
int WriteFileOutput(FileOutput *output, const void *data, size_t count);

// Flushes and closes the temporary file and moves it over the target; when
// the target existed, syncs the file's data to the disk before the move and
// (POSIX) the folder after it. A target written in place gets the bytes
// copied into it, synced, and the temporary file removed. Returns nonzero on
// success; on failure errno tells the cause and the temporary file is gone (a
// stop asked before the move, CheckImageStop of image_progress.h, is such a
// failure: EINTR). Every failure but one leaves the target as it was: when
// the folder cannot be synced after the move, the target already holds the
// new file, complete, but its name is not known to be on the disk, and the
// save is reported failed (0) all the same.
int FinishFileOutput(FileOutput *output);

// Closes and removes the temporary file; the target is untouched (a device
// keeps what was written to it).
void AbandonFileOutput(FileOutput *output);

// Size of the conversion buffer a writer allocates for one save. A build may
// choose a smaller one (the fuzz targets do, so that their small images cross
// chunk ends); it must hold at least one 4-byte pixel.
#ifndef WRITE_CHUNK_BYTES
#define WRITE_CHUNK_BYTES ((size_t)1 << 20)
#endif

#endif
