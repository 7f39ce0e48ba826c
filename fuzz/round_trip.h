// The body both fuzz targets share: load arbitrary bytes as a file of one
// format, check what the load left in CurrentImage against a plain decoder
// written here from the format descriptions, then save at every depth and
// check that each file reads back as the same picture.
#ifndef ZEV_FUZZ_ROUND_TRIP_H
#define ZEV_FUZZ_ROUND_TRIP_H

#include <stddef.h>
#include <stdint.h>

#include "image_formats.h"

// Sends messages to /dev/null and makes the scratch folder the files go to.
// Returns nonzero on success.
int BeginRoundTrips(void);

// Runs one input as a file of format (TGA_FORMAT or ZEV_FORMAT). Aborts (so libFuzzer reports it) when an invariant fails.
// Returns 0 when the input was run, -1 when it declares a block larger than
// the fuzzing limit yet small enough to be allocated: such inputs are not
// run and not kept in the corpus.
int RunRoundTrip(const uint8_t *data, size_t size, const ImageFormat *format);

// The same for a PNG file, checked without a reference decoder.
int RunPngRoundTrip(const uint8_t *data, size_t size);

#endif
