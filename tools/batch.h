// The batch form of zevconv (-d DIR INPUT...): every input converted into
// DIR by worker processes, copies of this program that each hold the core's
// one image and take the next file through a pipe (batch_protocol.h). This
// side plans the outputs, chooses how many workers, hands out the files,
// shows the progress and counts the outcomes; batch_worker.cpp is the
// worker's side.
#ifndef ZEV_TOOLS_BATCH_H
#define ZEV_TOOLS_BATCH_H

#include <stddef.h>

#include "batch_file.h"
#include "image_formats.h"

struct ConverterOptions;

// Runs the batch that options describes. Returns the exit status: 0 every
// file converted or kept, 1 any not converted, 2 a usage error found before
// any work; an interrupt ends the process as the signal would.
int RunBatch(const ConverterOptions *options);

// Runs this process as a batch's worker, converting as options says (the
// options the batch started it with), until its input ends. Returns 0.
int RunWorker(const ConverterOptions *options);


// Names the output of each of the count files (their input set) in outDir,
// as the format to writes it, and settles each input's format (from, or by
// extension when from is null). Then looks for the batch's conflicts: two
// inputs that would write one output (names compared as the system does),
// an output that is an input. Returns nonzero when the plan holds; 0 when it
// does not, with the problem said in problem (a usage error), or problem
// empty when memory ran out.
int PlanOutputs(BatchFile *files, int count, const char *outDir, const ImageFormat *to, const ImageFormat *from,
                char *problem, size_t size);

// How many workers a batch of pending files starts: jobs when given (not 0),
// else one per processor, no more than the memory available (0: not known)
// holds with the largest pixel block each; never more than the files, and
// at least one.
int ChooseWorkerCount(int jobs, int processors, unsigned long long available, unsigned long long largestBlock,
                      int pending);

#endif
