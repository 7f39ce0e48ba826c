// zevthumb.dll: the in-process COM server through which Explorer shows
// thumbnails and details of ZEV and TGA files. One class per format (the
// stream it is given has no name to tell the format by), each object an
// IInitializeWithStream, an IThumbnailProvider and an IPropertyStore. The
// picture is read from the stream alone, by the image core's readers
// (stream_picture.h). Apartment-threaded: each object is used by one thread,
// and the lock below lets one load at a time use the core's one image.
#include <windows.h>
#include <objbase.h>
#include <olectl.h>
#include <propsys.h>
#include <shlwapi.h>
#include <thumbcache.h>
#include <wchar.h>
#include <stdlib.h>

#include <new>

#include "stream_picture.h"
#include "zevthumb_classes.h"

// The interfaces' ids, spelt out: MinGW's libuuid lacks some of them.
static const IID INITIALIZE_WITH_STREAM_IID = {0xb824b49d, 0x22ac, 0x4161, {0xac, 0x8a, 0x99, 0x16, 0xe8, 0xfa, 0x3f, 0x7f}};
static const IID THUMBNAIL_PROVIDER_IID = {0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};
static const IID PROPERTY_STORE_IID = {0x886d8eeb, 0x8cf2, 0x4446, {0x8d, 0x02, 0xcd, 0xba, 0x1d, 0xbd, 0xcf, 0x99}};
static const IID UNKNOWN_IID = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID CLASS_FACTORY_IID = {0x00000001, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// System.Image.*: the image summary properties.
static const GUID IMAGE_SUMMARY_FMTID = {0x6444048f, 0x4c8b, 0x11d1, {0x8b, 0x70, 0x08, 0x00, 0x36, 0xb1, 0x1a, 0x03}};
#define IMAGE_HORIZONTAL_SIZE_PID 3
#define IMAGE_VERTICAL_SIZE_PID 4
#define IMAGE_BIT_DEPTH_PID 7
#define IMAGE_DIMENSIONS_PID 13
// GetAt hands these out by index, so their order is the enumeration order. It checks the index
// against IMAGE_PROPERTY_COUNT alone, so a row added here needs that count raised too, and a
// branch in GetValue.
static const DWORD IMAGE_PIDS[] = {IMAGE_HORIZONTAL_SIZE_PID, IMAGE_VERTICAL_SIZE_PID, IMAGE_DIMENSIONS_PID,
                                   IMAGE_BIT_DEPTH_PID};
#define IMAGE_PROPERTY_COUNT 4

// Kept from DllMain so that DllRegisterServer can ask for this DLL's own path rather than the host
// program's.
static HMODULE this_module;
static LONG live_objects;  // objects and server locks: DllCanUnloadNow waits for none
// Guards the core's process-wide state: CurrentImage, the SurfaceFactsOnly switch with its asked
// sizes, and the load's deadline. Two handlers on different threads would otherwise overwrite each
// other's picture.
static CRITICAL_SECTION picture_lock;

// ---------------------------------------------------------------- the stream as a ByteSource

static size_t ReadStream(void *context, unsigned char *dest, size_t count)
{
    IStream *stream = (IStream *)context;
    size_t done = 0;
    while (done < count) {
        // IStream counts in a 32-bit ULONG while count may be 64 bits wide, so a request goes out
        // in pieces of at most 1 GiB: 2.5 GiB takes two full pieces and a half one.
        ULONG piece = count - done > 0x40000000 ? 0x40000000 : (ULONG)(count - done);
        ULONG got = 0;
        HRESULT result = stream->Read(dest + done, piece, &got);
        // Added before the result is checked, so bytes that came along with a failing call still
        // count.
        done += got;
        // A read may give less than was asked without being at the end, hence the loop. Zero bytes
        // means no more will come, and without that test the loop would not finish.
        if (FAILED(result) || got == 0)
            break;
    }
    return done;
}

static long long SeekStream(void *context, long long offset, int whence)
{
    IStream *stream = (IStream *)context;
    LARGE_INTEGER move;
    move.QuadPart = offset;
    ULARGE_INTEGER now;
    DWORD origin = whence == SEEK_SET ? STREAM_SEEK_SET : whence == SEEK_END ? STREAM_SEEK_END : STREAM_SEEK_CUR;
    // Stream positions are unsigned. One above the largest signed value would turn negative in the
    // return and be taken for the -1 that reports failure.
    if (FAILED(stream->Seek(move, origin, &now)) || now.QuadPart > 0x7FFFFFFFFFFFFFFFull)
        return -1;
    return (long long)now.QuadPart;
}

// ---------------------------------------------------------------- the handler

struct PictureHandler final : IInitializeWithStream, IThumbnailProvider, IPropertyStore {
    LONG references;
    const ImageFormat *format;
    IStream *stream;        // from Initialize, until the object goes
    // Set by Initialize. While it is 0, GetThumbnail refuses, GetCount says 0 and GetValue leaves
    // its values empty.
    int haveFacts;
    PictureFacts facts;

    // IUnknown, through whichever of the three it is called.
    HRESULT QueryAny(REFIID iid, void **out)
    {
        if (!out)
            return E_POINTER;
        // Each of the three bases carries its own IUnknown, so the cast decides which pointer goes
        // out. COM compares objects by their IUnknown pointer, so that request must get the same
        // base whichever interface it comes through.
        if (IsEqualIID(iid, UNKNOWN_IID) || IsEqualIID(iid, INITIALIZE_WITH_STREAM_IID))
            *out = static_cast<IInitializeWithStream *>(this);
        else if (IsEqualIID(iid, THUMBNAIL_PROVIDER_IID))
            *out = static_cast<IThumbnailProvider *>(this);
        else if (IsEqualIID(iid, PROPERTY_STORE_IID))
            *out = static_cast<IPropertyStore *>(this);
        else {
            *out = NULL;
            return E_NOINTERFACE;
        }
        AddRefAny();
        return S_OK;
    }
    ULONG AddRefAny() { return (ULONG)InterlockedIncrement(&references); }
    ULONG ReleaseAny()
    {
        // The count is copied to a local because the object, references included, is gone after
        // the delete below.
        LONG left = InterlockedDecrement(&references);
        if (left == 0) {
            if (stream)
                stream->Release();
            delete this;
            // Lowered after the delete, so that DllCanUnloadNow counts the object until its memory
            // has been given back.
            InterlockedDecrement(&live_objects);
        }
        return (ULONG)left;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override { return QueryAny(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefAny(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseAny(); }

    // IInitializeWithStream: the stream is kept and read when asked; the
    // facts are read at once, so a file the reader refuses fails here.
    STDMETHODIMP Initialize(IStream *given, DWORD) override
    {
        if (!given)
            return E_INVALIDARG;
        // The stream is stored before its facts are read, so a second call is refused even when
        // the first one failed on the file.
        if (stream)
            return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        stream = given;
        // This reference is given back in ReleaseAny when the object goes, also when the facts
        // below can't be read.
        stream->AddRef();
        // The source can live on the stack: RunReader clears ByteReaderSource before it returns,
        // so the core keeps no pointer to it.
        ByteSource source = {ReadStream, SeekStream, stream};
        EnterCriticalSection(&picture_lock);
        haveFacts = ReadSourceFacts(&source, format, &facts);
        LeaveCriticalSection(&picture_lock);
        return haveFacts ? S_OK : E_FAIL;
    }

    // IThumbnailProvider
    STDMETHODIMP GetThumbnail(UINT size, HBITMAP *bitmap, WTS_ALPHATYPE *alphaType) override
    {
        if (!bitmap || !alphaType)
            return E_POINTER;
        *bitmap = NULL;
        *alphaType = WTSAT_UNKNOWN;
        if (!stream || !haveFacts)
            return E_UNEXPECTED;
        // The upper bound also keeps the cast to int below from turning negative.
        if (size == 0 || size > 65535)
            return E_INVALIDARG;
        // The stream is not at its start here: ReadSourceFacts left it just past the depth byte,
        // and an earlier GetThumbnail leaves it wherever its load stopped. The reader must begin
        // at the header.
        LARGE_INTEGER start = {};
        if (FAILED(stream->Seek(start, STREAM_SEEK_SET, NULL)))
            return E_FAIL;
        ByteSource source = {ReadStream, SeekStream, stream};
        ThumbnailPixels thumbnail = {};
        // Held from the load to the release, because MakeThumbnailPixels reads CurrentImage. The
        // thumbnail has its own heap block, so the bitmap can be made after the lock is left.
        EnterCriticalSection(&picture_lock);
        int made = LoadSourcePicture(&source, format);
        if (made) {
            made = MakeThumbnailPixels((int)size, &thumbnail);
            ReleaseSourcePicture();
        }
        LeaveCriticalSection(&picture_lock);
        if (!made)
            return E_FAIL;

        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = thumbnail.width;
        info.bmiHeader.biHeight = -thumbnail.height;  // top row first
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a row is width * 4 bytes with no padding, the same layout and byte order as
        // ThumbnailPixels, which is why one memcpy moves the whole picture.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = NULL;
        HBITMAP made_bitmap = CreateDIBSection(NULL, &info, DIB_RGB_COLORS, &bits, NULL, 0);
        if (!made_bitmap || !bits) {
            free(thumbnail.pixels);
            return E_OUTOFMEMORY;
        }
        memcpy(bits, thumbnail.pixels, (size_t)thumbnail.width * (size_t)thumbnail.height * 4);
        free(thumbnail.pixels);
        *bitmap = made_bitmap;
        *alphaType = thumbnail.hasAlpha ? WTSAT_ARGB : WTSAT_RGB;
        return S_OK;
    }

    // IPropertyStore: the four image properties, read only.
    STDMETHODIMP GetCount(DWORD *count) override
    {
        if (!count)
            return E_POINTER;
        *count = haveFacts ? IMAGE_PROPERTY_COUNT : 0;
        return S_OK;
    }
    STDMETHODIMP GetAt(DWORD index, PROPERTYKEY *key) override
    {
        if (!key)
            return E_POINTER;
        if (!haveFacts || index >= IMAGE_PROPERTY_COUNT)
            return E_INVALIDARG;
        key->fmtid = IMAGE_SUMMARY_FMTID;
        key->pid = IMAGE_PIDS[index];
        return S_OK;
    }
    STDMETHODIMP GetValue(REFPROPERTYKEY key, PROPVARIANT *value) override
    {
        if (!value)
            return E_POINTER;
        PropVariantInit(value);  // VT_EMPTY: a property this file does not have
        // A key that isn't held is no error in a property store: the caller gets S_OK with an
        // empty value.
        if (!haveFacts || !IsEqualGUID(key.fmtid, IMAGE_SUMMARY_FMTID))
            return S_OK;
        if (key.pid == IMAGE_DIMENSIONS_PID) {
            wchar_t text[32];
            // Two ints of at most 11 characters, the separator's 3 and the terminator make 26, so
            // 32 is enough and length can't come back negative.
            int length = swprintf(text, 32, L"%d x %d", facts.width, facts.height);
            // The caller frees the string with PropVariantClear, which uses CoTaskMemFree, so it
            // must come from the COM allocator and not from malloc. For "300 x 170" length is 9
            // and 10 characters are copied, terminator included.
            wchar_t *copy = (wchar_t *)CoTaskMemAlloc(((size_t)length + 1) * sizeof(wchar_t));
            if (!copy)
                return E_OUTOFMEMORY;
            memcpy(copy, text, ((size_t)length + 1) * sizeof(wchar_t));
            value->vt = VT_LPWSTR;
            value->pwszVal = copy;
            return S_OK;
        }
        // The final 0 is a filler for other keys; the test below keeps it from being handed out as
        // a value.
        ULONG number = key.pid == IMAGE_HORIZONTAL_SIZE_PID ? (ULONG)facts.width
                       : key.pid == IMAGE_VERTICAL_SIZE_PID ? (ULONG)facts.height
                       : key.pid == IMAGE_BIT_DEPTH_PID     ? (ULONG)facts.bitDepth
                                                            : 0;
        if (key.pid == IMAGE_HORIZONTAL_SIZE_PID || key.pid == IMAGE_VERTICAL_SIZE_PID ||
            key.pid == IMAGE_BIT_DEPTH_PID) {
            value->vt = VT_UI4;
            value->ulVal = number;
        }
        return S_OK;
    }
    STDMETHODIMP SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
    STDMETHODIMP Commit() override { return STG_E_ACCESSDENIED; }
};

// ---------------------------------------------------------------- the class factory

struct HandlerFactory final : IClassFactory {
    const ImageFormat *format;

    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, UNKNOWN_IID) || IsEqualIID(iid, CLASS_FACTORY_IID)) {
            *out = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *out = NULL;
        return E_NOINTERFACE;
    }
    // The factories are static: counting them is the server lock's work.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    // Never 0, as no release destroys a static factory.
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = NULL;
        // Aggregation needs an object that passes its IUnknown calls on to the outer one;
        // PictureHandler answers them itself.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The empty parentheses zero the fields. Initialize relies on stream starting as NULL, and
        // the other methods on haveFacts starting as 0.
        PictureHandler *handler = new (std::nothrow) PictureHandler();
        if (!handler)
            return E_OUTOFMEMORY;
        handler->references = 1;
        handler->format = format;
        // Must come before ReleaseAny, which lowers the count again if it destroys the handler.
        InterlockedIncrement(&live_objects);
        HRESULT result = handler->QueryAny(iid, out);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1 and
        // the caller owns the object; after a refused one it goes from 1 to 0 and the handler is
        // deleted here.
        handler->ReleaseAny();
        return result;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&live_objects);
        else
            InterlockedDecrement(&live_objects);
        return S_OK;
    }
};

// The two differ in their format alone, which DllMain fills in and CreateInstance passes to each
// handler.
static HandlerFactory zev_factory;
static HandlerFactory tga_factory;

// ---------------------------------------------------------------- the exports

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        this_module = module;
        InitializeCriticalSection(&picture_lock);
        zev_factory.format = &ZEV_FORMAT;
        tga_factory.format = &TGA_FORMAT;
        // DllMain has no branch for threads starting or ending, so the loader is told not to send
        // those notices.
        DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        DeleteCriticalSection(&picture_lock);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = NULL;
    if (IsEqualCLSID(clsid, ZEV_HANDLER_CLSID))
        return zev_factory.QueryInterface(iid, out);
    if (IsEqualCLSID(clsid, TGA_HANDLER_CLSID))
        return tga_factory.QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow(void)
{
    // Server locks share this counter with the handlers, so either one keeps the DLL loaded.
    return live_objects == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer(void)
{
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(this_module, path, MAX_PATH);
    // A path too long for the buffer is cut and reported as MAX_PATH, so that length counts as
    // failure too; otherwise a cut path would be registered.
    if (length == 0 || length >= MAX_PATH)
        return SELFREG_E_CLASS;
    return RegisterHandlers(path) ? S_OK : SELFREG_E_CLASS;
}

STDAPI DllUnregisterServer(void)
{
    UnregisterHandlers();
    return S_OK;
}
