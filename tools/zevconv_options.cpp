/*
 * Turns the command line into the global Options that the forms of the program run on. ReadOptions
 * walks the arguments once: ReadOption matches each option, TakeOptionValue decodes its value, and
 * AddPath collects the paths. What depends on the whole line waits until the walk is over:
 * CompleteInputs delivers the final list of inputs, then CheckBatch or CheckOneFile and the checks
 * after them judge the combination. Meanwhile the static reading carries what Options has no place
 * for, such as repeated options. Helpers return 0 to go on, and the first other status ends the
 * reading.
 */
#include "zevconv_options.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "input_list.h"
#include "png_file.h"
#include "shard.h"
#include "usage_error.h"
#include "version.h"

// The checks take a zero or null field as an option not given. pngLevel is the exception, since 0
// is a real level: ReadOptions fills in its default before it reads any argument.
ConverterOptions Options;

// The formats zevconv converts between, in the order its texts name them.
#define FORMATS IMAGE_FORMATS
#define FORMAT_COUNT IMAGE_FORMAT_COUNT

// A printf format, unlike USAGE_END: PrintUsage fills its four %s marks in order, so a mark added
// or moved here needs the same change there, and a literal percent sign has to be doubled.
static const char USAGE_START[] =
    "usage: zevconv INPUT OUTPUT [--depth 8|24|32] [--rle] [--png-level N] [-j N] [-n]\n"
    "       zevconv [--depth N] [--rle] --to %s -d DIR [-j N] [-n] [-q] [--stop-on-error]\n"
    "               [--files-from FILE [-0]] [--] INPUT...\n"
    "Converts images between %s files.\n"
    "  --depth N          bits per pixel of the output: 8, 24 or 32 (a TGA or PNG of 8 is grey);\n"
    "                     default: the image's own depth\n"
    "  --rle              write run-length encoded TGA\n"
    "  --png-level N      zlib level of PNG output, 0 (none) to 9 (smallest); default 6;\n"
    "                     fast: zevconv's own quick deflate, somewhat larger files\n"
    "  -d, --out-dir DIR  convert every INPUT into DIR (created if missing), each named as\n"
    "                     its input with the new extension\n"
    "  -t, --to FORMAT    the output format, %s (needed with -d, and for OUTPUT '-')\n"
    "  --from FORMAT      the input format, %s (needed for INPUT '-')\n";
// Printed as an argument of "%s", so a percent sign in here would come out as it stands.
static const char USAGE_END[] =
    "  --files-from FILE  with -d, also convert the paths FILE lists, one a line\n"
    "                     ('-': standard input); UTF-8 or UTF-16 with its mark (on\n"
    "                     Windows also the ANSI code page); an empty list converts nothing\n"
    "  -0, --null         those paths end in NUL bytes, as find -print0 writes them\n"
    "  -j N               worker processes of a batch, 1 to 256; default: one per processor,\n"
    "                     as many as the memory holds; the processors are shared out as\n"
    "                     the threads a PNG save deflates on (one file: all of them)\n"
    "  -n, --no-clobber   keep outputs that exist\n"
    "  -q, --quiet        no progress line\n"
    "  --stop-on-error    start no further file after the first that fails\n"
    "  --allow-short      convert a file that ends early (the missing pixels white) with a\n"
    "                     warning; without it such a file fails and nothing is written\n"
    "  --shard K/N        convert only share K (from 0) of N of the sorted inputs; auto/N\n"
    "                     takes K from SLURM_ARRAY_TASK_ID and the like\n"
    "  --manifest FILE    append a JSON line per input to FILE: hashes, sizes, status\n"
    "  --skip-unchanged   skip inputs the manifest shows converted to the output there now\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "  --                 the arguments after it are paths, even those starting with '-'\n"
    "Options go before the inputs of a batch; an option given twice takes one value.\n"
    "In the one-file form '-' as INPUT reads standard input, as OUTPUT writes standard output.\n"
    "zevconv info [--json] [--pixels] FILE... tells what each file is;\n"
    "zevconv compare [--tolerance N] [--diff OUT] A B compares two pictures' pixels.\n"
    "Exit status: 0 converted (or kept), 1 a file not converted, 2 usage error;\n"
    "a batch stopped by a signal ends by that signal (a shell shows 128 + its number).\n";

// With between ", " and last " or ", three names a, b and c give "a, b or c". Nonzero extensions
// keeps the leading dot of each extension, zero skips it. The result is text itself, so that a
// call can stand among the arguments of a message; size must be at least 1 for the closing null.
const char *JoinFormatNames(char *text, size_t size, const char *between, const char *last, int extensions)
{
    size_t used = 0;
    text[0] = 0;
    for (size_t i = 0; i < FORMAT_COUNT && used < size; i++) {
        const char *joint = i == 0 ? "" : i + 1 == FORMAT_COUNT ? last : between;
        const char *name = extensions ? FORMATS[i]->extension : FORMATS[i]->extension + 1;
        // snprintf returns the length it wanted, not what it wrote, so used can pass size when the
        // names are cut. The loop's test then ends it before size - used would wrap round to a
        // huge number.
        used += (size_t)snprintf(text + used, size - used, "%s%s", joint, name);
    }
    return text;
}

// Prints text on standard output for --help and --version: 0, or 1 with a
// message when standard output cannot take it.
static int PrintToStandardOutput(const char *text)
{
    // stdout may hold the text in its buffer, so a full disk or a closed pipe can show only at the
    // fflush; fputs alone would report success too early.
    if (fputs(text, stdout) < 0 || fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "zevconv: write error\n");
        fflush(stderr);
        return 1;
    }
    return 0;
}

static int PrintUsage(void)
{
    char bar[64], words[64], kinds[128] = "", text[sizeof USAGE_START + sizeof USAGE_END + 256];
    JoinFormatNames(bar, sizeof bar, "|", "|", 0);
    JoinFormatNames(words, sizeof words, ", ", " or ", 0);
    // "ZEV (.zev) and TGA (.tga)"
    for (size_t i = 0, used = 0; i < FORMAT_COUNT && used < sizeof kinds; i++) {
        const char *joint = i == 0 ? "" : i + 1 == FORMAT_COUNT ? " and " : ", ";
        used += (size_t)snprintf(kinds + used, sizeof kinds - used, "%s%s (%s)", joint, FORMATS[i]->name,
                                 FORMATS[i]->extension);
    }
    // The arguments follow the marks of USAGE_START: bar for the --to of the batch form, kinds for
    // the sentence on what is converted, words for --to and once more for --from.
    int used = snprintf(text, sizeof text, USAGE_START, bar, kinds, words, words);
    snprintf(text + used, sizeof text - (size_t)used, "%s", USAGE_END);
    return PrintToStandardOutput(text);
}

// Returns 0 when memory runs out, with the list as it was. Only the pointer is stored, so the text
// must live as long as Options; the paths ReadOptions adds are argv's own strings.
int AddPath(const char *path)
{
    if (Options.pathCount == Options.pathRoom) {
        // Room goes 64, 128, 256 and so on, so that a long list costs few reallocations.
        int room = Options.pathRoom ? Options.pathRoom * 2 : 64;
        // The result goes to a local first: a failed realloc leaves the old array valid, and
        // Options.paths must still point to it.
        const char **paths = (const char **)realloc(Options.paths, (size_t)room * sizeof *paths);
        if (!paths)
            return 0;
        Options.paths = paths;
        Options.pathRoom = room;
    }
    Options.paths[Options.pathCount++] = path;
    return 1;
}

// The options that take no value: each sets its flag. One row per option.
struct FlagOption {
    const char *shortName;  // "-n", or null
    const char *longName;   // "--no-clobber"
    // The field of Options that ReadOption sets to 1. Setting it again changes nothing, so a
    // repeated flag needs no check like the one for values.
    int *flag;
};

// A flag has to match as a whole argument, so short ones do not combine: "-nq" is an unrecognized
// option.
static const FlagOption FLAG_OPTIONS[] = {
    {"-n", "--no-clobber", &Options.noClobber},
    {"-q", "--quiet", &Options.quiet},
    {NULL, "--stop-on-error", &Options.stopOnError},
    {NULL, "--allow-short", &Options.allowShort},
    {NULL, "--rle", &Options.runLength},
    {"-0", "--null", &Options.nullSeparated},
    {NULL, "--batch-worker", &Options.worker},
    {NULL, "--skip-unchanged", &Options.skipUnchanged},
};

// The options that take a value, as "-x VALUE", "-xVALUE", "--long VALUE"
// or "--long=VALUE".
enum ValueOption { DEPTH_OPTION, OUT_DIR_OPTION, TO_OPTION, FROM_OPTION, JOBS_OPTION, STOP_TOKEN_OPTION,
                   // VALUE_OPTION_COUNT must stay last: it sizes reading.given, which the values
                   // before it index.
                   FILES_FROM_OPTION, PNG_LEVEL_OPTION, SHARD_OPTION, MANIFEST_OPTION, VALUE_OPTION_COUNT };

struct ValueOptionName {
    const char *shortName;
    const char *longName;
    // A ValueOption: it selects the case in TakeOptionValue and the slot in reading.given.
    int option;
};

// The rows may stand in any order: a long name matches only up to the argument's end or a '=', and
// no two short names are alike.
static const ValueOptionName VALUE_OPTIONS[] = {
    {NULL, "--depth", DEPTH_OPTION},     {"-d", "--out-dir", OUT_DIR_OPTION},
    {"-t", "--to", TO_OPTION},           {NULL, "--from", FROM_OPTION},
    {"-j", "--jobs", JOBS_OPTION},       {NULL, "--stop-token", STOP_TOKEN_OPTION},
    {NULL, "--files-from", FILES_FROM_OPTION}, {NULL, "--png-level", PNG_LEVEL_OPTION},
    {NULL, "--shard", SHARD_OPTION},     {NULL, "--manifest", MANIFEST_OPTION},
};

// What the reading has seen beyond the options' values.
struct OptionReading {
    const char *given[VALUE_OPTION_COUNT];  // each value option's first value as given, or null
    char twice[512];            // the first option given twice with different values, said
    const char *lateOption;     // the first option after the first path, or null
};

// Starts zeroed, which means nothing given, nothing repeated and no late option. Nothing resets
// it, so ReadOptions is good for one command line per process.
static OptionReading reading;

// Stores value for option (its name as given: name). 0 on success, else
// the usage error's status.
static int TakeOptionValue(int option, const char *name, const char *value)
{
    char formats[64];
    // Kept so that the end of the function can tell whether a repeated option changed a decoded
    // value.
    ConverterOptions before = Options;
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
        break;
    case OUT_DIR_OPTION:
        if (!*value)
            return ReportUsageError("%s needs a folder", name);
        Options.outDir = value;
        break;
    case TO_OPTION:
    case FROM_OPTION: {
        const ImageFormat *format = FindImageFormatNamed(value);
        if (!format)
            return ReportUsageError("%s must be %s, not '%s'", name,
                                    JoinFormatNames(formats, sizeof formats, ", ", " or ", 0), value);
        if (option == TO_OPTION)
            Options.to = format;
        else
            Options.from = format;
        break;
    }
    case JOBS_OPTION: {
        char *end;
        long jobs = strtol(value, &end, 10);
        // "4x" leaves end at the x, and a number too large for long comes back as LONG_MAX, which
        // the upper bound refuses.
        if (*value == 0 || *end != 0 || jobs < 1 || jobs > 256)
            return ReportUsageError("%s must be a number from 1 to 256", name);
        Options.jobs = (int)jobs;
        break;
    }
    case PNG_LEVEL_OPTION:
        if (strcmp(value, "fast") == 0) {
            Options.pngLevel = PNG_LEVEL_FAST;
            break;
        }
        // Exactly one digit passes; "10" is refused because value[1] is not the closing null.
        if (value[0] < '0' || value[0] > '9' || value[1])
            return ReportUsageError("%s must be a number from 0 to 9, or fast", name);
        Options.pngLevel = value[0] - '0';
        break;
    case FILES_FROM_OPTION:
        if (!*value)
            return ReportUsageError("%s needs a file", name);
        Options.filesFrom = value;
        break;
    case SHARD_OPTION:
        Options.shard = value;  // read once the whole line is (auto/N reads the environment)
        break;
    case MANIFEST_OPTION:
        if (!*value)
            return ReportUsageError("%s needs a file", name);
        Options.manifest = value;
        break;
    default:
        // The only option left is STOP_TOKEN_OPTION. A new ValueOption without a case of its own
        // would land here and overwrite the token.
        Options.stopToken = value;
        break;
    }
    // Given before: the same meaning again is harmless, another is refused
    // once the whole line is read (a usage error found later comes first).
    const char *first = reading.given[option];
    if (!first) {
        reading.given[option] = value;
        return 0;
    }
    // Decoded options are compared by their result, so "-j 4" and "--jobs=04" agree, both being 4.
    // The others are compared as text, so the folders "out" and "out/" count as different. Only
    // this option's field can have changed since before was copied, so comparing all five decoded
    // fields brings in no other option's difference.
    int same = Options.depth == before.depth && Options.to == before.to && Options.from == before.from &&
               Options.jobs == before.jobs && Options.pngLevel == before.pngLevel &&
               (option != OUT_DIR_OPTION || strcmp(first, value) == 0) &&
               (option != FILES_FROM_OPTION || strcmp(first, value) == 0) &&
               (option != STOP_TOKEN_OPTION || strcmp(first, value) == 0) &&
               (option != SHARD_OPTION || strcmp(first, value) == 0) &&
               (option != MANIFEST_OPTION || strcmp(first, value) == 0);
    if (!same && !reading.twice[0])
        snprintf(reading.twice, sizeof reading.twice, "%s given twice, as '%s' and '%s'", name, first, value);
    return 0;
}

// Nonzero when an unknown option looks like a file name.
static int LooksLikePath(const char *arg)
{
    // The search for a dot skips the first character. "-photo.tga" counts as a path, "--colour"
    // does not; the answer only decides whether the message adds the hint about '--'.
    return strchr(arg, '/') || strchr(arg, '\\') || strchr(arg + 1, '.');
}

// Reads one option at argv[*i]. 0 on success, else the status to exit with
// (-1 for --help and --version, already answered with their own status in *status).
static int ReadOption(int argc, char **argv, int *i, int *status)
{
    const char *arg = argv[*i];
    // Answered as soon as it is met: arguments after it are not looked at, but an error in one
    // before it has already ended the reading.
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
        *status = PrintUsage();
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
            // Moves *i onto the value, so that the loop in ReadOptions goes on after it. The next
            // argument is taken whatever it looks like: "-d --rle" names a folder "--rle".
            value = argv[++*i];
        } else if (strncmp(arg, option.longName, longLength) == 0 && arg[longLength] == '=') {
            // For "--depth=24" longLength is 7 and the value starts at index 8. Nothing after the
            // '=' gives an empty string, which TakeOptionValue has to judge.
            value = arg + longLength + 1;
        } else if (option.shortName && strncmp(arg, option.shortName, 2) == 0 && arg[1] != '-') {
            name = option.shortName;
            // "-j8" gives the value "8". A '=' is not skipped here, so "-j=8" gives "=8" and is
            // refused as no number.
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

// The batch form's checks. 0, or the usage error's status.
static int CheckBatch(void)
{
    char formats[64];
    // Only the batch form refuses this; "zevconv a.zev b.tga --rle" passes. The -d itself counts
    // too when it comes after an input.
    if (reading.lateOption)
        return ReportUsageError("option '%s' after the first INPUT: options go before the inputs "
                                "(a path that starts with '-' goes after '--')",
                                reading.lateOption);
    if (!Options.to)
        return ReportUsageError("--to %s is needed with -d", JoinFormatNames(formats, sizeof formats, "|", "|", 0));
    if (Options.pathCount == 0 && !Options.filesFrom)
        return ReportUsageError("-d needs at least one INPUT");  // an empty list is no usage error
    for (int i = 0; i < Options.pathCount; i++)
        if (strcmp(Options.paths[i], "-") == 0)
            return ReportUsageError("'-' is for the one-file form only");
    return 0;
}

// The checks of --shard, --manifest and --skip-unchanged, which are for the
// batch form; takes the batch's share of the inputs. 0, or the usage
// error's status.
static int CheckBatchRecords(void)
{
    // Picks the one option the message names; when several are given, --shard comes first, then
    // --manifest.
    const char *batchOnly = Options.shard ? "--shard" : Options.manifest ? "--manifest"
                          : Options.skipUnchanged ? "--skip-unchanged" : NULL;
    if (batchOnly && !Options.outDir)
        return ReportUsageError("%s is for the batch form (-d DIR)", batchOnly);
    if (Options.skipUnchanged && !Options.manifest)
        return ReportUsageError("--skip-unchanged needs --manifest FILE");
    if (!Options.shard)
        return 0;
    char problem[256];
    if (!ReadShard(Options.shard, &Options.shardIndex, &Options.shardCount, problem, sizeof problem))
        return ReportUsageError("%s", problem);
    // Has to work on the complete list, and after CheckBatch has counted it: a share that came out
    // empty would otherwise be reported as a missing INPUT.
    Options.pathCount = TakeShard(Options.paths, Options.pathCount, Options.shardIndex, Options.shardCount);
    return 0;
}

// The one-file form's checks; settles Options.from and Options.to as the
// formats of INPUT and OUTPUT. 0, or the usage error's status.
static int CheckOneFile(void)
{
    char formats[64];
    if (Options.pathCount > 2)
        return ReportUsageError("too many arguments");
    if (Options.pathCount < 2)
        return ReportUsageError("INPUT and OUTPUT are needed");
    const char *input = Options.paths[0], *output = Options.paths[1];
    // --from and --to win over the extensions, which are looked at only where the option is
    // missing. That is how '-' gets its format.
    if (!Options.from)
        Options.from = FindImageFormat(input);
    if (!Options.to)
        Options.to = FindImageFormat(output);
    JoinFormatNames(formats, sizeof formats, ", ", " or ", 1);
    if (!Options.from)
        return strcmp(input, "-") == 0 ? ReportUsageError("--from is needed for INPUT '-'")
                                       : ReportUsageError("INPUT must end in %s", formats);
    if (!Options.to)
        return strcmp(output, "-") == 0 ? ReportUsageError("--to is needed for OUTPUT '-'")
                                        : ReportUsageError("OUTPUT must end in %s", formats);
    return 0;
}

// Returns 1 when the program should go on with Options, 0 when it should exit with *status. That
// status can be 0 as well, after --help or --version, so the caller must test the return value and
// not *status.
int ReadOptions(int argc, char **argv, int *status)
{
    int optionsEnded = 0;
    *status = 0;
    // Set before the loop, so that a --png-level on the line replaces it.
    Options.pngLevel = MakeSaveSettings(0).pngLevel;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
#ifdef _WIN32
        if (!optionsEnded && strcmp(arg, "/?") == 0) {  // the Windows way to ask for the help
            *status = PrintUsage();
            return 0;
        }
#endif
        // A lone '-' falls through to the paths, since it stands for standard input or output.
        if (!optionsEnded && arg[0] == '-' && arg[1] != 0) {
            if (strcmp(arg, "--") == 0) {
                optionsEnded = 1;
                continue;
            }
            // pathCount holds only the paths met so far, so this notes an option that follows one.
            // Whether that matters is known only once the form is, in CheckBatch.
            if (Options.pathCount > 0 && !reading.lateOption)
                reading.lateOption = arg;
            int result = ReadOption(argc, argv, &i, status);
            // A positive result is the exit status itself. With -1 ReadOption has already set
            // *status, which must not be overwritten.
            if (result > 0)
                *status = result;
            if (result != 0)
                return 0;
            continue;
        }
        if (!AddPath(arg)) {
            fprintf(stderr, "zevconv: out of memory\n");
            *status = 1;
            return 0;
        }
    }
    // This skips the checks of repeated and late options too, and paths stays as AddPath left it.
    if (Options.worker)
        return 1;  // the batch that started it has checked the rest
    InputSources sources = {Options.paths, Options.pathCount, Options.filesFrom, Options.nullSeparated,
                            Options.outDir != NULL};
    const char **inputs = NULL;
    int inputCount = 0;
    *status = CompleteInputs(argc, argv, &sources, &inputs, &inputCount);
    if (*status)
        return 0;
    // Frees the array AddPath grew, not the strings in it, which belong to argv. From here on
    // Options holds the array CompleteInputs made.
    free((void *)Options.paths);
    Options.paths = inputs;
    Options.pathCount = inputCount;
    // Room equal to the count marks the array as full, so a later AddPath reallocates before it
    // writes.
    Options.pathRoom = inputCount;
    *status = Options.outDir ? CheckBatch() : CheckOneFile();
    // Each check from here on runs only while *status is 0, so one problem at most is reported,
    // the earliest in this order.
    if (*status == 0 && reading.twice[0])
        *status = ReportUsageError("%s", reading.twice);
    // Options.to is not null here: CheckBatch and CheckOneFile both refuse a line without an
    // output format, and *status would not be 0. A depth of 0 means the image keeps its own, so
    // there is nothing to test.
    if (*status == 0 && Options.depth && !FormatWritesDepth(Options.to, Options.depth))
        *status = ReportUsageError("%s files are written at %s bits only", Options.to->name, Options.to->depthNames);
    if (*status == 0 && Options.runLength && !Options.to->SaveRunLength)
        *status = ReportUsageError("--rle is for TGA output only");
    if (*status == 0)
        *status = CheckBatchRecords();
    return *status == 0;
}
