// What FileOutput and the readers need of one platform's file system, as plain procedures:
// file_system_posix.cpp and file_system_win32.cpp each provide them all, and
// the build takes the one for its platform. Every procedure that can fail
// returns nonzero on success and 0 on failure with errno set to the cause.
#ifndef ZEV_IMAGE_FILE_SYSTEM_H
#define ZEV_IMAGE_FILE_SYSTEM_H

#include <stdio.h>

// What a save finds at its target's path before it writes anything.
enum TargetKind {
    TARGET_ABSENT,  // nothing there: a new name
    TARGET_FILE,    // a regular file, to be replaced
    TARGET_FOLDER,  // refused (EISDIR)
    TARGET_DEVICE,  // a device, a FIFO, anything else that is not a file: written straight through
};

struct TargetFacts {
    TargetKind kind;
    int mode;   // POSIX permission bits of the file, -1 where there are none to keep
    long owner;  // POSIX owner and group of the file, -1 where there are none
    long group;
    int writeInPlace;  // nonzero when a replacement could not keep the owner: the saver is
                       // neither root nor the owner (in a sticky folder it may not even be moved)
};

// The path a save writes to: target itself, or on POSIX the file that its
// symbolic links name, followed to the end (a dangling link gives the name it
// points at, so the save creates that file and the link stays a link). On
// Windows, refuses a name the system cannot hold: a path past its limit
// (ENAMETOOLONG), a name with a character no file name may have
// (ZEV_EBADNAME), a reserved device name (ZEV_EDEVICENAME). Returns the path
// on the heap, NULL on failure.
char *ResolveTarget(const char *target);

// Whether c ends a folder in a path.
int IsFolderSeparator(char c);

// Finds what is at path; refuses, as opening it for writing would, an
// existing file that may not be written (EACCES) and a folder (EISDIR).
int InspectTarget(const char *path, TargetFacts *facts);

// Creates path as a new, empty file for writing (and, on POSIX, reading),
// never opening one that already exists (EEXIST). Returns its descriptor, -1
// on failure.
int CreateNewFile(const char *path);

// Opens the device or FIFO at path for writing. Returns its descriptor, -1 on
// failure.
int OpenDevice(const char *path);

// Gives the new file at descriptor the mode of the file it replaces, and its
// owner and group as far as this process may set them (a group the saver
// belongs to, any owner for root). Best effort: what cannot be kept is left.
void KeepTargetFacts(int descriptor, const TargetFacts *facts);

// The stream over descriptor, which it then owns; NULL on failure.
FILE *OpenDescriptorStream(int descriptor);

// Closes a descriptor no stream owns.
void CloseDescriptor(int descriptor);

// Puts the data written to descriptor on the disk.
int SyncFileData(int descriptor);

// Opens the folder of path (its first folder_length characters, "." when
// none), to sync it after a move: *folder is its descriptor, -1 where the
// platform has nothing to sync (NTFS journals names, and the data they name
// is on the disk by then).
int OpenFolder(const char *path, size_t folder_length, int *folder);

// Syncs the folder when sync is set, then closes it. A file system that
// cannot sync a folder says EINVAL; there the move is as durable as that file
// system makes it, and that is no failure.
int CloseFolder(int folder, int sync);

// Writes the whole of the file at descriptor from (read from its start) into
// the existing file at path itself, as cp does, for a target that may not be
// replaced (writeInPlace). First checks that the new bytes fit: within the
// file's length now, or within that and the space free on its file system
// (ENOSPC, the file untouched, when they do not). Then overwrites it from the
// start, cuts it to the new length and puts its data on the disk. A failure
// past the check leaves the file part new, part old: this is no atomic save.
int WriteIntoTarget(int from, const char *path);

// Moves the file from over the file to, replacing it.
int MoveOverTarget(const char *from, const char *to);

// Removes the file at path, ignoring a failure.
void RemoveFile(const char *path);

// The cause (an errno value) of the read of a file that has just failed, as
// its stream's error flag says: errno on POSIX; on Windows the system's error
// of the read named as errno names it (a network file that has gone,
// ERROR_NETNAME_DELETED, and the device errors are EIO).
int FindReadFailure(void);

// Opens the file at path as fopen does (mode "rb", "wb"): on Windows by its
// UTF-16 name, so that any name opens whatever the ANSI code page holds.
// NULL on failure, with errno.
FILE *OpenFileStream(const char *path, const char *mode);

// fseek and ftell of stream at positions past 2 GiB too, where long is 32
// bits (Windows, and 32-bit builds): 0 on success / the position, -1 on failure.
int SeekStream(FILE *stream, long long offset, int whence);
long long TellStream(FILE *stream);

// This process's id.
unsigned FindProcessId(void);

#endif
