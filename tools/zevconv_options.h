// zevconv's command line, once read and checked: the one record both forms
// and the batch work from. ReadOptions is the only code that looks at argv.
#ifndef ZEV_TOOLS_ZEVCONV_OPTIONS_H
#define ZEV_TOOLS_ZEVCONV_OPTIONS_H

#include <stddef.h>

#include "image_formats.h"

struct ConverterOptions {
    int depth;                  // --depth: 8, 24, 32, or 0 for the image's own
    int runLength;              // --rle: run-length output
    int pngLevel;               // --png-level: zlib level of PNG output, 0..9, or PNG_LEVEL_FAST
    const ImageFormat *from;    // --from: the format of every input, or null: by extension;
                                // in the one-file form, once checked, INPUT's format
    const ImageFormat *to;      // --to / -t: the format of every output, or null: by extension;
                                // in the one-file form, once checked, OUTPUT's format
    const char *outDir;         // -d / --out-dir: the batch form's folder, or null: the one-file form
    int jobs;                   // -j: workers of a batch, 0 for the default
    int noClobber;              // -n / --no-clobber: outputs that exist are kept
    int quiet;                  // -q / --quiet: no progress line
    int stopOnError;            // --stop-on-error: no new file after the first failure
    int allowShort;             // --allow-short: files that end early convert, with a warning
    int worker;                 // --batch-worker: this process is a batch's worker
    const char *stopToken;      // --stop-token: how the batch stops this worker (Windows)
    const char *filesFrom;      // --files-from: a file listing more inputs ("-" standard input), or null
    int nullSeparated;          // --null / -0: that list's paths end in NUL, not a line end
    const char **paths;         // the path arguments in order (heap): INPUT OUTPUT, or the
                                // batch's inputs; a source of further inputs appends here
    int pathCount;
    int pathRoom;               // entries paths has room for
    const char *program;        // this program, for starting workers
    const char *shard;          // --shard: "K/N" or "auto/N" as given, or null (shard.h)
    int shardIndex;             // ... once read: K, from 0
    int shardCount;             // ... N
    const char *manifest;       // --manifest: the JSON Lines file of the batch's outcomes
                                // (manifest.h), or null; in a worker: send each file's facts
    int skipUnchanged;          // --skip-unchanged: skip what the manifest shows unchanged
};

extern ConverterOptions Options;

// Reads argv into Options and checks the whole of it: the form, the formats
// and depths it names, options given twice. Nonzero when the program goes on
// to convert; 0 when it must exit with *status: --help and --version answered
// (0, or 1 when standard output failed), a usage error reported (2).
int ReadOptions(int argc, char **argv, int *status);

// Appends path to Options.paths. Nonzero on success (0: no memory).
int AddPath(const char *path);

// The formats' names in lower case (or their extensions) joined by between,
// the last two by last, in text: "zev or tga", "zev|tga", ".zev or .tga".
// Returns text.
const char *JoinFormatNames(char *text, size_t size, const char *between, const char *last, int extensions);

#endif
