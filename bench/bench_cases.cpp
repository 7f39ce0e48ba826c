#include "bench_cases.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#include <windows.h>
#define MakeFolder(path) _mkdir(path)
#define RemoveFolder(path) _rmdir(path)
#define ProcessId _getpid
#else
#include <sys/stat.h>
#include <unistd.h>
#define MakeFolder(path) mkdir((path), 0700)
#define RemoveFolder(path) rmdir(path)
#define ProcessId getpid
#endif

#include "current_image.h"
#include "tga_file.h"
#include "zev_file.h"
#include "stb_image.h"

BenchFile BenchFiles[BENCH_MAX_FILES];
int BenchFileCount;

static char bench_folder[400];  // the folder holding every file, empty until made
static char floor_path[512];    // the target of the save floors
static double medians[5][BENCH_MAX_FILES];  // seconds, by CaseKind and file; < 0 unknown
static unsigned char *floor_source;  // what the save floors write: as long as the longest file

// The kinds of file made at each size, in table order.
static const BenchFile FILE_KINDS[BENCH_FILE_KINDS] = {
    {"tga24", 1, 24, 0, 0, 0, "", "", 0},
    {"tga32", 1, 32, 0, 0, 0, "", "", 0},
    {"zev8", 0, 8, 0, 0, 0, "", "", 0},
    {"zev24", 0, 24, 0, 0, 0, "", "", 0},
    {"zev32", 0, 32, 0, 0, 0, "", "", 0},
    {"rle32-photo", 1, 32, 1, 0, 0, "", "", 0},
    {"rle32-flat", 1, 32, 1, 1, 0, "", "", 0},
};

// A small deterministic generator, the same on every platform.
static unsigned NextRandom(unsigned *state)
{
    unsigned x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

static unsigned char ClampByte(int v)
{
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Fills CurrentImage: smooth gradients with a little noise on every channel,
// like a photo (few neighbours alike), or blocks of 256 x 256 pixels of one
// colour each when flat.
static void PaintPicture(int flat)
{
    int size = CurrentImage.width;
    unsigned state = 2463534242u;
    for (int y = 0; y < size; y++) {
        unsigned char *p = CurrentImage.pixels + (size_t)(size - 1 - y) * (size_t)size * 4;
        for (int x = 0; x < size; x++, p += 4) {
            if (flat) {
                int cell = (x / 256) * 7 + (y / 256) * 13;
                p[0] = (unsigned char)(cell * 37);
                p[1] = (unsigned char)(cell * 91);
                p[2] = (unsigned char)(cell * 53);
                p[3] = 255;
            } else {
                unsigned noise = NextRandom(&state);
                p[0] = ClampByte(y * 255 / size + (int)(noise % 3) - 1);
                p[1] = ClampByte(x * 255 / size + (int)((noise >> 8) % 3) - 1);
                p[2] = ClampByte((x + y) * 255 / (2 * size) + (int)((noise >> 16) % 3) - 1);
                p[3] = (unsigned char)(255 - (noise >> 24) % 2);
            }
        }
    }
}

// Writes CurrentImage as a type 10 TGA of 32 bits: packets never cross a row,
// a run of two or more equal pixels becomes a run packet.
static int WriteRunLengthTga(const char *path)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    int size = CurrentImage.width;
    unsigned char header[18];
    memset(header, 0, sizeof header);
    header[2] = 10;
    header[12] = (unsigned char)(size & 255);
    header[13] = (unsigned char)(size >> 8);
    header[14] = header[12];
    header[15] = header[13];
    header[16] = 32;
    int ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    unsigned char *packets = (unsigned char *)malloc((size_t)size * 5 + 1);
    if (!packets)
        ok = 0;
    for (int y = 0; ok && y < size; y++) {
        const unsigned char *row = CurrentImage.pixels + (size_t)y * (size_t)size * 4;
        size_t used = 0;
        int x = 0;
        while (x < size) {
            int same = 1;
            while (x + same < size && same < 128 && memcmp(row + 4 * x, row + 4 * (x + same), 4) == 0)
                same++;
            if (same >= 2) {
                packets[used++] = (unsigned char)(128 + same - 1);
                memcpy(packets + used, row + 4 * x, 4);
                used += 4;
                x += same;
                continue;
            }
            int literal = 1;
            while (x + literal < size && literal < 128 &&
                   !(x + literal + 1 < size && memcmp(row + 4 * (x + literal), row + 4 * (x + literal + 1), 4) == 0))
                literal++;
            packets[used++] = (unsigned char)(literal - 1);
            memcpy(packets + used, row + 4 * x, (size_t)literal * 4);
            used += (size_t)literal * 4;
            x += literal;
        }
        ok = fwrite(packets, 1, used, file) == used;
    }
    free(packets);
    if (fclose(file) != 0)
        ok = 0;
    return ok;
}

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
    snprintf(bench_folder, sizeof bench_folder, "%s/zev-bench-%d", base, (int)ProcessId());
    if (MakeFolder(bench_folder) != 0) {
        fprintf(stderr, "zev_bench: cannot make the folder %s\n", bench_folder);
        bench_folder[0] = 0;
        return 0;
    }
    snprintf(floor_path, sizeof floor_path, "%s/floor.bin", bench_folder);
    for (int k = 0; k < 5; k++)
        for (int f = 0; f < BENCH_MAX_FILES; f++)
            medians[k][f] = -1;

    BenchFileCount = 0;
    for (int s = 0; s < size_count && BenchFileCount + BENCH_FILE_KINDS <= BENCH_MAX_FILES; s++) {
        int size = sizes[s];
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
                BenchFile *file = &BenchFiles[BenchFileCount + k];
                *file = FILE_KINDS[k];
                file->size = size;
                snprintf(file->path, sizeof file->path, "%s/%s-%d.%s", bench_folder, file->name, size,
                         file->is_tga ? "tga" : "zev");
                snprintf(file->save_path, sizeof file->save_path, "%s/saved-%s-%d.%s", bench_folder,
                         file->name, size, file->is_tga ? "tga" : "zev");
                int ok;
                if (file->run_length)
                    ok = WriteRunLengthTga(file->path);
                else if (file->is_tga)
                    ok = SaveTgaFile(file->path, file->depth);
                else
                    ok = SaveZevFile(file->path, file->depth);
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
    floor_source = (unsigned char *)malloc(longest);
    if (!floor_source) {
        fprintf(stderr, "zev_bench: out of memory\n");
        return 0;
    }
    memset(floor_source, 0x5a, longest);
    return 1;
}

void RemoveBenchFiles(void)
{
    if (!bench_folder[0])
        return;
    for (int f = 0; f < BenchFileCount; f++) {
        remove(BenchFiles[f].path);
        remove(BenchFiles[f].save_path);
    }
    remove(floor_path);
    RemoveFolder(bench_folder);
    free(floor_source);
    floor_source = NULL;
    bench_folder[0] = 0;
}

int CaseApplies(CaseKind kind, const BenchFile *file)
{
    if (kind == CASE_LOAD_STB)
        return file->is_tga;
    if (kind == CASE_SAVE || kind == CASE_SAVE_FLOOR)
        return !file->run_length;
    return 1;
}

int PrepareSave(const BenchFile *file)
{
    for (int f = 0; f < BenchFileCount; f++) {
        const BenchFile *source = &BenchFiles[f];
        if (source->size == file->size && source->is_tga && source->depth == 32 && !source->run_length)
            return LoadTgaFile(source->path);
    }
    return 0;
}

// A fresh block of the image's size, obtained as the loaders obtain theirs
// (the previous one released first), and the file's bytes read into it; the
// few a file has beyond the block go to a scratch buffer.
static int ReadFloor(const BenchFile *file)
{
    if (!RecreateImageSurface(file->size, file->size))
        return 0;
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
    return ok;
}

// As many bytes as the file has, written from memory with one write.
static int WriteFloor(const BenchFile *file)
{
    FILE *stream = fopen(floor_path, "wb");
    if (!stream)
        return 0;
    int ok = fwrite(floor_source, 1, file->file_bytes, stream) == file->file_bytes;
    if (fclose(stream) != 0)
        ok = 0;
    return ok;
}

void PrepareRun(CaseKind kind, const BenchFile *file)
{
    if (kind == CASE_SAVE)
        remove(file->save_path);
    else if (kind == CASE_SAVE_FLOOR)
        remove(floor_path);
}

int RunCase(CaseKind kind, const BenchFile *file)
{
    switch (kind) {
    case CASE_LOAD:
        return file->is_tga ? LoadTgaFile(file->path) : LoadZevFile(file->path);
    case CASE_LOAD_FLOOR:
        return ReadFloor(file);
    case CASE_LOAD_STB: {
        int width, height, channels;
        unsigned char *pixels = stbi_load(file->path, &width, &height, &channels, 4);
        stbi_image_free(pixels);
        return pixels != NULL;
    }
    case CASE_SAVE:
        return file->is_tga ? SaveTgaFile(file->save_path, file->depth) : SaveZevFile(file->save_path, file->depth);
    case CASE_SAVE_FLOOR:
        return WriteFloor(file);
    }
    return 0;
}

const char *CaseKindName(CaseKind kind)
{
    static const char *const NAMES[5] = {"load", "load-floor", "stb", "save", "save-floor"};
    return NAMES[kind];
}

double FloorTarget(CaseKind kind, const BenchFile *file)
{
    if (kind == CASE_SAVE)
        return 0.75;
    if (kind != CASE_LOAD || file->run_length)
        return 0;
    return file->is_tga && file->depth == 32 ? 0.90 : 0.75;
}

double StbTarget(const BenchFile *file)
{
    if (!file->is_tga)
        return 0;
    return file->run_length ? 1.0 : 1.5;
}

void RecordMedian(CaseKind kind, int file_index, double seconds)
{
    if (file_index >= 0 && file_index < BENCH_MAX_FILES)
        medians[kind][file_index] = seconds;
}

// MB/s of the file's bytes in a column of its own; "-" for a case not run.
static void PrintRate(const BenchFile *file, double seconds)
{
    if (seconds > 0)
        printf("%8.0f ", (double)file->file_bytes / seconds / 1e6);
    else
        printf("%8s ", "-");
}

// "0.93 >= 0.90 ok" style cell: the ratio of a rate to a reference rate
// (times inverted), the target beside it.
static void PrintRatio(double seconds, double reference_seconds, double target)
{
    if (seconds <= 0 || reference_seconds <= 0) {
        printf("  %-16s", "-");
        return;
    }
    double ratio = reference_seconds / seconds;
    char cell[32];
    if (target > 0)
        snprintf(cell, sizeof cell, "%5.2f (%.2f) %s", ratio, target, ratio >= target ? "ok" : "MISS");
    else
        snprintf(cell, sizeof cell, "%5.2f", ratio);
    printf("  %-16s", cell);
}

void PrintSummary(const char *title)
{
    printf("\n%s\nMB/s of file bytes (medians); ratios to the floor and to stb_image, target in brackets\n", title);
    int last_size = -1;
    for (int f = 0; f < BenchFileCount; f++) {
        const BenchFile *file = &BenchFiles[f];
        if (file->size != last_size) {
            last_size = file->size;
            printf("\n%d x %d\n", file->size, file->size);
            printf("%-12s %10s %8s %8s %8s  %-16s  %-16s %8s %8s  %-16s\n", "file", "bytes", "load", "floor",
                   "stb", "load/floor", "load/stb", "save", "floor", "save/floor");
        }
        double load = medians[CASE_LOAD][f];
        double load_floor = medians[CASE_LOAD_FLOOR][f];
        double stb = medians[CASE_LOAD_STB][f];
        double save = medians[CASE_SAVE][f];
        double save_floor = medians[CASE_SAVE_FLOOR][f];
        printf("%-12s %10lu ", file->name, (unsigned long)file->file_bytes);
        PrintRate(file, load);
        PrintRate(file, load_floor);
        PrintRate(file, stb);
        PrintRatio(load, load_floor, FloorTarget(CASE_LOAD, file));
        PrintRatio(load, stb, StbTarget(file));
        printf(" ");
        PrintRate(file, save);
        PrintRate(file, save_floor);
        PrintRatio(save, save_floor, CaseApplies(CASE_SAVE, file) ? FloorTarget(CASE_SAVE, file) : 0);
        printf("\n");
    }
    fflush(stdout);
}
