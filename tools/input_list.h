// The inputs of zevconv, once the options are read: the path arguments, on
// Windows with their wildcards expanded (a shell there passes them on as
// typed), then the paths of a list file (--files-from), which has no limit
// of length as a command line has.
#ifndef ZEV_TOOLS_INPUT_LIST_H
#define ZEV_TOOLS_INPUT_LIST_H

// What the inputs are made from: the parts of the options that name them.
struct InputSources {
    const char **paths;     // the path arguments in order, pointing into argv
    int pathCount;
    const char *filesFrom;  // --files-from: the list file ("-" standard input), or null
    int nullSeparated;      // --null: the list's paths end in NUL
    int batchForm;          // -d was given: the batch form, which alone takes a list
};

// Makes the inputs, in *inputs (heap, *count of them), from the path
// arguments of argv and the list file of sources:
//  - the path arguments, on Windows with their wildcards expanded
//    (path_arguments.h);
//  - the list file's paths follow, one a line (LF or CRLF) or, with
//    nullSeparated, each ended by a NUL; empty ones are skipped and none is
//    expanded or read as an option.
// Returns 0 when the inputs are complete, else the status to exit with, the
// message said: 2 for a usage error, 1 when the list cannot be read.
int CompleteInputs(int argc, char **argv, const InputSources *sources, const char ***inputs, int *count);

#endif
