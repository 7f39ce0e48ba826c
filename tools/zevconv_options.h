// zevconv's command line, once read: the one record both forms and the
// batch work from.
#ifndef ZEV_TOOLS_ZEVCONV_OPTIONS_H
#define ZEV_TOOLS_ZEVCONV_OPTIONS_H

#include "image_formats.h"

struct ConverterOptions {
    int depth;                  // --depth: 8, 24, 32, or 0 for the image's own
    int runLength;              // --rle: run-length TGA output
    int pngLevel;               // --png-level: zlib level of PNG output, 0..9
    const ImageFormat *from;    // --from: the format of every input, or null: by extension
    const ImageFormat *to;      // --to / -t: the format of every output, or null: by extension
    const char *outDir;         // -d / --out-dir: the batch form's folder, or null: the one-file form
    int jobs;                   // -j: workers of a batch, 0 for the default
    int noClobber;              // -n / --no-clobber: outputs that exist are skipped
    int quiet;                  // -q / --quiet: no progress line
    int stopOnError;            // --stop-on-error: no new file after the first failure
    int worker;                 // --batch-worker: this process is a batch's worker
    const char *stopToken;      // --stop-token: how the batch stops this worker (Windows)
    const char **paths;         // the path arguments, in order
    int pathCount;
    const char *program;        // this program, for starting workers
};

extern ConverterOptions Options;

// One line naming the problem, then where the help is; returns 2.
int ReportUsageError(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif
