// Progress of the load or save under way, for a program that shows it or
// stops it (zevconv). The readers report the bytes they take from the file
// at each fill of their buffer (the first at the open) and each straight
// read of at most 4 MiB; the writer reports the bytes of each chunk before
// it writes it. Nothing else of the core knows about it, and without a
// callback every report is a no-op.
#ifndef ZEV_IMAGE_IMAGE_PROGRESS_H
#define ZEV_IMAGE_IMAGE_PROGRESS_H

#include <stddef.h>

struct ImageProgressRecord {
    // Called with the bytes read or about to be written since the last call;
    // returns nonzero to go on, 0 to stop: a load then reads the rest of the
    // file as missing (white, as for a file that ends early), a save
    // abandons through its usual failure path (the temporary file is
    // removed, the target untouched) with errno EINTR. Null: no reports.
    int (*report)(size_t bytes);
};

// The one record of the process: null callback at start-up.
extern ImageProgressRecord ImageProgress;

// Passes bytes to the callback. Returns nonzero to go on (always, without a
// callback); 0, with errno set to EINTR, when the callback asked to stop.
int ReportImageProgress(size_t bytes);

#endif
