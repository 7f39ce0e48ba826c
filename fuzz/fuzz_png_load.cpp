// libFuzzer target: arbitrary bytes as a PNG file, loaded, saved at every
// depth of every writer and reloaded. See round_trip.cpp for what is checked.
#include "fuzz_options.h"
#include "round_trip.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return PrepareFuzzing(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return RunPngRoundTrip(data, size);
}
