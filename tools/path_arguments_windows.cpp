// zevconv's path arguments on Windows (path_arguments.h): the command line
// split again to see which arguments were quoted, and the wildcards of the
// others expanded, through windows_text.h's names and matching.
#include "path_arguments.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "usage_error.h"
#include "windows_text.h"

static int ReportNoMemory(void)
{
    fprintf(stderr, "zevconv: %s\n", strerror(ENOMEM));
    return 1;
}

// One argument of the command line as the C library splits it, and whether
// any part of it was in quotes.
struct CommandArgument {
    wchar_t *text;  // heap
    int quoted;
};

// Splits the command line as the C library does: arguments end at spaces
// and tabs outside quotes; 2n backslashes and a quote give n backslashes
// and open or close quotes, 2n + 1 give n and a quote; within quotes "" is
// one quote; the program's name (the first) ends at the next quote if it
// opens with one, else at a space. *count is the arguments' number and
// *endsInQuotes whether the line ends with quotes open. NULL on failure.
static CommandArgument *SplitCommandLine(const wchar_t *line, int *count, int *endsInQuotes)
{
    size_t length = wcslen(line);
    CommandArgument *arguments = (CommandArgument *)calloc(length / 2 + 2, sizeof *arguments);
    if (!arguments)
        return NULL;
    *count = 0;
    *endsInQuotes = 0;
    const wchar_t *c = line;
    for (int first = 1;; first = 0) {
        while (*c == L' ' || *c == L'\t')
            c++;
        if (!*c)
            break;
        wchar_t *text = (wchar_t *)malloc((wcslen(c) + 1) * sizeof *text);
        if (!text)
            break;
        CommandArgument *argument = &arguments[(*count)++];
        argument->text = text;
        size_t used = 0;
        int inQuotes = 0;
        if (first) {
            if (*c == L'"') {
                argument->quoted = 1;
                for (c++; *c && *c != L'"'; c++)
                    text[used++] = *c;
                if (*c)
                    c++;
            }
            while (*c && *c != L' ' && *c != L'\t')
                text[used++] = *c++;
            text[used] = 0;
            continue;
        }
        while (*c && (inQuotes || (*c != L' ' && *c != L'\t'))) {
            size_t backslashes = 0;
            while (c[backslashes] == L'\\')
                backslashes++;
            if (c[backslashes] != L'"') {
                for (; backslashes > 0; backslashes--)
                    text[used++] = *c++;
                if (*c && (inQuotes || (*c != L' ' && *c != L'\t')))
                    text[used++] = *c++;
                continue;
            }
            for (size_t i = 0; i < backslashes / 2; i++)
                text[used++] = L'\\';
            c += backslashes;
            if (backslashes % 2) {
                text[used++] = L'"';
            } else if (inQuotes && c[1] == L'"') {
                text[used++] = L'"';
                c++;
            } else {
                inQuotes = !inQuotes;
                argument->quoted = 1;
            }
            c++;
        }
        text[used] = 0;
        *endsInQuotes = inQuotes;
    }
    return arguments;
}

static void FreeCommandLine(CommandArgument *arguments, int count)
{
    for (int i = 0; i < count; i++)
        free(arguments[i].text);
    free(arguments);
}

char **ReadArguments(int *argc, char **argv)
{
    int count = 0, endsInQuotes = 0;
    CommandArgument *arguments = SplitCommandLine(GetCommandLineW(), &count, &endsInQuotes);
    char **narrow = arguments ? (char **)calloc((size_t)count + 1, sizeof *narrow) : NULL;
    for (int i = 0; narrow && i < count; i++) {
        narrow[i] = NarrowText(arguments[i].text);
        if (!narrow[i]) {
            for (int k = 0; k < i; k++)
                free(narrow[k]);
            free(narrow);
            narrow = NULL;
        }
    }
    if (arguments)
        FreeCommandLine(arguments, count);
    if (!narrow)
        return argv;  // no memory: the C library's split, as far as it holds
    *argc = count;
    return narrow;
}

// Which of argv's arguments were quoted: the command line split again, an
// array of argc flags on the heap. NULL when that split does not give argv
// (another C library's rules): then no argument counts as quoted. Sets
// *endsInQuotes.
static int *FindQuotedArguments(int argc, char **argv, int *endsInQuotes)
{
    int count = 0;
    *endsInQuotes = 0;
    CommandArgument *arguments = SplitCommandLine(GetCommandLineW(), &count, endsInQuotes);
    if (!arguments)
        return NULL;
    int *quoted = count == argc ? (int *)calloc((size_t)argc, sizeof *quoted) : NULL;
    for (int i = 0; quoted && i < argc; i++) {
        char *text = NarrowText(arguments[i].text);
        if (!text || strcmp(text, argv[i]) != 0) {
            free(quoted);
            quoted = NULL;
        } else {
            quoted[i] = arguments[i].quoted;
        }
        free(text);
    }
    FreeCommandLine(arguments, count);
    return quoted;
}

// One name a pattern matched: as found, and as the input's path.
struct Match {
    wchar_t *name;
    char *path;
};

static int CompareMatches(const void *a, const void *b)
{
    return CompareWideNames(((const Match *)a)->name, ((const Match *)b)->name);
}

// Passes to add the files and folders that pattern's last part matches in
// its folder, sorted, each as the folder part as typed and its name. 0, or
// the status to exit with.
static int ExpandPattern(const char *pattern, int (*add)(const char *path))
{
    wchar_t *wide = WidenText(pattern);
    if (!wide)
        return errno == ENOMEM ? ReportNoMemory() : ReportUsageError("%s: no file matches", pattern);
    size_t folderLength = MeasureWideFolder(wide);
    wchar_t *search = (wchar_t *)malloc((folderLength + 2) * sizeof *search);
    char *folder = NULL;
    if (search) {
        memcpy(search, wide, folderLength * sizeof *search);
        search[folderLength] = L'*';
        search[folderLength + 1] = 0;
        wchar_t saved = wide[folderLength];
        wide[folderLength] = 0;
        folder = NarrowText(wide);
        wide[folderLength] = saved;
    }
    Match *matches = NULL;
    size_t count = 0, room = 0;
    int ok = search && folder;
    WIN32_FIND_DATAW found;
    HANDLE finding = ok ? FindFirstFileW(search, &found) : INVALID_HANDLE_VALUE;
    if (finding != INVALID_HANDLE_VALUE) {
        do {
            if (!MatchWildcard(wide + folderLength, found.cFileName))
                continue;
            if (count == room) {
                room = room ? room * 2 : 64;
                Match *grown = (Match *)realloc(matches, room * sizeof *grown);
                if (!grown) {
                    ok = 0;
                    break;
                }
                matches = grown;
            }
            char *name = NarrowText(found.cFileName);
            size_t size = name ? strlen(folder) + strlen(name) + 1 : 0;
            char *path = name ? (char *)malloc(size) : NULL;
            wchar_t *kept = _wcsdup(found.cFileName);
            if (path)
                snprintf(path, size, "%s%s", folder, name);
            free(name);
            if (!path || !kept) {
                free(path);
                free(kept);
                ok = 0;
                break;
            }
            matches[count].name = kept;
            matches[count].path = path;  // the inputs keep it for the process's life
            count++;
        } while (FindNextFileW(finding, &found));
        FindClose(finding);
    }
    free(wide);
    free(search);
    free(folder);
    int status = ok ? 0 : ReportNoMemory();
    if (ok && count == 0)
        status = ReportUsageError("%s: no file matches", pattern);
    if (!status)
        qsort(matches, count, sizeof *matches, CompareMatches);
    for (size_t i = 0; i < count; i++) {
        if (!status && !add(matches[i].path))
            status = ReportNoMemory();
        free(matches[i].name);
    }
    free(matches);
    return status;
}

int AddPathArguments(int argc, char **argv, const char *const *paths, int count, int (*add)(const char *path))
{
    int endsInQuotes = 0;
    int *quoted = FindQuotedArguments(argc, argv, &endsInQuotes);
    int status = 0;
    if (endsInQuotes)
        status = ReportUsageError("the command line ends inside quotes: was it cut at the system's limit? "
                                  "(--files-from takes a list of any length)");
    // The paths point into argv, in its order.
    for (int i = 0, at = 1; i < count && !status; i++) {
        const char *path = paths[i];
        while (at < argc && argv[at] != path)
            at++;
        int wasQuoted = quoted && at < argc && quoted[at];
        if (!wasQuoted && strpbrk(path, "*?"))
            status = ExpandPattern(path, add);
        else if (!add(path))
            status = ReportNoMemory();
    }
    free(quoted);
    return status;
}
