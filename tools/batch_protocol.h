// The pipe between a batch and its workers (batch.cpp, batch_worker.cpp).
//
// Batch to worker, one job per file, four fields each ended by NUL: the
// input's format name ("TGA", as FindImageFormatNamed takes it), the input path,
// the output's format name, the output path. The depth and --rle are the
// batch's, given to the worker on its command line.
//
// Worker to batch: records, each a type letter, its text and a NUL.
#ifndef ZEV_TOOLS_BATCH_PROTOCOL_H
#define ZEV_TOOLS_BATCH_PROTOCOL_H

#define RECORD_MESSAGE 'M'    // a message line, shown as it is
#define RECORD_PROGRESS 'P'   // bytes read or written since the last P, in decimal
#define RECORD_TEMPORARY 'T'  // the path of the save's temporary file, sent once it is made
                              // and before anything is written to it; empty once it is gone
#define RECORD_FACTS 'F'      // with --manifest, before D: the file's time and hashes
                              // (DescribeWorkedFile in manifest.h)
#define RECORD_DONE 'D'       // the file's outcome digit (FILE_ in convert_file.h): ends the job

// Longest field or record either side sends: a path, or a message line.
#define RECORD_BYTES 33000

// A worker sends P once this many bytes have gone by since the last.
#define PROGRESS_RECORD_BYTES ((unsigned long long)4 << 20)

#endif
