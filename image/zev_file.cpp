// ZEV, the program's own raw image format.
//
//   offset  size  field
//   0       2     width in pixels, unsigned, little-endian
//   2       2     height in pixels, unsigned, little-endian
//   4       1     depth in bits per pixel: 8, 24 or 32
//   5       ...   width * height * depth / 8 bytes of pixels
//
// No signature, palette or trailer. Rows run top to bottom, pixels left to
// right, packed with no padding. A pixel is one grey byte (8), red green blue
// (24), or red green blue alpha (32).
//
// The reader consumes exactly the bytes the header announces: a file that
// ends early reads 255 for every missing byte (white), bytes behind the
// pixels are ignored. The writer takes its depth from the caller, so any image
// can be written at any of the three depths; 8 bits keeps the red byte alone.
#include "zev_file.h"

#include <errno.h>
#include <stdio.h>

#include "byte_reader.h"
#include "current_image.h"
#include "image_facts.h"
#include "image_peek.h"
#include "image_writer.h"
#include "little_endian.h"
#include "pixel_rows.h"

#define ZEV_HEADER_BYTES 5

// Nonzero for a depth byte the reader takes.
static int IsZevDepth(int depth)
{
    return depth == 8 || depth == 24 || depth == 32;
}

int LoadZevFile(const char *path)
{
    static ByteReader reader;  // 64 KiB of buffer: not for the stack
    if (!OpenByteReader(&reader, path)) {
        ShowMessage(path, path);
        return 0;
    }
    unsigned char size[4];
    for (int i = 0; i < 4; i++)
        size[i] = (unsigned char)ReadByte(&reader);  // end of file reads as 255
    int width = ReadLittle16(size);
    int height = ReadLittle16(size + 2);
    int depth = ReadByte(&reader);  // -1 at end of file: never a valid depth
    if (!IsZevDepth(depth))
        return RefuseLoad(&reader, "Not 8, 24 or 32 channels");
    if (!ReplaceCurrentImage(width, height, depth))
        return RefuseLoad(&reader, NULL);
    if (depth == 8)
        ReadRawRows(&reader, 1, 1, ConvertGrey);
    else if (depth == 24)
        ReadRawRows(&reader, 3, 1, ConvertRgb);
    else
        ReadRawRows(&reader, 4, 1, ConvertRgba);
    return FinishLoad(&reader);
}

int PeekZevFile(const char *path, ImagePeek *peek)
{
    unsigned char header[ZEV_HEADER_BYTES];
    if (!ReadFileStart(path, header, sizeof header))
        return 0;
    peek->width = ReadLittle16(header);
    peek->height = ReadLittle16(header + 2);
    int depth = header[4];
    if (!IsZevDepth(depth)) {
        peek->refusal = "Not 8, 24 or 32 channels";
        return 1;
    }
    peek->depth = depth;
    peek->needBytes = ZEV_HEADER_BYTES + (unsigned long long)peek->width * (unsigned long long)peek->height *
                                             (unsigned long long)(depth / 8);
    return 1;
}

int ReadZevFacts(const char *path, ImageFacts *facts)
{
    // The header as the peek reads it, its depth byte kept even where the
    // load refuses it. A file without the whole header reads 255 for its
    // missing bytes, as the load does: never a depth it takes.
    unsigned char header[ZEV_HEADER_BYTES];
    int whole = ReadFileStart(path, header, sizeof header);
    int depth = whole ? header[4] : 255;
    if (!IsZevDepth(depth))
        facts->refusal = "Not 8, 24 or 32 channels";
    if (!whole) {
        snprintf(facts->kind, sizeof facts->kind, "ZEV, header cut short");
        return 1;
    }
    facts->width = ReadLittle16(header);
    facts->height = ReadLittle16(header + 2);
    facts->depth = depth;
    facts->imageDepth = facts->refusal ? 0 : depth;
    facts->zev.expectedBytes = ZEV_HEADER_BYTES + (unsigned long long)facts->width *
                                                      (unsigned long long)facts->height * (unsigned long long)(depth / 8);
    facts->zev.lengthAgrees = facts->fileBytes >= 0 && (unsigned long long)facts->fileBytes == facts->zev.expectedBytes;
    snprintf(facts->kind, sizeof facts->kind, "ZEV %d", depth);
    return 1;
}

int SaveZevFile(const char *path, int depth, FolderRefusal *refusal)
{
    PackPixels *pack;
    if (depth == 8)
        pack = PackRed;
    else if (depth == 24)
        pack = PackRgb;
    else if (depth == 32)
        pack = PackRgba;
    else {
        errno = EINVAL;
        return 0;
    }
    unsigned char header[ZEV_HEADER_BYTES];
    WriteLittle16(header, CurrentImage.width);
    WriteLittle16(header + 2, CurrentImage.height);
    header[4] = (unsigned char)depth;
    return WriteImageFile(path, header, sizeof header, (size_t)depth / 8, 1, pack, refusal);
}
