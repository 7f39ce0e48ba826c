// The benchmark: loads and saves of every format and depth beside their
// floors and stb_image, on Google Benchmark, then the table of ratios.
//
//   zev_bench [--dir FOLDER] [--sizes 4096,1024] [--levels plain,sse2,ssse3,avx2]
//             [Google Benchmark flags]
//
// FOLDER (default /var/tmp) must be on a real disk; the files are made in a
// folder of their own there and removed at the end. The loads, saves and
// zevconv runs are timed at every level of the pixel kernels the machine has
// (or those given), each its own benchmark. Unless given otherwise,
// every case runs 9 repetitions, interleaved at random so that drift in the
// machine touches every case alike, and the table uses the medians.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_cases.h"
#include "pixel_kernels.h"

// Which case, level and file each registered benchmark measures.
struct BenchCase {
    CaseKind kind;
    int level;
    int file;
};

// The registered benchmarks, by name.
static std::map<std::string, BenchCase> case_by_name;

// Prints as the console reporter does, and hands each median to the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred)
                continue;
            auto found = case_by_name.find(run.run_name.function_name);
            if (found != case_by_name.end())
                RecordMedian(found->second.kind, found->second.level, found->second.file,
                             run.GetAdjustedRealTime() / 1e3);  // milliseconds
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

static void RunBenchCase(benchmark::State &state, BenchCase timed)
{
    CaseKind kind = timed.kind;
    const BenchFile *file = &BenchFiles[timed.file];
    if (CaseSaves(kind) && !PrepareSave(file)) {
        state.SkipWithError("no picture to save");
        return;
    }
    int prepared = CaseNeedsPreparing(kind);
    for (auto _ : state) {
        if (prepared) {
            state.PauseTiming();
            PrepareRun(kind, file);
            state.ResumeTiming();
        }
        if (!RunCase(kind, file, timed.level)) {
            state.SkipWithError("the operation failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file->file_bytes);
}

// Reads "--dir X", "--sizes A,B" and "--levels L,M" and leaves every other
// argument in place.
static void TakeOwnArguments(int *argc, char **argv, const char **folder, std::vector<int> *sizes,
                             const char **levels)
{
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        if (strcmp(argv[i], "--dir") == 0 && i + 1 < *argc) {
            *folder = argv[++i];
        } else if (strcmp(argv[i], "--levels") == 0 && i + 1 < *argc) {
            *levels = argv[++i];
        } else if (strcmp(argv[i], "--sizes") == 0 && i + 1 < *argc) {
            sizes->clear();
            for (const char *p = argv[++i]; *p;) {
                int size = atoi(p);
                if (size > 0 && size <= 16384)
                    sizes->push_back(size);
                p = strchr(p, ',');
                if (!p)
                    break;
                p++;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
}

int main(int argc, char **argv)
{
    const char *folder = NULL;
    const char *levels = NULL;
    std::vector<int> sizes = {4096, 1024};
    TakeOwnArguments(&argc, argv, &folder, &sizes, &levels);
    if (!ChooseBenchLevels(levels)) {
        fprintf(stderr, "zev_bench: none of the levels %s on this machine\n", levels);
        return 2;
    }

    // Our defaults first, so that the same flags given on the command line win.
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    static char min_time[] = "--benchmark_min_time=0.3";
    std::vector<char *> args;
    args.push_back(argv[0]);
    args.push_back(repetitions);
    args.push_back(interleave);
    args.push_back(aggregates);
    args.push_back(min_time);
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    int arg_count = (int)args.size();
    args.push_back(NULL);
    benchmark::Initialize(&arg_count, args.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, args.data()))
        return 2;

    if (sizes.empty() || !CreateBenchFiles(folder, sizes.data(), (int)sizes.size())) {
        RemoveBenchFiles();
        return 1;
    }
    for (int f = 0; f < BenchFileCount; f++) {
        const BenchFile *file = &BenchFiles[f];
        for (int k = 0; k < CASE_KIND_COUNT; k++) {
            CaseKind kind = (CaseKind)k;
            if (!CaseApplies(kind, file))
                continue;
            for (int l = 0; l < (CaseUsesLevel(kind) ? BenchLevelCount : 1); l++) {
                BenchCase timed = {kind, BenchLevels[l], f};
                std::string name = std::string(CaseKindName(kind)) + "/" + file->name + "/" + std::to_string(file->size);
                if (CaseUsesLevel(kind))
                    name += std::string("/") + GetPixelLevelName(timed.level);
                case_by_name[name] = timed;
                benchmark::RegisterBenchmark(name.c_str(), RunBenchCase, timed)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary("zev_bench: image core against the floors and stb_image");
    RemoveBenchFiles();
    return 0;
}
