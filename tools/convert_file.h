// One conversion, as both forms of zevconv and its batch workers run it, and
// the messages of zevconv: every one a line "zevconv: FILE: reason".
#ifndef ZEV_TOOLS_CONVERT_FILE_H
#define ZEV_TOOLS_CONVERT_FILE_H

#include "image_formats.h"

// What became of one file.
#define FILE_CONVERTED 1
#define FILE_FAILED 2
#define FILE_SKIPPED 3
#define FILE_INTERRUPTED 4  // stopped by an interrupt: the target is untouched

// Where zevconv's message lines go (without their newline): standard error,
// or in a batch worker the pipe to the batch.
extern void (*SayLine)(const char *line);

// Formats a line and passes it to SayLine.
void Say(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Converts input (read as inputFormat) to output (written as outputFormat,
// at depth, or 0 for the image's own), saying every problem as one line:
// the name shown for input is inputName, for output outputName. Returns one
// of the FILE_ outcomes.
int ConvertFile(const char *input, const char *inputName, const ImageFormat *inputFormat,
                const char *output, const char *outputName, const ImageFormat *outputFormat, int depth);

#endif
