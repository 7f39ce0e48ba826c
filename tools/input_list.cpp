#include "input_list.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_system.h"
#include "path_arguments.h"
#include "tool_platform.h"
#include "usage_error.h"

// The inputs as they are completed (heap; the strings point into argv, the
// list's buffer or the heap, and live as long as the process).
static const char **inputs;
static char *list_text;  // the list file's text, which its paths point into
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

// Appends the UTF-8 form of code point c to out.
static size_t PutUtf8(char *out, unsigned long c)
{
    if (c < 0x80) {
        out[0] = (char)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (char)(0xC0 | (c >> 6));
        out[1] = (char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (char)(0xE0 | (c >> 12));
        out[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (char)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (c >> 18));
    out[1] = (char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (char)(0x80 | (c & 0x3F));
    return 4;
}

// The UTF-8 form of size bytes of UTF-16 (bigEndian: high byte first), mark
// already dropped, on the heap with a NUL after it; *length its bytes. An
// unpaired surrogate becomes U+FFFD. NULL when memory ran out.
static char *ConvertUtf16List(const unsigned char *bytes, size_t size, int bigEndian, size_t *length)
{
    size_t units = size / 2;
    char *text = (char *)malloc(units * 3 + 1);
    if (!text)
        return NULL;
    size_t used = 0;
    for (size_t i = 0; i < units; i++) {
        const unsigned char *unit = bytes + 2 * i;
        unsigned long c = bigEndian ? (unsigned long)unit[0] << 8 | unit[1] : (unsigned long)unit[1] << 8 | unit[0];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const unsigned char *next = unit + 2;
            unsigned long low = bigEndian ? (unsigned long)next[0] << 8 | next[1] : (unsigned long)next[1] << 8 | next[0];
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i++;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        used += PutUtf8(text + used, c);
    }
    text[used] = 0;
    *length = used;
    return text;
}

// The number (from 1) of the first line of the size bytes of text that is
// not UTF-8; 0 when all of it is.
static int FindLineNotUtf8(const unsigned char *text, size_t size)
{
    int line = 1;
    for (size_t i = 0; i < size;) {
        unsigned char c = text[i];
        if (c < 0x80) {
            line += c == '\n';
            i++;
            continue;
        }
        size_t extra;
        unsigned long least;  // the smallest code point of that length: no longer forms
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1, least = 0x80;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, least = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3, least = 0x10000;
        else
            return line;
        if (size - i <= extra)
            return line;
        unsigned long code = c & (0x3Fu >> extra);
        for (size_t k = 1; k <= extra; k++) {
            if ((text[i + k] & 0xC0) != 0x80)
                return line;
            code = code << 6 | (text[i + k] & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return line;
        i += extra + 1;
    }
    return 0;
}

// Brings the list of *size bytes at *list to UTF-8, as Windows programs
// write lists: a UTF-8 byte-order mark is dropped; UTF-16 with its mark (LE
// or BE: PowerShell 5's '>') is converted; other text that is not UTF-8 is
// read in the ANSI code page on Windows (dir /b > list.txt) and refused
// elsewhere, naming its first such line. 0, or the status to exit with.
static int BringListToUtf8(char **list, size_t *size, const char *shown)
{
    const unsigned char *bytes = (const unsigned char *)*list;
    if (*size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        memmove(*list, *list + 3, *size - 3 + 1);
        *size -= 3;
        return 0;
    }
    if (*size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        size_t length;
        char *text = ConvertUtf16List(bytes + 2, *size - 2, bytes[0] == 0xFE, &length);
        if (!text)
            return ReportNoMemory();
        free(*list);
        *list = text;
        *size = length;
        return 0;
    }
    int line = FindLineNotUtf8(bytes, *size);
    if (!line)
        return 0;
    char *text = ConvertCodePageText(*list);
    if (!text)
        return ReportUsageError("%s: line %d is not UTF-8 text (lists are read as UTF-8, or UTF-16 with its mark)",
                                shown, line);
    free(*list);
    *list = text;
    *size = strlen(text);
    return 0;
}

// Adds the paths of the list file named ("-" for standard input), their
// separator NUL when nullSeparated, else a line end. 0, or the status to
// exit with.
static int ReadInputList(const char *name, int nullSeparated)
{
    int fromStandardInput = strcmp(name, "-") == 0;
    const char *shown = fromStandardInput ? "standard input" : name;
    errno = 0;
    FILE *stream = fromStandardInput ? stdin : OpenFileStream(name, "rb");
    size_t size = 0;
    char *list = stream ? ReadWholeStream(stream, &size) : NULL;
    int cause = errno ? errno : EIO;
    if (stream && !fromStandardInput)
        fclose(stream);
    if (!list) {
        fprintf(stderr, "zevconv: %s: %s\n", shown, strerror(cause));
        return 1;
    }
    char separator = nullSeparated ? '\0' : '\n';
    if (!nullSeparated) {
        int status = BringListToUtf8(&list, &size, shown);
        if (status) {
            free(list);
            return status;
        }
    }
    if (!nullSeparated && memchr(list, 0, size)) {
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
    list_text = list;  // holds the paths from now on
    return 0;
}

int CompleteInputs(int argc, char **argv, const InputSources *sources, const char ***made, int *count)
{
    if (sources->nullSeparated && !sources->filesFrom)
        return ReportUsageError("--null is for --files-from");
    if (sources->filesFrom && !sources->batchForm)
        return ReportUsageError("--files-from is for the batch form (-d)");
    int status = AddPathArguments(argc, argv, sources->paths, sources->pathCount, AddInput);
    if (!status && sources->filesFrom)
        status = ReadInputList(sources->filesFrom, sources->nullSeparated);
    if (status)
        return status;
    *made = inputs;
    *count = input_count;
    return 0;
}
