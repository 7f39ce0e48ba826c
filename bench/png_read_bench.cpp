// LoadPngFile against stb_image on the PNG files of a folder, with the
// standard clock alone, so that it also builds for 32-bit Windows and runs
// under Wine. The files are the kinds png_bench writes through libpng
// (png_bench --keep-kinds FOLDER; scripts/bench.sh --wine does both), so
// that both builds read the same pictures.
//
//   png_read_bench FOLDER [--reps N] [--only NAME] [--ours 1]
//
// (--ours 1: our loads alone, stb_image's shown as 0: for a profile of ours)
// Every file of FOLDER whose name ends in .png (or only the one named),
// each repetition our load then stbi_load (4 bytes per pixel) in turn; the
// table gives each median and stb_image's time over ours (above 1: ours is
// faster), against the target of 1.3.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "current_image.h"
#include "png_file.h"
#include "stb_image.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

static double Now(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The names of folder's files ending in .png, sorted.
static std::vector<std::string> ListPngFiles(const std::string &folder)
{
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*.png").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do
            names.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
#else
    DIR *dir = opendir(folder.c_str());
    if (dir) {
        while (struct dirent *entry = readdir(dir)) {
            size_t n = strlen(entry->d_name);
            if (n > 4 && strcmp(entry->d_name + n - 4, ".png") == 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
#endif
    std::sort(names.begin(), names.end());
    return names;
}

static int DecodeWithStb(const char *path)
{
    int width, height, channels;
    unsigned char *pixels = stbi_load(path, &width, &height, &channels, 4);
    stbi_image_free(pixels);
    return pixels != NULL;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: png_read_bench FOLDER [--reps N] [--only NAME]\n");
        return 2;
    }
    std::string folder = argv[1];
    int reps = 7;
    const char *only = NULL;
    int ours_only = 0;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--reps") == 0)
            reps = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
        else if (strcmp(argv[i], "--ours") == 0)
            ours_only = atoi(argv[i + 1]);
    }
    if (reps < 1)
        reps = 1;
    std::vector<std::string> names = ListPngFiles(folder);
    if (names.empty()) {
        fprintf(stderr, "png_read_bench: no .png files in %s\n", folder.c_str());
        return 1;
    }
    printf("png_read_bench: %d interleaved repetitions, medians\n%-20s %9s %9s %7s\n", reps, "file", "ours ms",
           "stb ms", "stb/us");
    int failed = 0, missed = 0, timed = 0;
    for (const std::string &name : names) {
        if (only && name != only)
            continue;
        std::string path = folder + "/" + name;
        std::vector<double> ours, stb;
        for (int r = 0; r < reps; r++) {
            double start = Now();
            int ok = LoadPngFile(path.c_str());
            ours.push_back(Now() - start);
            start = Now();
            ok = (ours_only || DecodeWithStb(path.c_str())) && ok;
            stb.push_back(ours_only ? 0 : Now() - start);
            if (!ok) {
                fprintf(stderr, "png_read_bench: %s failed\n", name.c_str());
                failed = 1;
            }
        }
        double m = Median(ours) * 1e3, s = Median(stb) * 1e3;
        missed += s / m < 1.3;
        timed++;
        printf("%-20s %9.1f %9.1f %7.2f %s\n", name.c_str(), m, s, s / m, s / m >= 1.3 ? "ok" : "MISS");
        fflush(stdout);
    }
    printf("%d of %d files at least 1.3 times stb_image's speed\n", timed - missed, timed);
    return failed;
}
