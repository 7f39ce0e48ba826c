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
// A fourth table times the readers alone on every kind of picture, each
// file written by libpng as a program calling it writes one: the first
// table's three again, grey, grey and alpha, palettes of 8 and 4 bits,
// 1-bit grey, Adam7, 16 bits, and a mixed picture (flat panels around a
// photograph), beside libspng.
//
//   png_bench [--dir FOLDER] [--size N] [--reps N] [--tables all|writing|fast|reading|kinds]
//             [--keep-kinds FOLDER]
// (reading: the first table's three decode columns and the kinds table;
// kinds: the kinds table alone; --keep-kinds: the kinds table alone, its
// files left in FOLDER for png_read_bench; with --reps 0 the files alone)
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

// ---- the kinds table: reading every kind of picture libpng writes ----

// The picture a kind is packed from: photo-like, flat, or mixed (a flat
// screen of panels with a photograph in its middle, as a screenshot of an
// application showing one).
enum KindSource { FROM_PHOTO, FROM_FLAT, FROM_MIXED };

struct PngKind {
    const char *name;
    int source;      // KindSource
    int colourType;  // PNG_COLOR_TYPE_...
    int bitDepth;
    int interlace;   // Adam7
};

static const PngKind KINDS[] = {
    {"photo RGB", FROM_PHOTO, PNG_COLOR_TYPE_RGB, 8, 0},
    {"photo RGBA", FROM_PHOTO, PNG_COLOR_TYPE_RGBA, 8, 0},
    {"flat RGB", FROM_FLAT, PNG_COLOR_TYPE_RGB, 8, 0},
    {"photo grey", FROM_PHOTO, PNG_COLOR_TYPE_GRAY, 8, 0},
    {"photo grey+a", FROM_PHOTO, PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0},
    {"photo pal 8", FROM_PHOTO, PNG_COLOR_TYPE_PALETTE, 8, 0},
    {"photo RGB i", FROM_PHOTO, PNG_COLOR_TYPE_RGB, 8, 1},
    {"photo RGBA i", FROM_PHOTO, PNG_COLOR_TYPE_RGBA, 8, 1},
    {"photo RGB 16", FROM_PHOTO, PNG_COLOR_TYPE_RGB, 16, 0},
    {"photo RGBA 16", FROM_PHOTO, PNG_COLOR_TYPE_RGBA, 16, 0},
    {"photo grey 16", FROM_PHOTO, PNG_COLOR_TYPE_GRAY, 16, 0},
    {"flat grey", FROM_FLAT, PNG_COLOR_TYPE_GRAY, 8, 0},
    {"flat RGBA", FROM_FLAT, PNG_COLOR_TYPE_RGBA, 8, 0},
    {"flat pal 4", FROM_FLAT, PNG_COLOR_TYPE_PALETTE, 4, 0},
    {"flat grey 1", FROM_FLAT, PNG_COLOR_TYPE_GRAY, 1, 0},
    {"flat RGB i", FROM_FLAT, PNG_COLOR_TYPE_RGB, 8, 1},
    {"mixed RGB", FROM_MIXED, PNG_COLOR_TYPE_RGB, 8, 0},
    {"mixed RGBA", FROM_MIXED, PNG_COLOR_TYPE_RGBA, 8, 0},
    {"mixed pal 8", FROM_MIXED, PNG_COLOR_TYPE_PALETTE, 8, 0},
};

#define KIND_COUNT (sizeof KINDS / sizeof KINDS[0])

// The source pictures, r g b a top row first, size x size.
static std::vector<unsigned char> kind_sources[3];

// Paints the three sources through PaintPicture.
static int PaintKindSources(int size)
{
    size_t count = (size_t)size * (size_t)size;
    for (int flat = 0; flat < 2; flat++) {
        if (!ReplaceCurrentImage(size, size, 32))
            return 0;
        PaintPicture(flat);
        std::vector<unsigned char> &rgba = kind_sources[flat ? FROM_FLAT : FROM_PHOTO];
        rgba.resize(count * 4);
        for (int y = 0; y < size; y++) {
            const unsigned char *block = CurrentImage.pixels + (size_t)(size - 1 - y) * (size_t)size * 4;
            PackRgba(rgba.data() + (size_t)y * (size_t)size * 4, block, (size_t)size);
        }
    }
    // A screen of flat panels and a frame: every 64th row and column a
    // line, the panels' title bars darker; the photograph in the middle
    // third of either side.
    std::vector<unsigned char> &mixed = kind_sources[FROM_MIXED];
    mixed = kind_sources[FROM_FLAT];
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            unsigned char *p = &mixed[((size_t)y * (size_t)size + (size_t)x) * 4];
            if (x >= size / 3 && x < 2 * size / 3 && y >= size / 3 && y < 2 * size / 3)
                memcpy(p, &kind_sources[FROM_PHOTO][((size_t)y * (size_t)size + (size_t)x) * 4], 4);
            else if (x % 64 == 0 || y % 64 == 0)
                p[0] = p[1] = p[2] = 40;
            else if (y % 64 < 12)
                p[0] = p[1] = p[2] = 200;
        }
    return 1;
}

// 16 bits from an 8-bit sample: its byte high, a noisy byte low, as a
// scanner or a raw converter gives.
static void PutSample16(unsigned char *p, unsigned char v, unsigned *state)
{
    *state = *state * 1664525u + 1013904223u;
    p[0] = v;
    p[1] = (unsigned char)(*state >> 24);
}

// The 8-bit palette index of a colour, 3 bits of red, 3 of green, 2 of blue;
// the 4-bit one, 2 of red and 2 of green.
static unsigned IndexColour(const unsigned char *rgb, int bits)
{
    if (bits == 8)
        return (unsigned)(rgb[0] >> 5) << 5 | (unsigned)(rgb[1] >> 5) << 2 | (unsigned)(rgb[2] >> 6);
    return (unsigned)(rgb[0] >> 6) << 2 | (unsigned)(rgb[1] >> 6);
}

// Writes kind through libpng at its default level and filter choice (what a
// program calling it writes), packed from its source. Nonzero on success.
static int WriteKindWithLibpng(const char *path, const PngKind &kind, int size)
{
    const std::vector<unsigned char> &source = kind_sources[kind.source];
    int type = kind.colourType, bits = kind.bitDepth;
    int channels = type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_PALETTE ? 1
                   : type == PNG_COLOR_TYPE_GRAY_ALPHA                         ? 2
                   : type == PNG_COLOR_TYPE_RGB                                ? 3
                                                                               : 4;
    size_t rowBytes = ((size_t)size * (size_t)channels * (size_t)bits + 7) / 8;
    std::vector<unsigned char> rows(rowBytes * (size_t)size, 0);
    std::vector<png_bytep> pointers((size_t)size);
    unsigned state = 12345;
    for (int y = 0; y < size; y++) {
        unsigned char *row = rows.data() + (size_t)y * rowBytes;
        pointers[(size_t)y] = row;
        for (int x = 0; x < size; x++) {
            const unsigned char *s = &source[((size_t)y * (size_t)size + (size_t)x) * 4];
            unsigned char v[4] = {s[0], s[1], s[2], s[3]};
            if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
                v[0] = s[1];
                v[1] = s[3];
            }
            if (type == PNG_COLOR_TYPE_PALETTE) {
                unsigned index = IndexColour(s, bits);
                row[(size_t)x * (size_t)bits / 8] |= (unsigned char)(index << (8 - bits - x * bits % 8));
            } else if (bits == 1) {
                row[x / 8] |= (unsigned char)((v[0] >= 128) << (7 - x % 8));
            } else {
                for (int k = 0; k < channels; k++) {
                    if (bits == 16)
                        PutSample16(row + ((size_t)x * (size_t)channels + (size_t)k) * 2, v[k], &state);
                    else
                        row[(size_t)x * (size_t)channels + (size_t)k] = v[k];
                }
            }
        }
    }
    FILE *file = fopen(path, "wb");
    if (!file)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    volatile int ok = 0;  // set after the setjmp
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, (png_uint_32)size, (png_uint_32)size, bits, type,
                     kind.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_color palette[256];
        if (type == PNG_COLOR_TYPE_PALETTE) {
            int entries = 1 << bits;
            for (int i = 0; i < entries; i++) {
                if (bits == 8) {
                    palette[i].red = (png_byte)((i >> 5) * 255 / 7);
                    palette[i].green = (png_byte)((i >> 2 & 7) * 255 / 7);
                    palette[i].blue = (png_byte)((i & 3) * 85);
                } else {
                    palette[i].red = (png_byte)((i >> 2) * 85);
                    palette[i].green = (png_byte)((i & 3) * 85);
                    palette[i].blue = (png_byte)(i * 17);
                }
            }
            png_set_PLTE(png, info, palette, entries);
        }
        png_write_info(png, info);
        png_write_image(png, pointers.data());
        png_write_end(png, NULL);
        ok = 1;
    }
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0 && ok;
}

enum KindCase { K_OURS, K_LIBPNG, K_STB, K_SPNG, K_COUNT };

// Times the four readers on every kind, interleaved; prints each median and
// the peers' times over ours (above 1: ours is faster), with the targets.
// With keep, the files stay in folder (for png_read_bench under Wine).
static int RunKindsTable(const std::string &folder, int size, int reps, int keep)
{
    if (reps >= 1) {
        printf("\nreading every kind: %d x %d, files by libpng (level 6, its filters), %d interleaved repetitions, "
               "medians\n",
               size, size, reps);
        printf("%-14s %9s %8s %8s %8s %8s | %7s %7s %7s\n", "picture", "file KiB", "ours", "libpng", "stb",
               "libspng", "lpng/us", "stb/us", "spng/us");
        printf("%-14s %9s %8s %8s %8s %8s | %7s %7s %7s\n", "", "", "ms", "ms", "ms", "ms", "(>=1.6)", "(>=1.3)",
               "");
    }
    if (!PaintKindSources(size))
        return 1;
    int failed = 0, missed = 0;
    for (const PngKind &kind : KINDS) {
        std::string path = folder + "/kind-";
        for (const char *c = kind.name; *c; c++)
            path += *c == ' ' || *c == '+' ? '-' : *c;
        path += ".png";
        if (!WriteKindWithLibpng(path.c_str(), kind, size)) {
            fprintf(stderr, "png_bench: cannot write %s\n", path.c_str());
            return 1;
        }
        if (reps < 1) {  // the files alone
            if (!keep)
                remove(path.c_str());
            continue;
        }
        std::vector<double> times[K_COUNT];
        for (int r = 0; r < reps; r++)
            for (int c = 0; c < K_COUNT; c++) {
                double start = Now();
                int ok = c == K_OURS     ? LoadPngFile(path.c_str())
                         : c == K_LIBPNG ? DecodeWithLibpng(path.c_str())
                         : c == K_STB    ? DecodeWithStb(path.c_str())
                                         : DecodeWithSpng(path.c_str());
                times[c].push_back(Now() - start);
                if (!ok) {
                    fprintf(stderr, "png_bench: %s reader %d failed\n", kind.name, c);
                    failed = 1;
                }
            }
        double m[K_COUNT];
        for (int c = 0; c < K_COUNT; c++)
            m[c] = Median(times[c]) * 1e3;
        int held = m[K_LIBPNG] / m[K_OURS] >= 1.6 && m[K_STB] / m[K_OURS] >= 1.3;
        missed += !held;
        printf("%-14s %9lld %8.1f %8.1f %8.1f %8.1f | %7.2f %7.2f %7.2f %s\n", kind.name, MeasureFile(path) / 1024,
               m[K_OURS], m[K_LIBPNG], m[K_STB], m[K_SPNG], m[K_LIBPNG] / m[K_OURS], m[K_STB] / m[K_OURS],
               m[K_SPNG] / m[K_OURS], held ? "ok" : "MISS");
        fflush(stdout);
        if (!keep)
            remove(path.c_str());
    }
    if (reps >= 1)
        printf("%d of %d kinds held both targets\n", (int)KIND_COUNT - missed, (int)KIND_COUNT);
    for (std::vector<unsigned char> &source : kind_sources)
        std::vector<unsigned char>().swap(source);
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
    const char *kinds_folder = NULL;
    int size = 4096, reps = 7, writing_only = 0, reading_only = 0, kinds_only = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--dir") == 0)
            parent = argv[i + 1];
        else if (strcmp(argv[i], "--keep-kinds") == 0)
            kinds_folder = argv[i + 1];
        else if (strcmp(argv[i], "--size") == 0)
            size = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--reps") == 0)
            reps = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--tables") == 0) {
            writing_only = strcmp(argv[i + 1], "writing") == 0 || (fast_only = strcmp(argv[i + 1], "fast") == 0);
            reading_only = strcmp(argv[i + 1], "reading") == 0;
            kinds_only = strcmp(argv[i + 1], "kinds") == 0;
        }
    }
    if (kinds_folder)
        kinds_only = 1;
    std::string folder = std::string(parent) + "/zev-png-bench.XXXXXX";
    if (!mkdtemp(&folder[0])) {
        perror(parent);
        return 1;
    }
    const std::string zevconv = ZEVCONV_PATH, convert = "/usr/bin/convert";
    std::string ours = folder + "/ours.png", peer = folder + "/libpng.png", raw = folder + "/in.zev",
                rgba = folder + "/in.rgba", out = folder + "/out";
    printf("png_bench: %d x %d, %d interleaved repetitions, medians\n", size, size, reps);
    if (!kinds_only)
        printf("%-11s %8s %8s %8s %7s %7s | %8s %8s %7s %6s | %8s %8s %7s | %8s %8s %7s\n", "picture", "decode", "libpng",
           "stb", "/libpng", "/stb", "encode", "libpng", "/libpng", "size", "to ZEV", "convert", "/conv", "to PNG",
           "convert", "/conv");
    if (!kinds_only)
        printf("%-11s %8s %8s %8s %7s %7s | %8s %8s %7s %6s | %8s %8s %7s | %8s %8s %7s\n", "", "ms", "ms", "ms",
           "(<=1)", "(<=1)", "ms", "ms", "(<=1)", "(<=1.02)", "ms", "ms", "", "ms", "ms", "");
    int failed = 0;
    for (size_t k = writing_only || kinds_only ? 3 : 0; k < 3; k++) {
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
    if (!writing_only)
        failed |= RunKindsTable(kinds_folder ? kinds_folder : folder, size, reps, kinds_folder != NULL);
    if (!reading_only && !kinds_only)
        failed |= RunWritingTable(folder, size, reps);
    if (!fast_only && !reading_only && !kinds_only)
        RunChecksumTable();
    for (const char *name : {"/ours.png", "/libpng.png", "/in.zev", "/in.rgba", "/out.png", "/out.zev", "/out.rgba"})
        remove((folder + name).c_str());
    rmdir(folder.c_str());
    return failed;
}
