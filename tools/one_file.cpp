#include "one_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "convert_file.h"
#include "file_system.h"
#include "image_formats.h"
#include "image_peek.h"
#include "image_progress.h"
#include "progress_line.h"
#include "tool_platform.h"
#include "zevconv_options.h"

// The conversion's progress, for a line on the terminal once it takes over
// a second.
static const char *progress_name;          // the input as the line names it
static unsigned long long progress_bytes;  // bytes read and written so far
static unsigned long long progress_total;  // bytes to read and write, estimated

static int ShowFileProgress(size_t bytes)
{
    progress_bytes += bytes;
    if (IsProgressLineDue()) {
        char what[4096];
        // Being below the total keeps the percentage at 99 or less and rules out a division by
        // zero: 3,000,000 of 4,000,000 bytes shows 75%, while at 4,000,000 the line changes to
        // "4.0 MB".
        if (progress_total > progress_bytes) {
            snprintf(what, sizeof what, "%s: %d%%", progress_name, (int)(progress_bytes * 100 / progress_total));
            DrawProgressLine(what, progress_bytes, progress_total);
        } else {
            // A pipe, or a file that turns out larger than estimated.
            snprintf(what, sizeof what, "%s: %.1f MB", progress_name, (double)progress_bytes / 1e6);
            DrawProgressLine(what, progress_bytes, 0);
        }
    }
    // Zero once an interrupt has come, whether or not a line was due.
    return !IsStopAsked();
}

// Copies the whole of standard input into a new file at path. Nonzero on
// success; a stop asked ends it at once.
static int CopyStandardInputInto(const char *path)
{
    static char buffer[1 << 16];
    FILE *to = OpenFileStream(path, "wb");
    if (!to)
        return 0;
    long got;
    int ok = 1;
    while (ok && (got = ReadStandardInput(buffer, sizeof buffer)) != 0)
        ok = got > 0 && fwrite(buffer, 1, (size_t)got, to) == (size_t)got;
    return fclose(to) == 0 && ok;
}

// Copies the whole of the file at path to standard output. Nonzero on
// success; a stop asked ends it at once.
static int CopyToStandardOutput(const char *path)
{
    static char buffer[1 << 16];
    FILE *from = OpenFileStream(path, "rb");
    if (!from)
        return 0;
    size_t got;
    int ok = 1;
    while (ok && (got = fread(buffer, 1, sizeof buffer, from)) > 0)
        ok = WriteStandardOutput(buffer, got);
    ok = ok && !ferror(from);
    fclose(from);
    return ok;
}

// The bytes the conversion will read and write, as far as the input's size
// and header tell.
static unsigned long long EstimateWork(const Conversion *conversion)
{
    long long size = FindFileSize(conversion->input);
    // An unknown or zero size gives total 0, and the line then shows megabytes without a
    // percentage.
    if (size <= 0)
        return 0;
    unsigned long long total = (unsigned long long)size;
    ImagePeek peek;
    if (PeekImageFile(conversion->input, conversion->inputFormat, &peek)) {
        int depth = conversion->depth ? conversion->depth : ChooseSaveDepth(conversion->outputFormat, peek.depth);
        // Pixel data at depth bits each: 1000 x 500 at 24 bits adds 1,500,000 bytes. The casts
        // keep the product in 64 bits.
        total += (unsigned long long)peek.width * (unsigned long long)peek.height * (unsigned)depth / 8;
    }
    return total;
}

int ConvertOneFile(const ConverterOptions *options)
{
    Conversion conversion = {options->paths[0], options->paths[0], options->from,
                             options->paths[1], options->paths[1], options->to,
                             options->depth,    options->runLength, options->allowShort, options->pngLevel,
                             options->jobs ? options->jobs : CountProcessors()};
    int fromStandardInput = strcmp(conversion.input, "-") == 0;
    int toStandardOutput = strcmp(conversion.output, "-") == 0;
    if (options->noClobber && !toStandardOutput && PathExists(conversion.output)) {
        Say("zevconv: %s: exists, kept (-n)", conversion.output);
        return 0;
    }

    CatchInterrupts();
    char inputScratch[1024] = "", outputScratch[1024] = "";
    int outcome = FILE_FAILED;
    if (fromStandardInput) {
        conversion.inputName = "standard input";
        if (!CreateScratchFile(inputScratch, sizeof inputScratch) || !CopyStandardInputInto(inputScratch)) {
            if (!IsStopAsked())
                Say("zevconv: standard input: %s", strerror(errno ? errno : EIO));
            goto done;
        }
        conversion.input = inputScratch;
    }
    if (toStandardOutput) {
        conversion.outputName = "standard output";
        if (!CreateScratchFile(outputScratch, sizeof outputScratch)) {
            Say("zevconv: standard output: no scratch file: %s", strerror(errno ? errno : EIO));
            goto done;
        }
        conversion.output = outputScratch;
    }
    if (!options->quiet && IsTerminal(stderr)) {
        progress_name = conversion.inputName;
        progress_total = EstimateWork(&conversion);
        StartProgressLine(1.0);
        ImageProgress.report = ShowFileProgress;
        SayLine = SayAboveProgressLine;
    }
    outcome = ConvertFile(&conversion);
    if (outcome == FILE_CONVERTED && toStandardOutput && !CopyToStandardOutput(outputScratch)) {
        if (!IsStopAsked())
            Say("zevconv: standard output: write error");
        outcome = FILE_FAILED;
    }
    ClearProgressLine();
done:
    if (*inputScratch)
        RemoveFile(inputScratch);
    if (*outputScratch)
        RemoveFile(outputScratch);
    if (InterruptSignal)
        EndByInterrupt();
    return outcome == FILE_CONVERTED ? 0 : 1;
}
