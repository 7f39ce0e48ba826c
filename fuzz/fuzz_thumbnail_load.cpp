// libFuzzer target: the thumbnail handler's reader path without COM. The
// first byte chooses the format (even ZEV, odd TGA), the rest is the file,
// read through a ByteSource over memory as the handler reads the shell's
// IStream: its facts (the header check alone), its load, its thumbnails at
// 256, 33 and 1. Checked: a loaded picture is the reference decoder's, byte
// for byte, and agrees with the facts; each thumbnail fits its square, keeps
// the picture's aspect and has its alpha type.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "current_image.h"
#include "fuzz_options.h"
#include "reference_decoder.h"
#include "stream_picture.h"

struct MemoryFile {
    const unsigned char *data;
    size_t size;
    size_t at;
};

static size_t ReadMemory(void *context, unsigned char *dest, size_t count)
{
    MemoryFile *file = (MemoryFile *)context;
    size_t left = file->at < file->size ? file->size - file->at : 0;
    size_t take = count < left ? count : left;
    memcpy(dest, file->data + file->at, take);
    file->at += take;
    return take;
}

static long long SeekMemory(void *context, long long offset, int whence)
{
    MemoryFile *file = (MemoryFile *)context;
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_END ? (long long)file->size : (long long)file->at;
    if (base + offset < 0)
        return -1;
    file->at = (size_t)(base + offset);
    return (long long)file->at;
}

static void Require(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "thumbnail: %s\n", what);
        abort();
    }
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return PrepareFuzzing(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const ImageFormat *format = data[0] & 1 ? &TGA_FORMAT : &ZEV_FORMAT;
    MemoryFile file = {data + 1, size - 1, 0};
    ByteSource source = {ReadMemory, SeekMemory, &file};
    PictureFacts facts;
    int haveFacts = ReadSourceFacts(&source, format, &facts);
    file.at = 0;
    if (!LoadSourcePicture(&source, format))
        return 0;
    Require(haveFacts && facts.width == CurrentImage.width && facts.height == CurrentImage.height,
            "the facts are not the loaded picture's size");
    DecodedImage reference;
    Require(DecodeImageBytes(format, data + 1, size - 1, MAX_THUMBNAIL_SOURCE_BYTES, &reference) == DECODE_LOADED &&
                reference.width == CurrentImage.width && reference.height == CurrentImage.height &&
                reference.depth == CurrentImage.depth &&
                memcmp(reference.block.data(), CurrentImage.pixels, reference.block.size()) == 0,
            "the picture read through the source is not the reference decoder's");
    const int sizes[] = {256, 33, 1};
    for (int square : sizes) {
        ThumbnailPixels thumbnail;
        Require(MakeThumbnailPixels(square, &thumbnail), "no thumbnail");
        int longer = CurrentImage.width > CurrentImage.height ? CurrentImage.width : CurrentImage.height;
        Require(thumbnail.width >= 1 && thumbnail.height >= 1 && thumbnail.width <= square && thumbnail.height <= square,
                "the thumbnail does not fit its square");
        // The aspect kept: each side within one pixel of the exact scale.
        if (longer > square) {
            double scale = (double)square / longer;
            Require(abs(thumbnail.width - (int)(CurrentImage.width * scale + 0.5)) <= 1 &&
                        abs(thumbnail.height - (int)(CurrentImage.height * scale + 0.5)) <= 1,
                    "the thumbnail's aspect is not the picture's");
        }
        Require(thumbnail.hasAlpha == (CurrentImage.depth == 32), "the alpha type is not the picture's");
        free(thumbnail.pixels);
    }
    ReleaseSourcePicture();
    return 0;
}
