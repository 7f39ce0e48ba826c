// zevconv: converts images between ZEV, TGA and PNG files, and between depths,
// with the same readers and writers as the viewer.
//
//   zevconv INPUT OUTPUT [--depth 8|24|32] [--rle] [--png-level N] [-n]
//   zevconv [--depth N] [--rle] -- INPUT OUTPUT      (paths that start with '-')
//   zevconv [--depth N] [--rle] --to zev|tga|png -d DIR [-j N] [-n] [-q] [--stop-on-error] [--] INPUT...
//   zevconv info [--json] [--pixels] FILE...
//   zevconv compare [--tolerance N] [--diff OUT] A B
//
// The reader is chosen by INPUT's extension (or --from), the writer by
// OUTPUT's (or --to): .zev, .tga or .png, any case. Without --depth the image keeps
// its own depth where the output format has it (an 8-bit image becomes a grey
// TGA); --rle writes a run-length TGA. In the one-file form '-' is standard input or
// output. Exit status: 0 converted, 1 a load or save failed, 2 usage error.
//
// This file is the program's start and its choice of form; the options are
// read in zevconv_options.cpp, the forms run in one_file.cpp, batch.cpp (the
// batch's planning and scheduling) and batch_worker.cpp.
#include <string.h>

#include "batch.h"
#include "convert_file.h"
#include "info_command.h"
#include "one_file.h"
#include "path_arguments.h"
#include "progress_line.h"
#include "tool_platform.h"
#include "zevconv_options.h"

int main(int argc, char **argv)
{
    PrepareStreams();
    argv = ReadArguments(&argc, argv);  // UTF-8, whatever the ANSI code page holds
    SayLine = SayAboveProgressLine;
    Options.program = FindOwnProgram(argv[0]);
    // The subcommands that read without converting (a file named so goes
    // as ./info, or after --).
    if (argc > 1 && strcmp(argv[1], "info") == 0)
        return RunInfoCommand(argc - 1, argv + 1);
    if (argc > 1 && strcmp(argv[1], "compare") == 0)
        return RunCompareCommand(argc - 1, argv + 1);
    int status;
    if (!ReadOptions(argc, argv, &status))
        return status;
    if (Options.worker)
        return RunWorker(&Options);
    if (Options.outDir)
        return RunBatch(&Options);
    return ConvertOneFile(&Options);
}
