/*
 * Makes a folder of test pictures, runs one load, save, conversion or floor on them at a time, and
 * prints measured medians as a table of rates and ratios. A driver picks the kernel levels,
 * creates the files, loads the picture before a saving case, prepares each run untimed, records
 * the medians, prints the table and removes the folder. CurrentImage is the shared state: painting
 * fills it, the formats' loads and the load floor replace it, and saves and the save floor read
 * whatever it holds. BenchFiles and the medians share one file index.
 */
#include "bench_cases.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#include <windows.h>
// Both platforms' folder calls return 0 on success, which CreateBenchFiles relies on.
#define MakeFolder(path) _mkdir(path)
#define RemoveFolder(path) _rmdir(path)
#define ProcessId _getpid
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// Handed to posix_spawn in RunProcess, so a child sees the ZEV_SIMD that setenv put there.
extern char **environ;
#define MakeFolder(path) mkdir((path), 0700)
#define RemoveFolder(path) rmdir(path)
#define ProcessId getpid
#endif

#include "current_image.h"
#include "pixel_kernels.h"
#include "test_files.h"
#include "tga_file.h"
#include "zev_file.h"
#include "stb_image.h"

// Grouped by size, BENCH_FILE_KINDS entries to a size in the order of FILE_KINDS; PrintSummary
// needs the grouping for its headings.
BenchFile BenchFiles[BENCH_MAX_FILES];
int BenchFileCount;

static char bench_folder[400];  // the folder holding every file, empty until made
static char floor_path[512];    // the target of the save floors
// Cases that use no level keep their one value at level 0.
static double medians[CASE_KIND_COUNT][PIXEL_LEVEL_COUNT][BENCH_MAX_FILES];  // seconds; < 0 unknown
static unsigned char *floor_source;  // what the save floors write: as long as the longest file
int BenchLevels[PIXEL_LEVEL_COUNT];
int BenchLevelCount;

// The kinds of file made at each size, in table order.
static const BenchFile FILE_KINDS[BENCH_FILE_KINDS] = {
    {"tga24", &TGA_FORMAT, 24, 0, 0, 0, "", "", "", "", 0, TGA_PLAIN},
    {"tga32", &TGA_FORMAT, 32, 0, 0, 0, "", "", "", "", 0, TGA_PLAIN},
    {"zev8", &ZEV_FORMAT, 8, 0, 0, 0, "", "", "", "", 0, TGA_PLAIN},
    {"zev24", &ZEV_FORMAT, 24, 0, 0, 0, "", "", "", "", 0, TGA_PLAIN},
    {"zev32", &ZEV_FORMAT, 32, 0, 0, 0, "", "", "", "", 0, TGA_PLAIN},
    {"tga-grey8", &TGA_FORMAT, 8, 0, 0, 0, "", "", "", "", 0, TGA_GREY},
    {"tga-map8", &TGA_FORMAT, 8, 0, 0, 0, "", "", "", "", 0, TGA_MAPPED},
    {"tga16", &TGA_FORMAT, 16, 0, 0, 0, "", "", "", "", 0, TGA_COLOUR16},
    {"rle32-photo", &TGA_FORMAT, 32, 1, 0, 0, "", "", "", "", 0, TGA_PLAIN},
    {"rle32-flat", &TGA_FORMAT, 32, 1, 1, 0, "", "", "", "", 0, TGA_PLAIN},
};

// A small deterministic generator, the same on every platform.
static unsigned NextRandom(unsigned *state)
{
    // Xorshift: a zero state would stay zero for good, so the seed must not be zero.
    unsigned x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

// Needed at the dark edge of the gradients, where a value of 0 with noise of -1 would otherwise
// wrap to 255.
static unsigned char ClampByte(int v)
{
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Takes the width for the height too, so the surface must be square. The seed is fixed, so a given
// size and flat give the same pixels on each call.
void PaintPicture(int flat)
{
    int size = CurrentImage.width;
    unsigned state = 2463534242u;
    for (int y = 0; y < size; y++) {
        // Row y = 0 goes to the last row in memory and later rows move towards the start, so
        // memory holds the picture bottom row first.
        unsigned char *p = CurrentImage.pixels + (size_t)(size - 1 - y) * (size_t)size * 4;
        for (int x = 0; x < size; x++, p += 4) {
            if (flat) {
                // Both coordinates are divided by 256, so the colour changes only at block edges.
                // At x = 256, y = 0 the cell is 7, and the products 259, 637 and 371 are cut to
                // the bytes 3, 125 and 115.
                int cell = (x / 256) * 7 + (y / 256) * 13;
                p[0] = (unsigned char)(cell * 37);
                p[1] = (unsigned char)(cell * 91);
                p[2] = (unsigned char)(cell * 53);
                p[3] = 255;
            } else {
                // One random number serves all four channels from different bits: -1, 0 or 1 is
                // added to each colour, and alpha becomes 255 or 254. Neighbours therefore seldom
                // match, which leaves the run-length encoder few runs.
                unsigned noise = NextRandom(&state);
                p[0] = ClampByte(y * 255 / size + (int)(noise % 3) - 1);
                p[1] = ClampByte(x * 255 / size + (int)((noise >> 8) % 3) - 1);
                p[2] = ClampByte((x + y) * 255 / (2 * size) + (int)((noise >> 16) % 3) - 1);
                p[3] = (unsigned char)(255 - (noise >> 24) % 2);
            }
        }
    }
}

// Writes CurrentImage as a type 10 TGA of 32 bits, a row of packets at a time
// (the tests' encoder: a run of two or more equal pixels becomes a run packet).
static int WriteRunLengthTga(const char *path)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    int size = CurrentImage.width;
    Bytes header = TgaHeader(10, size, size, 32);
    int ok = fwrite(header.data(), 1, header.size(), file) == header.size();
    // A packet has one header byte and covers at least one pixel of 4 bytes, so 5 bytes a pixel is
    // the most a row can take.
    unsigned char *packets = (unsigned char *)malloc((size_t)size * 5 + 1);
    if (!packets)
        ok = 0;
    // Each row is encoded by itself, so no packet crosses from one row into the next. A failed
    // allocation or write ends the loop through ok.
    for (int y = 0; ok && y < size; y++) {
        const unsigned char *row = CurrentImage.pixels + (size_t)y * (size_t)size * 4;
        size_t used = EncodeRlePackets(row, (size_t)size, 4, packets);
        ok = fwrite(packets, 1, used, file) == used;
    }
    free(packets);
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    if (fclose(file) != 0)
        ok = 0;
    return ok;
}

// Writes CurrentImage as a colour-mapped TGA (its red bytes the indices into
// a map of 256 entries of 24 bits) or as a 16-bit TGA (each channel's top
// five bits), bottom-left origin.
static int WriteTgaKind(const char *path, int kind)
{
    size_t count = (size_t)CurrentImage.width * (size_t)CurrentImage.height;
    Bytes bytes;
    if (kind == TGA_MAPPED) {
        TgaFields fields = {1, CurrentImage.width, CurrentImage.height, 8};
        fields.mapType = 1;
        fields.mapEntries = 256;
        fields.mapEntryBits = 24;
        bytes = TgaHeader(fields);
        // Entry k holds the bytes k, 255 - k and k / 2; index 200, for example, stands for 200,
        // 55, 100. With 256 entries every possible index byte has one.
        for (int k = 0; k < 256; k++)
            bytes.insert(bytes.end(), {(unsigned char)k, (unsigned char)(255 - k), (unsigned char)(k / 2)});
        for (size_t i = 0; i < count; i++)
            bytes.push_back(CurrentImage.pixels[4 * i + 2]);
    } else {
        bytes = TgaHeader(2, CurrentImage.width, CurrentImage.height, 16);
        for (size_t i = 0; i < count; i++) {
            const unsigned char *p = CurrentImage.pixels + 4 * i;
            // Dropping three bits turns 0..255 into 0..31: 200 becomes 25. Pixels lie blue, green,
            // red in memory, hence the order of p[2], p[1], p[0].
            Bytes word = Pixel16(p[2] >> 3, p[1] >> 3, p[0] >> 3, 0);
            bytes.insert(bytes.end(), word.begin(), word.end());
        }
    }
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    int ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0)
        ok = 0;
    return ok;
}

// Counts the bytes by reading them all, which also brings the file into the page cache. A file
// that cannot be opened gives 0, the same as an empty one, and CreateBenchFiles takes 0 as a
// failure.
static size_t MeasureFile(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return 0;
    size_t total = 0;
    static unsigned char scratch[65536];
    size_t got;
    while ((got = fread(scratch, 1, sizeof scratch, file)) > 0)
        total += got;
    fclose(file);
    return total;
}

int CreateBenchFiles(const char *parent, const int *sizes, int size_count)
{
    char base[300];
    if (parent) {
        snprintf(base, sizeof base, "%s", parent);
    } else {
#ifdef _WIN32
        // Returns the length without the closing zero, 0 on failure, or the size needed when base
        // is too short; the last two fall back to the current folder. The trailing separator is
        // cut because the folder's name is joined on with its own slash.
        DWORD length = GetTempPathA(sizeof base, base);
        if (length == 0 || length >= sizeof base)
            snprintf(base, sizeof base, ".");
        else if (length > 0 && (base[length - 1] == '\\' || base[length - 1] == '/'))
            base[length - 1] = 0;
#else
        // /var/tmp stays on disk where /tmp may be a tmpfs.
        snprintf(base, sizeof base, "/var/tmp");
#endif
    }
    // The process id keeps the folders of benchmarks running at the same time apart.
    snprintf(bench_folder, sizeof bench_folder, "%s/zev-bench-%d", base, (int)ProcessId());
    // An existing folder makes this fail too, so files are written only into a folder this run
    // made. Emptying the name afterwards turns RemoveBenchFiles into a no-op, and a folder that
    // belongs to something else is left alone.
    if (MakeFolder(bench_folder) != 0) {
        fprintf(stderr, "zev_bench: cannot make the folder %s\n", bench_folder);
        bench_folder[0] = 0;
        return 0;
    }
    snprintf(floor_path, sizeof floor_path, "%s/floor.bin", bench_folder);
    // Zero would read as a measured time, so each entry starts negative, which the table shows as
    // "-".
    for (int k = 0; k < CASE_KIND_COUNT; k++)
        for (int l = 0; l < PIXEL_LEVEL_COUNT; l++)
            for (int f = 0; f < BENCH_MAX_FILES; f++)
                medians[k][l][f] = -1;

    BenchFileCount = 0;
    // A size is taken only when all its kinds still fit: with 10 kinds and 20 places, the first
    // two sizes are used and further ones are passed over.
    for (int s = 0; s < size_count && BenchFileCount + BENCH_FILE_KINDS <= BENCH_MAX_FILES; s++) {
        int size = sizes[s];
        // The picture is painted once for each value of flat and then written in every kind that
        // wants it, so the files of one size and flatness show the same pixels.
        for (int flat = 0; flat < 2; flat++) {
            if (!RecreateImageSurface(size, size))
                return 0;
            CurrentImage.width = size;
            CurrentImage.height = size;
            CurrentImage.depth = 32;
            PaintPicture(flat);
            for (int k = 0; k < BENCH_FILE_KINDS; k++) {
                if (FILE_KINDS[k].flat != flat)
                    continue;
                // The place depends on k alone, not on the pass, so the flat file written in the
                // second pass still lands in table order. For the second size, k = 2 goes to entry
                // 12.
                BenchFile *file = &BenchFiles[BenchFileCount + k];
                *file = FILE_KINDS[k];
                file->size = size;
                const char *extension = file->format->extension;
                snprintf(file->path, sizeof file->path, "%s/%s-%d%s", bench_folder, file->name, size, extension);
                snprintf(file->save_path, sizeof file->save_path, "%s/saved-%s-%d%s", bench_folder, file->name,
                         size, extension);
                snprintf(file->replace_path, sizeof file->replace_path, "%s/replaced-%s-%d%s", bench_folder,
                         file->name, size, extension);
                snprintf(file->process_path, sizeof file->process_path, "%s/converted-%s-%d.zev", bench_folder,
                         file->name, size);
                int ok;
                if (file->run_length)
                    ok = WriteRunLengthTga(file->path);
                else if (file->tga_kind == TGA_MAPPED || file->tga_kind == TGA_COLOUR16)
                    ok = WriteTgaKind(file->path, file->tga_kind);
                else {
                    // The grey TGA comes this way as well, as an ordinary TGA save at depth 8; the
                    // writers above cover the kinds that need their own encoding.
                    SaveSettings settings = MakeSaveSettings(file->depth);
                    ok = file->format->Save(file->path, &settings);
                }
                file->file_bytes = ok ? MeasureFile(file->path) : 0;
                if (file->file_bytes == 0) {
                    fprintf(stderr, "zev_bench: cannot write %s\n", file->path);
                    return 0;
                }
            }
        }
        BenchFileCount += BENCH_FILE_KINDS;
    }
    size_t longest = 0;
    for (int f = 0; f < BenchFileCount; f++)
        longest = BenchFiles[f].file_bytes > longest ? BenchFiles[f].file_bytes : longest;
    // One buffer as long as the longest file serves the save floor of every file, since WriteFloor
    // takes just the first file_bytes of it.
    floor_source = (unsigned char *)malloc(longest);
    if (!floor_source) {
        fprintf(stderr, "zev_bench: out of memory\n");
        return 0;
    }
    // Writing the buffer now brings its pages into memory here rather than during the first timed
    // save floor.
    memset(floor_source, 0x5a, longest);
    return 1;
}

void RemoveBenchFiles(void)
{
    // Nothing was made, or it has been removed already, so a second call does nothing.
    if (!bench_folder[0])
        return;
    // The files must go before the folder, which can be removed only when empty. Many of these
    // paths were never written, as not every case applies to each file, so the results of remove
    // are ignored.
    for (int f = 0; f < BenchFileCount; f++) {
        remove(BenchFiles[f].path);
        remove(BenchFiles[f].save_path);
        remove(BenchFiles[f].replace_path);
        remove(BenchFiles[f].process_path);
    }
    remove(floor_path);
    RemoveFolder(bench_folder);
    free(floor_source);
    floor_source = NULL;
    bench_folder[0] = 0;
}

// Compares whole names: "tga3" does not match "tga32,zev8", because the character after the match
// must be a comma or the end. An empty list holds no name, unlike a null one, which holds them
// all.
int IsNameListed(const char *list, const char *name)
{
    size_t length = strlen(name);
    for (const char *p = list; p && *p; p = strchr(p, ',') ? strchr(p, ',') + 1 : "") {
        // p[length] is read only after length characters matched, so it lies at most on the
        // closing zero.
        if (strncmp(p, name, length) == 0 && (p[length] == ',' || p[length] == 0))
            return 1;
    }
    return !list;
}

int ChooseBenchLevels(const char *list)
{
    BenchLevelCount = 0;
    // Counting up to the machine's own level drops names of higher levels without a message and
    // keeps BenchLevels lowest first, whatever order the list has.
    for (int level = 0; level <= GetMachinePixelLevel(); level++) {
        if (IsNameListed(list, GetPixelLevelName(level)))
            BenchLevels[BenchLevelCount++] = level;
    }
    return BenchLevelCount > 0;
}

// The floors and stb_image do not depend on the kernels, so one run stands for all levels.
// RecordMedian and Median both rely on this answer to agree on where a value is kept.
int CaseUsesLevel(CaseKind kind)
{
    return kind == CASE_LOAD || kind == CASE_SAVE || kind == CASE_REPLACE || kind == CASE_PROCESS;
}

int CaseSaves(CaseKind kind)
{
    return kind == CASE_SAVE || kind == CASE_REPLACE || kind == CASE_SAVE_FLOOR;
}

// Loads change nothing on disk and need no step between runs.
int CaseNeedsPreparing(CaseKind kind)
{
    return CaseSaves(kind) || kind == CASE_PROCESS || kind == CASE_PROCESS_FLOOR;
}

// The load and its floor apply to every file, stb to every TGA, the saves to the five plain kinds
// without run-length coding, and the process cases to tga24 and tga32.
int CaseApplies(CaseKind kind, const BenchFile *file)
{
    if (kind == CASE_LOAD_STB)
        return file->format == &TGA_FORMAT;
    // Only the kinds the viewer saves are saved and converted.
    if (kind == CASE_SAVE || kind == CASE_REPLACE || kind == CASE_SAVE_FLOOR)
        return !file->run_length && file->tga_kind == TGA_PLAIN;
    if (kind == CASE_PROCESS || kind == CASE_PROCESS_FLOOR) {
#ifdef _WIN32
        return 0;  // a Wine process start would be most of the time
#else
        return file->format == &TGA_FORMAT && !file->run_length && file->tga_kind == TGA_PLAIN;
#endif
    }
    return 1;
}

// Every depth is saved from this same 32-bit picture. It must be called after any load case and
// before the saves, because a load leaves its own picture in CurrentImage. Returns 0 when the list
// has no such file of that size.
int PrepareSave(const BenchFile *file)
{
    for (int f = 0; f < BenchFileCount; f++) {
        const BenchFile *source = &BenchFiles[f];
        if (source->size == file->size && source->format == &TGA_FORMAT && source->depth == 32 &&
            !source->run_length && source->tga_kind == TGA_PLAIN)
            return LoadTgaFile(source->path);
    }
    return 0;
}

// A fresh block of the image's size, obtained as the loaders obtain theirs
// (the previous one released first), the file's bytes read into it with one
// fread (the few a file has beyond the block go to a scratch buffer) and the
// rest of the block written once.
static int ReadFloor(const BenchFile *file)
{
    if (!RecreateImageSurface(file->size, file->size))
        return 0;
    // A 24-bit picture of 1024 x 1024 has 3,145,728 pixel bytes against a block of 4,194,304, so
    // about a quarter of the block is left to the memset. A 32-bit TGA is longer than the block by
    // at least its header, and that excess goes to scratch.
    size_t block_bytes = (size_t)file->size * (size_t)file->size * 4;
    size_t into_block = file->file_bytes < block_bytes ? file->file_bytes : block_bytes;
    FILE *stream = fopen(file->path, "rb");
    if (!stream)
        return 0;
    int ok = fread(CurrentImage.pixels, 1, into_block, stream) == into_block;
    for (size_t rest = file->file_bytes - into_block; ok && rest > 0;) {
        static unsigned char scratch[4096];
        size_t take = rest < sizeof scratch ? rest : sizeof scratch;
        ok = fread(scratch, 1, take, stream) == take;
        rest -= take;
    }
    fclose(stream);
    memset(CurrentImage.pixels + into_block, 255, block_bytes - into_block);
    return ok;
}

// What a read pass over the block sums to, kept so that no pass is left out.
static volatile unsigned long long block_sum;

// One read pass over the whole block, then as many bytes as the file has,
// written from memory with one fwrite to a new file.
static int WriteFloor(const BenchFile *file)
{
    // Two pixels of 4 bytes make one word: 1024 x 1024 pixels are 524,288 words, or 4,194,304
    // bytes.
    size_t words = (size_t)CurrentImage.width * (size_t)CurrentImage.height / 2;
    unsigned long long sum = 0;
    for (size_t i = 0; i < words; i++) {
        unsigned long long word;
        // memcpy reads the eight bytes without breaking the alignment and aliasing rules a pointer
        // cast could break.
        memcpy(&word, CurrentImage.pixels + 8 * i, 8);
        sum += word;
    }
    block_sum = sum;
    FILE *stream = fopen(floor_path, "wb");
    if (!stream)
        return 0;
    int ok = fwrite(floor_source, 1, file->file_bytes, stream) == file->file_bytes;
    if (fclose(stream) != 0)
        ok = 0;
    return ok;
}

// The timed saves and the untimed making of a replace target share this, so a replacing save meets
// a file written with the same settings.
static int SaveAt(const BenchFile *file, const char *path)
{
    SaveSettings settings = MakeSaveSettings(file->depth);
    return file->format->Save(path, &settings);
}

// Runs program with the two paths (and --depth 32 for zevconv), with
// ZEV_SIMD set to level's name, and waits for it. Nonzero when it exited 0.
static int RunProcess(const char *program, const BenchFile *file, int level)
{
#ifdef _WIN32
    (void)program;
    (void)file;
    (void)level;
    return 0;
#else
    // Arrays rather than literals, because argv takes pointers to characters that are not const.
    char depth_flag[] = "--depth", depth[] = "32";
    char *argv[] = {(char *)program, (char *)file->path, (char *)file->process_path, depth_flag, depth, NULL};
    // A negative level marks the process floor: the environment is left as it is, and the list is
    // cut after the two paths, so no --depth is passed.
    if (level >= 0)
        setenv("ZEV_SIMD", GetPixelLevelName(level), 1);  // this process read its own at its first load
    else
        argv[3] = NULL;
    pid_t child;
    int status = 0;
    // Takes program as a path without searching PATH, and returns an error number directly instead
    // of setting errno.
    if (posix_spawn(&child, program, NULL, NULL, argv, environ) != 0)
        return 0;
    // Waiting makes the timed span cover the child's whole life and leaves no zombie behind
    // between runs.
    if (waitpid(child, &status, 0) != child)
        return 0;
    // A child ended by a signal counts as failed, not just one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

void PrepareRun(CaseKind kind, const BenchFile *file)
{
    if (kind == CASE_SAVE)
        remove(file->save_path);
    else if (kind == CASE_SAVE_FLOOR)
        remove(floor_path);
    else if (kind == CASE_PROCESS || kind == CASE_PROCESS_FLOOR)
        remove(file->process_path);
    else if (kind == CASE_REPLACE) {
        // The target is written only when missing, from the picture PrepareSave loaded; after that
        // each run replaces the file left by the one before.
        FILE *existing = fopen(file->replace_path, "rb");
        if (existing)
            fclose(existing);
        else
            SaveAt(file, file->replace_path);
    }
}

int RunCase(CaseKind kind, const BenchFile *file, int level)
{
    // The level set here holds for this process alone; zevconv gets its level through the
    // environment in RunProcess.
    if (CaseUsesLevel(kind) && kind != CASE_PROCESS)
        SetPixelKernelLevel(level);
    switch (kind) {
    case CASE_LOAD:
        return file->format->Load(file->path);
    case CASE_LOAD_FLOOR:
        return ReadFloor(file);
    case CASE_LOAD_STB: {
        int width, height, channels;
        // The last argument asks for four bytes a pixel whatever the file holds. The decoder's
        // allocation and its release both fall within the timed run.
        unsigned char *pixels = stbi_load(file->path, &width, &height, &channels, 4);
        stbi_image_free(pixels);
        return pixels != NULL;
    }
    case CASE_SAVE:
        return SaveAt(file, file->save_path);
    case CASE_REPLACE:
        return SaveAt(file, file->replace_path);
    case CASE_SAVE_FLOOR:
        return WriteFloor(file);
    case CASE_PROCESS:
        return RunProcess(ZEVCONV_PATH, file, level);
    case CASE_PROCESS_FLOOR:
        return RunProcess(PROCESS_FLOOR_PATH, file, -1);
    case CASE_KIND_COUNT:
        break;
    }
    return 0;
}

const char *CaseKindName(CaseKind kind)
{
    // The order must follow CaseKind, as the kind is the index; CASE_KIND_COUNT itself has no
    // name.
    static const char *const NAMES[CASE_KIND_COUNT] = {"load",       "load-floor", "stb",     "save",
                                                       "replace",    "save-floor", "zevconv", "process-floor"};
    return NAMES[kind];
}

double FloorTarget(CaseKind kind, const BenchFile *file)
{
#ifdef _WIN32
    const double core = 0.85;  // the 32-bit build under Wine
#else
    const double core = 0.90;
#endif
    // A colour-mapped or 16-bit load looks every pixel up: its target is
    // against stb_image alone.
    if (kind == CASE_LOAD && (file->tga_kind == TGA_MAPPED || file->tga_kind == TGA_COLOUR16))
        return 0;
    // Ratios are floor time over case time, so 0.90 allows a load 10 ms where its floor takes 9
    // ms. A replacing save has no target and falls through to 0.
    if (kind == CASE_LOAD || kind == CASE_SAVE)
        return core;
    if (kind == CASE_PROCESS)
        return 0.85;
    return 0;
}

double StbTarget(const BenchFile *file)
{
#ifdef _WIN32
    (void)file;
    return 0;  // under Wine both readers wait on Wine's own file reading
#else
    // 2.0 asks for a load in at most half of stb_image's time.
    return file->format == &TGA_FORMAT ? 2.0 : 0;
#endif
}

void RecordMedian(CaseKind kind, int level, int file_index, double seconds)
{
    // Must match the folding in Median, or the value would be stored where it is never looked up.
    // A file index or level out of range is dropped; kind is not checked and must be a real case.
    if (!CaseUsesLevel(kind))
        level = 0;
    if (file_index >= 0 && file_index < BENCH_MAX_FILES && level >= 0 && level < PIXEL_LEVEL_COUNT)
        medians[kind][level][file_index] = seconds;
}

static double Median(CaseKind kind, int level, int file_index)
{
    // A floor can be asked for at any level and gives the same value, so each row of the table can
    // show it.
    return medians[kind][CaseUsesLevel(kind) ? level : 0][file_index];
}

// Whether any case of the file has a median.
static int WasFileTimed(int file_index)
{
    for (int k = 0; k < CASE_KIND_COUNT; k++)
        for (int l = 0; l < PIXEL_LEVEL_COUNT; l++)
            if (medians[k][l][file_index] >= 0)
                return 1;
    return 0;
}

// MB/s of the file's bytes in a column of its own; "-" for a case not run.
static void PrintRate(const BenchFile *file, double seconds)
{
    // 4,194,304 bytes in 2 ms print as 2097. Every case divides the length of the test file, also
    // the process cases, whose output has another length.
    if (seconds > 0)
        printf("%8.0f ", (double)file->file_bytes / seconds / 1e6);
    else
        printf("%8s ", "-");
}

static int targets_met, targets_missed;  // counted by PrintRatio

// "0.93 (0.90) ok" style cell: the ratio of a rate to a reference rate
// (times inverted), the target in brackets and whether it held.
static void PrintRatio(double seconds, double reference_seconds, double target)
{
    if (seconds <= 0 || reference_seconds <= 0) {
        printf("  %-16s", "-");
        return;
    }
    // The comparison uses the unrounded ratio: 0.896 against 0.90 prints as "0.90 (0.90) MISS".
    double ratio = reference_seconds / seconds;
    char cell[32];
    if (target > 0) {
        snprintf(cell, sizeof cell, "%5.2f (%.2f) %s", ratio, target, ratio >= target ? "ok" : "MISS");
        if (ratio >= target)
            targets_met++;
        else
            targets_missed++;
    } else {
        snprintf(cell, sizeof cell, "%5.2f", ratio);
    }
    printf("  %-16s", cell);
}

void PrintSummary(const char *title)
{
    printf("\n%s\nMB/s of file bytes (medians); ratios to the floor and to stb_image, target in brackets\n", title);
    // Starts the counts afresh, so a second table does not add to the first.
    targets_met = targets_missed = 0;
    int last_size = -1;
    for (int f = 0; f < BenchFileCount; f++) {
        const BenchFile *file = &BenchFiles[f];
        if (!WasFileTimed(f))
            continue;  // left out by the driver's choice of files
        if (file->size != last_size) {
            last_size = file->size;
            printf("\n%d x %d\n", file->size, file->size);
            // The widths repeat those of PrintRate and PrintRatio and must change together with
            // them.
            printf("%-12s %-6s %8s %8s %8s  %-16s  %-16s %8s %8s  %-16s %8s  %6s %8s %8s  %-16s\n", "file", "level",
                   "load", "floor", "stb", "load/floor", "load/stb", "save", "floor", "save/floor", "replace",
                   "/floor", "zevconv", "floor", "zevconv/floor");
        }
        // Each level has a row of its own, and its targets are counted separately: a file timed at
        // three levels adds three load/floor results to the total.
        for (int l = 0; l < BenchLevelCount; l++) {
            int level = BenchLevels[l];
            printf("%-12s %-6s ", l == 0 ? file->name : "", GetPixelLevelName(level));
            double load = Median(CASE_LOAD, level, f);
            double save = Median(CASE_SAVE, level, f);
            double save_floor = Median(CASE_SAVE_FLOOR, level, f);
            double replace = Median(CASE_REPLACE, level, f);
            PrintRate(file, load);
            PrintRate(file, Median(CASE_LOAD_FLOOR, level, f));
            PrintRate(file, Median(CASE_LOAD_STB, level, f));
            PrintRatio(load, Median(CASE_LOAD_FLOOR, level, f), FloorTarget(CASE_LOAD, file));
            PrintRatio(load, Median(CASE_LOAD_STB, level, f), StbTarget(file));
            printf(" ");
            PrintRate(file, save);
            PrintRate(file, save_floor);
            PrintRatio(save, save_floor, FloorTarget(CASE_SAVE, file));
            PrintRate(file, replace);
            // The replacing save is held against the floor of a new file, having none of its own,
            // and printed outside PrintRatio, so it does not enter the counts.
            if (replace > 0 && save_floor > 0)
                printf(" %6.2f ", save_floor / replace);
            else
                printf(" %6s ", "-");
            PrintRate(file, Median(CASE_PROCESS, level, f));
            PrintRate(file, Median(CASE_PROCESS_FLOOR, level, f));
            PrintRatio(Median(CASE_PROCESS, level, f), Median(CASE_PROCESS_FLOOR, level, f),
                       FloorTarget(CASE_PROCESS, file));
            printf("\n");
        }
    }
    printf("\ntargets: %d held, %d missed\n", targets_met, targets_missed);
    fflush(stdout);
}
