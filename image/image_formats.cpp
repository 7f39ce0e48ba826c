#include "image_formats.h"

#include <ctype.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "current_image.h"
#include "file_system.h"
#include "image_facts.h"
#include "image_peek.h"
#include "image_progress.h"
#include "png_file.h"
#include "tga_file.h"
#include "zev_file.h"

// The TGA and ZEV writers take only the depth of the settings.
static int SaveTga(const char *path, const SaveSettings *settings)
{
    return SaveTgaFile(path, settings->depth, settings->folderRefusal);
}

static int SaveTgaRunLength(const char *path, const SaveSettings *settings)
{
    return SaveTgaRunLengthFile(path, settings->depth, settings->folderRefusal);
}

static int SaveZev(const char *path, const SaveSettings *settings)
{
    return SaveZevFile(path, settings->depth, settings->folderRefusal);
}

// name, extension, depths written, the depths in words, dialog filter,
// reader, header peek, writer, run-length writer, the texts of a failed load and a failed
// save. TGA at 8 bits is a grey file; the viewer's menu saves TGA at 24 and 32.
const ImageFormat TGA_FORMAT = {
    "TGA", ".tga", {8, 24, 32}, "8, 24 or 32", "TGA file (*.tga)\0*.tga\0",
    LoadTgaFile, PeekTgaFile, SaveTga, SaveTgaRunLength, "Couldnt load TGA", "Couldnt save TGA",
};
const ImageFormat ZEV_FORMAT = {
    "ZEV", ".zev", {8, 24, 32}, "8, 24 or 32", "ZEV file (*.zev)\0*.zev\0",
    LoadZevFile, PeekZevFile, SaveZev, NULL, "Couldnt load ZEV", "Couldnt save ZEV",
};
// PNG at 8 bits is a grey file, at 24 RGB, at 32 RGBA.
const ImageFormat PNG_FORMAT = {
    "PNG", ".png", {8, 24, 32}, "8, 24 or 32", "PNG file (*.png)\0*.png\0",
    LoadPngFile, PeekPngFile, SavePngFile, NULL, "Couldnt load PNG", "Couldnt save PNG",
};

const ImageFormat *const IMAGE_FORMATS[IMAGE_FORMAT_COUNT] = {&ZEV_FORMAT, &TGA_FORMAT, &PNG_FORMAT};

static int EndsWithExtension(const char *path, const char *extension)
{
    size_t pathLength = strlen(path);
    size_t extensionLength = strlen(extension);
    if (pathLength < extensionLength)
        return 0;
    const char *end = path + pathLength - extensionLength;
    for (size_t i = 0; i < extensionLength; i++)
        if (tolower((unsigned char)end[i]) != extension[i])
            return 0;
    return 1;
}

const ImageFormat *FindImageFormat(const char *path)
{
    for (const ImageFormat *format : IMAGE_FORMATS)
        if (EndsWithExtension(path, format->extension))
            return format;
    return NULL;
}

const ImageFormat *FindImageFormatNamed(const char *name)
{
    for (const ImageFormat *format : IMAGE_FORMATS) {
        size_t i = 0;
        while (name[i] && tolower((unsigned char)name[i]) == format->extension[i + 1])
            i++;
        if (!name[i] && !format->extension[i + 1])
            return format;
    }
    return NULL;
}

int FormatWritesDepth(const ImageFormat *format, int depth)
{
    for (int i = 0; i < MAX_FORMAT_DEPTHS && format->depths[i]; i++)
        if (format->depths[i] == depth)
            return 1;
    return 0;
}

int ChooseSaveDepth(const ImageFormat *format, int imageDepth)
{
    for (int i = 0; i < MAX_FORMAT_DEPTHS && format->depths[i]; i++)
        if (format->depths[i] >= imageDepth)
            return format->depths[i];
    return 0;
}

// ---- the header peek and the facts ----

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

// The length of the file at path, or -1; stream is open on it.
static long long MeasureFileBytes(FILE *stream)
{
    if (SeekStream(stream, 0, SEEK_END) != 0)
        return -1;
    return TellStream(stream);
}

int ReadImageFacts(const char *path, const ImageFormat *format, ImageFacts *facts)
{
    memset(facts, 0, sizeof *facts);
    facts->format = format;
    FILE *stream = OpenFileStream(path, "rb");  // by its UTF-16 name on Windows
    if (!stream)
        return 0;
    facts->fileBytes = MeasureFileBytes(stream);
    fclose(stream);
    // A look is no load: its reads are not the progress of one, and a stop
    // asked must not make the file look short.
    ImageProgressRecord progress = ImageProgress;
    ImageProgress.report = NULL;
    ImageProgress.isStopAsked = NULL;
    int read;
    if (format == &ZEV_FORMAT)
        read = ReadZevFacts(path, facts);
    else if (format == &TGA_FORMAT)
        read = ReadTgaFacts(path, facts);
    else if (format == &PNG_FORMAT)
        read = ReadPngFacts(path, facts);
    else
        read = 0;
    ImageProgress = progress;
    return read;
}

int ListImageFacts(const ImageFacts *facts, FactLine *lines, int room)
{
    int count = ListSharedFacts(facts, facts->format ? facts->format->name : "", lines, room);
    if (facts->format == &ZEV_FORMAT)
        count += ListZevFacts(facts, lines + count, room - count);
    else if (facts->format == &TGA_FORMAT)
        count += ListTgaFacts(facts, lines + count, room - count);
    else if (facts->format == &PNG_FORMAT)
        count += ListPngFacts(facts, lines + count, room - count);
    return count;
}
