#include "batch.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "batch_protocol.h"
#include "convert_file.h"
#include "file_system.h"
#include "image_peek.h"
#include "manifest.h"
#include "progress_line.h"
#include "tool_platform.h"
#include "usage_error.h"
#include "zevconv_options.h"

#define MAX_WORKERS 256
// Memory a worker needs beside its pixel block: its buffers and the program.
#define WORKER_OVERHEAD_BYTES ((unsigned long long)8 << 20)
// Files a worker holds at once: the one it converts and the next, so that it
// need not wait for the batch to see it finish (on Windows the batch looks at
// the pipes about once a millisecond). One with --stop-on-error, which must
// start no file after a failure.
#define PIPELINE_DEPTH 2
// How long a worker's unasked end waits for an interrupt on its way to the batch.
#define INTERRUPT_GRACE_MS 500

// One worker process and the files it has.
struct BatchWorker {
    int files[PIPELINE_DEPTH];       // indexes of its files in the order handed out,
                                     // the first the one it converts
    int fileCount;                   // how many it has; 0 when idle
    int finished;                    // files it has said the end of
    int stopped;                     // it said it ends because it was asked to stop
    unsigned long long fileDone;     // bytes of the first read and written so far
    char *temporary;                 // the temporary file its save has made (heap), or null
    size_t received;                 // bytes of an unfinished record in record
    char record[RECORD_BYTES];
};

// The batch under way.
// The options of the running batch, as RunBatch was given them.
static const ConverterOptions *batch_options;
static BatchFile *files;
static int file_count;
static WorkerProcess processes[MAX_WORKERS];
static BatchWorker workers[MAX_WORKERS];
static int worker_count;
static int converted, failed, skipped;  // the rest are not converted
static unsigned long long work_total, work_done;  // bytes: all files, the finished ones
static int files_done;
// Files handed to a worker that died before it started them: handed out
// again before any new one.
static int *returned_files;
static int returned_count;

// DIR/ + the input's file name with its extension replaced by the output's.
static char *NameOutput(const char *outDir, const char *input, const ImageFormat *to)
{
    const char *name = FindFileName(input);
    size_t stem = strlen(name);
    const ImageFormat *format = FindImageFormat(name);
    if (format)
        stem -= strlen(format->extension);
    size_t dirLength = strlen(outDir);
    size_t size = dirLength + 1 + stem + strlen(to->extension) + 1;
    char *output = (char *)malloc(size);
    if (!output)
        return NULL;
    int separator = dirLength > 0 && IsPathSeparator(outDir[dirLength - 1]);
    snprintf(output, size, "%s%s%.*s%s", outDir, separator ? "" : FOLDER_SEPARATOR, (int)stem, name,
             to->extension);
    return output;
}

// Makes path and every missing folder above it. Nonzero on success.
static int MakeFolders(const char *path)
{
    size_t length = strlen(path);
    char *prefix = (char *)malloc(length + 1);
    if (!prefix)
        return 0;
    int ok = 1;
    for (size_t i = 1; i <= length && ok; i++) {
        int separator = path[i] == 0 || IsPathSeparator(path[i]);
        if (!separator || IsPathSeparator(path[i - 1]) || path[i - 1] == ':')
            continue;
        memcpy(prefix, path, i);
        prefix[i] = 0;
        ok = MakeFolder(prefix);
    }
    free(prefix);
    return ok;
}

static int CompareOutputs(const void *a, const void *b)
{
    const BatchFile *first = *(const BatchFile *const *)a;
    const BatchFile *second = *(const BatchFile *const *)b;
    return CompareFileNames(first->output, second->output);
}

int PlanOutputs(BatchFile *plan, int count, const char *outDir, const ImageFormat *to, const ImageFormat *from,
                char *problem, size_t size)
{
    problem[0] = 0;
    if (count <= 0)
        return 1;
    for (int i = 0; i < count; i++) {
        plan[i].inputFormat = from ? from : FindImageFormat(plan[i].input);
        plan[i].output = NameOutput(outDir, plan[i].input, to);
        if (!plan[i].output)
            return 0;
    }
    const BatchFile **sorted = (const BatchFile **)calloc((size_t)count, sizeof *sorted);
    if (!sorted)
        return 0;
    for (int i = 0; i < count; i++)
        sorted[i] = &plan[i];
    qsort(sorted, (size_t)count, sizeof *sorted, CompareOutputs);
    for (int i = 1; i < count && !problem[0]; i++) {
        if (CompareFileNames(sorted[i - 1]->output, sorted[i]->output) == 0) {
            const BatchFile *first = sorted[i - 1] < sorted[i] ? sorted[i - 1] : sorted[i];
            const BatchFile *second = sorted[i - 1] < sorted[i] ? sorted[i] : sorted[i - 1];
            snprintf(problem, size, "%s and %s would both write %s", first->input, second->input, second->output);
        }
    }
    free(sorted);
    // An output that is an input: the same file under the same name, seen
    // through the folders (DIR is the input's folder, or a link to it).
    for (int i = 0; i < count && !problem[0]; i++) {
        if (!PathExists(plan[i].output))
            continue;
        const char *outputName = FindFileName(plan[i].output);
        for (int j = 0; j < count && !problem[0]; j++)
            if (CompareFileNames(FindFileName(plan[j].input), outputName) == 0 &&
                IsSameFile(plan[i].output, plan[j].input))
                snprintf(problem, size, "%s would replace its input %s", plan[i].output, plan[j].input);
    }
    return !problem[0];
}

// The estimated bytes of each file, its output written at askedDepth (0: the
// depth to writes its image at), and the largest pixel block. Only a file
// whose header the reader takes counts its block: one it refuses fails
// alone, and must not make the batch's workers fewer.
static unsigned long long MeasureFiles(int askedDepth, const ImageFormat *to)
{
    unsigned long long largest = 0;
    for (int i = 0; i < file_count; i++) {
        BatchFile *file = &files[i];
        long long size = FindFileSize(file->input);
        file->work = size > 0 ? (unsigned long long)size : 0;
        ImagePeek peek;
        if (size >= 0 && file->inputFormat && PeekImageFile(file->input, file->inputFormat, &peek)) {
            unsigned long long pixels = (unsigned long long)peek.width * (unsigned long long)peek.height;
            int depth = askedDepth ? askedDepth : ChooseSaveDepth(to, peek.depth);
            file->work += pixels * (unsigned long long)depth / 8;
            file->blockBytes = pixels * 4;
            if (file->blockBytes > largest)
                largest = file->blockBytes;
        }
        work_total += file->work;
    }
    return largest;
}

int ChooseWorkerCount(int jobs, int processors, unsigned long long available, unsigned long long largestBlock,
                      int pending)
{
    int count = jobs ? jobs : processors;
    if (!jobs && available) {
        unsigned long long fit = available / (largestBlock + WORKER_OVERHEAD_BYTES);
        if (fit < (unsigned long long)count)
            count = (int)fit;
    }
    if (count > pending)
        count = pending;
    if (count > MAX_WORKERS)
        count = MAX_WORKERS;
    return count > 0 ? count : 1;
}

static void DrawBatchProgress(void)
{
    unsigned long long done = work_done;
    for (int i = 0; i < worker_count; i++)
        if (workers[i].fileCount > 0)
            done += workers[i].fileDone;
    char what[64];
    snprintf(what, sizeof what, "%d/%d files", files_done, file_count);
    DrawProgressLine(what, done, work_total);
}

static void FinishFile(int index, int outcome)
{
    files_done++;
    work_done += files[index].work;
    if (outcome == FILE_CONVERTED)
        converted++;
    else if (outcome == FILE_SKIPPED)
        skipped++;
    else if (outcome != FILE_INTERRUPTED)
        failed++;
    if (outcome == FILE_INTERRUPTED)
        Say("zevconv: %s: not finished", files[index].input);
    if (batch_options->manifest)
        WriteManifestLine(index, &files[index], outcome);
}

// Notes the temporary file worker w's save has made (an empty path: it is gone).
static void NoteTemporary(int w, const char *path)
{
    free(workers[w].temporary);
    workers[w].temporary = *path ? strdup(path) : NULL;
}

// Handles one whole record of worker w.
static void TakeRecord(int w, const char *record)
{
    BatchWorker *worker = &workers[w];
    switch (record[0]) {
    case RECORD_MESSAGE:
        Say("%s", record + 1);
        if (worker->fileCount > 0)
            NoteFileMessage(worker->files[0], record + 1);
        break;
    case RECORD_FACTS:
        if (worker->fileCount > 0)
            TakeWorkedFile(worker->files[0], record + 1);
        break;
    case RECORD_PROGRESS:
        worker->fileDone += strtoull(record + 1, NULL, 10);
        break;
    case RECORD_TEMPORARY:
        NoteTemporary(w, record + 1);
        break;
    case RECORD_STOPPED:
        worker->stopped = 1;
        break;
    case RECORD_DONE:
        if (worker->fileCount > 0) {
            FinishFile(worker->files[0], atoi(record + 1));
            worker->fileCount--;
            worker->finished++;
            memmove(worker->files, worker->files + 1, (size_t)worker->fileCount * sizeof worker->files[0]);
            worker->fileDone = 0;
        }
        break;
    }
}

// Splits what came from worker w into records.
static void TakeOutput(int w, const char *data, long count)
{
    BatchWorker *worker = &workers[w];
    for (long i = 0; i < count; i++) {
        if (data[i] == 0) {
            worker->record[worker->received] = 0;
            TakeRecord(w, worker->record);
            worker->received = 0;
        } else if (worker->received + 1 < RECORD_BYTES) {
            worker->record[worker->received++] = data[i];
        }
    }
}

static int StartBatchWorker(int w)
{
    char depth[8], level[8], threads[16];
    if (batch_options->pngLevel == PNG_LEVEL_FAST)
        snprintf(level, sizeof level, "fast");
    else
        snprintf(level, sizeof level, "%d", batch_options->pngLevel);
    // The processors are shared out: a worker of a batch of few files saves
    // a PNG on several threads, one of many files on one.
    int processors = batch_options->jobs ? batch_options->jobs : CountProcessors();
    snprintf(threads, sizeof threads, "%d", processors / worker_count > 1 ? processors / worker_count : 1);
    snprintf(depth, sizeof depth, "%d", batch_options->depth);
    const char *args[14];  // every option below, the stop token and the NULL
    int count = 0;
    args[count++] = batch_options->program;
    args[count++] = "--batch-worker";
    if (batch_options->depth) {
        args[count++] = "--depth";
        args[count++] = depth;
    }
    if (batch_options->runLength)
        args[count++] = "--rle";
    if (batch_options->allowShort)
        args[count++] = "--allow-short";
    args[count++] = "--png-level";
    args[count++] = level;
    if (batch_options->manifest) {  // the worker sends each file's hashes
        args[count++] = "--manifest";
        args[count++] = batch_options->manifest;
    }
    args[count++] = "-j";
    args[count++] = threads;
    args[count++] = STOP_TOKEN_PLACEHOLDER;
    args[count] = NULL;
    workers[w].fileCount = 0;
    workers[w].finished = 0;
    workers[w].stopped = 0;
    workers[w].fileDone = 0;
    workers[w].received = 0;
    NoteTemporary(w, "");
    processes[w].id = 0;
    processes[w].input = processes[w].output = -1;
    return StartWorker(&processes[w], args);
}

// Hands file index to worker w. Nonzero when it went. A worker that had
// finished files and can no longer be written to has gone (or goes now): the
// file waits for the next worker. One that never finished a file keeps it,
// and the file fails with the worker, so a worker that cannot run at all
// fails the files one by one instead of being started for ever.
static int HandOut(int w, int index)
{
    const BatchFile *file = &files[index];
    workers[w].files[workers[w].fileCount++] = index;
    const char *fields[4] = {file->inputFormat->name, file->input, batch_options->to->name, file->output};
    for (const char *field : fields)
        if (!SendToWorker(&processes[w], field, strlen(field) + 1)) {
            if (workers[w].finished > 0) {
                workers[w].fileCount--;
                returned_files[returned_count++] = index;
            }
            return 0;
        }
    return 1;
}

// The next file to hand out from *next on, after skipping and failing those
// that need no worker; -1 when none is left.
static int FindNextFile(int *next)
{
    if (returned_count > 0)
        return returned_files[--returned_count];
    while (*next < file_count) {
        int index = (*next)++;
        BatchFile *file = &files[index];
        if (!file->inputFormat) {
            char formats[64];
            Say("zevconv: %s: not a %s file", file->input, JoinFormatNames(formats, sizeof formats, ", ", " or ", 1));
            FinishFile(index, FILE_FAILED);
            continue;
        }
        if (batch_options->skipUnchanged && IsUnchanged(index, file)) {
            FinishFile(index, FILE_SKIPPED);
            continue;
        }
        if (batch_options->noClobber && PathExists(file->output)) {
            FinishFile(index, FILE_SKIPPED);
            continue;
        }
        return index;
    }
    return -1;
}

// Worker w has ended (its output closed): its outcome for the files it held.
// The file it was converting fails, and the temporary file its save had made,
// if any, is removed; those it had not started go to another worker. A
// worker that stops as asked has said how its last file ended, and the files
// it still holds are not started by anyone. A worker that says it stopped on
// an interrupt before the batch has seen one (the interrupt reaches each
// process on its own), or that an interrupt ended before it listened for
// one, ends the same way: an interrupt fails no file.
static void EndBatchWorker(int w, int stopping)
{
    char why[160] = "";
    int signalled;
    int clean = EndWorker(&processes[w], why, sizeof why, &signalled);
    // A worker says when its temporary file is gone: one still named was
    // left by a worker that died mid-save (under Wine a killed one may even
    // exit with status 0).
    if (workers[w].temporary)
        RemoveFile(workers[w].temporary);
    NoteTemporary(w, "");
    int interrupted = stopping || workers[w].stopped || signalled;
    int first = 0;  // the first of its files not yet ended
    if (workers[w].fileCount > 0 && !(interrupted && clean)) {
        int index = workers[w].files[0];
        if (interrupted) {
            FinishFile(index, FILE_INTERRUPTED);
        } else {
            Say("zevconv: %s: %s", files[index].input, clean ? "worker ended before the file was done" : why);
            FinishFile(index, FILE_FAILED);
        }
        first = 1;
    }
    for (int i = first; i < workers[w].fileCount && !stopping; i++)
        if (i > 0 || interrupted)
            returned_files[returned_count++] = workers[w].files[i];
    workers[w].fileCount = 0;
}

// Says why the batch ended before every file was done (why: "no worker
// left", ...), then the counts. An interrupt says so whatever is left.
static void SaySummary(const char *why)
{
    ClearProgressLine();
    int notConverted = file_count - converted - failed - skipped;
    if (InterruptSignal)
        Say("zevconv: interrupted (%s): %d files not converted", DescribeSignal(InterruptSignal), notConverted);
    else if (notConverted > 0)
        Say("zevconv: %s: %d files not converted", why, notConverted);
    fprintf(stderr, "%d converted, %d failed, %d skipped\n", converted, failed, skipped);
    fflush(stderr);
}

int RunBatch(const ConverterOptions *options)
{
    batch_options = options;
    file_count = options->pathCount;
    if (file_count == 0) {
        // An empty list (--files-from), as xargs -r takes one, or an empty
        // shard: nothing to do.
        SaySummary("");
        return 0;
    }
    files = (BatchFile *)calloc((size_t)file_count, sizeof *files);
    returned_files = (int *)calloc((size_t)file_count, sizeof *returned_files);
    if (!files || !returned_files) {
        Say("zevconv: %s", strerror(ENOMEM));
        return 1;
    }
    for (int i = 0; i < file_count; i++)
        files[i].input = options->paths[i];
    char problem[4096];
    if (!PlanOutputs(files, file_count, options->outDir, options->to, options->from, problem, sizeof problem)) {
        if (problem[0])
            return ReportUsageError("%s", problem);
        Say("zevconv: %s", strerror(ENOMEM));
        return 1;
    }
    if (options->manifest) {
        int status = OpenManifest(options->manifest, file_count);
        if (status)
            return status;
    }
    // From here on the batch has started: its end is a summary line.
    if (!MakeFolders(options->outDir)) {
        Say("zevconv: %s: %s", options->outDir, strerror(errno));
        SaySummary("no output folder");
        return 1;
    }
    unsigned long long largest = MeasureFiles(options->depth, options->to);
    worker_count = ChooseWorkerCount(options->jobs, CountProcessors(), options->jobs ? 0 : FindAvailableMemory(),
                                     largest, file_count);

    CatchInterrupts();
    if (!options->quiet && IsTerminal(stderr))
        StartProgressLine(0);
    int next = 0, alive = 0, stopping = 0, stopAfterFailure = 0;
    for (int w = 0; w < worker_count; w++) {
        if (!StartBatchWorker(w)) {
            Say("zevconv: cannot start a worker: %s", strerror(errno));
            processes[w].id = 0;
            continue;
        }
        alive++;
    }
    int depth = options->stopOnError ? 1 : PIPELINE_DEPTH;
    while (alive > 0) {
        if (InterruptSignal && !stopping) {
            stopping = 1;
            StopWorkers(processes, worker_count);
        }
        if (options->stopOnError && failed && !stopAfterFailure)
            stopAfterFailure = 1;
        for (int w = 0; w < worker_count; w++) {
            while (processes[w].id && processes[w].input >= 0 && workers[w].fileCount < depth) {
                int index = stopping || stopAfterFailure ? -1 : FindNextFile(&next);
                if (index < 0 || !HandOut(w, index)) {
                    CloseWorkerInput(&processes[w]);  // it ends after the files it has
                    break;
                }
            }
        }
        WaitForWorkers(processes, worker_count, 100);
        if (InterruptSignal && !stopping) {
            // Before any worker's end is judged: the interrupt that came
            // meanwhile may have ended it.
            stopping = 1;
            StopWorkers(processes, worker_count);
        }
        for (int w = 0; w < worker_count; w++) {
            if (!processes[w].id)
                continue;
            char data[RECORD_BYTES];
            long got;
            while ((got = ReadFromWorker(&processes[w], data, sizeof data)) > 0)
                TakeOutput(w, data, got);
            if (got == 0)
                continue;
            if (!stopping && workers[w].fileCount > 0 && !workers[w].stopped) {
                // A worker has ended holding a file, unasked. An interrupt
                // reaches each process on its own, and the batch's may come
                // after a worker it ended has gone (under Wine such a worker
                // can even exit with status 0): it has a moment to come
                // before the file is called failed.
                WaitForWorkers(NULL, 0, INTERRUPT_GRACE_MS);
                if (InterruptSignal) {
                    stopping = 1;
                    StopWorkers(processes, worker_count);
                }
            }
            EndBatchWorker(w, stopping);
            alive--;
            if (!stopping && !stopAfterFailure && (next < file_count || returned_count > 0) && StartBatchWorker(w))
                alive++;
        }
        if (IsProgressLineDue())
            DrawBatchProgress();
    }
    SaySummary(stopAfterFailure ? "stopped after a failure" : "no worker left");
    if (InterruptSignal)
        EndByInterrupt();
    return converted + skipped < file_count || HasManifestFailed() ? 1 : 0;
}
