// PNG against its peers, natively: decode against libpng (Debian's
// libpng-dev, its simplified reader into BGRA, the block's own order) and
// stb_image (4 bytes per pixel), encode at level 6 against libpng at level 6
// (its default filter choice, rows packed from the block as ours are), the
// sizes of the two files, and whole conversions PNG -> ZEV and ZEV -> PNG
// against ImageMagick's convert (PNG -> raw RGBA and back, -quality 65: zlib
// level 6 with adaptive filters).
//
// Pictures of size x size: photo-like RGB and RGBA (bench_cases.h) and a
// flat RGB one. Every case of a picture runs once per repetition, the cases
// interleaved, so that a busy machine slows them alike; the table gives each
// case's median and each ratio of medians against its target.
//
// A second table times our writer on 1 and 8 threads and at the fast level
// against libpng and libspng (level 6), and our decode against libspng's; a
// third the checksums against zlib's and libdeflate's.
//
//   png_bench [--dir FOLDER] [--size N] [--reps N] [--tables all|writing|fast|reading]
// (reading: the first table's three decode columns alone)
#include <libdeflate.h>
#include <png.h>
#include <spng.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <zlib.h>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "checksum_kernels.h"
#include "current_image.h"
#include "image_formats.h"
#include "pixel_kernels.h"
#include "pixel_rows.h"
#include "png_file.h"
#include "stb_image.h"
#include "zev_file.h"

extern char **environ;

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static long long MeasureFile(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

// The picture every save of a round writes, kept apart from CurrentImage,
// which the loads replace.
static std::vector<unsigned char> picture;
static int picture_size, picture_depth;

static void RestorePicture(void)
{
    if (CurrentImage.width != picture_size || CurrentImage.height != picture_size)
        ReplaceCurrentImage(picture_size, picture_size, picture_depth);
    memcpy(CurrentImage.pixels, picture.data(), picture.size());
    CurrentImage.depth = picture_depth;
}

static int DecodeWithLibpng(const char *path)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return 0;
    image.format = PNG_FORMAT_BGRA;
    unsigned char *pixels = (unsigned char *)malloc(PNG_IMAGE_SIZE(image));
    int ok = pixels && png_image_finish_read(&image, NULL, pixels, 0, NULL);
    free(pixels);
    png_image_free(&image);
    return ok;
}

static int DecodeWithStb(const char *path)
{
    int width, height, channels;
    unsigned char *pixels = stbi_load(path, &width, &height, &channels, 4);
    stbi_image_free(pixels);
    return pixels != NULL;
}

// Writes CurrentImage at depth 24 or 32 through libpng at level 6, its rows
// packed from the block one at a time.
static int EncodeWithLibpng(const char *path, int depth)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    size_t width = (size_t)CurrentImage.width, height = (size_t)CurrentImage.height;
    std::vector<unsigned char> row(width * 4);
    int ok = 0;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_compression_level(png, 6);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                     depth == 32 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (size_t y = 0; y < height; y++) {
            const unsigned char *block = CurrentImage.pixels + (height - 1 - y) * width * 4;
            (depth == 32 ? PackRgba : PackRgb)(row.data(), block, width);
            png_write_row(png, row.data());
        }
        png_write_end(png, NULL);
        ok = 1;
    }
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0 && ok;
}

static int RunProgram(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(NULL);
    pid_t child;
    int status = 0;
    if (posix_spawnp(&child, argv[0], NULL, NULL, argv.data(), environ) != 0 || waitpid(child, &status, 0) != child)
        return 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum Case {
    DECODE,         // LoadPngFile of libpng's file
    DECODE_LIBPNG,  // libpng's simplified reader, BGRA
    DECODE_STB,     // stbi_load, 4 channels
    ENCODE,         // SavePngFile at level 6
    ENCODE_LIBPNG,  // libpng at level 6
    TO_ZEV,         // zevconv libpng.png out.zev
    TO_ZEV_CONVERT, // convert libpng.png rgba:out.rgba
    TO_PNG,         // zevconv in.zev out.png
    TO_PNG_CONVERT, // convert -size NxN -depth 8 rgba:in.rgba -quality 65 out.png
    CASE_COUNT
};

static const char *const CASE_NAMES[CASE_COUNT] = {"decode", "libpng", "stb", "encode", "libpng", "zevconv",
                                                   "convert", "zevconv", "convert"};

struct Picture {
    const char *name;
    int depth;
    int flat;
};

static const Picture PICTURES[] = {{"photo RGB", 24, 0}, {"photo RGBA", 32, 0}, {"flat RGB", 24, 1}};

static double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---- the second table: writing on threads, libspng, checksums ----

static int EncodeWithSpng(const char *path, int depth)
{
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    size_t width = (size_t)CurrentImage.width, height = (size_t)CurrentImage.height;
    size_t bpp = (size_t)depth / 8;
    std::vector<unsigned char> rows(width * height * bpp);
    for (size_t y = 0; y < height; y++)
        (depth == 32 ? PackRgba : PackRgb)(rows.data() + y * width * bpp,
                                            CurrentImage.pixels + (height - 1 - y) * width * 4, width);
    spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    struct spng_ihdr ihdr;
    memset(&ihdr, 0, sizeof ihdr);
    ihdr.width = (uint32_t)width;
    ihdr.height = (uint32_t)height;
    ihdr.bit_depth = 8;
    ihdr.color_type = depth == 32 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    int ok = ctx && spng_set_png_file(ctx, file) == 0 && spng_set_ihdr(ctx, &ihdr) == 0 &&
             spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 6) == 0 &&
             spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(ctx);
    return fclose(file) == 0 && ok;
}

static int DecodeWithSpng(const char *path)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return 0;
    spng_ctx *ctx = spng_ctx_new(0);
    size_t bytes = 0;
    int ok = ctx && spng_set_png_file(ctx, file) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &bytes) == 0;
    unsigned char *pixels = ok ? (unsigned char *)malloc(bytes) : NULL;
    ok = pixels && spng_decode_image(ctx, pixels, bytes, SPNG_FMT_RGBA8, 0) == 0;
    free(pixels);
    spng_ctx_free(ctx);
    fclose(file);
    return ok;
}

static int SaveOurs(const char *path, int depth, int level, int threads)
{
    SaveSettings settings = MakeSaveSettings(depth);
    settings.pngLevel = level;
    settings.threads = threads;
    return SavePngFile(path, &settings);
}

enum WriteCase {
    W_ONE,         // SavePngFile, level 6, 1 thread
    W_EIGHT,       // the same on 8 threads
    W_FAST,        // SavePngFile, level fast, 1 thread
    W_LIBPNG,      // libpng, level 6
    W_SPNG,        // libspng, level 6
    W_DECODE,      // LoadPngFile of libpng's file
    W_DECODE_SPNG, // libspng's decode of it, RGBA8
    W_COUNT
};

// With fast_only the writing table times the fast level and libpng alone
// (the others show 0), for quick measurements of its writer.
static int fast_only;

static int RunWritingTable(const std::string &folder, int size, int reps)
{
    printf("\nwriting on threads and libspng: %d x %d, %d interleaved repetitions, medians; the machine is shared\n",
           size, size, reps);
    printf("%-11s %8s %8s %8s %8s %7s %7s %7s %6s %6s | %7s %7s %6s | %8s %8s %7s\n", "picture", "1 thr", "8 thr",
           "libpng", "libspng", "8/1", "lpng/8", "lpng/1", "size", "/spng", "fast", "lpng/f", "size", "decode",
           "libspng", "/spng");
    std::string ours = folder + "/w-ours.png", peer = folder + "/w-libpng.png", spng = folder + "/w-spng.png",
                target = folder + "/w-out.png";
    int failed = 0;
    for (const Picture &p : PICTURES) {
        picture_size = size;
        picture_depth = p.depth;
        if (!ReplaceCurrentImage(size, size, p.depth))
            return 1;
        PaintPicture(p.flat);
        if (p.depth == 24)
            for (size_t i = 3; i < (size_t)size * (size_t)size * 4; i += 4)
                CurrentImage.pixels[i] = 255;
        picture.assign(CurrentImage.pixels, CurrentImage.pixels + (size_t)size * (size_t)size * 4);
        if (!SaveOurs(ours.c_str(), p.depth, 6, 8) || !EncodeWithLibpng(peer.c_str(), p.depth) ||
            !EncodeWithSpng(spng.c_str(), p.depth))
            return 1;
        double size_ratio = (double)MeasureFile(ours) / (double)MeasureFile(peer);
        std::string fast = folder + "/w-fast.png";
        if (!SaveOurs(fast.c_str(), p.depth, PNG_LEVEL_FAST, 1))
            return 1;
        double fast_ratio = (double)MeasureFile(fast) / (double)MeasureFile(peer);
        remove(fast.c_str());
        double spng_ratio = (double)MeasureFile(ours) / (double)MeasureFile(spng);
        std::vector<double> times[W_COUNT];
        for (int r = 0; r < reps; r++) {
            for (int c = 0; c < W_COUNT; c++) {
                if (fast_only && c != W_FAST && c != W_LIBPNG) {
                    times[c].push_back(0);
                    continue;
                }
                remove(target.c_str());
                if (c < W_DECODE)
                    RestorePicture();
                double start = Now();
                int ok = 0;
                switch (c) {
                case W_ONE: ok = SaveOurs(target.c_str(), p.depth, 6, 1); break;
                case W_EIGHT: ok = SaveOurs(target.c_str(), p.depth, 6, 8); break;
                case W_FAST: ok = SaveOurs(target.c_str(), p.depth, PNG_LEVEL_FAST, 1); break;
                case W_LIBPNG: ok = EncodeWithLibpng(target.c_str(), p.depth); break;
                case W_SPNG: ok = EncodeWithSpng(target.c_str(), p.depth); break;
                case W_DECODE: ok = LoadPngFile(peer.c_str()); break;
                default: ok = DecodeWithSpng(peer.c_str()); break;
                }
                times[c].push_back(Now() - start);
                if (!ok) {
                    fprintf(stderr, "png_bench: %s writing case %d failed\n", p.name, c);
                    failed = 1;
                }
            }
        }
        double m[W_COUNT];
        for (int c = 0; c < W_COUNT; c++)
            m[c] = Median(times[c]) * 1e3;
        printf("%-11s %8.1f %8.1f %8.1f %8.1f %7.2f %7.2f %7.2f %6.3f %6.3f | %7.1f %7.1f %6.3f | %8.1f %8.1f %7.2f\n",
               p.name, m[W_ONE], m[W_EIGHT], m[W_LIBPNG], m[W_SPNG], m[W_ONE] / m[W_EIGHT], m[W_LIBPNG] / m[W_EIGHT],
               m[W_LIBPNG] / m[W_ONE], size_ratio, spng_ratio, m[W_FAST], m[W_LIBPNG] / m[W_FAST], fast_ratio,
               m[W_DECODE], m[W_DECODE_SPNG], m[W_DECODE] / m[W_DECODE_SPNG]);
        fflush(stdout);
    }
    for (const std::string &name : {ours, peer, spng, target})
        remove(name.c_str());
    return failed;
}

// CRC-32 and Adler-32 over 64 MiB: ours at each level, zlib's, libdeflate's.
static void RunChecksumTable(void)
{
    std::vector<unsigned char> bytes((size_t)64 << 20);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (unsigned char)(i * 2654435761u >> 13);
    printf("\nchecksums over 64 MiB, GB/s (best of 5)\n%-10s %8s %8s\n", "", "CRC-32", "Adler-32");
    auto best = [&](auto run) {
        double fastest = 1e9;
        for (int r = 0; r < 5; r++) {
            double start = Now();
            volatile unsigned sink = run();
            (void)sink;
            fastest = std::min(fastest, Now() - start);
        }
        return (double)bytes.size() / fastest / 1e9;
    };
    const unsigned char *data = bytes.data();
    size_t count = bytes.size();
    for (int level = 0; level < PIXEL_LEVEL_COUNT; level++) {
        const ChecksumKernels *kernels = GetChecksumLevelKernels(level);
        if (!kernels)
            continue;
        printf("%-10s %8.1f %8.1f\n", GetPixelLevelName(level), best([&] { return kernels->crc32(0, data, count); }),
               best([&] { return kernels->adler32(1, data, count); }));
    }
    printf("%-10s %8.1f %8.1f\n", "zlib", best([&] { return (unsigned)crc32(0, data, (uInt)count); }),
           best([&] { return (unsigned)adler32(1, data, (uInt)count); }));
    printf("%-10s %8.1f %8.1f\n", "libdeflate", best([&] { return (unsigned)libdeflate_crc32(0, data, count); }),
           best([&] { return (unsigned)libdeflate_adler32(1, data, count); }));
}

int main(int argc, char **argv)
{
    const char *parent = "/var/tmp";
    int size = 4096, reps = 7, writing_only = 0, reading_only = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--dir") == 0)
            parent = argv[i + 1];
        else if (strcmp(argv[i], "--size") == 0)
            size = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--reps") == 0)
            reps = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--tables") == 0) {
            writing_only = strcmp(argv[i + 1], "writing") == 0 || (fast_only = strcmp(argv[i + 1], "fast") == 0);
            reading_only = strcmp(argv[i + 1], "reading") == 0;
        }
    }
    std::string folder = std::string(parent) + "/zev-png-bench.XXXXXX";
    if (!mkdtemp(&folder[0])) {
        perror(parent);
        return 1;
    }
    const std::string zevconv = ZEVCONV_PATH, convert = "/usr/bin/convert";
    std::string ours = folder + "/ours.png", peer = folder + "/libpng.png", raw = folder + "/in.zev",
                rgba = folder + "/in.rgba", out = folder + "/out";
    printf("png_bench: %d x %d, %d interleaved repetitions, medians\n", size, size, reps);
    printf("%-11s %8s %8s %8s %7s %7s | %8s %8s %7s %6s | %8s %8s %7s | %8s %8s %7s\n", "picture", "decode", "libpng",
           "stb", "/libpng", "/stb", "encode", "libpng", "/libpng", "size", "to ZEV", "convert", "/conv", "to PNG",
           "convert", "/conv");
    printf("%-11s %8s %8s %8s %7s %7s | %8s %8s %7s %6s | %8s %8s %7s | %8s %8s %7s\n", "", "ms", "ms", "ms",
           "(<=1)", "(<=1)", "ms", "ms", "(<=1)", "(<=1.02)", "ms", "ms", "", "ms", "ms", "");
    int failed = 0;
    for (size_t k = writing_only ? 3 : 0; k < 3; k++) {
        const Picture &p = PICTURES[k];
        picture_size = size;
        picture_depth = p.depth;
        if (!ReplaceCurrentImage(size, size, p.depth))
            return 1;
        PaintPicture(p.flat);
        if (p.depth == 24)
            for (size_t i = 3; i < (size_t)size * (size_t)size * 4; i += 4)
                CurrentImage.pixels[i] = 255;
        picture.assign(CurrentImage.pixels, CurrentImage.pixels + (size_t)size * (size_t)size * 4);
        SaveSettings settings = MakeSaveSettings(p.depth);
        std::string side = std::to_string(size) + "x" + std::to_string(size);
        if (!EncodeWithLibpng(peer.c_str(), p.depth) ||
            (!reading_only && (!SavePngFile(ours.c_str(), &settings) || !SaveZevFile(raw.c_str(), 32) ||
                               !RunProgram({convert, peer, "rgba:" + rgba})))) {
            fprintf(stderr, "png_bench: cannot write the files in %s\n", folder.c_str());
            return 1;
        }
        double size_ratio = reading_only ? 0 : (double)MeasureFile(ours) / (double)MeasureFile(peer);
        std::vector<double> times[CASE_COUNT];
        for (int r = 0; r < reps; r++) {
            for (int c = 0; c < (reading_only ? ENCODE : CASE_COUNT); c++) {
                std::string target = out + (c == TO_ZEV ? ".zev" : c == TO_ZEV_CONVERT ? ".rgba" : ".png");
                remove(target.c_str());
                if (c == ENCODE || c == ENCODE_LIBPNG)
                    RestorePicture();
                double start = Now();
                int ok = 0;
                switch (c) {
                case DECODE: ok = LoadPngFile(peer.c_str()); break;
                case DECODE_LIBPNG: ok = DecodeWithLibpng(peer.c_str()); break;
                case DECODE_STB: ok = DecodeWithStb(peer.c_str()); break;
                case ENCODE: ok = SavePngFile(target.c_str(), &settings); break;
                case ENCODE_LIBPNG: ok = EncodeWithLibpng(target.c_str(), p.depth); break;
                case TO_ZEV: ok = RunProgram({zevconv, peer, target}); break;
                case TO_ZEV_CONVERT: ok = RunProgram({convert, peer, "rgba:" + target}); break;
                case TO_PNG:
                    ok = RunProgram({zevconv, raw, target, "--depth", std::to_string(p.depth)});
                    break;
                default:
                    ok = RunProgram({convert, "-size", side, "-depth", "8", "rgba:" + rgba, "-quality", "65",
                                     p.depth == 24 ? "PNG24:" + target : "PNG32:" + target});
                    break;
                }
                times[c].push_back(Now() - start);
                if (!ok) {
                    fprintf(stderr, "png_bench: %s %s failed\n", p.name, CASE_NAMES[c]);
                    failed = 1;
                }
            }
        }
        double m[CASE_COUNT];
        for (int c = 0; c < CASE_COUNT; c++)
            m[c] = times[c].empty() ? 0 : Median(times[c]) * 1e3;
        printf("%-11s %8.1f %8.1f %8.1f %7.2f %7.2f | %8.1f %8.1f %7.2f %6.3f | %8.1f %8.1f %7.2f | %8.1f %8.1f %7.2f\n",
               p.name, m[DECODE], m[DECODE_LIBPNG], m[DECODE_STB], m[DECODE] / m[DECODE_LIBPNG],
               m[DECODE] / m[DECODE_STB], m[ENCODE], m[ENCODE_LIBPNG], m[ENCODE] / m[ENCODE_LIBPNG], size_ratio,
               m[TO_ZEV], m[TO_ZEV_CONVERT], m[TO_ZEV] / m[TO_ZEV_CONVERT], m[TO_PNG], m[TO_PNG_CONVERT],
               m[TO_PNG] / m[TO_PNG_CONVERT]);
        fflush(stdout);
    }
    if (!reading_only)
        failed |= RunWritingTable(folder, size, reps);
    if (!fast_only && !reading_only)
        RunChecksumTable();
    for (const char *name : {"/ours.png", "/libpng.png", "/in.zev", "/in.rgba", "/out.png", "/out.zev", "/out.rgba"})
        remove((folder + name).c_str());
    rmdir(folder.c_str());
    return failed;
}
