#include "input_list.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "file_system.h"
#include "path_arguments.h"
#include "zevconv_options.h"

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

int CompleteInputs(int argc, char **argv)
{
    if (Options.worker)
        return 0;
    if (Options.nullSeparated && !Options.filesFrom)
        return ReportUsageError("--null is for --files-from");
    if (Options.filesFrom && !Options.outDir)
        return ReportUsageError("--files-from is for the batch form (-d)");
    int status = AddPathArguments(argc, argv, Options.paths, Options.pathCount, AddInput);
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
