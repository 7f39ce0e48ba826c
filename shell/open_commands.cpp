// Opening by path, drop, folder walk and reload.
//
// Paths arrive from the system as UTF-16 (the command line, a drop, a folder
// listing) and go to the readers as UTF-8, which open them by their UTF-16
// names again (windows_text.h), so a name outside any ANSI code page opens
// on every Windows version.
// The last file tried is kept in full, as UTF-16: the walk lists its folder
// and compares names in that form.
#include "open_commands.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <shlwapi.h>

#include "current_image.h"
#include "facts_panel.h"
#include "file_output.h"
#include "load_outcome.h"
#include "shell_ground.h"
#include "windows_text.h"

const char NOT_AN_IMAGE_FILE[] = "Not a ZEV, TGA or PNG file";

// Longest path the wide calls take, in characters with its NUL.
#define WIDE_PATH_CHARS 32768

// The last file tried, loaded or refused, in full; empty before the first.
static wchar_t LastTriedPath[WIDE_PATH_CHARS];

// path made full (from the current folder) into LastTriedPath.
static void NoteTriedPath(const wchar_t *path)
{
    DWORD length = GetFullPathNameW(path, WIDE_PATH_CHARS, LastTriedPath, NULL);
    if (length == 0 || length >= WIDE_PATH_CHARS)
        wcsncpy(LastTriedPath, path, WIDE_PATH_CHARS - 1);
}

// Makes the folder of LastTriedPath the current one, as the Open dialog does.
static void EnterTriedFolder(void)
{
    size_t folder = MeasureWideFolder(LastTriedPath);
    if (folder == 0)
        return;
    wchar_t saved = LastTriedPath[folder];
    LastTriedPath[folder] = 0;
    SetCurrentDirectoryW(LastTriedPath);
    LastTriedPath[folder] = saved;
}

int LoadImageFile(const char *path, const char *title, const ImageFormat *format)
{
    wchar_t *wide = WidenText(path);
    if (wide) {
        NoteTriedPath(wide);
        free(wide);
    }
    if (!PresentLoadOutcome(format->Load(path), title, format))
        return 0;
    NoteViewFile(path, title, format);
    EnterTriedFolder();
    return 1;
}

int OpenImagePath(const wchar_t *path)
{
    NoteTriedPath(path);
    char *full = NarrowText(LastTriedPath);
    const ImageFormat *format = full ? FindImageFormat(full) : NULL;
    DWORD attributes = GetFileAttributesW(LastTriedPath);
    if (!format || (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
        free(full);
        ShowMessage(NOT_AN_IMAGE_FILE, NOT_AN_IMAGE_FILE);
        return 0;
    }
    int loaded = 0;
    if (wcslen(LastTriedPath) >= MAX_PATH) {
        // The readers' calls stop at MAX_PATH.
        const char *cause = DescribeFileCause(ENAMETOOLONG);
        ShowMessage(cause, cause);
        ShowMessage(format->loadFailure, format->loadFailure);
    } else {
        const char *title = full;
        for (const char *c = full; *c; c++)
            if (*c == '\\' || *c == '/')
                title = c + 1;
        loaded = LoadImageFile(full, title, format);
    }
    free(full);
    return loaded;
}

void StartOpenCommands(void)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return;
    if (count >= 2)
        OpenImagePath(arguments[1]);
    LocalFree(arguments);
}

void OpenDroppedFiles(HDROP drop)
{
    wchar_t *path = NULL;
    if (DragQueryFileW(drop, 0xFFFFFFFF, NULL, 0) > 0) {
        UINT length = DragQueryFileW(drop, 0, NULL, 0);
        path = (wchar_t *)malloc(((size_t)length + 1) * sizeof(wchar_t));
        if (path && DragQueryFileW(drop, 0, path, length + 1) != length) {
            free(path);
            path = NULL;
        }
    }
    // Released before the load, whose messages may stay up a while.
    DragFinish(drop);
    if (path)
        OpenImagePath(path);
    free(path);
}

// Explorer's order of names (case-insensitive, runs of digits by value),
// names it takes as equal ordered by their characters, so that every name
// has one place.
static int CompareNames(const wchar_t *a, const wchar_t *b)
{
    int order = StrCmpLogicalW(a, b);
    return order ? order : wcscmp(a, b);
}

// Whether the folder entry found is a file with a format's extension.
static int IsPictureEntry(const WIN32_FIND_DATAW *found)
{
    if (found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    char *name = NarrowText(found->cFileName);
    int picture = name && FindImageFormat(name) != NULL;
    free(name);
    return picture;
}

// Opens the picture after (step 1) or before (step -1) the last file tried
// in its folder as it is now, going round at the ends. Does nothing when the
// folder holds no picture.
static void OpenNeighbour(int step)
{
    size_t folder = MeasureWideFolder(LastTriedPath);
    if (folder == 0 || folder + 2 > WIDE_PATH_CHARS)
        return;
    static wchar_t current[MAX_PATH], nearest[MAX_PATH], farthest[MAX_PATH];
    wcsncpy(current, LastTriedPath + folder, MAX_PATH - 1);
    current[MAX_PATH - 1] = 0;
    nearest[0] = 0;   // the closest name beyond current in the step's direction
    farthest[0] = 0;  // the first name from the other end: where the walk goes round to

    static wchar_t pattern[WIDE_PATH_CHARS];
    wcsncpy(pattern, LastTriedPath, folder);
    pattern[folder] = L'*';
    pattern[folder + 1] = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!IsPictureEntry(&found))
            continue;
        const wchar_t *name = found.cFileName;
        if (CompareNames(name, current) * step > 0 && (!nearest[0] || CompareNames(name, nearest) * step < 0))
            wcscpy(nearest, name);
        if (!farthest[0] || CompareNames(name, farthest) * step < 0)
            wcscpy(farthest, name);
    } while (FindNextFileW(search, &found));
    FindClose(search);

    const wchar_t *next = nearest[0] ? nearest : farthest;
    if (!next[0] || folder + wcslen(next) + 1 > WIDE_PATH_CHARS)
        return;
    wcscpy(pattern + folder, next);
    OpenImagePath(pattern);
}

int HandleOpenKey(WPARAM key)
{
    if (key != VK_NEXT && key != VK_PRIOR && key != VK_F5)
        return 0;
    if (!LastTriedPath[0])
        return 1;
    if (key == VK_F5) {
        static wchar_t again[WIDE_PATH_CHARS];
        wcscpy(again, LastTriedPath);
        OpenImagePath(again);
    } else {
        OpenNeighbour(key == VK_NEXT ? 1 : -1);
    }
    return 1;
}
