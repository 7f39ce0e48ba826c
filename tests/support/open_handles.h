// How many files and other handles the process holds open now: the entries
// of /proc/self/fd on Linux, the process handle count and the C library's
// open descriptors on Windows (and under Wine). A load, refused or not, must leave the count as it found it.
#ifndef ZEV_TESTS_OPEN_HANDLES_H
#define ZEV_TESTS_OPEN_HANDLES_H

// The count, or -1 where it cannot be had.
long CountOpenHandles(void);

#endif
