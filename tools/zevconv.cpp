// zevconv: converts images between ZEV, TGA and PNG files, and between depths,
// with the same readers and writers as the viewer.
//
//   zevconv INPUT OUTPUT [--depth 8|24|32] [--rle] [--png-level N]
//   zevconv [--depth N] [--rle] -- INPUT OUTPUT      (paths that start with '-')
//   zevconv [--depth N] [--rle] --to zev|tga|png -d DIR [-j N] [-n] [-q] [--stop-on-error] INPUT...
//
// The reader is chosen by INPUT's extension (or --from), the writer by
// OUTPUT's (or --to): .zev, .tga or .png, any case. Without --depth the image keeps
// its own depth where the output format has it (an 8-bit image becomes a grey
// TGA); --rle writes a run-length TGA. In the one-file form '-' is standard input or
// output. Exit status: 0 converted, 1 a load or save failed, 2 usage error.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batch.h"
#include "convert_file.h"
#include "image_peek.h"
#include "image_progress.h"
#include "png_file.h"
#include "tool_platform.h"
#include "version.h"
#include "zevconv_options.h"

ConverterOptions Options;

static const char USAGE[] =
    "usage: zevconv INPUT OUTPUT [--depth 8|24|32] [--rle] [--png-level N]\n"
    "       zevconv [--depth N] [--rle] --to zev|tga|png -d DIR [-j N] [-n] [-q] [--stop-on-error] INPUT...\n"
    "Converts images between ZEV (.zev), TGA (.tga) and PNG (.png) files.\n"
    "  --depth N          bits per pixel of the output: 8, 24 or 32 (a TGA or PNG of 8 is grey);\n"
    "                     default: the image's own depth\n"
    "  --rle              write run-length encoded TGA\n"
    "  --png-level N      zlib level of PNG output, 0 (none) to 9 (smallest); default 6\n"
    "  -d, --out-dir DIR  convert every INPUT into DIR (created if missing), each named as\n"
    "                     its input with the new extension\n"
    "  -t, --to FORMAT    the output format, zev, tga or png (needed with -d, and for OUTPUT '-')\n"
    "  --from FORMAT      the input format, zev, tga or png (needed for INPUT '-')\n"
    "  -j N               worker processes of a batch; default: one per processor, as many\n"
    "                     as the memory holds\n"
    "  -n, --no-clobber   skip outputs that exist\n"
    "  -q, --quiet        no progress line\n"
    "  --stop-on-error    start no further file after the first that fails\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "  --                 the arguments after it are paths, even those starting with '-'\n"
    "In the one-file form '-' as INPUT reads standard input, as OUTPUT writes standard output.\n"
    "Exit status: 0 converted (or skipped), 1 a load or save failed, 2 usage error.\n";

int ReportUsageError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("zevconv: ", stderr);
    vfprintf(stderr, format, args);
    fputs("\nTry 'zevconv --help'\n", stderr);
    va_end(args);
    fflush(stderr);
    return 2;
}

// Prints text on standard output for --help and --version: 0, or 1 with a
// message when standard output cannot take it.
static int PrintToStandardOutput(const char *text)
{
    if (fputs(text, stdout) < 0 || fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "zevconv: write error\n");
        fflush(stderr);
        return 1;
    }
    return 0;
}

static void SayToStandardError(const char *line)
{
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

// The options that take no value: each sets its flag. One row per option.
struct FlagOption {
    const char *shortName;  // "-n", or null
    const char *longName;   // "--no-clobber"
    int *flag;
};

static const FlagOption FLAG_OPTIONS[] = {
    {"-n", "--no-clobber", &Options.noClobber},
    {"-q", "--quiet", &Options.quiet},
    {NULL, "--stop-on-error", &Options.stopOnError},
    {NULL, "--rle", &Options.runLength},
    {NULL, "--batch-worker", &Options.worker},
};

// The options that take a value, as "-x VALUE", "-xVALUE", "--long VALUE"
// or "--long=VALUE".
enum ValueOption {
    DEPTH_OPTION, OUT_DIR_OPTION, TO_OPTION, FROM_OPTION, JOBS_OPTION, PNG_LEVEL_OPTION, STOP_TOKEN_OPTION
};

struct ValueOptionName {
    const char *shortName;
    const char *longName;
    int option;
};

static const ValueOptionName VALUE_OPTIONS[] = {
    {NULL, "--depth", DEPTH_OPTION},     {"-d", "--out-dir", OUT_DIR_OPTION},
    {"-t", "--to", TO_OPTION},           {NULL, "--from", FROM_OPTION},
    {"-j", "--jobs", JOBS_OPTION},       {NULL, "--stop-token", STOP_TOKEN_OPTION},
    {NULL, "--png-level", PNG_LEVEL_OPTION},
};

// Stores value for option (its name as given: name). 0 on success, else
// the usage error's status.
static int TakeOptionValue(int option, const char *name, const char *value)
{
    switch (option) {
    case DEPTH_OPTION:
        if (strcmp(value, "8") == 0)
            Options.depth = 8;
        else if (strcmp(value, "24") == 0)
            Options.depth = 24;
        else if (strcmp(value, "32") == 0)
            Options.depth = 32;
        else
            return ReportUsageError("--depth must be 8, 24 or 32");
        return 0;
    case OUT_DIR_OPTION:
        if (!*value)
            return ReportUsageError("%s needs a folder", name);
        Options.outDir = value;
        return 0;
    case TO_OPTION:
    case FROM_OPTION: {
        const ImageFormat *format = FindImageFormatNamed(value);
        if (!format)
            return ReportUsageError("%s must be zev, tga or png, not '%s'", name, value);
        if (option == TO_OPTION)
            Options.to = format;
        else
            Options.from = format;
        return 0;
    }
    case JOBS_OPTION: {
        char *end;
        long jobs = strtol(value, &end, 10);
        if (*value == 0 || *end != 0 || jobs < 1 || jobs > 256)
            return ReportUsageError("%s must be a number from 1 to 256", name);
        Options.jobs = (int)jobs;
        return 0;
    }
    case PNG_LEVEL_OPTION:
        if (value[0] < '0' || value[0] > '9' || value[1])
            return ReportUsageError("%s must be a number from 0 to 9", name);
        Options.pngLevel = value[0] - '0';
        return 0;
    default:
        Options.stopToken = value;
        return 0;
    }
}

// Nonzero when an unknown option looks like a file name.
static int LooksLikePath(const char *arg)
{
    return strchr(arg, '/') || strchr(arg, '\\') || strchr(arg + 1, '.');
}

// Reads one option at argv[*i]. 0 on success, else the status to exit with
// (-1 for --help and --version, already answered with their own status in *status).
static int ReadOption(int argc, char **argv, int *i, int *status)
{
    const char *arg = argv[*i];
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
        *status = PrintToStandardOutput(USAGE);
        return -1;
    }
    if (strcmp(arg, "--version") == 0) {
        char line[64];
        snprintf(line, sizeof line, "zevconv %s\n", ZEV_VERSION);
        *status = PrintToStandardOutput(line);
        return -1;
    }
    for (const FlagOption &flag : FLAG_OPTIONS) {
        if ((flag.shortName && strcmp(arg, flag.shortName) == 0) || strcmp(arg, flag.longName) == 0) {
            *flag.flag = 1;
            return 0;
        }
    }
    for (const ValueOptionName &option : VALUE_OPTIONS) {
        size_t longLength = strlen(option.longName);
        const char *value = NULL;
        const char *name = option.longName;
        if (strcmp(arg, option.longName) == 0 || (option.shortName && strcmp(arg, option.shortName) == 0)) {
            name = arg;
            if (*i + 1 >= argc)
                return ReportUsageError("%s needs a value", arg);
            value = argv[++*i];
        } else if (strncmp(arg, option.longName, longLength) == 0 && arg[longLength] == '=') {
            value = arg + longLength + 1;
        } else if (option.shortName && strncmp(arg, option.shortName, 2) == 0 && arg[1] != '-') {
            name = option.shortName;
            value = arg + 2;
        } else {
            continue;
        }
        return TakeOptionValue(option.option, name, value);
    }
    if (LooksLikePath(arg))
        return ReportUsageError("unrecognized option '%s' (a path that starts with '-' goes after '--')", arg);
    return ReportUsageError("unrecognized option '%s'", arg);
}

// The one-file form's progress line, for a conversion that takes over a second.
static double progress_start;       // when the conversion started
static double progress_drawn;       // when the line was last drawn, 0 before
static unsigned long long progress_bytes;  // bytes read and written so far
static unsigned long long progress_total;  // bytes to read and write, estimated
static int progress_shown;          // the line is on the terminal

static const char *progress_name;  // the input as the line names it

static int ShowFileProgress(size_t bytes)
{
    progress_bytes += bytes;
    double now = ReadClock();
    if (now - progress_start > 1.0 && now - progress_drawn > 0.2) {
        progress_drawn = now;
        double rate = (double)progress_bytes / (now - progress_start);
        if (progress_total > progress_bytes) {
            double left = (double)(progress_total - progress_bytes) / rate;
            fprintf(stderr, "\rzevconv: %s: %d%%, %.1f MB/s, %d:%02d left   ", progress_name,
                    (int)(progress_bytes * 100 / progress_total), rate / 1e6, (int)left / 60, (int)left % 60);
        } else {
            // A pipe, or a file that turns out larger than estimated.
            fprintf(stderr, "\rzevconv: %s: %.1f MB, %.1f MB/s   ", progress_name, (double)progress_bytes / 1e6,
                    rate / 1e6);
        }
        fflush(stderr);
        progress_shown = 1;
    }
    return !IsStopAsked();
}

static void ClearFileProgress(void)
{
    if (progress_shown) {
        fprintf(stderr, "\r%*s\r", 78, "");
        fflush(stderr);
        progress_shown = 0;
    }
}

static void SayAfterProgress(const char *line)
{
    ClearFileProgress();
    SayToStandardError(line);
}

// Copies the whole of from into to. Nonzero on success.
static int CopyStream(FILE *from, FILE *to)
{
    static char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, from)) > 0) {
        if (IsStopAsked() || fwrite(buffer, 1, got, to) != got)
            return 0;
    }
    return !ferror(from);
}

static int CopyIntoFile(FILE *from, const char *path)
{
    FILE *to = fopen(path, "wb");
    if (!to)
        return 0;
    int ok = CopyStream(from, to);
    return fclose(to) == 0 && ok;
}

static int CopyOutOfFile(const char *path, FILE *to)
{
    FILE *from = fopen(path, "rb");
    if (!from)
        return 0;
    int ok = CopyStream(from, to);
    fclose(from);
    return fflush(to) == 0 && ok && !ferror(to);
}

static int ConvertOneFile(void)
{
    const char *input = Options.paths[0];
    const char *output = Options.paths[1];
    int fromStandardInput = strcmp(input, "-") == 0;
    int toStandardOutput = strcmp(output, "-") == 0;
    const ImageFormat *inputFormat = Options.from ? Options.from : FindImageFormat(input);
    const ImageFormat *outputFormat = Options.to ? Options.to : FindImageFormat(output);
    if (!inputFormat)
        return ReportUsageError(fromStandardInput ? "--from is needed for INPUT '-'" : "INPUT must end in .zev, .tga or .png");
    if (!outputFormat)
        return ReportUsageError(toStandardOutput ? "--to is needed for OUTPUT '-'" : "OUTPUT must end in .zev, .tga or .png");
    if (Options.depth && !FormatWritesDepth(outputFormat, Options.depth))
        return ReportUsageError("%s files are written at %s bits only", outputFormat->name, outputFormat->depthNames);
    if (Options.runLength && !outputFormat->SaveRunLength)
        return ReportUsageError("--rle is for TGA output only");

    CatchInterrupts();
    char inputScratch[1024] = "", outputScratch[1024] = "";
    int outcome = FILE_FAILED;
    const char *inputName = input, *outputName = output;
    if (fromStandardInput) {
        inputName = "standard input";
        if (!CreateScratchFile(inputScratch, sizeof inputScratch) || !CopyIntoFile(stdin, inputScratch)) {
            if (!IsStopAsked())
                Say("zevconv: standard input: %s", strerror(errno ? errno : EIO));
            goto done;
        }
        input = inputScratch;
    }
    if (toStandardOutput) {
        outputName = "standard output";
        if (!CreateScratchFile(outputScratch, sizeof outputScratch)) {
            Say("zevconv: standard output: no scratch file: %s", strerror(errno ? errno : EIO));
            goto done;
        }
        output = outputScratch;
    }
    if (!Options.quiet && IsTerminal(stderr)) {
        progress_start = ReadClock();
        progress_name = inputName;
        // The bytes to read, and those to write as far as the header tells.
        long long size = FindFileSize(input);
        ImagePeek peek;
        progress_total = size > 0 ? (unsigned long long)size : 0;
        if (progress_total && PeekImageFile(input, inputFormat, &peek)) {
            int depth = Options.depth ? Options.depth : ChooseSaveDepth(outputFormat, peek.depth);
            progress_total += (unsigned long long)peek.width * (unsigned long long)peek.height * (unsigned)depth / 8;
        }
        ImageProgress.report = ShowFileProgress;
        SayLine = SayAfterProgress;
    }
    outcome = ConvertFile(input, inputName, inputFormat, output, outputName, outputFormat, Options.depth);
    if (outcome == FILE_CONVERTED && toStandardOutput && !CopyOutOfFile(outputScratch, stdout)) {
        if (!IsStopAsked())
            Say("zevconv: standard output: write error");
        outcome = FILE_FAILED;
    }
    ClearFileProgress();
done:
    if (*inputScratch)
        remove(inputScratch);
    if (*outputScratch)
        remove(outputScratch);
    if (InterruptSignal)
        EndByInterrupt();
    return outcome == FILE_CONVERTED ? 0 : 1;
}

int main(int argc, char **argv)
{
    PrepareStreams();
    SayLine = SayToStandardError;
    const char **allPaths = (const char **)calloc((size_t)argc, sizeof *allPaths);
    if (!allPaths)
        return 1;
    Options.paths = allPaths;
    Options.program = FindOwnProgram(argv[0]);
    Options.pngLevel = PngSaveLevel;
    int optionsEnded = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!optionsEnded && arg[0] == '-' && arg[1] != 0) {
            if (strcmp(arg, "--") == 0) {
                optionsEnded = 1;
                continue;
            }
            int status = 0;
            int result = ReadOption(argc, argv, &i, &status);
            if (result < 0)
                return status;
            if (result > 0)
                return result;
            continue;
        }
        allPaths[Options.pathCount++] = arg;
    }
    PngSaveLevel = Options.pngLevel;
    if (Options.worker)
        return RunWorker();
    if (Options.outDir)
        return RunBatch();
    if (Options.pathCount > 2)
        return ReportUsageError("too many arguments");
    if (Options.pathCount < 2)
        return ReportUsageError("INPUT and OUTPUT are needed");
    return ConvertOneFile();
}
