// One fuzz input, end to end:
//   1. the bytes become a file, which LoadZevFile or LoadTgaFile reads;
//   2. the outcome is checked against a plain decoder below, written from the
//      format descriptions byte by byte (every byte past the end reads 255):
//        refused before the surface was asked for  record unchanged
//        refused by the surface (block too large)   record empty
//        loaded                                     header's size and depth,
//                                                   a block of exactly
//                                                   width * height * 4 bytes
//                                                   holding the decoded pixels
//   3. a loaded image is saved as ZEV 8, 24, 32 and TGA 24, 32; every save
//      succeeds, has the announced length and leaves no temporary file, and
//      every file reads back as the same pixels (alpha 255 at 24 bits, the
//      red byte as grey at 8).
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

#include <vector>

#include "current_image.h"
#include "tga_file.h"
#include "zev_file.h"

// Blocks above this are not fuzzed: filling and saving them would only slow
// the search down, and they run the same code as smaller ones. Headers beyond
// MAX_BLOCK_BYTES are still run, as they must be refused without allocating.
#define FUZZ_BLOCK_LIMIT ((size_t)1 << 16)

enum Outcome { REFUSED_EARLY, REFUSED_SURFACE, LOADED, TOO_LARGE_TO_FUZZ };

static char scratch[256];            // the folder this process writes its files in
static char input_path[300];         // the input bytes as a file
static char output_paths[5][300];    // the five saves
static int report_fd = -1;           // standard error as it was before libFuzzer muted it
static std::vector<unsigned char> expected;   // the block the plain decoder made
static std::vector<unsigned char> previous;   // the block before the load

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
    static const char *const names[5] = {"out8.zev", "out24.zev", "out32.zev", "out24.tga", "out32.tga"};
    for (int i = 0; i < 5; i++)
        snprintf(output_paths[i], sizeof output_paths[i], "%s/%s", scratch, names[i]);
    return 1;
}

// The plain decoder. Fills expected and returns what the load must do.
struct Header {
    int width, height, depth;
};

static int ByteAt(const uint8_t *data, size_t size, size_t offset)
{
    return offset < size ? data[offset] : -1;
}

static Outcome CheckSize(const Header &header, size_t *bytes)
{
    unsigned long long wanted = (unsigned long long)header.width * (unsigned long long)header.height * 4;
    if (wanted > MAX_BLOCK_BYTES)
        return REFUSED_SURFACE;
    if (wanted > FUZZ_BLOCK_LIMIT)
        return TOO_LARGE_TO_FUZZ;
    *bytes = (size_t)wanted;
    return LOADED;
}

static Outcome DecodeZev(const uint8_t *data, size_t size, Header *header)
{
    header->width = (ByteAt(data, size, 0) & 255) + (ByteAt(data, size, 1) & 255) * 256;
    header->height = (ByteAt(data, size, 2) & 255) + (ByteAt(data, size, 3) & 255) * 256;
    header->depth = ByteAt(data, size, 4);
    if (header->depth != 8 && header->depth != 24 && header->depth != 32)
        return REFUSED_EARLY;
    size_t bytes;
    Outcome outcome = CheckSize(*header, &bytes);
    if (outcome != LOADED)
        return outcome;
    expected.assign(bytes, 0);
    size_t w = (size_t)header->width, h = (size_t)header->height, at = 5;
    for (size_t r = 0; r < h; r++) {
        for (size_t x = 0; x < w; x++) {
            unsigned char *out = &expected[((h - 1 - r) * w + x) * 4];
            if (header->depth == 8) {
                out[0] = out[1] = out[2] = (unsigned char)ByteAt(data, size, at++);
                out[3] = 255;
            } else {
                out[2] = (unsigned char)ByteAt(data, size, at++);
                out[1] = (unsigned char)ByteAt(data, size, at++);
                out[0] = (unsigned char)ByteAt(data, size, at++);
                out[3] = header->depth == 32 ? (unsigned char)ByteAt(data, size, at++) : 255;
            }
        }
    }
    return LOADED;
}

static Outcome DecodeTga(const uint8_t *data, size_t size, Header *header)
{
    int field[18];
    for (int i = 0; i < 18; i++)
        field[i] = ByteAt(data, size, (size_t)i);
    header->width = (field[12] & 255) + (field[13] & 255) * 256;
    header->height = (field[14] & 255) + (field[15] & 255) * 256;
    header->depth = field[16];
    if (header->depth != 24 && header->depth != 32)
        return REFUSED_EARLY;
    int type = field[2];
    if (type != 2 && type != 10)
        return REFUSED_EARLY;
    size_t bytes;
    Outcome outcome = CheckSize(*header, &bytes);
    if (outcome != LOADED)
        return outcome;
    expected.assign(bytes, 0);

    size_t at = 18 + (size_t)(field[0] & 255);
    if (field[1] == 1)
        at += ((size_t)(field[5] & 255) + (size_t)(field[6] & 255) * 256) * (((size_t)(field[7] & 255) + 7) / 8);
    int top_first = (field[17] & 0x20) != 0;
    int right_to_left = (field[17] & 0x10) != 0;
    size_t w = (size_t)header->width, h = (size_t)header->height;
    size_t bytes_per_pixel = (size_t)header->depth / 8;
    size_t left = 0;  // pixels left in the current packet
    int run = 0;
    unsigned char pixel[4];
    for (size_t i = 0; i < w * h; i++) {
        if (type == 10 && left == 0) {
            int count = ByteAt(data, size, at++) & 255;
            run = count >= 128;
            left = (size_t)(count & 127) + 1;
            if (run) {
                for (size_t b = 0; b < 4; b++)
                    pixel[b] = b < bytes_per_pixel ? (unsigned char)ByteAt(data, size, at++) : 255;
            }
        }
        if (type == 2 || !run) {
            for (size_t b = 0; b < 4; b++)
                pixel[b] = b < bytes_per_pixel ? (unsigned char)ByteAt(data, size, at++) : 255;
        }
        if (type == 10)
            left--;
        size_t r = i / w, x = i % w;
        size_t row = top_first ? h - 1 - r : r;
        size_t column = right_to_left ? w - 1 - x : x;
        memcpy(&expected[(row * w + column) * 4], pixel, 4);
    }
    return LOADED;
}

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

static void CheckFileSize(const char *path, size_t header_bytes, int depth, const Header &header)
{
    struct stat info;
    if (stat(path, &info) != 0)
        Fail("%s was not written", path);
    size_t want = header_bytes + (size_t)header.width * (size_t)header.height * ((size_t)depth / 8);
    if ((size_t)info.st_size != want)
        Fail("%s holds %lld bytes, expected %zu", path, (long long)info.st_size, want);
}

// Only the input and the five saves may be in the scratch folder. Read with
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
            if (strncmp(entry->d_name, "~zev", 4) == 0)
                Fail("temporary file %s left behind", entry->d_name);
            at += entry->d_reclen;
        }
    }
    close(folder);
}

static void SaveAndReload(const Header &header, int file_depth)
{
    static const struct {
        int zev;    // nonzero: ZEV file, else TGA
        int depth;
    } saves[5] = {{1, 8}, {1, 24}, {1, 32}, {0, 24}, {0, 32}};
    for (int i = 0; i < 5; i++) {
        int saved = saves[i].zev ? SaveZevFile(output_paths[i], saves[i].depth)
                                 : SaveTgaFile(output_paths[i], saves[i].depth);
        if (!saved)
            Fail("saving %s failed", output_paths[i]);
        CheckFileSize(output_paths[i], saves[i].zev ? 5 : 18, saves[i].depth, header);
        // Saving never changes the image.
        CheckLoaded("after a save", header, file_depth, file_depth);
    }
    CheckNoTemporaryFiles();
    // All five files are written before the first reload replaces the image.
    for (int i = 0; i < 5; i++) {
        int loaded = saves[i].zev ? LoadZevFile(output_paths[i]) : LoadTgaFile(output_paths[i]);
        if (!loaded)
            Fail("reloading %s failed", output_paths[i]);
        int depth = saves[i].depth;
        // The first load's own depth limits what any save can give back.
        int kept = depth < file_depth ? depth : file_depth;
        CheckLoaded(output_paths[i], header, kept, depth);
    }
}

int RunRoundTrip(const uint8_t *data, size_t size, FuzzFormat format)
{
    Header header;
    Outcome outcome = format == FUZZ_ZEV ? DecodeZev(data, size, &header) : DecodeTga(data, size, &header);
    if (outcome == TOO_LARGE_TO_FUZZ)
        return -1;

    ImageRecord before = CurrentImage;
    previous.clear();
    if (outcome == REFUSED_EARLY && before.pixels)
        previous.assign(before.pixels, before.pixels + (size_t)before.width * (size_t)before.height * 4);

    WriteInput(data, size);
    int loaded = format == FUZZ_ZEV ? LoadZevFile(input_path) : LoadTgaFile(input_path);
    if (loaded != (outcome == LOADED))
        Fail("load returned %d, expected %s", loaded, outcome == LOADED ? "success" : "failure");

    if (outcome == REFUSED_EARLY) {
        if (CurrentImage.width != before.width || CurrentImage.height != before.height ||
            CurrentImage.depth != before.depth || CurrentImage.pixels != before.pixels)
            Fail("refused load changed the record");
        if (!previous.empty() && memcmp(before.pixels, previous.data(), previous.size()) != 0)
            Fail("refused load changed the pixels");
        return 0;
    }
    if (outcome == REFUSED_SURFACE) {
        if (CurrentImage.width != 0 || CurrentImage.height != 0 || CurrentImage.depth != 0 ||
            CurrentImage.pixels != NULL)
            Fail("record not empty after the surface was refused");
        return 0;
    }
    CheckLoaded("load", header, header.depth, header.depth);
    SaveAndReload(header, header.depth);
    return 0;
}
