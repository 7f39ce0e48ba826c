// The thumbnail handler as the shell meets it: the class the registry names
// for .zev's and .tga's thumbnail shell extension is created with
// CoCreateInstance, initialised with an IStream over a file
// (SHCreateStreamOnFileEx) and asked for GetThumbnail(256); the bitmap's size,
// alpha type and every pixel are checked against a box-filtered reference of
// the picture the reference decoder makes of the same bytes. The property
// store's four values are checked for the same files. A table of bad files
// must be refused with an error result, each within a time bound, and the
// process's memory must stay bounded through them.
//
//   thumbnail_host [--register DLL]
//
// With --register the host first registers DLL (its DllRegisterServer, and
// the keys it wrote are read back), and at the end unregisters it and checks
// the keys are gone; without, it uses what an installer registered.
// Prints one line per case, exits 0 when all pass.
#include <windows.h>
#include <objbase.h>
#include <propsys.h>
#include <psapi.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "image_formats.h"
#include "reference_decoder.h"
#include "test_files.h"
#include "test_folder.h"

// These IDs are defined here rather than taken from a library the program links.
// THUMBNAIL_PROVIDER_IID and the braces in SHELLEX_THUMBNAIL are the same ID in two spellings, so
// a change to one must be made in the other.
static const IID INITIALIZE_WITH_STREAM_IID = {0xb824b49d, 0x22ac, 0x4161, {0xac, 0x8a, 0x99, 0x16, 0xe8, 0xfa, 0x3f, 0x7f}};
static const IID THUMBNAIL_PROVIDER_IID = {0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};
static const IID PROPERTY_STORE_IID = {0x886d8eeb, 0x8cf2, 0x4446, {0x8d, 0x02, 0xcd, 0xba, 0x1d, 0xbd, 0xcf, 0x99}};
static const GUID IMAGE_SUMMARY_FMTID = {0x6444048f, 0x4c8b, 0x11d1, {0x8b, 0x70, 0x08, 0x00, 0x36, 0xb1, 0x1a, 0x03}};

#define SHELLEX_THUMBNAIL L"\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}"
// A refusal must come well within this; the shell's host gives up later.
#define REFUSAL_BOUND_MILLISECONDS 20000
// The most the process may have committed at its peak after the bad files.
#define MEMORY_BOUND_BYTES ((size_t)600 << 20)

// Counted from the main thread and from RunApartment's threads, hence a LONG for
// InterlockedIncrement. It decides the exit code at the end of main.
static LONG failures;

// Reports one result and counts it when it failed; it does not stop the run, so a caller that
// cannot go on must return by itself. The flush puts each line out at once, before a later
// ExitProcess can end the process.
static void Check(int ok, const char *name, const char *what)
{
    printf("%s: %s: %s\n", ok ? "ok" : "FAIL", name, what);
    fflush(stdout);
    if (!ok)
        InterlockedIncrement(&failures);
}

static std::wstring Wide(const std::string &text)
{
    // UTF-8 text never needs more UTF-16 units than it has bytes, so size + 1 leaves room for the
    // terminator, which the length -1 makes the call convert and count. "abc" gets a buffer of 4,
    // a length of 4 and a result of 3 characters; a failed conversion gives an empty string.
    std::wstring wide(text.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], (int)wide.size());
    wide.resize(length > 0 ? (size_t)length - 1 : 0);
    return wide;
}

static std::wstring ReadDefault(HKEY root, const std::wstring &key)
{
    // The NULL value name asks for the key's default value. A missing key and a text longer than
    // the buffer both come back as "", so callers cannot tell them from an empty value.
    wchar_t text[600];
    DWORD bytes = sizeof text;
    if (RegGetValueW(root, key.c_str(), NULL, RRF_RT_REG_SZ, NULL, text, &bytes) != ERROR_SUCCESS)
        return L"";
    return text;
}

// The class the registry names for extension's thumbnail shell extension.
static int FindThumbnailClass(const wchar_t *extension, CLSID *clsid)
{
    // HKEY_CLASSES_ROOT is the merged view of the machine's and the user's classes, whereas
    // CheckRegistered reads the machine's keys directly. *clsid is to be used only when the result
    // is nonzero.
    std::wstring named = ReadDefault(HKEY_CLASSES_ROOT, std::wstring(extension) + SHELLEX_THUMBNAIL);
    return !named.empty() && SUCCEEDED(CLSIDFromString(named.c_str(), clsid));
}

// ---------------------------------------------------------------- the reference

// The thumbnail of a picture for size: longer side size when larger (the
// shorter rounded, at least 1); each pixel the mean of its box, colours
// weighted by alpha, rounded to nearest; top row first, b g r a.
static Bytes ReferenceThumbnail(const DecodedImage &image, int size, int *outWidth, int *outHeight)
{
    int w = image.width, h = image.height, longer = w > h ? w : h;
    int tw = w, th = h;
    // A picture that already fits keeps its size, so each box below is a single pixel. Otherwise
    // half the divisor is added before dividing, to round: 640 x 480 at size 256 becomes 256 x
    // 192, and 3000 x 7 becomes 256 x 1, since (7 * 256 + 1500) / 3000 is 1.
    if (longer > size) {
        tw = (int)(((long long)w * size + longer / 2) / longer);
        th = (int)(((long long)h * size + longer / 2) / longer);
        tw = tw < 1 ? 1 : tw;
        th = th < 1 ? 1 : th;
    }
    Bytes out((size_t)tw * th * 4);
    for (int ty = 0; ty < th; ty++) {
        for (int tx = 0; tx < tw; tx++) {
            double sum[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, alpha = 0, count = 0;
            // A box runs from its own scaled start to the next one's, so the boxes cover the
            // picture without gap or overlap. For 640 columns into 256, column 0 takes x 0 and 1,
            // column 1 takes x 2 to 4. As the thumbnail is never larger than the picture, no box
            // is empty and count is at least 1.
            for (int y = (int)((long long)ty * h / th); y < (int)((long long)(ty + 1) * h / th); y++) {
                for (int x = (int)((long long)tx * w / tw); x < (int)((long long)(tx + 1) * w / tw); x++) {
                    Rgba p = DecodedPixel(image, x, y);
                    const double c[3] = {(double)p.b, (double)p.g, (double)p.r};
                    for (int k = 0; k < 3; k++) {
                        sum[k] += c[k] * p.a;
                        plain[k] += c[k];
                    }
                    alpha += p.a;
                    count++;
                }
            }
            unsigned char *q = &out[((size_t)ty * tw + tx) * 4];
            // Weighting keeps invisible pixels from tinting the result: blue 100 at alpha 255
            // beside blue 200 at alpha 0 gives (25500 + 127.5) / 255, cut to 100, where the plain
            // mean would be 150. A box whose alpha is all 0 has no weight to divide by and takes
            // the plain mean.
            for (int k = 0; k < 3; k++)
                q[k] = (unsigned char)(alpha > 0 ? (sum[k] + alpha / 2) / alpha : (plain[k] + count / 2) / count);
            q[3] = (unsigned char)((alpha + count / 2) / count);
        }
    }
    *outWidth = tw;
    *outHeight = th;
    return out;
}

// ---------------------------------------------------------------- the pictures

static unsigned char Wave(int x, int y, int k)
{
    // The factors differ between x and y and from channel to channel, and the exclusive-or term
    // breaks up the even gradient, so swapped axes, mirrored rows or exchanged channels change the
    // bytes. For x 5, y 3, k 1 it is 20 + 21 + 6 * 7 = 83.
    return (unsigned char)((x * (3 + k) + y * (5 + 2 * k) + ((x ^ y) & 15) * 7) & 255);
}

// A ZEV file of a width x height picture of depth, every byte varying.
static Bytes ZevPicture(int width, int height, int depth)
{
    Bytes file = ZevHeader(width, height, depth);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int k = 0; k < depth / 8; k++)
                file.push_back(Wave(x, y, k));
    return file;
}

// A true-colour TGA file of depth 24 or 32, bottom-left origin, raw or
// run-length (runs of four equal pixels).
static Bytes TgaPicture(int width, int height, int depth, int runLength)
{
    // The rows are pushed from the last to the first because the file starts at the bottom; y 0 is
    // thus the top row. Dividing x by 4 repeats each pixel four times, which gives the run-length
    // files real runs.
    Bytes pixels;
    for (int y = height - 1; y >= 0; y--)
        for (int x = 0; x < width; x++)
            for (int k = 0; k < depth / 8; k++)
                pixels.push_back(Wave(runLength ? x / 4 : x, y, k));
    Bytes data = runLength ? EncodeRle(pixels.data(), (size_t)width * height, (size_t)depth / 8) : pixels;
    return Concat({TgaHeader(runLength ? 10 : 2, width, height, depth, depth == 32 ? 8 : 0), data});
}

// The 3 x 2 colour-mapped and 16-bit kinds: their bytes as the core's tests
// lay them out, top-left origin.
static Bytes MappedKind(int entryBits)
{
    // The fields are type 1, 3 wide, 2 high, 8-bit indices and the descriptor bit for a top-left
    // origin. The map has two entries, so the six index bytes at the end may be only 0 or 1.
    TgaFields fields = {1, 3, 2, 8, 0x20};
    fields.mapType = 1;
    fields.mapEntries = 2;
    fields.mapEntryBits = entryBits;
    Bytes map = entryBits == 24 ? Bytes{10, 20, 30, 200, 100, 50} : Concat({Pixel16(31, 0, 16, 0), Pixel16(3, 7, 24, 1)});
    if (entryBits == 32)
        map = {10, 20, 30, 0, 200, 100, 50, 128};
    return Concat({TgaHeader(fields), map, Bytes{0, 1, 1, 0, 1, 0}});
}

static Bytes Colour16Kind(int depth, int descriptor)
{
    // The low four bits of a TGA descriptor give the number of alpha bits. The same six pixels,
    // with their top bits mixed, thus serve files that declare one alpha bit and files that
    // declare none; only the header tells them apart.
    return Concat({TgaHeader(2, 3, 2, depth, descriptor), Pixel16(31, 0, 16, 1), Pixel16(3, 7, 24, 0),
                   Pixel16(28, 31, 0, 1), Pixel16(0, 0, 0, 0), Pixel16(31, 31, 31, 1), Pixel16(16, 3, 7, 1)});
}

static Bytes GreyKind(int depth, int runLength)
{
    // The size 40 x 30 stands in the loop, the encoder call and the header, and must agree in all
    // three. Neighbouring pixels differ by 7 modulo 256, so the run-length kind has no runs,
    // unlike TgaPicture's. At 16 bits a second byte per pixel follows the grey, declared as 8
    // alpha bits.
    Bytes pixels;
    for (int i = 0; i < 40 * 30; i++) {
        pixels.push_back((unsigned char)(i * 7));
        if (depth == 16)
            pixels.push_back((unsigned char)(i * 13));
    }
    Bytes data = runLength ? EncodeRle(pixels.data(), 40 * 30, (size_t)depth / 8) : pixels;
    return Concat({TgaHeader(runLength ? 11 : 3, 40, 30, depth, depth == 16 ? 8 : 0), data});
}

// The first count bytes of file.
static Bytes Cut(const Bytes &file, size_t count)
{
    // count must not exceed the file's size, or the range would run past its end. The calls in
    // main keep 9000 and 5000 bytes of files of more than 30000.
    return Bytes(file.begin(), file.begin() + (ptrdiff_t)count);
}

// The name is also the file's name on disk, with .zev or .tga added, so it must be a valid file
// name and differ from the others of the same kind.
struct GoodCase {
    const char *name;
    int zev;          // a .zev file, else .tga
    Bytes file;
    int bitDepth;     // System.Image.BitDepth: as the file stores its pixels
};

// No expected values are needed, as the only right answer is an error. The name becomes a file
// name here too.
struct BadCase {
    const char *name;
    int zev;
    Bytes file;
};

// ---------------------------------------------------------------- the shell's steps

static IStream *OpenStream(const std::string &path)
{
    IStream *stream = NULL;
    // Opens an existing file for reading and creates none (the FALSE). The caller owns the
    // returned stream and must release it.
    if (FAILED(SHCreateStreamOnFileEx(Wide(path).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL,
                                      FALSE, NULL, &stream)))
        return NULL;
    return stream;
}

// The handler for path, initialised with its stream: NULL when creating it
// fails; *initialised the result of Initialize.
static IInitializeWithStream *CreateHandler(const CLSID &clsid, const std::string &path, HRESULT *initialised)
{
    // The result is also NULL when the stream cannot be opened; *initialised then stays E_FAIL.
    // When Initialize itself fails the handler is still returned, so a caller must look at both
    // answers and release any handler it got.
    IInitializeWithStream *handler = NULL;
    *initialised = E_FAIL;
    if (FAILED(CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, INITIALIZE_WITH_STREAM_IID, (void **)&handler)))
        return NULL;
    IStream *stream = OpenStream(path);
    if (!stream) {
        handler->Release();
        return NULL;
    }
    *initialised = handler->Initialize(stream, STGM_READ);
    // This gives up only the reference made here. Under COM's rules a handler that reads the
    // stream later holds a reference of its own.
    stream->Release();
    return handler;
}

// The bitmap's pixels, top row first, b g r a.
static Bytes ReadBitmap(HBITMAP bitmap, int *width, int *height, int *bits)
{
    BITMAP facts = {};
    GetObjectW(bitmap, sizeof facts, &facts);
    *width = facts.bmWidth;
    *height = facts.bmHeight;
    *bits = facts.bmBitsPixel;
    // At 32 bits a row is always a multiple of four bytes, so rows follow one another without
    // padding and pixel i starts at byte 4 * i. That format is asked for whatever the bitmap's own
    // depth, which goes out separately in *bits.
    Bytes pixels((size_t)facts.bmWidth * facts.bmHeight * 4);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = facts.bmWidth;
    // A negative height asks GetDIBits for the rows top first, the order of ReferenceThumbnail. A
    // positive one would deliver them bottom first and the comparison would fail.
    info.bmiHeader.biHeight = -facts.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(NULL);
    int rows = GetDIBits(dc, bitmap, 0, (UINT)facts.bmHeight, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(NULL, dc);
    // A partial read leaves an empty result, whose size cannot match the reference, so RunGoodCase
    // reports it as a failure.
    if (rows != facts.bmHeight)
        pixels.clear();
    return pixels;
}

static void CheckProperties(IInitializeWithStream *handler, const GoodCase &c, const DecodedImage &image)
{
    IPropertyStore *store = NULL;
    if (FAILED(handler->QueryInterface(PROPERTY_STORE_IID, (void **)&store))) {
        Check(0, c.name, "IPropertyStore");
        return;
    }
    DWORD count = 0;
    store->GetCount(&count);
    // The size is checked against the reference decoder's picture, the depth against the case's
    // own number: a colour-mapped file must report the 8 bits of its indices, not the depth of the
    // colours in its map.
    struct {
        DWORD pid;
        ULONG number;
    } numbers[] = {{3, (ULONG)image.width}, {4, (ULONG)image.height}, {7, (ULONG)c.bitDepth}};
    int right = count == 4;
    for (auto &n : numbers) {
        PROPERTYKEY key = {IMAGE_SUMMARY_FMTID, n.pid};
        PROPVARIANT value;
        right &= SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_UI4 && value.ulVal == n.number;
        PropVariantClear(&value);
    }
    PROPERTYKEY dimensions = {IMAGE_SUMMARY_FMTID, 13};
    PROPVARIANT value;
    wchar_t expected[40];
    swprintf(expected, 40, L"%d x %d", image.width, image.height);
    // The type is tested before the text is read, since pwszVal means something only for a
    // VT_LPWSTR. The comparison must also come before PropVariantClear, which frees the string.
    right &= SUCCEEDED(store->GetValue(dimensions, &value)) && value.vt == VT_LPWSTR && wcscmp(value.pwszVal, expected) == 0;
    PropVariantClear(&value);
    Check(right, c.name, "System.Image.HorizontalSize, VerticalSize, Dimensions and BitDepth");
    store->Release();
}

static void RunGoodCase(const CLSID &clsid, const std::string &folder, const GoodCase &c)
{
    std::string path = folder + "\\" + c.name + (c.zev ? ".zev" : ".tga");
    WriteFileBytes(path, c.file);
    DecodedImage image;
    // The reference works from the same bytes that were written to the file. If it cannot load
    // them there is nothing to compare with, so the case fails before a handler is made.
    if (DecodeFileBytes(c.zev, c.file, &image) != DECODE_LOADED) {
        Check(0, c.name, "the reference decoder loads the fixture");
        return;
    }
    HRESULT initialised;
    IInitializeWithStream *handler = CreateHandler(clsid, path, &initialised);
    if (!handler || FAILED(initialised)) {
        Check(0, c.name, "CoCreateInstance and Initialize");
        if (handler)
            handler->Release();
        return;
    }
    IThumbnailProvider *provider = NULL;
    HBITMAP bitmap = NULL;
    WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
    // Each step runs only if the one before succeeded, so GetThumbnail is never called through a
    // NULL provider. A success that hands back no bitmap counts as a failure too.
    if (FAILED(handler->QueryInterface(THUMBNAIL_PROVIDER_IID, (void **)&provider)) ||
        FAILED(provider->GetThumbnail(256, &bitmap, &alpha)) || !bitmap) {
        Check(0, c.name, "GetThumbnail(256)");
    } else {
        int width, height, bits, tw, th;
        Bytes got = ReadBitmap(bitmap, &width, &height, &bits);
        Bytes want = ReferenceThumbnail(image, 256, &tw, &th);
        char what[160];
        snprintf(what, sizeof what, "%d x %d picture: %d x %d thumbnail of %d bits, got %d x %d of %d bits", image.width,
                 image.height, tw, th, 32, width, height, bits);
        Check(width == tw && height == th && bits == 32, c.name, what);
        WTS_ALPHATYPE wanted = image.depth == 32 ? WTSAT_ARGB : WTSAT_RGB;
        Check(alpha == wanted, c.name, wanted == WTSAT_ARGB ? "WTSAT_ARGB" : "WTSAT_RGB");
        size_t wrong = 0, first = 0;
        // The loop steps through both buffers with one index, so it needs equal sizes. If they
        // differ, the counts stay 0 and the size test in the Check below fails the case.
        if (got.size() == want.size()) {
            for (size_t i = 0; i < got.size(); i += 4) {
                // Opaque pictures: the alpha byte is not part of the answer.
                size_t bytes = wanted == WTSAT_ARGB ? 4 : 3;
                // wrong goes up only for a differing pixel, and only the first one sets first.
                // That is a pixel index in row order: in a thumbnail 256 wide, 515 is row 2,
                // column 3, both from 0.
                if (memcmp(&got[i], &want[i], bytes) != 0 && wrong++ == 0)
                    first = i / 4;
            }
        }
        snprintf(what, sizeof what, "every pixel the box-filtered reference's (%zu differ, the first at %zu)", wrong, first);
        Check(got.size() == want.size() && wrong == 0, c.name, what);
        // The caller of GetThumbnail owns the bitmap.
        DeleteObject(bitmap);
    }
    if (provider)
        provider->Release();
    // The properties are asked of the same handler, without a second Initialize, and are checked
    // even when the thumbnail failed.
    CheckProperties(handler, c, image);
    handler->Release();
}

// Several apartments at once, as Explorer's threads: each thread makes the
// thumbnails of the whole table in a folder of its own.
struct ApartmentRun {
    // Each thread gets its own folder, because all of them write files of the same names. The
    // table is shared and only read; it must outlive the threads, which RunApartments sees to by
    // waiting for them.
    CLSID zev, tga;
    std::string folder;
    const GoodCase *cases;
    size_t count;
};

static DWORD WINAPI RunApartment(void *given)
{
    ApartmentRun *run = (ApartmentRun *)given;
    // COM is initialised per thread. Each handler is created, used and released within this
    // thread's apartment, before the CoUninitialize at the end.
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    CreateDirectoryW(Wide(run->folder).c_str(), NULL);
    for (size_t i = 0; i < run->count; i++)
        RunGoodCase(run->cases[i].zev ? run->zev : run->tga, run->folder, run->cases[i]);
    CoUninitialize();
    return 0;
}

static void RunApartments(const CLSID &zev, const CLSID &tga, const std::string &folder, const GoodCase *cases,
                          size_t count)
{
    enum { THREADS = 4 };
    // The threads hold pointers into this array, so the function must not return while one still
    // runs. That is why a wait that does not end well leads to ExitProcess.
    ApartmentRun runs[THREADS];
    HANDLE threads[THREADS];
    for (int i = 0; i < THREADS; i++) {
        runs[i] = {zev, tga, folder + "\\apartment-" + std::to_string(i), cases, count};
        threads[i] = CreateThread(NULL, 0, RunApartment, &runs[i], 0, NULL);
    }
    // The bound covers all four threads together: ten times 20 seconds. Success gives a value
    // below WAIT_OBJECT_0 + 4; a timeout and a failed wait both lie above it.
    DWORD waited = WaitForMultipleObjects(THREADS, threads, TRUE, 10 * REFUSAL_BOUND_MILLISECONDS);
    Check(waited < WAIT_OBJECT_0 + THREADS, "apartments", "four threads' thumbnails at once end");
    if (waited >= WAIT_OBJECT_0 + THREADS)
        ExitProcess(2);
    for (HANDLE thread : threads)
        CloseHandle(thread);
}

// RunBadCase fills in the class and path, the thread writes result, and RunBadCase reads it only
// after the thread has ended, so no lock is needed.
struct RefusalRun {
    CLSID clsid;
    std::string path;
    HRESULT result;
};

static DWORD WINAPI RunRefusal(void *given)
{
    RefusalRun *run = (RefusalRun *)given;
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    HRESULT initialised;
    IInitializeWithStream *handler = CreateHandler(run->clsid, run->path, &initialised);
    // A file may be refused at Initialize or only at GetThumbnail; result keeps the error of
    // whichever step stopped, and is a success only if every step succeeded.
    run->result = initialised;
    if (handler && SUCCEEDED(initialised)) {
        IThumbnailProvider *provider = NULL;
        HBITMAP bitmap = NULL;
        WTS_ALPHATYPE alpha;
        run->result = handler->QueryInterface(THUMBNAIL_PROVIDER_IID, (void **)&provider);
        if (SUCCEEDED(run->result)) {
            run->result = provider->GetThumbnail(256, &bitmap, &alpha);
            if (bitmap)
                DeleteObject(bitmap);
            provider->Release();
        }
    }
    if (handler)
        handler->Release();
    CoUninitialize();
    return 0;
}

static void RunBadCase(const CLSID &clsid, const std::string &folder, const BadCase &c)
{
    // The result starts as S_OK, which counts as not refused, so the case passes only when the
    // thread has stored an error.
    RefusalRun run = {clsid, folder + "\\" + c.name + (c.zev ? ".zev" : ".tga"), S_OK};
    WriteFileBytes(run.path, c.file);
    // In a thread of its own, so a hang is seen as one rather than holding
    // the test.
    HANDLE thread = CreateThread(NULL, 0, RunRefusal, &run, 0, NULL);
    DWORD waited = WaitForSingleObject(thread, REFUSAL_BOUND_MILLISECONDS);
    if (waited != WAIT_OBJECT_0) {
        Check(0, c.name, "refused within the time bound (the handler hangs)");
        fflush(stdout);
        ExitProcess(2);  // the hung thread holds the handler: nothing more can be trusted
    }
    CloseHandle(thread);
    Check(FAILED(run.result), c.name, "refused with an error result");
}

// ---------------------------------------------------------------- the registration

static void CheckRegistered(const std::wstring &dll)
{
    // The two arrays go by the same index: the first class belongs to .zev, the second to .tga.
    const wchar_t *classes[] = {L"{B906D63C-CD10-414E-9606-A926B655E9A7}", L"{0B64B623-1684-4473-9505-903F60D474F3}"};
    const wchar_t *extensions[] = {L".zev", L".tga"};
    for (int i = 0; i < 2; i++) {
        std::wstring server = std::wstring(L"Software\\Classes\\CLSID\\") + classes[i] + L"\\InprocServer32";
        wchar_t model[40];
        DWORD bytes = sizeof model;
        int threading = RegGetValueW(HKEY_LOCAL_MACHINE, server.c_str(), L"ThreadingModel", RRF_RT_REG_SZ, NULL, model,
                                     &bytes) == ERROR_SUCCESS && wcscmp(model, L"Apartment") == 0;
        // Windows paths ignore case, so the comparison does too. The DLL's path must be the full
        // one, which main makes with GetFullPathNameW before it registers.
        Check(_wcsicmp(ReadDefault(HKEY_LOCAL_MACHINE, server).c_str(), dll.c_str()) == 0 && threading, "register",
              "InprocServer32 names the DLL, ThreadingModel Apartment");
        Check(ReadDefault(HKEY_LOCAL_MACHINE, std::wstring(L"Software\\Classes\\") + extensions[i] + SHELLEX_THUMBNAIL) ==
                  classes[i], "register", "the extension's thumbnail shell extension names the class");
        Check(ReadDefault(HKEY_LOCAL_MACHINE,
                          std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\") +
                              extensions[i]) == classes[i], "register", "the extension's property handler names the class");
    }
}

static void CheckUnregistered(void)
{
    HKEY key;
    // For the extensions the list names the ShellEx key itself, not just the handler's key below
    // it, so an empty ShellEx left behind fails the check.
    const wchar_t *gone[] = {
        L"Software\\Classes\\CLSID\\{B906D63C-CD10-414E-9606-A926B655E9A7}",
        L"Software\\Classes\\CLSID\\{0B64B623-1684-4473-9505-903F60D474F3}",
        L"Software\\Classes\\.zev\\ShellEx",
        L"Software\\Classes\\.tga\\ShellEx",
        L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.zev",
        L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.tga",
    };
    for (const wchar_t *name : gone) {
        int absent = RegOpenKeyExW(HKEY_LOCAL_MACHINE, name, 0, KEY_READ, &key) != ERROR_SUCCESS;
        if (!absent)
            RegCloseKey(key);
        char what[200];
        snprintf(what, sizeof what, "HKLM\\%ls is gone", name);
        Check(absent, "unregister", what);
    }
}

static void WriteDefault(const std::wstring &key, const wchar_t *text)
{
    HKEY opened;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &opened, NULL) != ERROR_SUCCESS)
        return;
    // The size is in bytes and includes the terminator: a class ID in braces has 38 characters, so
    // 39 * 2 = 78 bytes. Nothing reports a failed write here; it shows when the value is read
    // back.
    RegSetValueExW(opened, NULL, 0, REG_SZ, (const BYTE *)text, (DWORD)((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

typedef HRESULT(STDAPICALLTYPE *ServerCall)(void);
static int CallServer(const std::wstring &dll, const char *name);

// Another program's thumbnail and property handler on .tga: registering
// keeps both (and names ours for .zev alone), unregistering leaves both.
static void CheckOtherHandlerKept(const std::wstring &dll)
{
    const wchar_t *other = L"{11111111-2222-3333-4444-555555555555}";
    std::wstring shellEx = std::wstring(L"Software\\Classes\\.tga") + SHELLEX_THUMBNAIL;
    std::wstring properties = L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.tga";
    // The other program's values must be in place before DllRegisterServer runs, since the check
    // is whether it leaves what it finds. The same values are read again after unregistering.
    WriteDefault(shellEx, other);
    WriteDefault(properties, other);
    CallServer(dll, "DllRegisterServer");
    Check(ReadDefault(HKEY_LOCAL_MACHINE, shellEx) == other && ReadDefault(HKEY_LOCAL_MACHINE, properties) == other,
          "another handler", "registering keeps .tga's other thumbnail and property handler");
    Check(ReadDefault(HKEY_LOCAL_MACHINE, std::wstring(L"Software\\Classes\\.zev") + SHELLEX_THUMBNAIL) ==
              L"{B906D63C-CD10-414E-9606-A926B655E9A7}", "another handler", ".zev gets ours");
    CallServer(dll, "DllUnregisterServer");
    Check(ReadDefault(HKEY_LOCAL_MACHINE, shellEx) == other && ReadDefault(HKEY_LOCAL_MACHINE, properties) == other,
          "another handler", "unregistering leaves .tga's other thumbnail and property handler");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.tga\\ShellEx");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, properties.c_str());
}


static int CallServer(const std::wstring &dll, const char *name)
{
    HMODULE module = LoadLibraryW(dll.c_str());
    if (!module)
        return 0;
    ServerCall call = (ServerCall)(void *)GetProcAddress(module, name);
    // The call must come before FreeLibrary, which may unmap its code. A DLL that does not load, a
    // missing export and a failing result all give 0.
    int done = call && SUCCEEDED(call());
    FreeLibrary(module);
    return done;
}

int main(int argc, char **argv)
{
    std::wstring dll;
    if (argc == 3 && strcmp(argv[1], "--register") == 0) {
        wchar_t full[MAX_PATH];
        GetFullPathNameW(Wide(argv[2]).c_str(), MAX_PATH, full, NULL);
        dll = full;
        Check(CallServer(dll, "DllRegisterServer"), "register", "DllRegisterServer");
        CheckRegistered(dll);
    } else if (argc != 1) {
        fprintf(stderr, "usage: thumbnail_host [--register DLL]\n");
        return 2;
    }
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    CLSID zev, tga;
    // The second lookup is skipped when the first fails, so zev and tga may be unset; main returns
    // before using them in that case.
    int found = FindThumbnailClass(L".zev", &zev) && FindThumbnailClass(L".tga", &tga);
    Check(found, "registry", ".zev and .tga name a thumbnail shell extension");
    std::string folder = MakeTestFolder("zev-thumbnail-");
    if (!found || folder.empty())
        return 1;

    // The sizes lie on both sides of 256: 3 x 2 and 40 x 30 keep their size, 260 x 260 shrinks
    // slightly, and 3000 x 7 and 5 x 2000 end with a side of 1.
    const GoodCase good[] = {
        {"zev8", 1, ZevPicture(300, 200, 8), 8},
        {"zev24", 1, ZevPicture(640, 480, 24), 24},
        {"zev32", 1, ZevPicture(517, 389, 32), 32},
        {"tga24", 0, TgaPicture(400, 300, 24, 0), 24},
        {"tga32", 0, TgaPicture(333, 512, 32, 0), 32},
        {"tga24 run-length", 0, TgaPicture(700, 90, 24, 1), 24},
        {"tga32 run-length", 0, TgaPicture(260, 260, 32, 1), 32},
        {"grey8", 0, GreyKind(8, 0), 8},
        {"grey8 run-length", 0, GreyKind(8, 1), 8},
        {"grey alpha 16", 0, GreyKind(16, 0), 16},
        {"colour16 alpha", 0, Colour16Kind(16, 1), 16},
        {"colour16", 0, Colour16Kind(16, 0), 16},
        {"colour15", 0, Colour16Kind(15, 1), 15},
        {"mapped map24", 0, MappedKind(24), 8},
        {"mapped map32", 0, MappedKind(32), 8},
        {"mapped map16", 0, MappedKind(16), 8},
        {"tga16 alpha by extension area", 0, WithTga2Footer(Colour16Kind(16, 0), 3), 16},
        {"wide", 1, ZevPicture(3000, 7, 24), 24},
        {"tall", 0, TgaPicture(5, 2000, 32, 0), 32},
        {"1x1", 1, ZevPicture(1, 1, 32), 32},
        {"1x1 tga", 0, TgaPicture(1, 1, 24, 0), 24},
    };
    for (const GoodCase &c : good)
        RunGoodCase(c.zev ? zev : tga, folder, c);
    // The failures so far are set aside, so that the check after the threads counts only theirs.
    // Plain reads of failures suffice, as no other thread runs at either moment.
    int before = failures;
    RunApartments(zev, tga, folder, good, sizeof good / sizeof good[0]);
    Check(failures == before, "apartments", "every thumbnail right with four threads at once");

    Bytes megabyte(1 << 20, 0x55);
    // Several files have all the bytes their header calls for, so that only the named fault can
    // cause the refusal: depth 7 gets 4 * 4 * 7 = 112 bytes, depth 20 gets 10 * 10 * 3 = 300. The
    // 65535 x 65535 files claim over 4 billion pixels with at most 1 MiB behind them.
    const BadCase bad[] = {
        {"empty zev", 1, {}},
        {"empty tga", 0, {}},
        {"zev of depth 7", 1, Concat({ZevHeader(4, 4, 7), Bytes(112, 1)})},
        {"zev 65535 x 65535 header alone", 1, ZevHeader(65535, 65535, 32)},
        {"zev 65535 x 65535 with 1 MiB", 1, Concat({ZevHeader(65535, 65535, 8), megabyte})},
        {"zev 9000 x 9000 past the thumbnail's block limit", 1, Concat({ZevHeader(9000, 9000, 8), megabyte})},
        {"zev cut", 1, Cut(ZevPicture(100, 100, 24), 9000)},
        {"zev 0 x 0", 1, ZevHeader(0, 0, 24)},
        {"tga 65535 x 65535 header alone", 0, TgaHeader(2, 65535, 65535, 32)},
        {"tga 65535 x 65535 run-length with 1 MiB", 0, Concat({TgaHeader(10, 65535, 65535, 24), megabyte})},
        {"tga of no image data", 0, TgaHeader(0, 10, 10, 24)},
        {"tga huffman", 0, TgaHeader(32, 10, 10, 8)},
        {"tga of unknown type", 0, TgaHeader(5, 10, 10, 24)},
        {"tga of depth 20", 0, Concat({TgaHeader(2, 10, 10, 20), Bytes(300, 1)})},
        {"tga mapped without a map", 0, Concat({TgaHeader(1, 10, 10, 8), Bytes(100, 0)})},
        {"tga cut", 0, Cut(TgaPicture(100, 100, 24, 0), 5000)},
        {"tga header cut", 0, Bytes{0, 0, 2, 0, 0, 0}},
    };
    for (const BadCase &c : bad)
        RunBadCase(c.zev ? zev : tga, folder, c);
    // The handler runs inside this process, so its allocations count here. The peak covers the
    // whole run, the good cases and the reference's own buffers included.
    PROCESS_MEMORY_COUNTERS memory = {};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    char what[120];
    snprintf(what, sizeof what, "the process's peak commit %zu MiB, at most %zu", (size_t)memory.PeakPagefileUsage >> 20,
             MEMORY_BOUND_BYTES >> 20);
    Check(memory.PeakPagefileUsage <= MEMORY_BOUND_BYTES, "memory", what);
    CoUninitialize();
    RemoveTestFolder(folder);

    // The order matters: CheckUnregistered expects the keys gone, while CheckOtherHandlerKept
    // writes .tga keys of its own and registers once more, so it comes last.
    if (!dll.empty()) {
        Check(CallServer(dll, "DllUnregisterServer"), "unregister", "DllUnregisterServer");
        CheckUnregistered();
        CheckOtherHandlerKept(dll);
    }
    printf("%d failed\n", (int)failures);
    return failures ? 1 : 0;
}
