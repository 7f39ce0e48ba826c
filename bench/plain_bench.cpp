// The benchmark's cases timed with the standard clock alone, for targets
// without Google Benchmark (the 32-bit Windows build, run under Wine).
//
//   plain_bench [--dir FOLDER] [--sizes 4096,1024] [--repetitions N] [--levels plain,sse2,...]
//               [--files tga32,zev8,...]
//
// The loads and saves are timed at every level of the pixel kernels the
// machine has (or those given). Each repetition runs every case in turn (so that drift in the machine
// touches every case alike) for about a tenth of a second; the table uses the
// median time per operation over the repetitions.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_cases.h"
#include "pixel_kernels.h"

struct TimedCase {
    CaseKind kind;
    int level;
    int file_index;
    int iterations;              // per repetition, found by a first timed run
    std::vector<double> times;   // seconds per operation, one per repetition
};

static double Now(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the case iterations times; returns seconds per operation, or a
// negative value when an operation failed.
static double TimeCase(const TimedCase &timed)
{
    const BenchFile *file = &BenchFiles[timed.file_index];
    if (CaseSaves(timed.kind) && !PrepareSave(file))
        return -1;
    double total = 0;
    for (int i = 0; i < timed.iterations; i++) {
        PrepareRun(timed.kind, file);
        double start = Now();
        if (!RunCase(timed.kind, file, timed.level))
            return -1;
        total += Now() - start;
    }
    return total / timed.iterations;
}

int main(int argc, char **argv)
{
    const char *folder = NULL;
    const char *levels = NULL;
    const char *files = NULL;  // the names of the files to time, null for all
    std::vector<int> sizes = {4096, 1024};
    int repetitions = 9;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            folder = argv[++i];
        } else if (strcmp(argv[i], "--levels") == 0 && i + 1 < argc) {
            levels = argv[++i];
        } else if (strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
            files = argv[++i];
        } else if (strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc) {
            repetitions = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
            sizes.clear();
            for (const char *p = argv[++i]; p; p = strchr(p, ',') ? strchr(p, ',') + 1 : NULL) {
                int size = atoi(p);
                if (size > 0 && size <= 16384)
                    sizes.push_back(size);
            }
        } else {
            fprintf(stderr, "usage: plain_bench [--dir FOLDER] [--sizes 4096,1024] [--repetitions N] [--levels L,M] [--files F,G]\n");
            return 2;
        }
    }
    if (repetitions < 1 || sizes.empty() || !ChooseBenchLevels(levels))
        return 2;
    if (!CreateBenchFiles(folder, sizes.data(), (int)sizes.size())) {
        RemoveBenchFiles();
        return 1;
    }

    std::vector<TimedCase> cases;
    for (int f = 0; f < BenchFileCount; f++) {
        for (int k = 0; IsNameListed(files, BenchFiles[f].name) && k < CASE_KIND_COUNT; k++) {
            CaseKind kind = (CaseKind)k;
            for (int l = 0; CaseApplies(kind, &BenchFiles[f]) && l < (CaseUsesLevel(kind) ? BenchLevelCount : 1); l++) {
                TimedCase timed;
                timed.kind = kind;
                timed.level = BenchLevels[l];
                timed.file_index = f;
                timed.iterations = 1;
                double once = TimeCase(timed);  // also warms the page cache
                if (once < 0) {
                    fprintf(stderr, "plain_bench: %s of %s failed\n", CaseKindName(kind), BenchFiles[f].path);
                    RemoveBenchFiles();
                    return 1;
                }
                timed.iterations = once > 0 ? std::max(1, std::min(1000, (int)(0.1 / once))) : 1000;
                cases.push_back(timed);
            }
        }
    }
    for (int r = 0; r < repetitions; r++) {
        for (TimedCase &timed : cases)
            timed.times.push_back(TimeCase(timed));
    }
    for (TimedCase &timed : cases) {
        std::sort(timed.times.begin(), timed.times.end());
        double median = timed.times[timed.times.size() / 2];
        const BenchFile *file = &BenchFiles[timed.file_index];
        printf("%-13s %-12s %5d %-6s %9.3f ms  %7.0f MB/s\n", CaseKindName(timed.kind), file->name, file->size,
               CaseUsesLevel(timed.kind) ? GetPixelLevelName(timed.level) : "", median * 1e3,
               median > 0 ? (double)file->file_bytes / median / 1e6 : 0.0);
        RecordMedian(timed.kind, timed.level, timed.file_index, median);
    }
    PrintSummary("plain_bench: image core against the floors and stb_image");
    RemoveBenchFiles();
    return 0;
}
