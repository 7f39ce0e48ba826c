// The benchmark: loads and saves of every format and depth beside their
// floors and stb_image, on Google Benchmark, then the table of ratios.
//
//   zev_bench [--dir FOLDER] [--sizes 4096,1024] [Google Benchmark flags]
//
// FOLDER (default /var/tmp) must be on a real disk; the files are made in a
// folder of their own there and removed at the end. Unless given otherwise,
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

// Which case and file each registered benchmark measures, by its name.
static std::map<std::string, std::pair<CaseKind, int>> case_by_name;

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
                RecordMedian(found->second.first, found->second.second,
                             run.GetAdjustedRealTime() / 1e3);  // milliseconds
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

static void RunBenchCase(benchmark::State &state, CaseKind kind, int file_index)
{
    const BenchFile *file = &BenchFiles[file_index];
    if ((kind == CASE_SAVE || kind == CASE_SAVE_FLOOR) && !PrepareSave(file)) {
        state.SkipWithError("no picture to save");
        return;
    }
    int prepared = kind == CASE_SAVE || kind == CASE_SAVE_FLOOR;
    for (auto _ : state) {
        if (prepared) {
            state.PauseTiming();
            PrepareRun(kind, file);
            state.ResumeTiming();
        }
        if (!RunCase(kind, file)) {
            state.SkipWithError("the operation failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file->file_bytes);
}

// Reads "--dir X" and "--sizes A,B" and leaves every other argument in place.
static void TakeOwnArguments(int *argc, char **argv, const char **folder, std::vector<int> *sizes)
{
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        if (strcmp(argv[i], "--dir") == 0 && i + 1 < *argc) {
            *folder = argv[++i];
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
    std::vector<int> sizes = {4096, 1024};
    TakeOwnArguments(&argc, argv, &folder, &sizes);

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
    static const CaseKind KINDS[] = {CASE_LOAD, CASE_LOAD_FLOOR, CASE_LOAD_STB, CASE_SAVE, CASE_SAVE_FLOOR};
    for (int f = 0; f < BenchFileCount; f++) {
        const BenchFile *file = &BenchFiles[f];
        for (CaseKind kind : KINDS) {
            if (!CaseApplies(kind, file))
                continue;
            std::string name = std::string(CaseKindName(kind)) + "/" + file->name + "/" + std::to_string(file->size);
            case_by_name[name] = std::make_pair(kind, f);
            benchmark::RegisterBenchmark(name.c_str(), RunBenchCase, kind, f)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary("zev_bench: image core against the floors and stb_image");
    RemoveBenchFiles();
    return 0;
}
