/*
 * Converts text between UTF-8, the system's ANSI code page and UTF-16, and splits, orders and
 * matches wide paths. Each conversion calls the system twice, first to measure and then to fill a
 * malloc block that the caller must free. The length -1 takes in the ending zero, so results come
 * back terminated. The path and name functions allocate nothing.
 */
#include "windows_text.h"

#include <errno.h>
#include <stdlib.h>
#include <windows.h>

wchar_t *WidenText(const char *text)
{
    int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, NULL, 0);
    if (count <= 0) {
        errno = EILSEQ;
        return NULL;
    }
    wchar_t *wide = (wchar_t *)malloc((size_t)count * sizeof *wide);
    if (!wide) {
        errno = ENOMEM;
        return NULL;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, count);
    return wide;
}

wchar_t *WidenCodePageText(const char *text)
{
    // The system's ANSI code page, which other programs write in: the
    // process's own (CP_ACP) is UTF-8 where the manifest asks for it.
    DWORD page = CP_ACP;
    // LOCALE_RETURN_NUMBER makes the call store a DWORD in place of digits, yet the size still
    // counts wide characters: 4 / 2 = 2.
    if (!GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER, (LPWSTR)&page,
                        sizeof page / sizeof(wchar_t)))
        page = CP_ACP;
    // With flags 0, undecodable bytes are replaced and do not fail the call, unlike in WidenText.
    int count = MultiByteToWideChar(page, 0, text, -1, NULL, 0);
    wchar_t *wide = count > 0 ? (wchar_t *)malloc((size_t)count * sizeof *wide) : NULL;
    if (!wide) {
        errno = ENOMEM;
        return NULL;
    }
    MultiByteToWideChar(page, 0, text, -1, wide, count);
    return wide;
}

char *NarrowText(const wchar_t *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char *narrow = size > 0 ? (char *)malloc((size_t)size) : NULL;
    if (!narrow) {
        errno = ENOMEM;
        return NULL;
    }
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, size, NULL, NULL);
    return narrow;
}

size_t MeasureWideFolder(const wchar_t *path)
{
    size_t folder = 0;
    // For "C:\a\b.tga" folder becomes 2, 3, then 5, where "b.tga" starts.
    for (size_t i = 0; path[i]; i++)
        if (path[i] == L'\\' || path[i] == L'/' || path[i] == L':')
            folder = i + 1;
    return folder;
}

int CompareWideNames(const wchar_t *a, const wchar_t *b)
{
    int result = CompareStringOrdinal(a, -1, b, -1, TRUE);
    if (result == CSTR_LESS_THAN)
        return -1;
    if (result == CSTR_GREATER_THAN)
        return 1;
    return wcscmp(a, b);
}

// c as NTFS folds it: to upper case, one character on its own.
static wchar_t FoldCase(wchar_t c)
{
    wchar_t folded = c;
    CharUpperBuffW(&folded, 1);
    return folded;
}

int MatchWildcard(const wchar_t *pattern, const wchar_t *name)
{
    if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0)
        return 0;
    const wchar_t *star = NULL, *resume = NULL;
    while (*name) {
        if (*pattern == L'*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == L'?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
            pattern++;
            name++;
        } else if (star) {
            // Only the latest star needs retrying, one character further on: "*ab" against "aab"
            // fails at the second a, resumes at index 1 and matches.
            pattern = star;
            name = ++resume;
        } else {
            return 0;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain.
    while (*pattern == L'*')
        pattern++;
    return *pattern == 0;
}
