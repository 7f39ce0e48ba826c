// The one-file form of zevconv: INPUT OUTPUT, either of them '-' for
// standard input or output.
#ifndef ZEV_TOOLS_ONE_FILE_H
#define ZEV_TOOLS_ONE_FILE_H

struct ConverterOptions;

// Converts options->paths[0] into options->paths[1] as options says. Returns
// the exit status: 0 converted or kept (-n), 1 failed; an interrupt ends the
// process as the signal would.
int ConvertOneFile(const ConverterOptions *options);

#endif
