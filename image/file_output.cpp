#include "file_output.h"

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
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(output->target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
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
    // Writes come in large chunks; the stream's own buffer would only copy them.
    setvbuf(output->file, NULL, _IONBF, 0);
    return 1;
}

int WriteFileOutput(FileOutput *output, const void *data, size_t count)
{
    if (count == 0)
        return 1;
    return fwrite(data, 1, count, output->file) == count;
}

static int MoveOverTarget(const char *from, const char *to)
{
#ifdef _WIN32
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING))
        return 1;
    errno = EACCES;
    return 0;
#else
    return rename(from, to) == 0;
#endif
}

int FinishFileOutput(FileOutput *output)
{
    int ok = fflush(output->file) == 0 && !ferror(output->file);
    if (fclose(output->file) != 0)
        ok = 0;
    output->file = NULL;
    if (ok)
        ok = MoveOverTarget(output->tempPath, output->target);
    if (!ok) {
        int cause = errno;
        remove(output->tempPath);
        errno = cause;
    }
    free(output->tempPath);
    output->tempPath = NULL;
    return ok;
}

void AbandonFileOutput(FileOutput *output)
{
    int cause = errno;
    if (output->file)
        fclose(output->file);
    output->file = NULL;
    if (output->tempPath)
        remove(output->tempPath);
    free(output->tempPath);
    output->tempPath = NULL;
    errno = cause;
}
