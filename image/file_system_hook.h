// The system calls through which FileOutput creates, writes, flushes, closes,
// syncs and moves its temporary file, as one table. file_output.cpp and the platform's
// file_system_*.cpp always call them through FileSystemCalls, which the
// platform's file defines; in the product the table is a constant of the real
// calls. A build of those files with ZEV_FILE_SYSTEM_HOOK defined (the fault
// tests' build, never a program's) makes the table a writable global,
// so a test can make any one call fail, record their order, or stop the
// process between two of them. Each member starts as the real call.
#ifndef ZEV_IMAGE_FILE_SYSTEM_HOOK_H
#define ZEV_IMAGE_FILE_SYSTEM_HOOK_H

#include <stddef.h>
#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
#endif

struct FileSystemHook {
    int (*createFile)(const char *path);  // opens a new file for writing, never an existing one
    size_t (*writeStream)(const void *data, size_t size, size_t count, FILE *stream);  // fwrite
    int (*flushStream)(FILE *stream);                                                 // fflush
    int (*closeStream)(FILE *stream);                                                 // fclose
#ifdef _WIN32
    BOOL (WINAPI *flushFileBuffers)(HANDLE file);                    // the data to the disk
    BOOL (WINAPI *moveFileEx)(LPCWSTR from, LPCWSTR to, DWORD flags);  // MoveFileExW
#else
    int (*syncData)(int descriptor);                  // fdatasync (fsync where there is none)
    int (*syncFolder)(int descriptor);                // fsync of the target's folder
    int (*renameFile)(const char *from, const char *to);  // rename
#endif
};

#ifdef ZEV_FILE_SYSTEM_HOOK
extern FileSystemHook FileSystemCalls;
#else
extern const FileSystemHook FileSystemCalls;
#endif

#endif
