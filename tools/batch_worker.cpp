// A batch's worker (batch.h): takes one job after another from standard
// input and sends its records to the batch on standard output
// (batch_protocol.h).
#include "batch.h"

#include <stdio.h>

#include "batch_protocol.h"
#include "convert_file.h"
#include "file_output.h"
#include "image_progress.h"
#include "manifest.h"
#include "tool_platform.h"
#include "zevconv_options.h"

static unsigned long long unreported;  // bytes read or written since the last P record

// Nonzero once the pipe to the batch has failed: the batch is gone, and the
// file under way is abandoned as on an interrupt.
static int batch_gone;

static void SendRecord(char type, const char *text)
{
    fputc(type, stdout);
    fputs(text, stdout);
    fputc(0, stdout);
    if (fflush(stdout) != 0)
        batch_gone = 1;
}

static void SayToBatch(const char *line)
{
    SendRecord(RECORD_MESSAGE, line);
}

// The batch hears of each temporary file before the save writes into it:
// if this worker dies mid-save, the batch removes it.
static void TellBatchOfTemporaryFile(const char *path)
{
    SendRecord(RECORD_TEMPORARY, path ? path : "");
}

static int ReportToBatch(size_t bytes)
{
    unreported += bytes;
    if (unreported >= PROGRESS_RECORD_BYTES) {
        char count[32];
        snprintf(count, sizeof count, "%llu", unreported);
        SendRecord(RECORD_PROGRESS, count);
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

int RunWorker(const ConverterOptions *options)
{
    ShowOwnName();
    ListenForStop(options->stopToken);
    KeepFreedBlocksForReuse();
    SayLine = SayToBatch;
    ImageProgress.report = ReportToBatch;
    NoteTemporaryFile = TellBatchOfTemporaryFile;
    static char fields[4][RECORD_BYTES];
    while (!IsStopAsked() && !batch_gone) {
        int whole = 1;
        for (int i = 0; i < 4 && whole; i++)
            whole = ReadField(fields[i], sizeof fields[i]);
        if (!whole)
            break;
        Conversion conversion = {fields[1], fields[1], FindImageFormatNamed(fields[0]),
                                 fields[3], fields[3], FindImageFormatNamed(fields[2]),
                                 options->depth, options->runLength, options->allowShort, options->pngLevel,
                                 options->jobs ? options->jobs : 1};
        int outcome = FILE_FAILED;
        double started = ReadClock();
        if (conversion.inputFormat && conversion.outputFormat) {
            unreported = 0;
            if (Options.manifest)
                WatchWorkedFile();
            outcome = ConvertFile(&conversion);
            EndWatchOfWorkedFile();
        }
        if (options->manifest && outcome != FILE_INTERRUPTED) {
            static char facts[256];
            DescribeWorkedFile(fields[1], fields[3], outcome, ReadClock() - started, facts, sizeof facts);
            SendRecord(RECORD_FACTS, facts);
        }
        char digit[2] = {(char)('0' + outcome), 0};
        SendRecord(RECORD_DONE, digit);
    }
    if (IsStopAsked() && !batch_gone)
        SendRecord(RECORD_STOPPED, "");
    return 0;
}
