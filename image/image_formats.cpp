#include "image_formats.h"

#include <ctype.h>
#include <stddef.h>
#include <string.h>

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
