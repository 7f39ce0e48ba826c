#include "file_output.h"

#include "file_system.h"
#include "file_system_hook.h"
#include "image_progress.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

void (*NoteTemporaryFile)(const char *path);

size_t MeasureFolder(const char *path)
{
    size_t folder = 0;
    for (size_t i = 0; path[i]; i++) {
        if (IsFolderSeparator(path[i]))
            folder = i + 1;
    }
    return folder;
}

struct CauseWords {
    int cause;
    const char *words;
};

// The causes whose words differ between C libraries (the Windows one says
// "Filename too long" and "Resource device"), and the codes of our own.
static const CauseWords CAUSE_WORDS[] = {
    {ENAMETOOLONG, "File name too long"},
    {EBUSY, "Device or resource busy"},
    {ZEV_EBADNAME, "Invalid character in file name"},
    {ZEV_EDEVICENAME, "Reserved device name"},
};

const char *DescribeFileCause(int cause)
{
    for (size_t i = 0; i < sizeof CAUSE_WORDS / sizeof CAUSE_WORDS[0]; i++) {
        if (CAUSE_WORDS[i].cause == cause)
            return CAUSE_WORDS[i].words;
    }
    return strerror(cause);
}

// Writes the temporary name for a target whose own name is length characters
// long into name (17 bytes), from number: never longer than the target's
// name, so that the temporary path is never longer than the target's. (A
// shorter name, not the \\?\ form of a long path: the ANSI calls on Windows
// keep to MAX_PATH whatever the form unless the machine's long-path setting
// is on, and Wine keeps to it always; a short name works everywhere.) A name
// of one or two characters has only 1 or 36 temporary names; when all are
// taken the save fails with EEXIST.
static void NameTemporaryFile(char *name, size_t length, unsigned number)
{
    static const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    if (length >= 16) {
        snprintf(name, 17, "~zev%08x.tmp", number);
        return;
    }
    // Lower case only: Windows does not tell case apart in names.
    name[0] = '~';
    for (size_t i = 1; i < length; i++) {
        name[i] = DIGITS[number % 36];
        number /= 36;
    }
    name[length > 0 ? length : 1] = '\0';
}

// Removes the temporary file after a failure, whose cause errno keeps.
static void RemoveTemporaryFile(const char *path)
{
    int cause = errno;
    RemoveFile(path);
    errno = cause;
}

// Releases what BeginFileOutput holds; errno is kept.
static void ReleaseFileOutput(FileOutput *output)
{
    if (output->tempPath && output->announced && NoteTemporaryFile) {
        int cause = errno;
        NoteTemporaryFile(NULL);
        errno = cause;
    }
    output->announced = 0;
    free(output->tempPath);
    free(output->target);
    output->tempPath = NULL;
    output->target = NULL;
}

// Keeps the folder part of target (its first folder characters) as
// refusal's folder: without its last separator unless that is all of it, "."
// when there is none. errno is kept.
static void NoteRefusingFolder(FolderRefusal *refusal, const char *target, size_t folder)
{
    int cause = errno;
    if (folder == 0) {
        target = ".";
        folder = 1;
    } else if (folder > 1) {
        folder--;
    }
    refusal->folder = (char *)malloc(folder + 1);
    if (refusal->folder) {
        memcpy(refusal->folder, target, folder);
        refusal->folder[folder] = '\0';
    }
    errno = cause;
}

// Opens the device or FIFO at the target for writing straight through.
static int OpenStraightThrough(FileOutput *output)
{
    int descriptor = OpenDevice(output->target);
    if (descriptor < 0)
        return 0;
    output->file = OpenDescriptorStream(descriptor);
    if (!output->file) {
        int cause = errno;
        CloseDescriptor(descriptor);
        errno = cause;
        return 0;
    }
    output->descriptor = descriptor;
    return 1;
}

// Creates the temporary file in the target's folder, under the first free
// name: a name taken by any other file is never opened.
static int CreateTemporaryFile(FileOutput *output, const TargetFacts *facts, FolderRefusal *refusal)
{
    static unsigned counter;
    size_t folder = MeasureFolder(output->target);
    size_t length = strlen(output->target) - folder;
    output->tempPath = (char *)malloc(folder + 17);
    if (!output->tempPath) {
        errno = ENOMEM;
        return 0;
    }
    memcpy(output->tempPath, output->target, folder);
    if (counter == 0)
        counter = FindProcessId() * 2654435761u ^ (unsigned)time(NULL);

    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; attempt++) {
        NameTemporaryFile(output->tempPath + folder, length, counter++);
        descriptor = CreateNewFile(output->tempPath);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor < 0) {
        // The target itself may be written: it is the folder that refuses.
        if (refusal) {
            refusal->refused = errno == EACCES || errno == EPERM || errno == EROFS;
            if (refusal->refused)
                NoteRefusingFolder(refusal, output->target, folder);
        }
        return 0;
    }
    if (NoteTemporaryFile) {
        NoteTemporaryFile(output->tempPath);
        output->announced = 1;
    }
    if (!facts->writeInPlace)
        KeepTargetFacts(descriptor, facts);
    output->file = OpenDescriptorStream(descriptor);
    if (!output->file) {
        int cause = errno;
        CloseDescriptor(descriptor);
        RemoveTemporaryFile(output->tempPath);
        errno = cause;
        return 0;
    }
    output->descriptor = descriptor;
    return 1;
}

int BeginFileOutput(FileOutput *output, const char *target, FolderRefusal *refusal)
{
    output->file = NULL;
    output->tempPath = NULL;
    output->descriptor = -1;
    output->replacing = 0;
    output->announced = 0;
    output->inPlace = 0;
    if (refusal) {
        refusal->refused = 0;
        free(refusal->folder);
        refusal->folder = NULL;
    }
    output->target = ResolveTarget(target);
    if (!output->target)
        return 0;

    TargetFacts facts;
    int ok = InspectTarget(output->target, &facts);
    if (ok) {
        output->replacing = facts.kind == TARGET_FILE;
        output->inPlace = facts.writeInPlace;
        if (facts.kind == TARGET_DEVICE)
            ok = OpenStraightThrough(output);
        else
            ok = CreateTemporaryFile(output, &facts, refusal);
    }
    if (!ok) {
        ReleaseFileOutput(output);
        return 0;
    }
    // Writes come in large chunks; the stream's own buffer would only copy them.
    setvbuf(output->file, NULL, _IONBF, 0);
    return 1;
}

int WriteFileOutput(FileOutput *output, const void *data, size_t count)
{
    if (count == 0)
        return 1;
    return FileSystemCalls.writeStream(data, 1, count, output->file) == count;
}

// Keeps the cause of the first failure while later steps run.
static void NoteFailure(int *ok, int *cause)
{
    if (*ok)
        *cause = errno;
    *ok = 0;
}

int FinishFileOutput(FileOutput *output)
{
    int ok = 1;
    int cause = 0;
    if (FileSystemCalls.flushStream(output->file) != 0 || ferror(output->file))
        NoteFailure(&ok, &cause);
    // The data goes to the disk before the name: else a crash could keep the
    // new name over blocks never written, and the old file would be lost too.
    if (ok && output->replacing && !output->inPlace && !SyncFileData(output->descriptor))
        NoteFailure(&ok, &cause);
    if (ok && output->inPlace && !WriteIntoTarget(output->descriptor, output->target))
        NoteFailure(&ok, &cause);
    if (FileSystemCalls.closeStream(output->file) != 0)
        NoteFailure(&ok, &cause);
    output->file = NULL;
    output->descriptor = -1;
    if (output->inPlace) {
        RemoveTemporaryFile(output->tempPath);
    } else if (output->tempPath) {
        // Opened before the move, so that a folder which cannot be opened
        // fails the save while the target is still untouched.
        int folder = -1;
        if (ok && output->replacing && !OpenFolder(output->tempPath, MeasureFolder(output->tempPath), &folder))
            NoteFailure(&ok, &cause);
        // The last moment a stop keeps the target: one asked while the file
        // was flushed and synced abandons the save too.
        if (ok && !CheckImageStop())
            NoteFailure(&ok, &cause);
        if (ok && !MoveOverTarget(output->tempPath, output->target))
            NoteFailure(&ok, &cause);
        if (!ok)
            RemoveTemporaryFile(output->tempPath);
        // After the move the target holds the new file whatever happens here;
        // a failed sync still fails the save, since its name may not survive
        // a crash.
        if (!CloseFolder(folder, ok))
            NoteFailure(&ok, &cause);
    }
    ReleaseFileOutput(output);
    if (!ok)
        errno = cause ? cause : EIO;
    return ok;
}

void AbandonFileOutput(FileOutput *output)
{
    int cause = errno;
    if (output->file)
        FileSystemCalls.closeStream(output->file);
    output->file = NULL;
    output->descriptor = -1;
    if (output->tempPath)
        RemoveTemporaryFile(output->tempPath);
    ReleaseFileOutput(output);
    errno = cause;
}
