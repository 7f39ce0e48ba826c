// One fuzz input, end to end:
//   1. the bytes become a file, which LoadZevFile or LoadTgaFile reads;
//   2. the outcome is checked against the tests' reference decoder
//      (tests/support), written from the format descriptions byte by byte
//      (every byte past the end reads 255):
//        refused before the surface was asked for  record unchanged
//        refused by the surface (block too large)   record empty
//        loaded                                     header's size and depth,
//                                                   a block of exactly
//                                                   width * height * 4 bytes
//                                                   holding the decoded pixels
//   3. a loaded image is saved by each of the product's writers (ZEV 8, 24,
//      32, TGA 8, 24, 32 raw and run-length, PNG 8, 24, 32 at a zlib level
//      the input picks); every save succeeds, is the file the tests expect
//      (FindSaveFaults: TGA and ZEV byte for byte, PNG decoded by the tests'
//      own decoder) and leaves no temporary file, and every file reads back
//      as the same pixels (alpha 255 at 24 bits, the red byte as grey at 8).
//      An image without pixels has no PNG: those saves must be refused.
// A PNG input (RunPngRoundTrip) has no reference decoder: a refused load
// must leave the record as it was, empty (refused by the surface) or,
// refused inside the image data, at the header's size; a loaded one must
// hold the header's size in a block of exactly its bytes, and its pixels are
// what the saves must give back.
// The block comes from the portable provider, a malloc block, so ASan sees
// any access outside it.
#include "round_trip.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sanitizer/allocator_interface.h>
#include <zlib.h>

#include <vector>

#include "current_image.h"
#include "png_file.h"
#include "record_checks.h"
#include "reference_decoder.h"
#include "test_folder.h"
#include "tga_file.h"
#include "writers.h"
#include "zev_file.h"

// Blocks above this are not fuzzed: filling and saving them would only slow
// the search down, and they run the same code as smaller ones. Headers beyond
// MAX_BLOCK_BYTES are still run, as they must be refused without allocating.
#define FUZZ_BLOCK_LIMIT ((size_t)1 << 16)

static char scratch[256];            // the folder this process writes its files in
static char input_path[300];         // the input bytes as a file
static char output_paths[WRITER_COUNT][300];  // one save per writer
static int report_fd = -1;           // standard error as it was before libFuzzer muted it
static DecodedImage decoded;           // what the reference decoder made of the input
static const std::vector<unsigned char> &expected = decoded.block;

static void Fail(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (report_fd >= 0)
        dprintf(report_fd, "round trip: %s\n", text);
    abort();
}

static void RemoveScratch(void)
{
    DIR *folder = opendir(scratch);
    if (!folder)
        return;
    while (struct dirent *entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        char path[600];
        snprintf(path, sizeof path, "%s/%s", scratch, entry->d_name);
        unlink(path);
    }
    closedir(folder);
    rmdir(scratch);
}

int BeginRoundTrips(void)
{
    report_fd = dup(2);
    const char *base = getenv("ZEV_FUZZ_DIR");
    if (!base) {
        struct stat info;
        base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
    }
    snprintf(scratch, sizeof scratch, "%s/zevfuzz.XXXXXX", base);
    if (!mkdtemp(scratch))
        return 0;
    atexit(RemoveScratch);
    snprintf(input_path, sizeof input_path, "%s/input", scratch);
    for (int i = 0; i < WRITER_COUNT; i++)
        snprintf(output_paths[i], sizeof output_paths[i], "%s/out%s%s", scratch, WRITERS[i].name,
                 WRITERS[i].format->extension);
    return 1;
}

// The size and depth of the decoded image.
struct Header {
    int width, height, depth;
};

static void WriteInput(const uint8_t *data, size_t size)
{
    int descriptor = open(input_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0)
        Fail("cannot create %s", input_path);
    if (size > 0 && write(descriptor, data, size) != (ssize_t)size)
        Fail("cannot write %s", input_path);
    close(descriptor);
}

// Checks the record against the expected picture kept at the given depth:
// the block's size, and each pixel as expected reduced to that depth. The
// record's depth must be file_depth.
static void CheckLoaded(const char *what, const Header &header, int depth, int file_depth)
{
    if (CurrentImage.width != header.width || CurrentImage.height != header.height ||
        CurrentImage.depth != file_depth)
        Fail("%s: record %dx%d depth %d, expected %dx%d depth %d", what, CurrentImage.width,
             CurrentImage.height, CurrentImage.depth, header.width, header.height, file_depth);
    if (!CurrentImage.pixels)
        Fail("%s: no pixel block", what);
    size_t bytes = expected.size();
    size_t allocated = __sanitizer_get_allocated_size(CurrentImage.pixels);
    if (allocated != (bytes ? bytes : 1))
        Fail("%s: block of %zu bytes for %zu", what, allocated, bytes);
    const unsigned char *block = CurrentImage.pixels;
    // expected already holds the picture at the first load's depth.
    if (depth == header.depth && (bytes == 0 || memcmp(block, expected.data(), bytes) == 0))
        return;
    for (size_t i = 0; i < bytes; i += 4) {
        const unsigned char *want = &expected[i];
        unsigned char b = want[0], g = want[1], r = want[2], a = want[3];
        if (depth == 8)
            b = g = r;
        if (depth <= 24)
            a = 255;
        if (block[i] != b || block[i + 1] != g || block[i + 2] != r || block[i + 3] != a)
            Fail("%s: pixel %zu is %02x%02x%02x%02x, expected %02x%02x%02x%02x", what, i / 4,
                 block[i], block[i + 1], block[i + 2], block[i + 3], b, g, r, a);
    }
}

// The saved file is what the writer must make of the image.
static void CheckSavedFile(const char *path, const WriterCase &writer)
{
    Bytes got;
    if (!ReadFileBytes(path, &got))
        Fail("%s was not written", path);
    std::string fault = FindSaveFaults(writer, got);
    if (!fault.empty())
        Fail("%s: %s", path, fault.c_str());
}

// Only the input and the saves may be in the scratch folder. Read with
// getdents64 into a buffer on the stack: opendir's own buffer is large enough
// to be ASan's slowest kind of allocation.
static void CheckNoTemporaryFiles(void)
{
    int folder = open(scratch, O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        Fail("cannot list %s", scratch);
    char entries[4096];
    long got;
    while ((got = syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            const struct dirent64 *entry = (const struct dirent64 *)(entries + at);
            if (entry->d_name[0] == '~')
                Fail("temporary file %s left behind", entry->d_name);
            at += entry->d_reclen;
        }
    }
    close(folder);
}

// Nonzero when writer can save an image of header's size: PNG has no rows
// to hold an image of none.
static int IsSavable(const WriterCase &writer, const Header &header)
{
    return !IsPngWriter(writer) || (header.width > 0 && header.height > 0);
}

// How the PNG writers of this input save: the level (0 to 9, or fast), the
// threads, and chunks small enough that the fuzzer's larger pictures have
// several (each chunk filters again the 32 KiB of rows before it: small ones
// would make a wide picture slow).
static int png_level = 6;
static int png_threads = 1;
static size_t png_chunk_bytes = 0;

static void ChoosePngSettings(size_t size)
{
    png_level = size % 11 == 10 ? PNG_LEVEL_FAST : (int)(size % 11);
    png_threads = 1 + (int)(size % 3);
    png_chunk_bytes = 8192 + size % 64 * 512;
}

static void SaveAndReload(const Header &header, int file_depth)
{
    for (int i = 0; i < WRITER_COUNT; i++) {
        SaveSettings settings = MakeSaveSettings(WRITERS[i].depth);
        settings.pngLevel = png_level;
        settings.threads = png_threads;
        settings.pngChunkBytes = png_chunk_bytes;
        int saved = SaveWith(WRITERS[i], output_paths[i], settings);
        if (!IsSavable(WRITERS[i], header)) {
            if (saved)
                Fail("saving %s of a %dx%d image succeeded", output_paths[i], header.width, header.height);
            continue;
        }
        if (!saved)
            Fail("saving %s failed", output_paths[i]);
        CheckSavedFile(output_paths[i], WRITERS[i]);
        // Saving never changes the image.
        CheckLoaded("after a save", header, file_depth, file_depth);
    }
    CheckNoTemporaryFiles();
    // All the files are written before the first reload replaces the image.
    for (int i = 0; i < WRITER_COUNT; i++) {
        if (!IsSavable(WRITERS[i], header))
            continue;
        int loaded = WRITERS[i].format->Load(output_paths[i]);
        if (!loaded)
            Fail("reloading %s failed", output_paths[i]);
        int depth = WRITERS[i].depth;
        // The first load's own depth limits what any save can give back.
        int kept = depth < file_depth ? depth : file_depth;
        CheckLoaded(output_paths[i], header, kept, depth);
    }
}

int RunRoundTrip(const uint8_t *data, size_t size, const ImageFormat *format)
{
    ChoosePngSettings(size);
    DecodeOutcome outcome = DecodeImageBytes(format, data, size, FUZZ_BLOCK_LIMIT, &decoded);
    if (outcome == DECODE_OVER_LIMIT)
        return -1;

    RecordCopy before = CopyRecord();
    WriteInput(data, size);
    int loaded = format->Load(input_path);
    if (loaded != (outcome == DECODE_LOADED))
        Fail("load returned %d, expected %s", loaded, outcome == DECODE_LOADED ? "success" : "failure");

    if (outcome == DECODE_REFUSED_HEADER) {
        if (!IsRecordUnchanged(before))
            Fail("refused load changed the record or its pixels");
        return 0;
    }
    if (outcome == DECODE_REFUSED_SIZE) {
        if (!IsImageEmpty())
            Fail("record not empty after the surface was refused");
        return 0;
    }
    Header header = {decoded.width, decoded.height, decoded.depth};
    CheckLoaded("load", header, header.depth, header.depth);
    SaveAndReload(header, header.depth);
    return 0;
}

static unsigned ReadBig32(const uint8_t *p)
{
    return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3];
}

// Rewrites the CRC of every whole chunk of the PNG bytes in file, so that a
// mutation reaches past the CRC check into what the chunks hold.
static void MendPngCrcs(std::vector<unsigned char> &file)
{
    size_t at = 8;
    while (at + 12 <= file.size()) {
        size_t length = ReadBig32(&file[at]);
        if (length > file.size() - at - 12)
            break;
        uLong crc = crc32(0L, &file[at + 4], (uInt)(4 + length));
        for (int i = 0; i < 4; i++)
            file[at + 8 + length + (size_t)i] = (unsigned char)(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

int RunPngRoundTrip(const uint8_t *data, size_t size)
{
    // Inputs of odd length have their CRCs mended: a fuzzer seldom finds a
    // right CRC by itself, and without this every change to a chunk would
    // end at "Bad chunk CRC". Those of even length are taken as they are.
    static std::vector<unsigned char> mended;
    if (size % 2 == 1) {
        mended.assign(data, data + size);
        MendPngCrcs(mended);
        data = mended.data();
    }
    // The size IHDR gives, where the first chunk stands (any other file is
    // refused before a block is asked for).
    Header header = {0, 0, 0};
    if (size >= 24) {
        unsigned width = ReadBig32(data + 16), height = ReadBig32(data + 20);
        size_t bytes;
        if (width <= 65535 && height <= 65535) {
            header.width = (int)width;
            header.height = (int)height;
            if (ComputeBlockBytes(header.width, header.height, &bytes) && bytes > FUZZ_BLOCK_LIMIT)
                return -1;
        }
    }
    ChoosePngSettings(size);
    RecordCopy before = CopyRecord();
    WriteInput(data, size);
    int loaded = PNG_FORMAT.Load(input_path);
    if (!loaded) {
        if (!IsRecordUnchanged(before) && !IsImageEmpty() &&
            (CurrentImage.width != header.width || CurrentImage.height != header.height || !CurrentImage.pixels))
            Fail("refused load left a record of %dx%d, neither the old one nor the header's %dx%d",
                 CurrentImage.width, CurrentImage.height, header.width, header.height);
        return 0;
    }
    header.depth = CurrentImage.depth;
    if (header.depth != 8 && header.depth != 24 && header.depth != 32)
        Fail("loaded at depth %d", header.depth);
    if (CurrentImage.width != header.width || CurrentImage.height != header.height)
        Fail("loaded %dx%d, the header says %dx%d", CurrentImage.width, CurrentImage.height, header.width,
             header.height);
    size_t bytes = (size_t)header.width * (size_t)header.height * 4;
    decoded.width = header.width;
    decoded.height = header.height;
    decoded.depth = header.depth;
    decoded.block.assign(CurrentImage.pixels, CurrentImage.pixels + bytes);
    CheckLoaded("load", header, header.depth, header.depth);
    SaveAndReload(header, header.depth);
    return 0;
}
