#include "input_list.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zevconv_options.h"

#ifdef _WIN32
#include <windows.h>
#endif

// The inputs as they are completed (heap; the strings point into argv, the
// list's buffer or the heap, and live as long as the process).
static const char **inputs;
static int input_count;
static int input_room;

// Appends path to the inputs. Nonzero on success.
static int AddInput(const char *path)
{
    if (input_count == input_room) {
        int room = input_room ? input_room * 2 : 64;
        const char **grown = (const char **)realloc((void *)inputs, (size_t)room * sizeof *grown);
        if (!grown)
            return 0;
        inputs = grown;
        input_room = room;
    }
    inputs[input_count++] = path;
    return 1;
}

static int ReportNoMemory(void)
{
    fprintf(stderr, "zevconv: %s\n", strerror(ENOMEM));
    return 1;
}

// Reads the whole of stream into the heap, a NUL put after its last byte;
// *size is its length. NULL on failure, with errno.
static char *ReadWholeStream(FILE *stream, size_t *size)
{
    size_t room = 1 << 16, used = 0;
    char *buffer = (char *)malloc(room);
    if (!buffer) {
        errno = ENOMEM;
        return NULL;
    }
    for (;;) {
        if (room - used < 2) {
            char *grown = room <= ((size_t)-1) / 2 ? (char *)realloc(buffer, room * 2) : NULL;
            if (!grown) {
                free(buffer);
                errno = ENOMEM;
                return NULL;
            }
            buffer = grown;
            room *= 2;
        }
        size_t got = fread(buffer + used, 1, room - used - 1, stream);
        used += got;
        if (got == 0)
            break;
    }
    if (ferror(stream)) {
        int cause = errno ? errno : EIO;
        free(buffer);
        errno = cause;
        return NULL;
    }
    buffer[used] = 0;
    *size = used;
    return buffer;
}

// Adds the paths of the list file named by Options.filesFrom ("-" for
// standard input). 0, or the status to exit with.
static int ReadInputList(void)
{
    const char *name = Options.filesFrom;
    int fromStandardInput = strcmp(name, "-") == 0;
    const char *shown = fromStandardInput ? "standard input" : name;
    errno = 0;
    FILE *stream = fromStandardInput ? stdin : fopen(name, "rb");
    size_t size = 0;
    char *list = stream ? ReadWholeStream(stream, &size) : NULL;
    int cause = errno ? errno : EIO;
    if (stream && !fromStandardInput)
        fclose(stream);
    if (!list) {
        fprintf(stderr, "zevconv: %s: %s\n", shown, strerror(cause));
        return 1;
    }
    char separator = Options.nullSeparated ? '\0' : '\n';
    if (!Options.nullSeparated && memchr(list, 0, size)) {
        free(list);
        return ReportUsageError("%s holds NUL bytes: a list of NUL-ended paths needs --null", shown);
    }
    // Each path ends at its separator, or at the end of the list.
    for (size_t start = 0; start < size;) {
        size_t end = start;
        while (end < size && list[end] != separator)
            end++;
        list[end] = 0;
        size_t length = end - start;
        if (separator == '\n' && length > 0 && list[end - 1] == '\r') {
            list[end - 1] = 0;  // a CRLF line
            length--;
        }
        if (length > 0 && !AddInput(list + start))
            return ReportNoMemory();
        start = end + 1;
    }
    return 0;  // the list's buffer holds the paths from now on
}

#ifdef _WIN32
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

// text in UTF-8 on the heap, NULL on failure.
static char *ConvertToUtf8(const wchar_t *text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char *converted = size > 0 ? (char *)malloc((size_t)size) : NULL;
    if (converted && WideCharToMultiByte(CP_UTF8, 0, text, -1, converted, size, NULL, NULL) != size) {
        free(converted);
        converted = NULL;
    }
    return converted;
}

static wchar_t *ConvertFromUtf8(const char *text)
{
    int count = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
    wchar_t *converted = count > 0 ? (wchar_t *)malloc((size_t)count * sizeof *converted) : NULL;
    if (converted && MultiByteToWideChar(CP_UTF8, 0, text, -1, converted, count) != count) {
        free(converted);
        converted = NULL;
    }
    return converted;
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
        char *text = ConvertToUtf8(arguments[i].text);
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

static wchar_t FoldCase(wchar_t c)
{
    return (wchar_t)(UINT_PTR)CharLowerW((LPWSTR)(UINT_PTR)c);
}

// Whether name matches pattern: * any run of characters, ? any one, the
// rest itself in any case.
static int MatchesPattern(const wchar_t *pattern, const wchar_t *name)
{
    const wchar_t *star = NULL, *resume = NULL;
    while (*name) {
        if (*pattern == L'*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == L'?' || (*pattern && FoldCase(*pattern) == FoldCase(*name))) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == L'*')
        pattern++;
    return *pattern == 0;
}

static int CompareNames(const void *a, const void *b)
{
    const char *first = *(const char *const *)a;
    const char *second = *(const char *const *)b;
    int order = _stricmp(first, second);
    return order ? order : strcmp(first, second);
}

// Adds the files and folders that pattern's last part matches in its
// folder, sorted, each as the folder part as typed and its name. 0, or the
// status to exit with.
static int ExpandPattern(const char *pattern)
{
    size_t folderLength = 0;
    for (size_t i = 0; pattern[i]; i++)
        if (pattern[i] == '\\' || pattern[i] == '/' || pattern[i] == ':')
            folderLength = i + 1;
    wchar_t *wide = ConvertFromUtf8(pattern);
    char *search = (char *)malloc(folderLength + 2);
    if (!wide || !search) {
        free(wide);
        free(search);
        return ReportNoMemory();
    }
    memcpy(search, pattern, folderLength);
    strcpy(search + folderLength, "*");
    wchar_t *wideSearch = ConvertFromUtf8(search);
    free(search);
    const wchar_t *wideName = wide + wcslen(wide);
    while (wideName > wide && wideName[-1] != L'\\' && wideName[-1] != L'/' && wideName[-1] != L':')
        wideName--;
    int first = input_count;
    WIN32_FIND_DATAW found;
    HANDLE finding = wideSearch ? FindFirstFileW(wideSearch, &found) : INVALID_HANDLE_VALUE;
    int ok = 1;
    if (finding != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0 ||
                !MatchesPattern(wideName, found.cFileName))
                continue;
            char *name = ConvertToUtf8(found.cFileName);
            char *path = name ? (char *)malloc(folderLength + strlen(name) + 1) : NULL;
            if (path) {
                memcpy(path, pattern, folderLength);
                strcpy(path + folderLength, name);
            }
            free(name);
            ok = path && AddInput(path);
        } while (ok && FindNextFileW(finding, &found));
        FindClose(finding);
    }
    free(wide);
    free(wideSearch);
    if (!ok)
        return ReportNoMemory();
    if (input_count == first)
        return ReportUsageError("%s: no file matches", pattern);
    qsort((void *)(inputs + first), (size_t)(input_count - first), sizeof *inputs, CompareNames);
    return 0;
}

// Adds the path arguments, those with wildcards that were not quoted
// expanded. 0, or the status to exit with.
static int AddPathArguments(int argc, char **argv)
{
    int endsInQuotes = 0;
    int *quoted = FindQuotedArguments(argc, argv, &endsInQuotes);
    int status = 0;
    if (endsInQuotes)
        status = ReportUsageError("the command line ends inside quotes: was it cut at the system's limit? "
                                  "(--files-from takes a list of any length)");
    // The paths point into argv, in its order.
    for (int i = 0, at = 1; i < Options.pathCount && !status; i++) {
        const char *path = Options.paths[i];
        while (at < argc && argv[at] != path)
            at++;
        int wasQuoted = quoted && at < argc && quoted[at];
        if (!wasQuoted && strpbrk(path, "*?"))
            status = ExpandPattern(path);
        else if (!AddInput(path))
            status = ReportNoMemory();
    }
    free(quoted);
    return status;
}
#else
// The shell has expanded the wildcards: the path arguments as they are.
static int AddPathArguments(int, char **)
{
    for (int i = 0; i < Options.pathCount; i++)
        if (!AddInput(Options.paths[i]))
            return ReportNoMemory();
    return 0;
}
#endif

int CompleteInputs(int argc, char **argv)
{
    if (Options.worker)
        return 0;
    if (Options.nullSeparated && !Options.filesFrom)
        return ReportUsageError("--null is for --files-from");
    if (Options.filesFrom && !Options.outDir)
        return ReportUsageError("--files-from is for the batch form (-d)");
    int status = AddPathArguments(argc, argv);
    if (!status && Options.filesFrom)
        status = ReadInputList();
    if (status)
        return status;
    free((void *)Options.paths);
    Options.paths = inputs;
    Options.pathCount = input_count;
    Options.pathRoom = input_count;
    return 0;
}
