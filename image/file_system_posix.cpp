// FileOutput's file system on POSIX: open, fstat, rename, fdatasync and the
// folder's fsync; pread and pwrite for a file written in place.
#include "file_system.h"

#include "file_output.h"
#include "file_system_hook.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
#define SyncDataCall fdatasync
#else
#define SyncDataCall fsync
#endif

static int OpenNewFile(const char *path)
{
    return open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// The real calls; a test build makes the table writable (file_system_hook.h).
#ifdef ZEV_FILE_SYSTEM_HOOK
FileSystemHook FileSystemCalls = {
#else
const FileSystemHook FileSystemCalls = {
#endif
    OpenNewFile, fwrite, fflush, fclose, SyncDataCall, fsync, rename,
};

// As many links as the system itself follows before it says ELOOP.
#define MOST_LINKS 40

// The target of the link at path, resolved against the link's folder when it
// is relative; on the heap, NULL on failure.
static char *ReadLink(const char *path, size_t size)
{
    char *content = (char *)malloc(size + 1);
    if (!content) {
        errno = ENOMEM;
        return NULL;
    }
    ssize_t length = readlink(path, content, size + 1);
    if (length < 0 || (size_t)length > size) {
        // Changed under us, or unreadable: save to the link's own name,
        // which then fails or replaces it as any file.
        free(content);
        if (length >= 0)
            errno = EAGAIN;
        return NULL;
    }
    content[length] = '\0';
    size_t folder = content[0] == '/' ? 0 : MeasureFolder(path);
    char *resolved = (char *)malloc(folder + (size_t)length + 1);
    if (!resolved) {
        free(content);
        errno = ENOMEM;
        return NULL;
    }
    memcpy(resolved, path, folder);
    memcpy(resolved + folder, content, (size_t)length + 1);
    free(content);
    return resolved;
}

char *ResolveTarget(const char *target)
{
    char *path = strdup(target);
    if (!path) {
        errno = ENOMEM;
        return NULL;
    }
    for (int links = 0;; links++) {
        struct stat info;
        if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode))
            return path;  // InspectTarget tells what is there, or why not
        if (links == MOST_LINKS) {
            free(path);
            errno = ELOOP;
            return NULL;
        }
        char *next = ReadLink(path, info.st_size > 0 ? (size_t)info.st_size : PATH_MAX);
        free(path);
        if (!next)
            return NULL;
        path = next;
    }
}

int IsFolderSeparator(char c)
{
    return c == '/';
}

int InspectTarget(const char *path, TargetFacts *facts)
{
    facts->kind = TARGET_ABSENT;
    facts->mode = -1;
    facts->owner = -1;
    facts->group = -1;
    facts->writeInPlace = 0;
    struct stat info;
    if (stat(path, &info) != 0)
        return errno == ENOENT;  // a new name; anything else is the cause
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    // The move would replace a file its owner made read-only; opening it
    // for writing would be refused, and so is the save.
    if (access(path, W_OK) != 0)
        return 0;
    facts->kind = S_ISREG(info.st_mode) ? TARGET_FILE : TARGET_DEVICE;
    facts->mode = (int)(info.st_mode & 07777);
    facts->owner = (long)info.st_uid;
    facts->group = (long)info.st_gid;
    // Only root may give the new file another owner; in a sticky folder such
    // as /tmp only the owner (or the folder's, or root) may replace it at all.
    facts->writeInPlace = facts->kind == TARGET_FILE && geteuid() != 0 && info.st_uid != geteuid();
    return 1;
}

int CreateNewFile(const char *path)
{
    return FileSystemCalls.createFile(path);
}

int OpenDevice(const char *path)
{
    return open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
}

void KeepTargetFacts(int descriptor, const TargetFacts *facts)
{
    if (facts->kind != TARGET_FILE)
        return;
    // Owner first: a change of owner clears the set-id bits the mode sets.
    if ((uid_t)facts->owner != geteuid() || (gid_t)facts->group != getegid()) {
        if (fchown(descriptor, (uid_t)facts->owner, (gid_t)facts->group) != 0 &&
            fchown(descriptor, (uid_t)-1, (gid_t)facts->group) != 0) {
            // Neither may be set here: the saver owns the new file.
        }
    }
    fchmod(descriptor, (mode_t)facts->mode);
}

FILE *OpenDescriptorStream(int descriptor)
{
    return fdopen(descriptor, "wb");
}

void CloseDescriptor(int descriptor)
{
    close(descriptor);
}

int SyncFileData(int descriptor)
{
    return FileSystemCalls.syncData(descriptor) == 0;
}

int OpenFolder(const char *path, size_t folder_length, int *folder)
{
    if (folder_length == 0) {
        *folder = open(".", O_RDONLY | O_CLOEXEC);
    } else {
        char *name = strndup(path, folder_length);
        if (!name) {
            errno = ENOMEM;
            return 0;
        }
        *folder = open(name, O_RDONLY | O_CLOEXEC);
        free(name);
    }
    return *folder >= 0;
}

int CloseFolder(int folder, int sync)
{
    if (folder < 0)
        return 1;
    int ok = 1;
    if (sync && FileSystemCalls.syncFolder(folder) != 0 && errno != EINVAL)
        ok = 0;
    int cause = errno;
    close(folder);
    errno = cause;
    return ok;
}

// Nonzero when length bytes fit in the file at descriptor: within what it
// holds now (its length, or the blocks it has, whichever is more), or within
// that and the space free to this user on its file system; else ENOSPC.
static int FitsInFile(int descriptor, unsigned long long length)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return 0;
    unsigned long long held = (unsigned long long)info.st_size;
    if ((unsigned long long)info.st_blocks * 512 > held)
        held = (unsigned long long)info.st_blocks * 512;
    if (length <= held)
        return 1;
    struct statvfs disk;
    if (fstatvfs(descriptor, &disk) != 0)
        return 0;
    if (length - held <= (unsigned long long)disk.f_bavail * disk.f_frsize)
        return 1;
    errno = ENOSPC;
    return 0;
}

// Copies length bytes from the start of from to the start of to.
static int CopyFileBytes(int from, int to, off_t length)
{
    const size_t BUFFER_BYTES = (size_t)1 << 18;
    char *buffer = (char *)malloc(BUFFER_BYTES);
    if (!buffer) {
        errno = ENOMEM;
        return 0;
    }
    off_t offset = 0;
    int ok = 1;
    while (ok && offset < length) {
        size_t wanted = length - offset < (off_t)BUFFER_BYTES ? (size_t)(length - offset) : BUFFER_BYTES;
        ssize_t got = pread(from, buffer, wanted, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;  // the file we wrote is shorter than it was
            ok = 0;
            break;
        }
        for (ssize_t put = 0; ok && put < got;) {
            ssize_t done = pwrite(to, buffer + put, (size_t)(got - put), offset + put);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                if (done == 0)
                    errno = EIO;
                ok = 0;
            } else {
                put += done;
            }
        }
        offset += got;
    }
    int cause = errno;
    free(buffer);
    errno = cause;
    return ok;
}

int WriteIntoTarget(int from, const char *path)
{
    struct stat source;
    if (fstat(from, &source) != 0)
        return 0;
    // No O_TRUNC: the old bytes stay until the new ones are over them, so
    // that a file that shrinks needs no block it does not hold already.
    int to = open(path, O_WRONLY | O_CLOEXEC);
    if (to < 0)
        return 0;
    int ok = FitsInFile(to, (unsigned long long)source.st_size) && CopyFileBytes(from, to, source.st_size) &&
             ftruncate(to, source.st_size) == 0 && SyncFileData(to);
    int cause = errno;
    if (close(to) != 0 && ok) {
        ok = 0;
        cause = errno;
    }
    errno = cause;
    return ok;
}

int MoveOverTarget(const char *from, const char *to)
{
    return FileSystemCalls.renameFile(from, to) == 0;
}

void RemoveFile(const char *path)
{
    unlink(path);
}

FILE *OpenFileStream(const char *path, const char *mode)
{
    return fopen(path, mode);
}

int SeekStream(FILE *stream, long long offset, int whence)
{
    return fseeko(stream, (off_t)offset, whence);
}

long long TellStream(FILE *stream)
{
    return (long long)ftello(stream);
}

int FindReadFailure(void)
{
    return errno ? errno : EIO;
}

unsigned FindProcessId(void)
{
    return (unsigned)getpid();
}
