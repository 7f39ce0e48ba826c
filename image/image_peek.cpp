#include "image_peek.h"

#include <stdio.h>
#include <string.h>

#include "current_image.h"
#include "file_system.h"
#include "image_formats.h"
#include "image_progress.h"

int PeekImageFile(const char *path, const ImageFormat *format, ImagePeek *peek)
{
    // A look is no load: its reads are not the progress of one, and a stop
    // asked must not make the file look short.
    ImageProgressRecord progress = ImageProgress;
    ImageProgress.report = NULL;
    ImageProgress.isStopAsked = NULL;
    memset(peek, 0, sizeof *peek);
    int read = format->Peek(path, peek);
    ImageProgress = progress;
    if (!read) {
        memset(peek, 0, sizeof *peek);
        return 0;
    }
    size_t bytes;
    if (!peek->refusal && !ComputeBlockBytes(peek->width, peek->height, &bytes))
        peek->refusal = "Cant create bitmap";
    if (peek->refusal)
        peek->depth = 0;
    return !peek->refusal;
}

int ReadFileStart(const char *path, unsigned char *bytes, size_t count)
{
    FILE *file = OpenFileStream(path, "rb");
    if (!file)
        return 0;
    size_t got = fread(bytes, 1, count, file);
    fclose(file);
    return got == count;
}
