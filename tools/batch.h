// The batch form of zevconv (-d DIR INPUT...): every input converted into
// DIR by worker processes, copies of this program that each hold the core's
// one image and take the next file through a pipe.
//
// Batch to worker, per file: the input's format letter and the output's
// ('T' or 'Z'), the input path, NUL, the output path, NUL.
// Worker to batch, records each ended by NUL: "M" and a message line, "P"
// and the bytes read or written since the last "P" (decimal), "D" and the
// file's outcome digit (FILE_ in convert_file.h), which ends the file.
#ifndef ZEV_TOOLS_BATCH_H
#define ZEV_TOOLS_BATCH_H

// Runs the batch that Options describes. Returns the exit status: 0 every
// file converted or skipped, 1 any failed, 2 a usage error found before any
// work; an interrupt ends the process as the signal would.
int RunBatch(void);

// Runs this process as a batch's worker until its input ends. Returns 0.
int RunWorker(void);

#endif
