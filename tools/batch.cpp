#include "batch.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "convert_file.h"
#include "image_peek.h"
#include "image_progress.h"
#include "tool_platform.h"
#include "zevconv_options.h"

#define MAX_WORKERS 256
// Memory a worker needs beside its pixel block: its buffers and the program.
#define WORKER_OVERHEAD_BYTES ((unsigned long long)8 << 20)
// A record from a worker is never longer: a message line and its type.
#define RECORD_BYTES 8192
// Files a worker holds at once: the one it converts and the next, so that it
// need not wait for the batch to see it finish (on Windows the batch looks at
// the pipes about once a millisecond). One with --stop-on-error, which must
// start no file after a failure.
#define PIPELINE_DEPTH 2

// One input of the batch.
struct BatchFile {
    const char *input;
    const ImageFormat *inputFormat;  // null: not a .zev, .tga or .png file
    char *output;                    // DIR/name.ext (heap)
    unsigned long long work;         // bytes to read and write, estimated
    unsigned long long blockBytes;   // the pixel block it needs
};

// One worker process and the files it has.
struct BatchWorker {
    int files[PIPELINE_DEPTH];       // indexes of its files in the order handed out,
                                     // the first the one it converts
    int fileCount;                   // how many it has; 0 when idle
    unsigned long long fileDone;     // bytes of the first read and written so far
    size_t received;                 // bytes of an unfinished record in record
    char record[RECORD_BYTES];
};

// The batch under way.
static BatchFile *files;
static int file_count;
static WorkerProcess processes[MAX_WORKERS];
static BatchWorker workers[MAX_WORKERS];
static int worker_count;
static int converted, failed, skipped;
static unsigned long long work_total, work_done;  // bytes: all files, the finished ones
static int files_done;
// Files handed to a worker that died before it started them: handed out
// again before any new one.
static int *returned_files;
static int returned_count;
static int progress_shown;  // the progress line is on the terminal
static double started;      // when the first worker started

static const char *FindFileName(const char *path)
{
    const char *name = path;
    for (const char *c = path; *c; c++)
        if (*c == '/'
#ifdef _WIN32
            || *c == '\\' || *c == ':'
#endif
        )
            name = c + 1;
    return name;
}

static int SameOutputName(const char *a, const char *b)
{
#ifdef _WIN32
    return _stricmp(a, b) == 0;
#else
    return strcmp(a, b) == 0;
#endif
}

// DIR/ + the input's file name with its extension replaced by the output's.
static char *NameOutput(const char *input)
{
    const char *name = FindFileName(input);
    size_t stem = strlen(name);
    if (FindImageFormat(name))
        stem -= 4;  // ".zev" or ".tga"
    size_t dirLength = strlen(Options.outDir);
    size_t size = dirLength + 1 + stem + 5;
    char *output = (char *)malloc(size);
    if (!output)
        return NULL;
    int slash = dirLength > 0 && (Options.outDir[dirLength - 1] == '/'
#ifdef _WIN32
                                  || Options.outDir[dirLength - 1] == '\\'
#endif
                                  );
    snprintf(output, size, "%s%s%.*s%s", Options.outDir, slash ? "" : "/", (int)stem, name, Options.to->extension);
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
        int separator = path[i] == '/' || path[i] == 0
#ifdef _WIN32
                        || path[i] == '\\'
#endif
            ;
        if (!separator || path[i - 1] == '/' || path[i - 1] == ':')
            continue;
        memcpy(prefix, path, i);
        prefix[i] = 0;
        ok = IsFolder(prefix) || MakeFolder(prefix);
    }
    free(prefix);
    return ok;
}

static int CompareOutputs(const void *a, const void *b)
{
    const BatchFile *first = *(const BatchFile *const *)a;
    const BatchFile *second = *(const BatchFile *const *)b;
#ifdef _WIN32
    return _stricmp(first->output, second->output);
#else
    return strcmp(first->output, second->output);
#endif
}

// Names the outputs and refuses a batch where two inputs would write one
// output or an output would replace an input. 0, or the usage error's status.
static int PlanOutputs(void)
{
    files = (BatchFile *)calloc((size_t)file_count, sizeof *files);
    const BatchFile **sorted = (const BatchFile **)calloc((size_t)file_count, sizeof *sorted);
    int status = 0;
    if (!files || !sorted) {
        Say("zevconv: %s", strerror(ENOMEM));
        status = 1;
        goto done;
    }
    for (int i = 0; i < file_count; i++) {
        files[i].input = Options.paths[i];
        if (strcmp(files[i].input, "-") == 0) {
            status = ReportUsageError("'-' is for the one-file form only");
            goto done;
        }
        files[i].inputFormat = Options.from ? Options.from : FindImageFormat(files[i].input);
        files[i].output = NameOutput(files[i].input);
        if (!files[i].output) {
            Say("zevconv: %s", strerror(ENOMEM));
            status = 1;
            goto done;
        }
        sorted[i] = &files[i];
    }
    qsort(sorted, (size_t)file_count, sizeof *sorted, CompareOutputs);
    for (int i = 1; i < file_count; i++) {
        if (SameOutputName(sorted[i - 1]->output, sorted[i]->output)) {
            const BatchFile *first = sorted[i - 1] < sorted[i] ? sorted[i - 1] : sorted[i];
            const BatchFile *second = sorted[i - 1] < sorted[i] ? sorted[i] : sorted[i - 1];
            status = ReportUsageError("%s and %s would both write %s", first->input, second->input, second->output);
            goto done;
        }
    }
done:
    free(sorted);
    if (status)
        return status;
    // An output that is an input: the same file under the same name, seen
    // through the folders (DIR is the input's folder, or a link to it).
    for (int i = 0; i < file_count; i++) {
        if (!PathExists(files[i].output))
            continue;
        const char *outputName = FindFileName(files[i].output);
        for (int j = 0; j < file_count; j++)
            if (SameOutputName(FindFileName(files[j].input), outputName) && IsSameFile(files[i].output, files[j].input))
                return ReportUsageError("%s would replace its input %s", files[i].output, files[j].input);
    }
    return 0;
}

// The estimated bytes of each file and the largest pixel block.
static unsigned long long MeasureFiles(void)
{
    unsigned long long largest = 0;
    for (int i = 0; i < file_count; i++) {
        BatchFile *file = &files[i];
        long long size = FindFileSize(file->input);
        file->work = size > 0 ? (unsigned long long)size : 0;
        ImagePeek peek;
        if (size >= 0 && file->inputFormat && PeekImageFile(file->input, file->inputFormat, &peek)) {
            unsigned long long pixels = (unsigned long long)peek.width * (unsigned long long)peek.height;
            int depth = Options.depth ? Options.depth : ChooseSaveDepth(Options.to, peek.depth);
            file->work += pixels * (unsigned long long)(depth > 0 ? depth : 32) / 8;
            file->blockBytes = pixels * 4;
            if (file->blockBytes > largest)
                largest = file->blockBytes;
        }
        work_total += file->work;
    }
    return largest;
}

// One per processor, no more than the files, and no more than fit in the
// memory available with the largest block each.
static int ChooseWorkerCount(unsigned long long largestBlock, int pending)
{
    int count = Options.jobs ? Options.jobs : CountProcessors();
    if (!Options.jobs) {
        unsigned long long available = FindAvailableMemory();
        if (available) {
            unsigned long long fit = available / (largestBlock + WORKER_OVERHEAD_BYTES);
            if (fit < (unsigned long long)count)
                count = fit > 0 ? (int)fit : 1;
        }
    }
    if (count > pending)
        count = pending;
    if (count > MAX_WORKERS)
        count = MAX_WORKERS;
    return count > 0 ? count : 1;
}

static void ClearProgress(void)
{
    if (progress_shown) {
        fprintf(stderr, "\r%*s\r", 78, "");
        progress_shown = 0;
    }
}

static void SayInBatch(const char *line)
{
    ClearProgress();
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

static void DrawProgress(void)
{
    unsigned long long done = work_done;
    for (int i = 0; i < worker_count; i++)
        if (workers[i].fileCount > 0)
            done += workers[i].fileDone;
    double elapsed = ReadClock() - started;
    double rate = elapsed > 0 ? (double)done / elapsed : 0;
    double left = rate > 0 && work_total > done ? (double)(work_total - done) / rate : 0;
    fprintf(stderr, "\rzevconv: %d/%d files, %.1f MB/s, %d:%02d left   ", files_done, file_count, rate / 1e6,
            (int)left / 60, (int)left % 60);
    fflush(stderr);
    progress_shown = 1;
}

static void FinishFile(int index, int outcome)
{
    files_done++;
    work_done += files[index].work;
    if (outcome == FILE_CONVERTED)
        converted++;
    else if (outcome == FILE_SKIPPED)
        skipped++;
    else
        failed++;
}

// Handles one whole record of worker w.
static void TakeRecord(int w, const char *record)
{
    BatchWorker *worker = &workers[w];
    if (record[0] == 'M') {
        SayInBatch(record + 1);
    } else if (record[0] == 'P') {
        worker->fileDone += strtoull(record + 1, NULL, 10);
    } else if (record[0] == 'D' && worker->fileCount > 0) {
        FinishFile(worker->files[0], atoi(record + 1));
        worker->fileCount--;
        memmove(worker->files, worker->files + 1, (size_t)worker->fileCount * sizeof worker->files[0]);
        worker->fileDone = 0;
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

// The letter that names a format to a worker: its row of IMAGE_FORMATS,
// '0' for the first.
static char FormatLetter(const ImageFormat *format)
{
    for (int i = 0; i < IMAGE_FORMAT_COUNT; i++)
        if (IMAGE_FORMATS[i] == format)
            return (char)('0' + i);
    return '?';
}

static const ImageFormat *FindLetterFormat(int letter)
{
    return letter >= '0' && letter < '0' + IMAGE_FORMAT_COUNT ? IMAGE_FORMATS[letter - '0'] : NULL;
}

static int StartBatchWorker(int w)
{
    char depth[8], level[8];
    snprintf(depth, sizeof depth, "%d", Options.depth);
    snprintf(level, sizeof level, "%d", Options.pngLevel);
    const char *args[9];
    int count = 0;
    args[count++] = Options.program;
    args[count++] = "--batch-worker";
    if (Options.depth) {
        args[count++] = "--depth";
        args[count++] = depth;
    }
    if (Options.runLength)
        args[count++] = "--rle";
    args[count++] = "--png-level";
    args[count++] = level;
    args[count++] = STOP_TOKEN_PLACEHOLDER;
    args[count] = NULL;
    workers[w].fileCount = 0;
    workers[w].fileDone = 0;
    workers[w].received = 0;
    processes[w].id = 0;
    processes[w].input = processes[w].output = -1;
    return StartWorker(&processes[w], args);
}

// Hands file index to idle worker w. Nonzero when it went.
static int HandOut(int w, int index)
{
    const BatchFile *file = &files[index];
    char letters[2] = {FormatLetter(file->inputFormat), FormatLetter(Options.to)};
    workers[w].files[workers[w].fileCount++] = index;
    return SendToWorker(&processes[w], letters, 2) &&
           SendToWorker(&processes[w], file->input, strlen(file->input) + 1) &&
           SendToWorker(&processes[w], file->output, strlen(file->output) + 1);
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
            Say("zevconv: %s: not a .zev, .tga or .png file", file->input);
            FinishFile(index, FILE_FAILED);
            continue;
        }
        if (Options.noClobber && PathExists(file->output)) {
            FinishFile(index, FILE_SKIPPED);
            continue;
        }
        return index;
    }
    return -1;
}

int RunBatch(void)
{
    file_count = Options.pathCount;
    if (!Options.to)
        return ReportUsageError("--to zev|tga|png is needed with -d");
    if (file_count == 0)
        return ReportUsageError("-d needs at least one INPUT");
    if (Options.depth && !FormatWritesDepth(Options.to, Options.depth))
        return ReportUsageError("%s files are written at %s bits only", Options.to->name, Options.to->depthNames);
    if (Options.runLength && !Options.to->SaveRunLength)
        return ReportUsageError("--rle is for TGA output only");
    int status = PlanOutputs();
    if (status)
        return status;
    if (!MakeFolders(Options.outDir)) {
        Say("zevconv: %s: %s", Options.outDir, strerror(errno));
        return 1;
    }
    unsigned long long largest = MeasureFiles();
    worker_count = ChooseWorkerCount(largest, file_count);

    SayLine = SayInBatch;
    CatchInterrupts();
    int showProgress = !Options.quiet && IsTerminal(stderr);
    started = ReadClock();
    double drawn = 0;
    int next = 0, alive = 0, stopping = 0, stopAfterFailure = 0;
    for (int w = 0; w < worker_count; w++) {
        if (!StartBatchWorker(w)) {
            Say("zevconv: cannot start a worker: %s", strerror(errno));
            processes[w].id = 0;
            continue;
        }
        alive++;
    }
    returned_files = (int *)calloc((size_t)file_count, sizeof *returned_files);
    int depth = Options.stopOnError ? 1 : PIPELINE_DEPTH;
    while (alive > 0 && returned_files) {
        if (InterruptSignal && !stopping) {
            stopping = 1;
            StopWorkers(processes, worker_count);
        }
        if (Options.stopOnError && failed && !stopAfterFailure)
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
        for (int w = 0; w < worker_count; w++) {
            if (!processes[w].id)
                continue;
            char data[RECORD_BYTES];
            long got;
            while ((got = ReadFromWorker(&processes[w], data, sizeof data)) > 0)
                TakeOutput(w, data, got);
            if (got == 0)
                continue;
            // Its output ended: it exited, or died.
            char why[160] = "";
            int clean = EndWorker(&processes[w], why, sizeof why);
            alive--;
            // The file it was converting fails; those it had not started
            // go to another worker. A worker that stops as asked has said
            // how its last file ended, and the files it still holds are not
            // started by anyone.
            if (workers[w].fileCount > 0 && !(stopping && clean)) {
                int index = workers[w].files[0];
                if (!stopping)
                    Say("zevconv: %s: %s", files[index].input, clean ? "worker ended before the file was done" : why);
                FinishFile(index, FILE_FAILED);
                for (int i = 1; i < workers[w].fileCount && !stopping; i++)
                    returned_files[returned_count++] = workers[w].files[i];
            }
            workers[w].fileCount = 0;
            if (!stopping && !stopAfterFailure && (next < file_count || returned_count > 0) && StartBatchWorker(w))
                alive++;
        }
        if (showProgress && ReadClock() - drawn > 0.2) {
            drawn = ReadClock();
            DrawProgress();
        }
    }
    ClearProgress();
    if (stopAfterFailure && files_done < file_count)
        Say("zevconv: stopped after a failure: %d files not converted", file_count - files_done);
    else if (stopping)
        Say("zevconv: interrupted (%s): %d files not converted", DescribeSignal(InterruptSignal),
            file_count - converted - skipped);
    else if (files_done < file_count)
        Say("zevconv: no worker left: %d files not converted", file_count - files_done);
    fprintf(stderr, "%d converted, %d failed, %d skipped\n", converted, failed, skipped);
    fflush(stderr);
    if (stopping)
        EndByInterrupt();
    return failed || files_done < file_count ? 1 : 0;
}

// The worker's side.

static unsigned long long unreported;  // bytes read or written since the last "P"

static void SendRecord(char type, const char *text)
{
    fputc(type, stdout);
    fputs(text, stdout);
    fputc(0, stdout);
}

static void SayToBatch(const char *line)
{
    SendRecord('M', line);
    fflush(stdout);
}

// Nonzero once the pipe to the batch has failed: the batch is gone, and the
// file under way is abandoned as on an interrupt.
static int batch_gone;

static int ReportToBatch(size_t bytes)
{
    unreported += bytes;
    if (unreported >= ((unsigned long long)4 << 20)) {
        char count[32];
        snprintf(count, sizeof count, "%llu", unreported);
        SendRecord('P', count);
        if (fflush(stdout) != 0)
            batch_gone = 1;
        unreported = 0;
    }
    return !batch_gone && !IsStopAsked();
}

// Reads from standard input up to and including a NUL into buffer.
// Nonzero when a whole field came.
static int ReadField(char *buffer, size_t size)
{
    size_t used = 0;
    for (;;) {
        int c = getc(stdin);
        if (c == EOF)
            return 0;
        if (used + 1 < size)
            buffer[used++] = (char)c;
        if (c == 0) {
            buffer[used] = 0;
            return 1;
        }
    }
}

int RunWorker(void)
{
    ListenForStop(Options.stopToken);
    KeepFreedBlocksForReuse();
    SayLine = SayToBatch;
    ImageProgress.report = ReportToBatch;
    static char input[32768], output[32768];
    while (!IsStopAsked() && !batch_gone) {
        int fromLetter = getc(stdin);
        int toLetter = getc(stdin);
        if (toLetter == EOF || !ReadField(input, sizeof input) || !ReadField(output, sizeof output))
            break;
        const ImageFormat *from = FindLetterFormat(fromLetter);
        const ImageFormat *to = FindLetterFormat(toLetter);
        if (!from || !to)
            break;
        unreported = 0;
        int outcome = ConvertFile(input, input, from, output, output, to, Options.depth);
        char digit[2] = {(char)('0' + outcome), 0};
        SendRecord('D', digit);
        if (fflush(stdout) != 0)
            break;
    }
    return 0;
}
