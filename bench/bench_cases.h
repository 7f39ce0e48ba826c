// The benchmark's test files and the operations it times, shared by the
// Google Benchmark driver (zev_bench.cpp) and the plain driver that also
// builds for 32-bit Windows (plain_bench.cpp).
//
// Every operation is timed on a file of a warm page cache in a folder on disk,
// beside a floor: the least any loader, saver or converter must do for it.
//   load floor: a fresh block from RecreateImageSurface (as the loaders get
//     theirs), one fread of the file's bytes into it and the rest of the block
//     written once (memset): every page of the block touched once, the file
//     read once, nothing converted.
//   save floor: one read pass over the whole block and one fwrite of the
//     file's byte count to a new file in the same folder.
//   process floor: a process that reads the TGA file into a fresh block of
//     the ZEV 32 output's size and writes it (bench/process_floor.cpp), beside
//     a whole zevconv run from start to exit.
// The loads, saves and zevconv runs are timed at each level of the pixel
// kernels (pixel_kernels.h) in one process; stb_image's TGA decode stands
// beside the TGA loads as a peer.
#ifndef ZEV_BENCH_BENCH_CASES_H
#define ZEV_BENCH_BENCH_CASES_H

#include <stddef.h>

#include "image_formats.h"

enum CaseKind {
    CASE_LOAD,           // LoadTgaFile or LoadZevFile
    CASE_LOAD_FLOOR,     // fresh block + fread of the file's bytes + memset of the rest
    CASE_LOAD_STB,       // stbi_load of the same file, 4 bytes per pixel out
    CASE_SAVE,           // SaveTgaFile or SaveZevFile to a new file
    CASE_REPLACE,        // the same save over the file the last one wrote
    CASE_SAVE_FLOOR,     // a read pass over the block + one fwrite of the file's bytes
    CASE_PROCESS,        // zevconv FILE OUT.zev --depth 32, a process start to exit
    CASE_PROCESS_FLOOR,  // process_floor FILE OUT.zev, a process start to exit
    CASE_KIND_COUNT
};

// The levels of the pixel kernels the benchmark runs (those the machine has,
// or fewer given with --levels), lowest first.
extern int BenchLevels[];
extern int BenchLevelCount;

// Whether name is one of the comma-separated names of list ("tga32,zev8");
// every name is when list is null.
int IsNameListed(const char *list, const char *name);

// Takes the machine's levels, or those of list ("plain,avx2") that it has.
// Returns nonzero when at least one level is left.
int ChooseBenchLevels(const char *list);

// Whether kind runs once per level (the image core's own work) or once.
int CaseUsesLevel(CaseKind kind);

// The TGA files beside the true-colour ones the writers make.
#define TGA_PLAIN 0     // true-colour, 24 or 32 bits (type 2 or 10)
#define TGA_GREY 1      // grey, 8 bits (type 3)
#define TGA_MAPPED 2    // colour-mapped: 8-bit indices into 256 entries of 24 bits (type 1)
#define TGA_COLOUR16 3  // true-colour, 16 bits, no alpha (type 2)

// One generated file: what it holds and where it lies.
struct BenchFile {
    const char *name;   // short name in the table: "tga32", "rle32-flat", ...
    const ImageFormat *format;  // TGA_FORMAT or ZEV_FORMAT
    int depth;          // 8, 24, 32
    int run_length;     // TGA type 10
    int flat;           // large areas of one colour (else photo-like)
    int size;           // width = height
    char path[512];     // the file
    char save_path[512];  // the target of this file's save
    char replace_path[512];  // the file this file's replacing save writes over
    char process_path[512];  // the output of the process cases
    size_t file_bytes;  // its length
    int tga_kind;       // TGA_PLAIN, or another kind of TGA (TGA_GREY, ...)
};

#define BENCH_FILE_KINDS 10
#define BENCH_MAX_FILES (2 * BENCH_FILE_KINDS)

// The files of every size, filled in by CreateBenchFiles.
extern BenchFile BenchFiles[BENCH_MAX_FILES];
extern int BenchFileCount;

// Makes a folder under parent (the system's temporary folder when parent is
// null) and writes the test files of each size in sizes[0..size_count) into
// it: TGA 24, TGA 32, ZEV 8, ZEV 24, ZEV 32, TGA grey 8, colour-mapped 8
// (24-bit map) and 16-bit, run-length TGA 32 photo-like and flat. Returns nonzero on success; prints the cause to stderr on failure.
int CreateBenchFiles(const char *parent, const int *sizes, int size_count);

// Removes the files, the saves' targets and the folder.
void RemoveBenchFiles(void);

// Whether kind applies to file: stb and saves are not run for every file.
int CaseApplies(CaseKind kind, const BenchFile *file);

// Whether kind saves the picture PrepareSave loads (a save, a replacing
// save, a save floor), and whether it needs PrepareRun before each run.
int CaseSaves(CaseKind kind);
int CaseNeedsPreparing(CaseKind kind);

// Fills CurrentImage (square): smooth gradients with a little noise on every
// channel, like a photo (few neighbours alike), or blocks of 256 x 256 pixels
// of one colour each when flat.
void PaintPicture(int flat);

// Loads the photo-like TGA 32 picture of file's size into CurrentImage, the
// picture every save of that size writes. Returns nonzero on success.
int PrepareSave(const BenchFile *file);

// Untimed step before each run of a case: removes the target of a save, a
// save floor or a process, so that each creates its file afresh rather than
// replacing one whose blocks the file system would first write back; makes
// sure the target of a replacing save exists.
void PrepareRun(CaseKind kind, const BenchFile *file);

// Runs one operation once, at level where the case uses one. Returns nonzero
// on success.
int RunCase(CaseKind kind, const BenchFile *file, int level);

// "load", "load-floor", "stb", "save", "replace", "save-floor", "zevconv",
// "process-floor".
const char *CaseKindName(CaseKind kind);

// The ratio targets: the least ratio of kind on file to its floor, and to
// stb_image; 0 where there is none. The Windows build under Wine has its own.
double FloorTarget(CaseKind kind, const BenchFile *file);
double StbTarget(const BenchFile *file);

// Median seconds per operation, keyed by case, level (ignored for the cases
// that use none) and file, as the drivers found them; negative while unknown.
void RecordMedian(CaseKind kind, int level, int file_index, double seconds);

// Prints the summary table: per size, file and level, MB/s of file bytes for
// each case, each ratio to its floor or to stb_image with its target and
// whether it held, then how many targets held. title heads the table.
void PrintSummary(const char *title);

#endif
