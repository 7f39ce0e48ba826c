// libFuzzer target: arbitrary bytes as raw deflate data, inflated by the
// PNG reader's own inflate (image/png_inflate.h) and by zlib's. Both must
// end the same way (ended, cut short, refused) with the same bytes, and end
// the stream on the same input byte. The input's first byte n (at most 7)
// and the n bytes after it are the sizes of the pieces the input is handed
// in (0: the rest at once; the last repeats), the next two the steps the
// run is asked in and the run's room; the deflate data follows.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "inflate_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    size_t at = 0;
    size_t count = data[at++] % 8;
    std::vector<size_t> pieces;
    for (; count > 0 && at < size; count--)
        pieces.push_back(data[at++]);
    if (at + 2 > size)
        return 0;
    size_t runStep = 1 + (size_t)data[at++] * 97;
    size_t runBytes = 1 + (size_t)data[at++] * 257;
    Bytes stream(data + at, data + size);
    InflateOutcome zlib = InflateWithZlib(stream);
    InflateOutcome ours = InflateWithOurs(stream, pieces, runStep, runBytes);
    std::string differences = CompareInflates(ours, zlib);
    if (!differences.empty()) {
        fprintf(stderr, "inflate: %s\n", differences.c_str());
        abort();
    }
    return 0;
}
