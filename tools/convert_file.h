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

// One conversion: everything ConvertFile reads. The names are those the
// messages show for the paths (a scratch file shows as "standard input").
struct Conversion {
    const char *input;
    const char *inputName;
    const ImageFormat *inputFormat;
    const char *output;
    const char *outputName;
    const ImageFormat *outputFormat;
    int depth;      // bits per pixel of the output, or 0 for the image's own
    int runLength;  // nonzero: the format's run-length writer
    int allowShort; // nonzero: a file that ends early converts (the missing pixels
                    // white) with a warning; else it fails
    int pngLevel;   // zlib level of PNG output, 0..9
    int threads;    // most threads the save may use
};

// Converts as conversion says, saying every problem as one line. Returns one
// of the FILE_ outcomes.
int ConvertFile(const Conversion *conversion);

#endif
