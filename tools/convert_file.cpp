#include "convert_file.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "current_image.h"
#include "file_output.h"
#include "file_system.h"
#include "image_peek.h"
#include "image_progress.h"
#include "portable_platform.h"
#include "tool_platform.h"

void (*SayLine)(const char *line);

// The core's messages of the load or save under way, joined by "; ".
static char core_messages[1024];

static void CollectCoreMessage(const char *text, const char *caption)
{
    size_t used = strlen(core_messages);
    const char *joint = used ? "; " : "";
    if (strcmp(text, caption) == 0)
        snprintf(core_messages + used, sizeof core_messages - used, "%s%s", joint, text);
    else
        snprintf(core_messages + used, sizeof core_messages - used, "%s%s: %s", joint, caption, text);
}

void Say(const char *format, ...)
{
    char line[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    SayLine(line);
}

// Says why a load or save of path failed: the core's message, or the
// system's cause when the core named only the path (a file that cannot be
// opened), then the format's summary.
static void SayFailure(const char *name, const char *path, int cause, const char *summary)
{
    const char *reason = core_messages;
    if (!*reason || strcmp(reason, path) == 0)
        reason = cause ? DescribeFileCause(cause) : "";
    if (*reason)
        Say("zevconv: %s: %s (%s)", name, reason, summary);
    else
        Say("zevconv: %s: %s", name, summary);
}

// Adds to the core's "Cant create bitmap" what the picture needs when its
// header asks for a block past the limit every load meets (ComputeBlockBytes):
// "Cant create bitmap: 30000 x 30000 x 32 needs 3.4 GiB; at most 2 GiB".
static void ExplainBlockRefusal(const char *input, const ImageFormat *format)
{
    ImagePeek peek;
    if (strcmp(core_messages, "Cant create bitmap") != 0 || PeekImageFile(input, format, &peek) ||
        !peek.refusal || strcmp(peek.refusal, "Cant create bitmap") != 0)
        return;
    const double GIB = 1024.0 * 1024.0 * 1024.0;
    double need = (double)peek.width * (double)peek.height * 4.0;
    size_t used = strlen(core_messages);
    snprintf(core_messages + used, sizeof core_messages - used, ": %d x %d x 32 needs %.1f GiB; at most %.0f GiB",
             peek.width, peek.height, need / GIB, ((double)MAX_BLOCK_BYTES + 1) / GIB);
}

// The cause of a failed load when the file cannot be opened; 0 when it opens
// (it was refused for its contents, which the core's message tells).
static int FindOpenFailure(const char *path)
{
    errno = 0;
    FILE *file = OpenFileStream(path, "rb");
    if (!file)
        return errno ? errno : ENOENT;
    fclose(file);
    return 0;
}

// What a file that ends early lacks, for its message: "ends 1200 bytes
// early" where its header tells the file's length, else "ends early".
static void DescribeShortness(const char *input, const ImageFormat *format, char *text, size_t size)
{
    ImagePeek peek;
    long long length = FindFileSize(input);
    if (length >= 0 && PeekImageFile(input, format, &peek) && peek.needBytes > (unsigned long long)length)
        snprintf(text, size, "ends %llu bytes early", peek.needBytes - (unsigned long long)length);
    else
        snprintf(text, size, "ends early");
}

int ConvertFile(const Conversion *conversion)
{
    const char *input = conversion->input, *inputName = conversion->inputName;
    const char *output = conversion->output, *outputName = conversion->outputName;
    const ImageFormat *inputFormat = conversion->inputFormat, *outputFormat = conversion->outputFormat;
    PortableMessageSink = CollectCoreMessage;
    // Loads and saves stop on an interrupt whether or not progress is shown.
    ImageProgress.isStopAsked = IsStopAsked;
    if (IsFolder(input)) {
        Say("zevconv: %s: Is a directory (%s)", inputName, inputFormat->loadFailure);
        return FILE_FAILED;
    }
    core_messages[0] = 0;
    int loaded = inputFormat->Load(input);
    if (IsStopAsked())
        return FILE_INTERRUPTED;
    if (!loaded) {
        ExplainBlockRefusal(input, inputFormat);
        SayFailure(inputName, input, FindOpenFailure(input), inputFormat->loadFailure);
        return FILE_FAILED;
    }
    if (CurrentImage.endedEarly) {
        // A damaged file is no converted one unless asked for (--allow-short).
        char shortness[64];
        DescribeShortness(input, inputFormat, shortness, sizeof shortness);
        if (!conversion->allowShort) {
            Say("zevconv: %s: the file %s", inputName, shortness);
            return FILE_FAILED;
        }
        Say("zevconv: %s: warning: the file %s; the missing pixels are white", inputName, shortness);
    }
    int depth = conversion->depth ? conversion->depth : ChooseSaveDepth(outputFormat, CurrentImage.depth);

    core_messages[0] = 0;
    errno = 0;
    int (*save)(const char *, const SaveSettings *) =
        conversion->runLength ? outputFormat->SaveRunLength : outputFormat->Save;
    SaveSettings settings = MakeSaveSettings(depth);
    settings.pngLevel = conversion->pngLevel;
    settings.threads = conversion->threads;
    FolderRefusal refusal = {0, NULL};
    settings.folderRefusal = &refusal;
    if (!save(output, &settings)) {
        int cause = errno;
        if (cause == EINTR && IsStopAsked()) {
            free(refusal.folder);
            return FILE_INTERRUPTED;
        }
        // A folder that may not be written is named, not the file meant for it.
        if (refusal.refused && refusal.folder)
            outputName = output = refusal.folder;
        SayFailure(outputName, output, cause, outputFormat->saveFailure);
        free(refusal.folder);
        return FILE_FAILED;
    }
    free(refusal.folder);
    return FILE_CONVERTED;
}
