// The benchmark's test files and the operations it times, shared by the
// Google Benchmark driver (zev_bench.cpp) and the plain driver that also
// builds for 32-bit Windows (plain_bench.cpp).
//
// Every operation is timed on a file of a warm page cache in a folder on disk.
// Each one has a floor measured the same way: a load against obtaining a
// fresh block of width * height * 4 bytes from RecreateImageSurface, as the
// loaders do, and reading the same file's bytes into it, a save against writing the same number of bytes to a file in the
// same folder. stb_image's TGA decode of the same file stands beside the TGA
// loads as a peer.
#ifndef ZEV_BENCH_BENCH_CASES_H
#define ZEV_BENCH_BENCH_CASES_H

#include <stddef.h>

enum CaseKind {
    CASE_LOAD,        // LoadTgaFile or LoadZevFile
    CASE_LOAD_FLOOR,  // fresh block (RecreateImageSurface) + read of the file's bytes
    CASE_LOAD_STB,    // stbi_load of the same file, 4 bytes per pixel out
    CASE_SAVE,        // SaveTgaFile or SaveZevFile
    CASE_SAVE_FLOOR   // a plain write of as many bytes to the same folder
};

// One generated file: what it holds and where it lies.
struct BenchFile {
    const char *name;   // short name in the table: "tga32", "rle32-flat", ...
    int is_tga;         // 1 TGA, 0 ZEV
    int depth;          // 8, 24, 32
    int run_length;     // TGA type 10
    int flat;           // large areas of one colour (else photo-like)
    int size;           // width = height
    char path[512];     // the file
    char save_path[512];  // the target of this file's save (and its save floor)
    size_t file_bytes;  // its length
};

#define BENCH_FILE_KINDS 7
#define BENCH_MAX_FILES (2 * BENCH_FILE_KINDS)

// The files of every size, filled in by CreateBenchFiles.
extern BenchFile BenchFiles[BENCH_MAX_FILES];
extern int BenchFileCount;

// Makes a folder under parent (the system's temporary folder when parent is
// null) and writes the test files of each size in sizes[0..size_count) into
// it: TGA 24, TGA 32, ZEV 8, ZEV 24, ZEV 32, run-length TGA 32 photo-like
// and flat. Returns nonzero on success; prints the cause to stderr on failure.
int CreateBenchFiles(const char *parent, const int *sizes, int size_count);

// Removes the files, the saves' targets and the folder.
void RemoveBenchFiles(void);

// Whether kind applies to file: stb and saves are not run for every file.
int CaseApplies(CaseKind kind, const BenchFile *file);

// Loads the photo-like TGA 32 picture of file's size into CurrentImage, the
// picture every save of that size writes. Returns nonzero on success.
int PrepareSave(const BenchFile *file);

// Untimed step before each run of a case: removes the target of a save or a
// save floor, so that every save creates its file afresh rather than
// replacing one whose blocks the file system would first write back.
void PrepareRun(CaseKind kind, const BenchFile *file);

// Runs one operation once. Returns nonzero on success.
int RunCase(CaseKind kind, const BenchFile *file);

// "load", "load-floor", "stb", "save", "save-floor".
const char *CaseKindName(CaseKind kind);

// The ratio targets: the least ratio of kind on file to its floor, and to
// stb_image; 0 where there is none.
double FloorTarget(CaseKind kind, const BenchFile *file);
double StbTarget(const BenchFile *file);

// Median seconds per operation, keyed by case and file, as the drivers found
// them; negative while unknown.
void RecordMedian(CaseKind kind, int file_index, double seconds);

// Prints the summary table: per file and size, MB/s of file bytes for each
// case, the load or save's ratio to its floor and to stb_image, and the
// targets. title heads the table.
void PrintSummary(const char *title);

#endif
