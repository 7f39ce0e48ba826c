/*
 * Puts a usage error together on stderr, flushes it and returns exit status 2 for the caller.
 */
#include "usage_error.h"

#include <stdarg.h>
#include <stdio.h>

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
