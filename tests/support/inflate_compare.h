// The PNG reader's inflate (image/png_inflate.h) beside zlib's on the same
// raw deflate data: how each ends and what each inflates. Free of
// GoogleTest: the inflate fuzz target uses it too.
#ifndef ZEV_TESTS_INFLATE_COMPARE_H
#define ZEV_TESTS_INFLATE_COMPARE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "test_files.h"

// How an inflate ended.
enum InflateEnd { INFLATE_ENDED, INFLATE_CUT_SHORT, INFLATE_REFUSED };

struct InflateOutcome {
    InflateEnd end;
    Bytes out;        // every byte inflated (before the fault, when refused)
    size_t consumed;  // at INFLATE_ENDED: the input's bytes up to the stream's end
};

// zlib's raw inflate of data, given all at once.
InflateOutcome InflateWithZlib(const Bytes &data);

// The reader's inflate of data handed in pieces: pieces[i] bytes each in
// turn (the last repeated; 0 for the rest at once), the run asked in steps
// of runStep bytes from a decoder whose run holds runBytes.
InflateOutcome InflateWithOurs(const Bytes &data, const std::vector<size_t> &pieces, size_t runStep,
                               size_t runBytes);

// Empty when both outcomes agree; else what differs.
std::string CompareInflates(const InflateOutcome &ours, const InflateOutcome &zlib);

#endif
