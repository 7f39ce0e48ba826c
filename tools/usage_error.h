// The report of a usage error: zevconv's own line naming the problem, then
// where the help is.
#ifndef ZEV_TOOLS_USAGE_ERROR_H
#define ZEV_TOOLS_USAGE_ERROR_H

// One line naming the problem, then where the help is; returns 2.
int ReportUsageError(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif
