#include "file_output.h"

#include "file_system_hook.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#define OpenExclusive(name) _open((name), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE)
#define CloseDescriptor _close
#define ProcessId _getpid
#define OpenStream _fdopen
#else
#include <unistd.h>
#define OpenExclusive(name) open((name), O_WRONLY | O_CREAT | O_EXCL, 0666)
#define CloseDescriptor close
#define ProcessId getpid
#define OpenStream fdopen
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
#define SyncFileData fdatasync
#else
#define SyncFileData fsync
#endif
#endif

// The real calls; a test build makes the table writable (file_system_hook.h).
#ifdef ZEV_FILE_SYSTEM_HOOK
FileSystemHook FileSystemCalls = {
#else
static const FileSystemHook FileSystemCalls = {
#endif
    fwrite, fflush, fclose,
#ifdef _WIN32
    FlushFileBuffers, MoveFileExA,
#else
    SyncFileData, fsync, rename,
#endif
};

#ifdef _WIN32
struct WindowsError {
    DWORD code;  // GetLastError()
    int cause;   // the errno that names it
};

// The errors a move or a flush of the temporary file meets, as errno names
// them, so that a message says what is wrong; anything else is EIO.
static const WindowsError WINDOWS_ERRORS[] = {
    {ERROR_SHARING_VIOLATION, EBUSY},  // the target is open in another program
    {ERROR_LOCK_VIOLATION, EBUSY},     // part of it is locked by another program
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_WRITE_PROTECT, EROFS},
};

static int MapWindowsError(DWORD code)
{
    for (size_t i = 0; i < sizeof WINDOWS_ERRORS / sizeof WINDOWS_ERRORS[0]; i++) {
        if (WINDOWS_ERRORS[i].code == code)
            return WINDOWS_ERRORS[i].cause;
    }
    return EIO;
}
#endif

// Length of the folder part of path, its last separator included.
static size_t MeasureFolder(const char *path)
{
    size_t folder = 0;
    for (size_t i = 0; path[i]; i++) {
#ifdef _WIN32
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            folder = i + 1;
#else
        if (path[i] == '/')
            folder = i + 1;
#endif
    }
    return folder;
}

// Refuses a target that exists but may not be written, as opening it for
// writing would; reads the permission bits the new file should keep.
static int CheckTarget(FileOutput *output)
{
    output->mode = -1;
    output->replacing = 0;
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(output->target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        output->replacing = 1;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            errno = EISDIR;
            return 0;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            errno = EACCES;
            return 0;
        }
    }
#else
    struct stat info;
    if (stat(output->target, &info) == 0) {
        output->replacing = 1;
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
            return 0;
        }
        if (access(output->target, W_OK) != 0)
            return 0;
        output->mode = (int)(info.st_mode & 07777);
    }
#endif
    return 1;
}

int BeginFileOutput(FileOutput *output, const char *target)
{
    static unsigned counter;
    output->file = NULL;
    output->target = target;
    output->tempPath = NULL;
    output->descriptor = -1;
    if (!CheckTarget(output))
        return 0;

    size_t folder = MeasureFolder(target);
    size_t size = folder + 32;
    output->tempPath = (char *)malloc(size);
    if (!output->tempPath) {
        errno = ENOMEM;
        return 0;
    }
    memcpy(output->tempPath, target, folder);
    if (counter == 0)
        counter = (unsigned)ProcessId() * 2654435761u ^ (unsigned)time(NULL);

    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; attempt++) {
        snprintf(output->tempPath + folder, size - folder, "~zev%08x.tmp", counter++);
        descriptor = OpenExclusive(output->tempPath);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0) {
        int cause = errno;
        free(output->tempPath);
        output->tempPath = NULL;
        errno = cause;
        return 0;
    }
#ifndef _WIN32
    if (output->mode >= 0)
        fchmod(descriptor, (mode_t)output->mode);
#endif
    output->file = OpenStream(descriptor, "wb");
    if (!output->file) {
        int cause = errno;
        CloseDescriptor(descriptor);
        remove(output->tempPath);
        free(output->tempPath);
        output->tempPath = NULL;
        errno = cause;
        return 0;
    }
    output->descriptor = descriptor;
    // Writes come in large chunks; the stream's own buffer would only copy them.
    setvbuf(output->file, NULL, _IONBF, 0);
    return 1;
}

int WriteFileOutput(FileOutput *output, const void *data, size_t count)
{
    if (count == 0)
        return 1;
    return FileSystemCalls.writeStream(data, 1, count, output->file) == count;
}

// Puts the bytes written so far on the disk. The stream is unbuffered and
// flushed, so they are all in the descriptor.
static int SyncData(FileOutput *output)
{
#ifdef _WIN32
    HANDLE handle = (HANDLE)_get_osfhandle(output->descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return 0;
    }
    if (FileSystemCalls.flushFileBuffers(handle))
        return 1;
    errno = MapWindowsError(GetLastError());
    return 0;
#else
    return FileSystemCalls.syncData(output->descriptor) == 0;
#endif
}

// Opens the folder that holds the target, to sync it once the move is done:
// *folder is its descriptor, -1 where there is nothing to sync (Windows: NTFS
// journals names, and the data they name is on the disk by then). Opened
// before the move, so that a folder which cannot be opened fails the save
// while the target is still untouched. Returns nonzero on success.
static int OpenFolder(FileOutput *output, int *folder)
{
    *folder = -1;
#ifndef _WIN32
    size_t length = MeasureFolder(output->tempPath);
    if (length == 0) {
        *folder = open(".", O_RDONLY);
    } else {
        char kept = output->tempPath[length];
        output->tempPath[length] = '\0';
        *folder = open(output->tempPath, O_RDONLY);
        output->tempPath[length] = kept;
    }
    return *folder >= 0;
#else
    (void)output;
    return 1;
#endif
}

// Makes the move itself durable when sync is set, and closes the folder.
// A file system that cannot sync a folder says EINVAL (not a file this can be
// done for); there the move is as durable as that file system makes it, and
// the save stands. Returns nonzero on success.
static int CloseFolder(int folder, int sync)
{
    int ok = 1;
#ifndef _WIN32
    if (folder < 0)
        return 1;
    if (sync && FileSystemCalls.syncFolder(folder) != 0 && errno != EINVAL)
        ok = 0;
    int cause = errno;
    close(folder);
    errno = cause;
#else
    (void)folder;
    (void)sync;
#endif
    return ok;
}

static int MoveOverTarget(const char *from, const char *to)
{
#ifdef _WIN32
    if (FileSystemCalls.moveFileEx(from, to, MOVEFILE_REPLACE_EXISTING))
        return 1;
    errno = MapWindowsError(GetLastError());
    return 0;
#else
    return FileSystemCalls.renameFile(from, to) == 0;
#endif
}

// Keeps the cause of the first failure while later steps run.
static void NoteFailure(int *ok, int *cause)
{
    if (*ok)
        *cause = errno;
    *ok = 0;
}

int FinishFileOutput(FileOutput *output)
{
    int ok = 1;
    int cause = 0;
    if (FileSystemCalls.flushStream(output->file) != 0 || ferror(output->file))
        NoteFailure(&ok, &cause);
    // The data goes to the disk before the name: else a crash could keep the
    // new name over blocks never written, and the old file would be lost too.
    if (ok && output->replacing && !SyncData(output))
        NoteFailure(&ok, &cause);
    if (FileSystemCalls.closeStream(output->file) != 0)
        NoteFailure(&ok, &cause);
    output->file = NULL;
    output->descriptor = -1;
    int folder = -1;
    if (ok && output->replacing && !OpenFolder(output, &folder))
        NoteFailure(&ok, &cause);
    if (ok && !MoveOverTarget(output->tempPath, output->target))
        NoteFailure(&ok, &cause);
    if (!ok)
        remove(output->tempPath);
    // After the move the target holds the new file whatever happens here; a
    // failed sync still fails the save, since its name may not survive a crash.
    if (!CloseFolder(folder, ok))
        NoteFailure(&ok, &cause);
    free(output->tempPath);
    output->tempPath = NULL;
    if (!ok)
        errno = cause ? cause : EIO;
    return ok;
}

void AbandonFileOutput(FileOutput *output)
{
    int cause = errno;
    if (output->file)
        FileSystemCalls.closeStream(output->file);
    output->file = NULL;
    output->descriptor = -1;
    if (output->tempPath)
        remove(output->tempPath);
    free(output->tempPath);
    output->tempPath = NULL;
    errno = cause;
}
