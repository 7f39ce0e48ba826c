// The inputs of zevconv, once the options are read: the path arguments, on
// Windows with their wildcards expanded (a shell there passes them on as
// typed), then the paths of a list file (--files-from), which has no limit
// of length as a command line has.
#ifndef ZEV_TOOLS_INPUT_LIST_H
#define ZEV_TOOLS_INPUT_LIST_H

// Completes Options.paths and Options.pathCount from the path arguments of
// argv (which Options.paths points into) and Options.filesFrom:
//  - the path arguments, on Windows with their wildcards expanded
//    (path_arguments.h);
//  - the list file's paths follow, one a line (LF or CRLF) or, with
//    Options.nullSeparated, each ended by a NUL; empty ones are skipped and
//    none is expanded or read as an option.
// Returns 0 when the inputs are complete, else the status to exit with, the
// message said: 2 for a usage error, 1 when the list cannot be read.
int CompleteInputs(int argc, char **argv);

#endif
