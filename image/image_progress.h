// Progress of the load or save under way, and the request to stop it, for a
// program that shows the one or asks the other (zevconv). The readers report
// the bytes they take from the file at each fill of their buffer (the first
// at the open) and each straight read of at most 4 MiB; the writers send
// every chunk through WriteImageChunk, which reports its bytes before it
// writes them. Each report asks for the stop too, whether or not a progress
// callback is set, and a save asks once more just before it moves its file
// over the target. Nothing else of the core knows about either, and without
// callbacks every report is a no-op.
#ifndef ZEV_IMAGE_IMAGE_PROGRESS_H
#define ZEV_IMAGE_IMAGE_PROGRESS_H

#include <stddef.h>

struct ImageProgressRecord {
    // Called with the bytes read or about to be written since the last call;
    // returns nonzero to go on, 0 to stop, as a stop request would. Null: no
    // progress is shown.
    int (*report)(size_t bytes);
    // Nonzero once the program was asked to stop (an interrupt, the batch's
    // stop): a load then reads the rest of the file as missing (white, as for
    // a file that ends early), a save abandons through its usual failure path
    // (the temporary file is removed, the target untouched) with errno EINTR.
    // Asked at every report whatever report is. Null: never asked to stop.
    int (*isStopAsked)(void);
};

// The one record of the process: null callbacks at start-up.
extern ImageProgressRecord ImageProgress;

// Passes bytes to the progress callback, then checks for a stop (as
// CheckImageStop). Returns nonzero to go on (always, without callbacks); 0,
// with errno set to EINTR, when either asked to stop.
int ReportImageProgress(size_t bytes);

// The stop check alone. Returns nonzero to go on; 0, with errno set to
// EINTR, when a stop was asked.
int CheckImageStop(void);

#endif
