// What both fuzz targets do before the first input.
#ifndef ZEV_FUZZ_OPTIONS_H
#define ZEV_FUZZ_OPTIONS_H

#include <stdlib.h>
#include <string.h>

#include "round_trip.h"

// The core shows every refused load as a message on standard error; at
// thousands of loads a second that would drown the fuzzer's own output. Unless
// the command line says otherwise, ask libFuzzer to mute standard error for
// the target (-close_fd_mask=2), which keeps the fuzzer's and the sanitizers'
// reports on a copy of it. libFuzzer reads its flags after this runs.
inline int PrepareFuzzing(int *argc, char ***argv)
{
    int given = 0;
    for (int i = 1; i < *argc; i++) {
        if (strncmp((*argv)[i], "-close_fd_mask=", 15) == 0)
            given = 1;
    }
    if (!given) {
        static char mute[] = "-close_fd_mask=2";
        char **args = (char **)malloc(sizeof(char *) * (size_t)(*argc + 2));
        memcpy(args, *argv, sizeof(char *) * (size_t)*argc);
        args[*argc] = mute;
        args[*argc + 1] = NULL;
        *argv = args;
        *argc += 1;
    }
    if (!BeginRoundTrips())
        abort();
    return 0;
}

#endif
