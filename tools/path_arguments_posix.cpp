/*
 * Passes argv and the paths through unchanged, stopping at the first path add refuses.
 */
#include "path_arguments.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

char **ReadArguments(int *, char **argv)
{
    return argv;
}

int AddPathArguments(int, char **, const char *const *paths, int count, int (*add)(const char *path))
{
    for (int i = 0; i < count; i++) {
        if (!add(paths[i])) {
            // A zero from add is taken to mean memory ran out; errno is not consulted.
            fprintf(stderr, "zevconv: %s\n", strerror(ENOMEM));
            return 1;
        }
    }
    return 0;
}
