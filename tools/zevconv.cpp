// zevconv: converts one image between ZEV and TGA files, and between depths,
// with the same readers and writers as the viewer.
//
//   zevconv INPUT OUTPUT [--depth 8|24|32]
//
// The reader is chosen by INPUT's extension, the writer by OUTPUT's (.zev or
// .tga, any case). Without --depth the image keeps its own depth where the
// output format has it; TGA output of an 8-bit image is written at 24 bits.
// Exit status: 0 converted, 1 load or save failed, 2 usage error.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "current_image.h"
#include "tga_file.h"
#include "zev_file.h"

#ifndef ZEVCONV_VERSION
#define ZEVCONV_VERSION "unknown"
#endif

enum FileKind { KIND_UNKNOWN, KIND_ZEV, KIND_TGA };

static const char USAGE[] =
    "usage: zevconv INPUT OUTPUT [--depth 8|24|32]\n"
    "Converts an image between ZEV (.zev) and TGA (.tga) files.\n"
    "  --depth N   bits per pixel of OUTPUT: 8, 24 or 32 for ZEV, 24 or 32 for TGA;\n"
    "              default: the image's own depth (24 for TGA output of an 8-bit image)\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "Exit status: 0 converted, 1 load or save failed, 2 usage error.\n";

static int ReportUsageError(const char *problem)
{
    fprintf(stderr, "zevconv: %s\n%s", problem, USAGE);
    return 2;
}

static FileKind FindFileKind(const char *path)
{
    size_t length = strlen(path);
    if (length < 4 || path[length - 4] != '.')
        return KIND_UNKNOWN;
    char extension[4];
    for (int i = 0; i < 3; i++)
        extension[i] = (char)tolower((unsigned char)path[length - 3 + i]);
    extension[3] = 0;
    if (strcmp(extension, "zev") == 0)
        return KIND_ZEV;
    if (strcmp(extension, "tga") == 0)
        return KIND_TGA;
    return KIND_UNKNOWN;
}

int main(int argc, char **argv)
{
    const char *paths[2] = {NULL, NULL};
    int path_count = 0;
    int depth = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
        if (strcmp(arg, "--version") == 0) {
            printf("zevconv %s\n", ZEVCONV_VERSION);
            return 0;
        }
        if (strcmp(arg, "--depth") == 0 || strncmp(arg, "--depth=", 8) == 0) {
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
        if (strcmp(arg, "--") == 0) {
            for (i++; i < argc; i++) {
                if (path_count == 2)
                    return ReportUsageError("too many arguments");
                paths[path_count++] = argv[i];
            }
            break;
        }
        if (arg[0] == '-' && arg[1] != 0)
            return ReportUsageError("unknown option");
        if (path_count == 2)
            return ReportUsageError("too many arguments");
        paths[path_count++] = arg;
    }
    if (path_count < 2)
        return ReportUsageError("INPUT and OUTPUT are needed");

    FileKind input_kind = FindFileKind(paths[0]);
    FileKind output_kind = FindFileKind(paths[1]);
    if (input_kind == KIND_UNKNOWN)
        return ReportUsageError("INPUT must end in .zev or .tga");
    if (output_kind == KIND_UNKNOWN)
        return ReportUsageError("OUTPUT must end in .zev or .tga");
    if (output_kind == KIND_TGA && depth == 8)
        return ReportUsageError("TGA files are written at 24 or 32 bits only");

    int loaded = input_kind == KIND_ZEV ? LoadZevFile(paths[0]) : LoadTgaFile(paths[0]);
    if (!loaded) {
        fputs(input_kind == KIND_ZEV ? "Couldnt load ZEV\n" : "Couldnt load TGA\n", stderr);
        return 1;
    }
    if (depth == 0)
        depth = output_kind == KIND_TGA && CurrentImage.depth == 8 ? 24 : CurrentImage.depth;

    errno = 0;
    int saved = output_kind == KIND_ZEV ? SaveZevFile(paths[1], depth) : SaveTgaFile(paths[1], depth);
    if (!saved) {
        int cause = errno;
        fputs(output_kind == KIND_ZEV ? "Couldnt save ZEV\n" : "Couldnt save TGA\n", stderr);
        if (cause)
            fprintf(stderr, "zevconv: %s: %s\n", paths[1], strerror(cause));
        return 1;
    }
    return 0;
}
