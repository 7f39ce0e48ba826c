// zevconv compare: decodes two pictures (any two formats) and tells how their
// pixels differ, channel by channel. Both are held at once: the first in the
// pixel block its load made, taken from the platform, the second in
// CurrentImage.
//
// Per channel (red, green, blue, alpha; a picture without alpha has 255):
// the largest absolute difference, the mean absolute difference over every
// pixel, and the PSNR, 10 log10(255^2 / mean squared difference) in dB
// ("inf" where they agree); then the PSNR of the four channels together.
// A pixel differs when any channel differs by more than the tolerance (0
// unless --tolerance). --diff writes a 24-bit picture of the differences:
// each colour channel DIFF_AMPLIFICATION times the larger of its own and the
// alpha difference, at most 255.
#include "info_command.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert_file.h"
#include "current_image.h"
#include "file_output.h"
#include "portable_platform.h"
#include "tool_platform.h"
#include "usage_error.h"
#include "zevconv_options.h"

#define DIFF_AMPLIFICATION 16

// The request.
struct CompareRequest {
    int tolerance;             // --tolerance: differences up to it are no difference
    const char *diff;          // --diff: the picture of the differences, or null
    const ImageFormat *from;   // --from: both files' format, or null: by extension
    const char *paths[2];
};

// The numbers of one comparison. Channels in block order: blue, green, red, alpha.
struct Difference {
    unsigned long long pixels;
    unsigned long long differing;   // pixels with a channel past the tolerance
    int largest[4];
    unsigned long long sum[4];      // of absolute differences
    unsigned long long squares[4];  // of squared differences
};

static char load_messages[1024];

static void CollectLoadMessage(const char *text, const char *caption)
{
    size_t used = strlen(load_messages);
    snprintf(load_messages + used, sizeof load_messages - used, "%s%s", used ? "; " : "", text);
    (void)caption;
}

// Loads path into CurrentImage. Nonzero on success; 0 with the reason said.
static int LoadForCompare(const char *path, const ImageFormat *from)
{
    char formats[64];
    const ImageFormat *format = from ? from : FindImageFormat(path);
    if (!format) {
        Say("zevconv: %s: not a %s file", path, JoinFormatNames(formats, sizeof formats, ", ", " or ", 1));
        return 0;
    }
    if (IsFolder(path)) {
        Say("zevconv: %s: Is a directory (%s)", path, format->loadFailure);
        return 0;
    }
    load_messages[0] = 0;
    PortableMessageSink = CollectLoadMessage;
    errno = 0;
    int loaded = format->Load(path);
    int cause = errno;
    PortableMessageSink = NULL;
    if (loaded)
        return 1;
    // A file that cannot be opened: the core names only its path.
    const char *reason = load_messages;
    if (!reason[0] || strcmp(reason, path) == 0)
        reason = DescribeFileCause(cause ? cause : ENOENT);
    Say("zevconv: %s: %s (%s)", path, reason, format->loadFailure);
    return 0;
}

// The sums of one row: per channel the largest, the sum and the sum of
// squares of the absolute differences, and the pixels past the tolerance.
// A row's sums fit 32 bits (65535 pixels of at most 255, squares of at most
// 255^2); the counters stay in locals, which the pixels' bytes cannot alias.
struct RowDifference {
    unsigned largest[4];
    unsigned sum[4];
    unsigned squares[4];
    unsigned differing;
};

static void MeasurePixels(const unsigned char *a, const unsigned char *b, size_t count, unsigned tolerance,
                          RowDifference *row)
{
    unsigned largest[4] = {0, 0, 0, 0}, sum[4] = {0, 0, 0, 0}, squares[4] = {0, 0, 0, 0}, differing = 0;
    for (size_t x = 0; x < count; x++, a += 4, b += 4) {
        unsigned past = 0;
        for (int c = 0; c < 4; c++) {
            unsigned v = a[c] > b[c] ? (unsigned)(a[c] - b[c]) : (unsigned)(b[c] - a[c]);
            largest[c] = v > largest[c] ? v : largest[c];
            sum[c] += v;
            squares[c] += v * v;
            past |= v > tolerance;
        }
        differing += past;
    }
    for (int c = 0; c < 4; c++) {
        row->largest[c] = largest[c] > row->largest[c] ? largest[c] : row->largest[c];
        row->sum[c] += sum[c];
        row->squares[c] += squares[c];
    }
    row->differing += differing;
}

#if defined(__SSE2__)
// Four pixels at a time: 16 bytes, channel c in bytes c, c + 4, c + 8, c + 12.
static size_t MeasurePixelsSse2(const unsigned char *a, const unsigned char *b, size_t count, unsigned tolerance,
                                RowDifference *row)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi8((char)tolerance);
    __m128i largest = zero, sum = zero, squares = zero;
    unsigned differing = 0;
    size_t x = 0;
    for (; x + 4 <= count; x += 4, a += 16, b += 16) {
        __m128i va = _mm_loadu_si128((const __m128i *)(const void *)a);
        __m128i vb = _mm_loadu_si128((const __m128i *)(const void *)b);
        __m128i d = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
        largest = _mm_max_epu8(largest, d);
        __m128i low = _mm_unpacklo_epi8(d, zero), high = _mm_unpackhi_epi8(d, zero);  // 16 bits
        __m128i lowSquares = _mm_mullo_epi16(low, low), highSquares = _mm_mullo_epi16(high, high);
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(low, zero),
                                                             _mm_unpackhi_epi16(low, zero)),
                                               _mm_add_epi32(_mm_unpacklo_epi16(high, zero),
                                                             _mm_unpackhi_epi16(high, zero))));
        squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lowSquares, zero),
                                                                     _mm_unpackhi_epi16(lowSquares, zero)),
                                                       _mm_add_epi32(_mm_unpacklo_epi16(highSquares, zero),
                                                                     _mm_unpackhi_epi16(highSquares, zero))));
        // A byte past the tolerance: d - tolerance (saturated) is not 0.
        unsigned past = ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(d, limit), zero)) & 0xFFFF;
        past |= past >> 1;
        past |= past >> 2;
        past &= 0x1111;  // one bit a pixel
        differing += (past & 1) + (past >> 4 & 1) + (past >> 8 & 1) + (past >> 12 & 1);
    }
    unsigned char bytes[16];
    unsigned words[4], squareWords[4];
    _mm_storeu_si128((__m128i *)(void *)bytes, largest);
    _mm_storeu_si128((__m128i *)(void *)words, sum);
    _mm_storeu_si128((__m128i *)(void *)squareWords, squares);
    for (int c = 0; c < 4; c++) {
        unsigned most = bytes[c];
        for (int k = 1; k < 4; k++)
            most = bytes[c + 4 * k] > most ? bytes[c + 4 * k] : most;
        row->largest[c] = most > row->largest[c] ? most : row->largest[c];
        row->sum[c] += words[c];
        row->squares[c] += squareWords[c];
    }
    row->differing += differing;
    return x;
}
#endif

// Measures a against b, pixel blocks of width x height pixels.
static void MeasureDifference(const unsigned char *a, const unsigned char *b, size_t width, size_t height,
                              int tolerance, Difference *d)
{
    memset(d, 0, sizeof *d);
    d->pixels = (unsigned long long)width * height;
    RowDifference row;
    memset(&row, 0, sizeof row);
    for (size_t y = 0; y < height; y++, a += 4 * width, b += 4 * width) {
        memset(row.sum, 0, sizeof row.sum);
        memset(row.squares, 0, sizeof row.squares);
        row.differing = 0;
        size_t done = 0;
#if defined(__SSE2__)
        done = MeasurePixelsSse2(a, b, width, (unsigned)tolerance, &row);
#endif
        MeasurePixels(a + 4 * done, b + 4 * done, width - done, (unsigned)tolerance, &row);
        for (int c = 0; c < 4; c++) {
            d->sum[c] += row.sum[c];
            d->squares[c] += row.squares[c];
        }
        d->differing += row.differing;
    }
    for (int c = 0; c < 4; c++)
        d->largest[c] = (int)row.largest[c];
}

// PSNR of a sum of squares over count samples, as text ("inf" when 0).
static void FormatPsnr(char *text, size_t size, unsigned long long squares, unsigned long long count)
{
    if (squares == 0 || count == 0) {
        snprintf(text, size, "inf");
        return;
    }
    double mse = (double)squares / (double)count;
    snprintf(text, size, "%.2f", 10.0 * log10(255.0 * 255.0 / mse));
}

static void PrintDifference(const Difference *d, int tolerance)
{
    static const char *const NAMES[4] = {"blue", "green", "red", "alpha"};
    static const int ORDER[4] = {2, 1, 0, 3};  // red, green, blue, alpha
    printf("result: %s\n", d->differing ? "different" : "same");
    printf("width: %d\nheight: %d\n", CurrentImage.width, CurrentImage.height);
    printf("tolerance: %d\n", tolerance);
    printf("differing_pixels: %llu\n", d->differing);
    unsigned long long allSquares = 0;
    for (int k = 0; k < 4; k++) {
        int c = ORDER[k];
        char psnr[32];
        FormatPsnr(psnr, sizeof psnr, d->squares[c], d->pixels);
        printf("%s_largest: %d\n", NAMES[c], d->largest[c]);
        printf("%s_mean: %.6f\n", NAMES[c], d->pixels ? (double)d->sum[c] / (double)d->pixels : 0.0);
        printf("%s_psnr: %s\n", NAMES[c], psnr);
        allSquares += d->squares[c];
    }
    char psnr[32];
    FormatPsnr(psnr, sizeof psnr, allSquares, d->pixels * 4);
    printf("psnr: %s\n", psnr);
}

// Replaces CurrentImage's pixels (the second picture) by the picture of the
// differences from first, and writes it to path. Nonzero on success.
static int WriteDifferencePicture(const unsigned char *first, const char *path)
{
    const ImageFormat *format = FindImageFormat(path);
    char formats[64];
    if (!format) {
        Say("zevconv: %s: not a %s file", path, JoinFormatNames(formats, sizeof formats, ", ", " or ", 1));
        return 0;
    }
    unsigned char *b = CurrentImage.pixels;
    size_t count = (size_t)CurrentImage.width * (size_t)CurrentImage.height;
    for (size_t i = 0; i < count; i++, first += 4, b += 4) {
        int alpha = first[3] > b[3] ? first[3] - b[3] : b[3] - first[3];
        for (int c = 0; c < 3; c++) {
            int v = first[c] > b[c] ? first[c] - b[c] : b[c] - first[c];
            v = (v > alpha ? v : alpha) * DIFF_AMPLIFICATION;
            b[c] = (unsigned char)(v > 255 ? 255 : v);
        }
        b[3] = 255;
    }
    CurrentImage.depth = 24;
    errno = 0;
    SaveSettings settings = MakeSaveSettings(24);
    if (!format->Save(path, &settings)) {
        Say("zevconv: %s: %s (%s)", path, DescribeFileCause(errno ? errno : EIO), format->saveFailure);
        return 0;
    }
    return 1;
}

// Reads the options; 0, or the usage error's status.
static int ReadCompareOptions(int argc, char **argv, CompareRequest *request)
{
    char formats[64];
    int paths = 0, ended = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!ended && strcmp(arg, "--") == 0) {
            ended = 1;
            continue;
        }
        if (ended || arg[0] != '-' || !arg[1]) {
            if (paths == 2)
                return ReportUsageError("compare takes two files");
            request->paths[paths++] = arg;
            continue;
        }
        const char *names[3] = {"--tolerance", "--diff", "--from"};
        int option = -1;
        const char *value = NULL;
        for (int k = 0; k < 3 && option < 0; k++) {
            size_t length = strlen(names[k]);
            if (strcmp(arg, names[k]) == 0) {
                option = k;
                if (i + 1 >= argc)
                    return ReportUsageError("%s needs a value", arg);
                value = argv[++i];
            } else if (strncmp(arg, names[k], length) == 0 && arg[length] == '=') {
                option = k;
                value = arg + length + 1;
            }
        }
        if (option < 0)
            return ReportUsageError("unrecognized option '%s' for compare", arg);
        if (option == 0) {
            char *end;
            long tolerance = strtol(value, &end, 10);
            if (!*value || *end || tolerance < 0 || tolerance > 255)
                return ReportUsageError("--tolerance must be a number from 0 to 255");
            request->tolerance = (int)tolerance;
        } else if (option == 1) {
            if (!*value)
                return ReportUsageError("--diff needs a file");
            if (!FindImageFormat(value))
                return ReportUsageError("--diff must end in %s",
                                        JoinFormatNames(formats, sizeof formats, ", ", " or ", 1));
            request->diff = value;
        } else {
            request->from = FindImageFormatNamed(value);
            if (!request->from)
                return ReportUsageError("--from must be %s, not '%s'",
                                        JoinFormatNames(formats, sizeof formats, ", ", " or ", 0), value);
        }
    }
    if (paths < 2)
        return ReportUsageError("compare needs two files");
    return 0;
}

int RunCompareCommand(int argc, char **argv)
{
    CompareRequest request;
    memset(&request, 0, sizeof request);
    int usage = ReadCompareOptions(argc, argv, &request);
    if (usage)
        return usage;
    if (!LoadForCompare(request.paths[0], request.from))
        return 2;
    // The first picture's block is kept as it is; the second load makes its own.
    int width = CurrentImage.width, height = CurrentImage.height;
    unsigned char *first = TakePortableBlock();
    if (!LoadForCompare(request.paths[1], request.from)) {
        free(first);
        return 2;
    }
    int status;
    if (CurrentImage.width != width || CurrentImage.height != height) {
        printf("result: different sizes\nsizes: %dx%d %dx%d\n", width, height, CurrentImage.width,
               CurrentImage.height);
        status = 1;
    } else {
        Difference d;
        MeasureDifference(first, CurrentImage.pixels, (size_t)width, (size_t)height, request.tolerance, &d);
        PrintDifference(&d, request.tolerance);
        status = d.differing ? 1 : 0;
        if (request.diff && !WriteDifferencePicture(first, request.diff))
            status = 2;
    }
    free(first);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        Say("zevconv: write error: %s", strerror(errno));
        return 2;
    }
    return status;
}
