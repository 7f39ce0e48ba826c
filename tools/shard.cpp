/*
 * Turns a --shard value into a share's index and count, then cuts a path list down to that share.
 * ReadShard checks both numbers through ReadCount and asks FindJobIndex for the index when the
 * value says auto. TakeShard relies on the range ReadShard enforces, 0 <= index < count, since it
 * divides by count. Nothing passes between machines: the shares fit together because each run
 * sorts and numbers the same list alike.
 */
#include "shard.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Most shares: far more machines than any batch has.
#define MAX_SHARDS 1000000

// Reads a whole decimal number of text into *number (0 to MAX_SHARDS).
// Nonzero when the text is one.
static int ReadCount(const char *text, size_t length, long *number)
{
    // Nine digits at most keep value within a 32-bit long, so the range can be tested after the
    // loop.
    if (length == 0 || length > 9)
        return 0;
    long value = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + (text[i] - '0');
    }
    *number = value;
    return value <= MAX_SHARDS;
}

// The share index the job system gives, or -1 with the reason in problem.
static long FindJobIndex(char *problem, size_t size)
{
    static const char *const NAMES[] = {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX", "AWS_BATCH_JOB_ARRAY_INDEX"};
    for (const char *name : NAMES) {
        const char *value = getenv(name);
        // An empty variable counts as unset, but a malformed one ends the search instead of
        // falling through to the next name.
        if (!value || !*value)
            continue;
        long index;
        if (!ReadCount(value, strlen(value), &index)) {
            snprintf(problem, size, "--shard auto: %s is '%s', not a number", name, value);
            return -1;
        }
        const char *least = strcmp(name, "SLURM_ARRAY_TASK_ID") == 0 ? getenv("SLURM_ARRAY_TASK_MIN") : NULL;
        if (least && *least) {
            long first;
            if (!ReadCount(least, strlen(least), &first) || first > index) {
                snprintf(problem, size, "--shard auto: SLURM_ARRAY_TASK_MIN is '%s' with SLURM_ARRAY_TASK_ID %ld",
                         least, index);
                return -1;
            }
            // Arrays need not start at 0: task 5 of an array from 3 becomes index 2.
            index -= first;
        }
        return index;
    }
    snprintf(problem, size,
             "--shard auto needs SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX or AWS_BATCH_JOB_ARRAY_INDEX set");
    return -1;
}

int ReadShard(const char *value, int *index, int *count, char *problem, size_t size)
{
    const char *slash = strchr(value, '/');
    long k = 0, n;
    if (!slash || !ReadCount(slash + 1, strlen(slash + 1), &n) || n < 1) {
        snprintf(problem, size, "--shard must be K/N or auto/N, N from 1 to %d, not '%s'", MAX_SHARDS, value);
        return 0;
    }
    size_t kLength = (size_t)(slash - value);
    if (kLength == 4 && strncmp(value, "auto", 4) == 0) {
        k = FindJobIndex(problem, size);
        if (k < 0)
            return 0;
        if (k >= n) {
            snprintf(problem, size, "--shard %s: the job's index %ld is not below %ld (K counts from 0)", value, k, n);
            return 0;
        }
    } else if (!ReadCount(value, kLength, &k) || k >= n) {
        snprintf(problem, size, "--shard %s: K must be a number from 0 to N - 1", value);
        return 0;
    }
    *index = (int)k;
    *count = (int)n;
    return 1;
}

static int ComparePaths(const void *a, const void *b)
{
    // qsort passes pointers to the elements, which are pointers themselves. strcmp ignores the
    // locale, so machines with different settings agree on the order.
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

int TakeShard(const char **paths, int pathCount, int index, int count)
{
    qsort((void *)paths, (size_t)pathCount, sizeof *paths, ComparePaths);
    int kept = 0, position = 0;
    const char *previous = NULL;
    for (int i = 0; i < pathCount; i++) {
        const char *path = paths[i];
        if (previous && strcmp(path, previous) == 0)
            continue;  // a repeat
        previous = path;
        // Only distinct paths advance position: a, a, b, c, d with index 1 of 2 leaves b and d.
        // kept never passes i, so no unread path is overwritten.
        if (position++ % count == index)
            paths[kept++] = path;
    }
    return kept;
}
