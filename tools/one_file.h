// The one-file form of zevconv: INPUT OUTPUT, either of them '-' for
// standard input or output.
#ifndef ZEV_TOOLS_ONE_FILE_H
#define ZEV_TOOLS_ONE_FILE_H

// Converts Options.paths[0] into Options.paths[1] as Options says. Returns
// the exit status: 0 converted or kept (-n), 1 failed; an interrupt ends the
// process as the signal would.
int ConvertOneFile(void);

#endif
