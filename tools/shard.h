// --shard K/N: one of N shares of a batch's inputs, so that N machines given
// the same list and N convert each input exactly once between them. K counts
// from 0 (0 to N - 1). The list (the command line's inputs and --files-from's)
// is sorted bytewise and its repeats dropped; input i of that order, from 0,
// belongs to share i mod N. "auto/N" takes K from the job system: the first
// set of SLURM_ARRAY_TASK_ID (less SLURM_ARRAY_TASK_MIN where that is set),
// JOB_COMPLETION_INDEX (Kubernetes indexed jobs), AWS_BATCH_JOB_ARRAY_INDEX.
#ifndef ZEV_TOOLS_SHARD_H
#define ZEV_TOOLS_SHARD_H

#include <stddef.h>

// Reads value ("K/N" or "auto/N") into *index and *count. Returns nonzero
// when it names a share; 0 with the reason in problem.
int ReadShard(const char *value, int *index, int *count, char *problem, size_t size);

// Sorts paths bytewise, drops repeats, then keeps share index of count in
// place. Returns how many paths remain.
int TakeShard(const char **paths, int pathCount, int index, int count);

#endif
