// CurrentImage as it was, to see that a refused load left it alone.
#ifndef ZEV_TESTS_RECORD_CHECKS_H
#define ZEV_TESTS_RECORD_CHECKS_H

#include "current_image.h"
#include "test_files.h"

struct RecordCopy {
    ImageRecord record;
    Bytes pixels;  // a copy of the whole block
};

RecordCopy CopyRecord(void);

// Nonzero when CurrentImage is the empty image (0 x 0, depth 0, no block).
int IsImageEmpty(void);

// Nonzero when CurrentImage has before's size, depth, block and pixels.
int IsRecordUnchanged(const RecordCopy &before);

#endif
