// FileOutput's file system on Windows: the C library's descriptors over
// CreateFile, written through WriteFile, FlushFileBuffers and MoveFileExW,
// with the Windows errors a save meets named as errno names them. Every path
// goes to the system by its UTF-16 name (windows_text.h).
#include "file_system.h"

#include "file_output.h"
#include "file_system_hook.h"
#include "windows_text.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

// Opens path, by its UTF-16 name, with the C library's flags and mode.
static int OpenWide(const char *path, int flags, int mode)
{
    wchar_t *wide = WidenText(path);
    if (!wide)
        return -1;
    int descriptor = _wopen(wide, flags, mode);
    int cause = errno;
    free(wide);
    errno = cause;
    return descriptor;
}

static int OpenNewFile(const char *path)
{
    return OpenWide(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

static size_t WriteStream(const void *data, size_t size, size_t count, FILE *stream);

// The real calls; a test build makes the table writable (file_system_hook.h).
#ifdef ZEV_FILE_SYSTEM_HOOK
FileSystemHook FileSystemCalls = {
#else
const FileSystemHook FileSystemCalls = {
#endif
    OpenNewFile, WriteStream, fflush, fclose, FlushFileBuffers, MoveFileExW,
};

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
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_INVALID_NAME, ZEV_EBADNAME},
};

static int MapWindowsError(DWORD code)
{
    for (size_t i = 0; i < sizeof WINDOWS_ERRORS / sizeof WINDOWS_ERRORS[0]; i++) {
        if (WINDOWS_ERRORS[i].code == code)
            return WINDOWS_ERRORS[i].cause;
    }
    return EIO;
}

// fwrite for FileOutput's unbuffered stream, straight through WriteFile: the
// C library names a write that the disk cut short "Invalid argument" (it
// maps no error where the system wrote part and stopped, nor
// ERROR_HANDLE_DISK_FULL), so the rest is written again until the system
// says why it stops. Returns the bytes written, with errno set when they are
// fewer than count (size is 1 for every caller).
static size_t WriteStream(const void *data, size_t size, size_t count, FILE *stream)
{
    HANDLE handle = (HANDLE)_get_osfhandle(_fileno(stream));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return 0;
    }
    size_t total = size * count;
    size_t done = 0;
    while (done < total) {
        DWORD chunk = total - done > 0x40000000u ? 0x40000000u : (DWORD)(total - done);
        DWORD written = 0;
        if (!WriteFile(handle, (const char *)data + done, chunk, &written, NULL)) {
            errno = MapWindowsError(GetLastError());
            break;
        }
        if (written == 0) {
            errno = ENOSPC;  // accepted, yet nothing written: no room
            break;
        }
        done += written;
    }
    return size ? done / size : 0;
}

// Whether the name (up to its first dot, trailing spaces dropped, any case)
// is one the system keeps for a device: CON, PRN, AUX, NUL, COM1-9, LPT1-9.
static int IsDeviceName(const char *name)
{
    size_t length = 0;
    while (name[length] && name[length] != '.')
        length++;
    while (length > 0 && name[length - 1] == ' ')
        length--;
    static const char *const DEVICES[] = {"CON", "PRN", "AUX", "NUL"};
    for (size_t i = 0; i < sizeof DEVICES / sizeof DEVICES[0]; i++) {
        if (length == 3 && _strnicmp(name, DEVICES[i], 3) == 0)
            return 1;
    }
    return length == 4 && (_strnicmp(name, "COM", 3) == 0 || _strnicmp(name, "LPT", 3) == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

// Nonzero when path has a colon other than its drive's ("C:", "\\?\C:"):
// anywhere else NTFS takes it for the start of a stream's name, and the
// picture would land in a stream of that file, out of sight.
static int HasStrayColon(const char *path)
{
    size_t drive = strncmp(path, "\\\\?\\", 4) == 0 ? 5 : 1;
    for (size_t i = 0; path[i]; i++) {
        if (path[i] == ':' && !(i == drive && isalpha((unsigned char)path[i - 1])))
            return 1;
    }
    return 0;
}

char *ResolveTarget(const char *target)
{
    // The limit is the full path's, in characters: a relative name gets the
    // current folder.
    wchar_t *wide = WidenText(target);
    if (!wide) {
        errno = errno == EILSEQ ? ZEV_EBADNAME : ENOMEM;
        return NULL;
    }
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(wide, MAX_PATH, full, NULL);
    DWORD error = GetLastError();
    size_t wideLength = wcslen(wide);
    free(wide);
    if (wideLength >= MAX_PATH || length >= MAX_PATH) {
        errno = ENAMETOOLONG;
        return NULL;
    }
    if (HasStrayColon(target)) {
        errno = ZEV_EBADNAME;
        return NULL;
    }
    if (length == 0) {
        errno = MapWindowsError(error);
        return NULL;
    }
    const char *name = target + MeasureFolder(target);
    for (const char *c = name; *c; c++) {
        if ((unsigned char)*c < 32 || strchr("<>\"|?*", *c)) {
            errno = ZEV_EBADNAME;
            return NULL;
        }
    }
    if (IsDeviceName(name)) {
        errno = ZEV_EDEVICENAME;
        return NULL;
    }
    char *path = _strdup(target);
    if (!path)
        errno = ENOMEM;
    return path;
}

int IsFolderSeparator(char c)
{
    return c == '\\' || c == '/' || c == ':';
}

int InspectTarget(const char *path, TargetFacts *facts)
{
    facts->kind = TARGET_ABSENT;
    facts->mode = -1;
    facts->owner = -1;
    facts->group = -1;
    facts->writeInPlace = 0;  // a replacement gets what the folder gives, whoever saves it
    wchar_t *wide = WidenText(path);
    if (!wide)
        return 0;
    DWORD attributes = GetFileAttributesW(wide);
    DWORD error = GetLastError();
    free(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (error == ERROR_FILE_NOT_FOUND)
            return 1;  // a new name
        errno = MapWindowsError(error);
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        return 0;
    }
    facts->kind = TARGET_FILE;
    return 1;
}

int CreateNewFile(const char *path)
{
    return FileSystemCalls.createFile(path);
}

int OpenDevice(const char *path)
{
    return OpenWide(path, _O_WRONLY | _O_BINARY | _O_NOINHERIT, 0);
}

void KeepTargetFacts(int, const TargetFacts *)
{
    // A replaced file's attributes and rights: MoveFileExW keeps those the
    // folder gives, which is what a new file there gets.
}

FILE *OpenDescriptorStream(int descriptor)
{
    return _fdopen(descriptor, "wb");
}

void CloseDescriptor(int descriptor)
{
    _close(descriptor);
}

int SyncFileData(int descriptor)
{
    HANDLE handle = (HANDLE)_get_osfhandle(descriptor);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return 0;
    }
    if (FileSystemCalls.flushFileBuffers(handle))
        return 1;
    errno = MapWindowsError(GetLastError());
    return 0;
}

int OpenFolder(const char *, size_t, int *folder)
{
    *folder = -1;
    return 1;
}

int CloseFolder(int, int)
{
    return 1;
}

int WriteIntoTarget(int, const char *)
{
    // Never asked: InspectTarget never sets writeInPlace here.
    errno = ENOSYS;
    return 0;
}

int MoveOverTarget(const char *from, const char *to)
{
    wchar_t *wideFrom = WidenText(from), *wideTo = WidenText(to);
    int moved = wideFrom && wideTo && FileSystemCalls.moveFileEx(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING);
    DWORD error = GetLastError();
    int cause = errno;
    free(wideFrom);
    free(wideTo);
    if (moved)
        return 1;
    errno = wideFrom && wideTo ? MapWindowsError(error) : cause;
    return 0;
}

void RemoveFile(const char *path)
{
    wchar_t *wide = WidenText(path);
    if (wide)
        DeleteFileW(wide);
    free(wide);
}

FILE *OpenFileStream(const char *path, const char *mode)
{
    wchar_t *wide = WidenText(path);
    wchar_t *wideMode = WidenText(mode);
    FILE *stream = wide && wideMode ? _wfopen(wide, wideMode) : NULL;
    int cause = errno;
    free(wide);
    free(wideMode);
    errno = cause;
    return stream;
}

int SeekStream(FILE *stream, long long offset, int whence)
{
    return _fseeki64(stream, offset, whence);
}

long long TellStream(FILE *stream)
{
    return _ftelli64(stream);
}

int FindReadFailure(void)
{
    // The C library names the errors it does not know "Invalid argument":
    // a read that fails is the device's or the network's failure.
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION)
        return EACCES;  // a part another program has locked
    return EIO;
}

unsigned FindProcessId(void)
{
    return (unsigned)_getpid();
}
