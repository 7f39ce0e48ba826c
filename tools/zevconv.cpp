// zevconv: converts one image between ZEV and TGA files, and between depths,
// with the same readers and writers as the viewer.
//
//   zevconv INPUT OUTPUT [--depth 8|24|32] [--rle]
//   zevconv [--depth N] [--rle] -- INPUT OUTPUT      (paths that start with '-')
//
// The reader is chosen by INPUT's extension, the writer by OUTPUT's (.zev or
// .tga, any case). Without --depth the image keeps its own depth where the
// output format has it (an 8-bit image becomes a grey TGA). --rle writes a
// run-length TGA.
// Exit status: 0 converted, 1 load or save failed, 2 usage error.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "current_image.h"
#include "file_output.h"
#include "image_formats.h"
#include "version.h"

static const char USAGE[] =
    "usage: zevconv INPUT OUTPUT [--depth 8|24|32] [--rle]\n"
    "Converts an image between ZEV (.zev) and TGA (.tga) files.\n"
    "  --depth N   bits per pixel of OUTPUT: 8, 24 or 32 (a TGA of 8 is grey);\n"
    "              default: the image's own depth\n"
    "  --rle       write a run-length encoded TGA\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "  --          the arguments after it are paths, even those starting with '-'\n"
    "Exit status: 0 converted, 1 load or save failed, 2 usage error.\n";

// One line naming the problem, then where the help is.
static int ReportUsageError(const char *problem)
{
    fprintf(stderr, "zevconv: %s\nTry 'zevconv --help'\n", problem);
    return 2;
}

// After the core's own message and the format's summary: why path could not
// be used, when the system said.
static void ReportCause(const char *path, int cause)
{
    if (cause)
        fprintf(stderr, "zevconv: %s: %s\n", path, DescribeFileCause(cause));
}

// The cause of a failed save, said of the folder when it is the folder that
// may not be written.
static void ReportSaveCause(const char *path, int cause)
{
    ReportCause(FolderRefusedSave && RefusingFolder ? RefusingFolder : path, cause);
}

// The cause of a failed load, when it is that the file cannot be opened: the
// core's reader names only the path then. A file that opens was refused for
// its contents, which the core's message already told.
static int FindOpenFailure(const char *path)
{
    errno = 0;
    FILE *file = fopen(path, "rb");
    if (!file)
        return errno;
    fclose(file);
    return 0;
}

static int ConvertImage(const char *input, const char *output, int depth, int runLength)
{
    const ImageFormat *inputFormat = FindImageFormat(input);
    const ImageFormat *outputFormat = FindImageFormat(output);
    if (!inputFormat)
        return ReportUsageError("INPUT must end in .zev or .tga");
    if (!outputFormat)
        return ReportUsageError("OUTPUT must end in .zev or .tga");
    if (depth && !FormatWritesDepth(outputFormat, depth)) {
        char problem[80];
        snprintf(problem, sizeof problem, "%s files are written at %s bits only",
                 outputFormat->name, outputFormat->depthNames);
        return ReportUsageError(problem);
    }
    if (runLength && !outputFormat->SaveRunLength)
        return ReportUsageError("--rle is for TGA output only");

    if (!inputFormat->Load(input)) {
        int cause = FindOpenFailure(input);
        fprintf(stderr, "%s\n", inputFormat->loadFailure);
        ReportCause(input, cause);
        return 1;
    }
    if (depth == 0)
        depth = ChooseSaveDepth(outputFormat, CurrentImage.depth);

    errno = 0;
    if (!(runLength ? outputFormat->SaveRunLength : outputFormat->Save)(output, depth)) {
        int cause = errno;
        fprintf(stderr, "%s\n", outputFormat->saveFailure);
        ReportSaveCause(output, cause);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *paths[2] = {NULL, NULL};
    int pathCount = 0;
    int depth = 0;
    int runLength = 0;
    int optionsEnded = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!optionsEnded && arg[0] == '-' && arg[1] != 0) {
            if (strcmp(arg, "--") == 0) {
                optionsEnded = 1;
                continue;
            }
            if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
                fputs(USAGE, stdout);
                return 0;
            }
            if (strcmp(arg, "--version") == 0) {
                printf("zevconv %s\n", ZEV_VERSION);
                return 0;
            }
            if (strcmp(arg, "--rle") == 0) {
                runLength = 1;
                continue;
            }
            if (strcmp(arg, "--depth") != 0 && strncmp(arg, "--depth=", 8) != 0)
                return ReportUsageError("unknown option");
            const char *value = arg[7] == '=' ? arg + 8 : (i + 1 < argc ? argv[++i] : NULL);
            if (!value)
                return ReportUsageError("--depth needs a value");
            if (strcmp(value, "8") == 0)
                depth = 8;
            else if (strcmp(value, "24") == 0)
                depth = 24;
            else if (strcmp(value, "32") == 0)
                depth = 32;
            else
                return ReportUsageError("--depth must be 8, 24 or 32");
            continue;
        }
        if (pathCount == 2)
            return ReportUsageError("too many arguments");
        paths[pathCount++] = arg;
    }
    if (pathCount < 2)
        return ReportUsageError("INPUT and OUTPUT are needed");
    return ConvertImage(paths[0], paths[1], depth, runLength);
}
