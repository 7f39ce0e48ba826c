// Windows text and paths, in one place for the viewer and zevconv. The
// programs hold every path and message as UTF-8; the system gets and gives
// paths by their UTF-16 names (the W calls), so that any name opens on every
// Windows version, whatever the ANSI code page can hold. Here: the
// conversions both ways, the folder part of a path, and the matching of a
// wildcard pattern against a name as the system compares names.
#ifndef ZEV_IMAGE_WINDOWS_TEXT_H
#define ZEV_IMAGE_WINDOWS_TEXT_H

#include <stddef.h>
#include <wchar.h>

// The UTF-16 form of the UTF-8 text, on the heap; NULL when text is not
// UTF-8 or memory ran out (errno EILSEQ or ENOMEM).
wchar_t *WidenText(const char *text);

// The UTF-16 form of text in the system's ANSI code page (that of other
// programs' text files, whatever this process's manifest asks), on the heap;
// NULL when memory ran out.
wchar_t *WidenCodePageText(const char *text);

// The UTF-8 form of the UTF-16 text, on the heap; NULL when memory ran out
// (an unpaired surrogate becomes U+FFFD).
char *NarrowText(const wchar_t *text);

// Length of the folder part of path, its last separator ('\', '/', or the
// ':' of a drive) included; 0 for a bare name.
size_t MeasureWideFolder(const wchar_t *path);

// Orders two names as the system compares them: each character folded to
// upper case on its own, no locale's rules (an ordinal comparison that
// ignores case); names that differ only in case by their characters, so that
// every name has one place. Like wcscmp: <0, 0, >0.
int CompareWideNames(const wchar_t *a, const wchar_t *b);

// Whether name matches pattern: '*' any run of characters, '?' any one, every
// other character itself in any case. "." and ".." match no pattern: they
// name folders, never files to take.
int MatchWildcard(const wchar_t *pattern, const wchar_t *name);

#endif
