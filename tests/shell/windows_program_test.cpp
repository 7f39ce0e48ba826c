// The two programs as Windows sees them: the manifest and version resource
// read back from zevview.exe and zevconv.exe, their large-address-aware mark,
// and what those give the running programs: images of 1 and 1.5 GiB blocks
// loaded, shown and converted, and file names outside the ANSI code page
// opened and saved through the real dialogs (the manifest's UTF-8 code page).
//
// The programs come from ZEV_VIEWER_EXE and ZEV_CONVERTER_EXE, the version
// they must carry from ZEV_PROJECT_VERSION.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_window.h"
#include "program_runner.h"
#include "resource.h"
#include "test_files.h"

namespace {

// A program path from the environment (a Linux path is taken as Z:).
std::string ProgramPath(const char *variable)
{
    return ::ProgramPath(variable, "");
}

struct Program {
    const char *variable;
    const char *fileName;
    const char *description;
};

const Program PROGRAMS[] = {
    {"ZEV_VIEWER_EXE", "zevview.exe", "ZEV and TGA Viewer"},
    {"ZEV_CONVERTER_EXE", "zevconv.exe", "ZEV and TGA converter"},
};

void PrintTo(const Program &program, std::ostream *out)
{
    *out << program.fileName;
}

std::string ReadManifest(const std::string &path)
{
    HMODULE module = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return "";
    std::string text;
    HRSRC found = FindResourceA(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
    const char *bytes = loaded ? (const char *)LockResource(loaded) : NULL;
    if (bytes)
        text.assign(bytes, SizeofResource(module, found));
    FreeLibrary(module);
    return text;
}

// The text between <tag ...> and </tag> for the first such element whose
// opening carries attribute (empty: any), or "<missing>".
std::string ElementText(const std::string &xml, const std::string &tag, const std::string &attribute = "")
{
    size_t at = 0;
    while ((at = xml.find("<" + tag, at)) != std::string::npos) {
        size_t close = xml.find('>', at);
        if (close == std::string::npos)
            break;
        std::string opening = xml.substr(at, close - at);
        char next = xml[at + 1 + tag.size()];
        if ((next == ' ' || next == '>' || next == '/') && opening.find(attribute) != std::string::npos) {
            size_t end = xml.find("</" + tag + ">", close);
            if (xml[close - 1] == '/')
                return opening;
            return end == std::string::npos ? "<missing>" : xml.substr(close + 1, end - close - 1);
        }
        at = close;
    }
    return "<missing>";
}

class ProgramResources : public testing::TestWithParam<Program> {};

TEST_P(ProgramResources, ManifestAsksForWhatAWindowsProgramNeeds)
{
    std::string manifest = ReadManifest(ProgramPath(GetParam().variable));
    ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST 1 in " << ProgramPath(GetParam().variable);
    EXPECT_EQ(manifest.rfind("<?xml", 0), 0u);
    EXPECT_NE(manifest.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"),
              std::string::npos);
    EXPECT_NE(manifest.find("</assembly>"), std::string::npos);
    // No elevation and no file virtualization.
    EXPECT_NE(ElementText(manifest, "requestedExecutionLevel").find("level=\"asInvoker\""), std::string::npos);
    // System DPI aware, in the element of Windows Vista and in that of Windows 10 1607.
    EXPECT_EQ(ElementText(manifest, "dpiAware", "http://schemas.microsoft.com/SMI/2005/WindowsSettings"), "true");
    EXPECT_EQ(ElementText(manifest, "dpiAwareness", "http://schemas.microsoft.com/SMI/2016/WindowsSettings"),
              "system");
    EXPECT_EQ(ElementText(manifest, "activeCodePage", "http://schemas.microsoft.com/SMI/2019/WindowsSettings"),
              "UTF-8");
    const char *SUPPORTED_OS[] = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    };
    for (const char *id : SUPPORTED_OS)
        EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"), std::string::npos) << id;
    std::string controls = ElementText(manifest, "assemblyIdentity", "Microsoft.Windows.Common-Controls");
    EXPECT_NE(controls.find("version=\"6.0.0.0\""), std::string::npos) << controls;
    EXPECT_NE(controls.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << controls;
    EXPECT_NE(controls.find("type=\"win32\""), std::string::npos) << controls;
}

// A string of the version resource found as Explorer finds it: the first
// language and code page of \\VarFileInfo\\Translation name the
// StringFileInfo block to read, so a translation entry that names no block
// hides every string from Properties > Details.
std::string VersionString(const std::vector<char> &block, const char *name)
{
    struct Translation {
        WORD language;
        WORD codePage;
    } *translations = NULL;
    UINT translationBytes = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", (void **)&translations, &translationBytes) ||
        translationBytes < sizeof(Translation))
        return "<no translation>";
    char key[128];
    snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\%s", translations[0].language,
             translations[0].codePage, name);
    char *value = NULL;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), key, (void **)&value, &length) || !value)
        return "<missing>";
    return std::string(value);
}

TEST_P(ProgramResources, VersionResourceNamesTheProgramAndTheProjectVersion)
{
    std::string path = ProgramPath(GetParam().variable);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << path;
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

    const char *version = getenv("ZEV_PROJECT_VERSION");
    ASSERT_TRUE(version != NULL);
    EXPECT_EQ(VersionString(block, "ProductName"), "ZEV and TGA Viewer");
    EXPECT_EQ(VersionString(block, "CompanyName"), "The ZEV and TGA Viewer developers");
    EXPECT_EQ(VersionString(block, "LegalCopyright"),
              "Copyright (c) 2026 The ZEV and TGA Viewer developers, MIT License");
    EXPECT_EQ(VersionString(block, "FileDescription"), GetParam().description);
    EXPECT_EQ(VersionString(block, "OriginalFilename"), GetParam().fileName);
    EXPECT_EQ(VersionString(block, "InternalName"), GetParam().fileName);
    EXPECT_EQ(VersionString(block, "FileVersion"), version);
    EXPECT_EQ(VersionString(block, "ProductVersion"), version);

    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", (void **)&fixed, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(sscanf(version, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)MAKELONG(minor, major));
    EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)MAKELONG(0, patch));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    // A Win32 program, released: not a DLL or a driver, not marked debug,
    // pre-release or patched.
    EXPECT_EQ(fixed->dwFileOS, (DWORD)VOS_NT_WINDOWS32);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);
    EXPECT_EQ(fixed->dwFileSubtype, (DWORD)VFT2_UNKNOWN);
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
}

// The mark in the file header that gives a 32-bit program 4 GB of addresses
// on 64-bit Windows (and under Wine) instead of 2 GB.
TEST_P(ProgramResources, IsLinkedLargeAddressAware)
{
    HMODULE module = LoadLibraryExA(ProgramPath(GetParam().variable).c_str(), NULL, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_TRUE(module != NULL);
    const unsigned char *base = (const unsigned char *)((ULONG_PTR)module & ~(ULONG_PTR)3);
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(base + dos->e_lfanew);
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE);
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramResources, testing::ValuesIn(PROGRAMS),
                         [](const testing::TestParamInfo<Program> &info) {
                             return std::string(info.param.fileName[3] == 'v' ? "Viewer" : "Converter");
                         });

// --- The running viewer ---

// A folder of its own under the temporary folder, named by the test.
std::wstring MakeFolder(const wchar_t *name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), NULL);
    return folder;
}

int WriteWideFile(const std::wstring &path, const std::vector<unsigned char> &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::vector<unsigned char> ReadWideFile(const std::wstring &path)
{
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    bytes.resize(GetFileSize(file, NULL));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), (DWORD)bytes.size(), &read, NULL))
        read = 0;
    bytes.resize(read);
    CloseHandle(file);
    return bytes;
}

// The view's pixel at (x, y) of the client area, as painted.
COLORREF ViewPixel(HWND window, int x, int y)
{
    HDC dc = GetDC(window);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
}

// Names outside Latin-1 (and outside every ANSI code page of Western Windows):
// with the manifest's UTF-8 code page the viewer's ANSI calls carry them.
TEST(ViewerUnicodeNames, LoadsThroughTheOpenDialogAndSavesUnderSuchAName)
{
    std::wstring folder = MakeFolder(L"zev-\x540D\x524D");
    std::wstring source = L"\x56FE\x7247.tga";          // 图片.tga
    std::wstring target = L"\x4FDD\x5B58-\x0434.zev";   // 保存-д.zev
    // A 2 x 1 true-colour TGA, bottom-left origin: blue, then red (BGR bytes).
    Bytes tga = Concat({TgaHeader(2, 2, 1, 24), {255, 0, 0, 0, 0, 255}});
    ASSERT_TRUE(WriteWideFile(folder + L"\\" + source, tga));
    DeleteFileW((folder + L"\\" + target).c_str());

    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, folder.c_str()));
    ASSERT_TRUE(AnswerFileDialog(viewer.window, IDM_LOAD_TGA, source, L"Open image"));
    EXPECT_EQ(WaitForCaption(viewer.window, L"ZEV converter - " + source + L"   2x1x24"),
              L"ZEV converter - " + source + L"   2x1x24");
    EXPECT_TRUE(WaitForDialog(viewer.window, 500) == NULL) << "a message box after the load";

    ASSERT_TRUE(AnswerFileDialog(viewer.window, IDM_SAVE_ZEV24, target, L"Save image"));
    std::vector<unsigned char> saved;
    for (int tries = 0; tries < 100 && saved.size() < 11; tries++) {
        Sleep(100);
        saved = ReadWideFile(folder + L"\\" + target);
    }
    // ZEV: the header, then red, green, blue of each pixel: blue, then red.
    EXPECT_EQ(saved, Concat({ZevHeader(2, 1, 24), {0, 0, 255, 255, 0, 0}}));
    EXPECT_EQ(QuitViewer(&viewer), 0);

    DeleteFileW((folder + L"\\" + source).c_str());
    DeleteFileW((folder + L"\\" + target).c_str());
    RemoveDirectoryW(folder.c_str());
}

// Images whose block a 32-bit program finds room for only with the
// large-address-aware mark: 16384 x 16384 (1 GiB) and 16384 x 24576
// (1.5 GiB, which never fits in 2 GB of addresses: without the mark both
// programs say "Cant create bitmap" for it).
struct HugeImage {
    const wchar_t *name;
    int width;
    int height;
};

const HugeImage HUGE_IMAGES[] = {
    {L"huge.zev", 16384, 16384},
    {L"taller.zev", 16384, 24576},
};

void PrintTo(const HugeImage &image, std::ostream *out)
{
    *out << image.width << "x" << image.height;
}

class LargeAddresses : public testing::TestWithParam<HugeImage> {
protected:
    // Each image 8-bit grey 0x60, written 256 rows at a time (256 and 384 MiB).
    static void SetUpTestSuite()
    {
        folder = MakeFolder(L"zev-huge");
        for (const HugeImage &image : HUGE_IMAGES) {
            HANDLE file = CreateFileW((folder + L"\\" + image.name).c_str(), GENERIC_WRITE, 0, NULL,
                                      CREATE_ALWAYS, 0, NULL);
            if (file == INVALID_HANDLE_VALUE)
                return;
            Bytes header = ZevHeader(image.width, image.height, 8);
            std::vector<unsigned char> rows((size_t)image.width * 256, 0x60);
            DWORD written = 0;
            BOOL ok = WriteFile(file, header.data(), (DWORD)header.size(), &written, NULL);
            for (int block = 0; ok && block < image.height / 256; block++)
                ok = WriteFile(file, rows.data(), (DWORD)rows.size(), &written, NULL) && written == rows.size();
            CloseHandle(file);
            if (!ok)
                return;
        }
        written_ = 1;
    }

    static void TearDownTestSuite()
    {
        for (const HugeImage &image : HUGE_IMAGES)
            DeleteFileW((folder + L"\\" + image.name).c_str());
        DeleteFileW((folder + L"\\copy.zev").c_str());
        RemoveDirectoryW(folder.c_str());
    }

    static std::wstring folder;
    static int written_;
};

std::wstring LargeAddresses::folder;
int LargeAddresses::written_;

TEST_P(LargeAddresses, ViewerLoadsAndShowsTheImage)
{
    const HugeImage &image = GetParam();
    ASSERT_TRUE(written_);
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, folder.c_str()));
    ASSERT_TRUE(AnswerFileDialog(viewer.window, IDM_LOAD_ZEV, image.name, L"Open image"));
    std::wstring expected = L"ZEV converter - " + std::wstring(image.name) + L"   " +
                            std::to_wstring(image.width) + L"x" + std::to_wstring(image.height) + L"x8";
    EXPECT_EQ(WaitForCaption(viewer.window, expected, 120000), expected);
    HWND message = WaitForDialog(viewer.window, 300);
    char text[128] = "";
    if (message)
        GetDlgItemTextA(message, 0xFFFF, text, sizeof text);
    EXPECT_TRUE(message == NULL) << "message box: " << text;
    for (POINT at : {POINT{0, 0}, POINT{256, 256}, POINT{511, 511}})
        EXPECT_EQ(WaitForPixel(viewer.window, at.x, at.y, RGB(0x60, 0x60, 0x60)), RGB(0x60, 0x60, 0x60))
            << at.x << "," << at.y;
    if (message)
        PostMessageA(message, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(QuitViewer(&viewer), 0);
}

// The clipboard's data of one format as another program pastes it: its
// size, its header, and whether every pixel is grey 0x60 (alpha 255 where it
// has one).
struct PastedPicture {
    UINT format;
    bool read;
    SIZE_T bytes;
    BITMAPV5HEADER header;  // the first 40 bytes only for CF_DIB
    bool everyPixelGrey;
};

DWORD WINAPI PastePicture(void *parameter)
{
    PastedPicture *pasted = (PastedPicture *)parameter;
    if (!OpenClipboard(NULL))
        return 0;
    HANDLE data = GetClipboardData(pasted->format);
    const unsigned char *p = data ? (const unsigned char *)GlobalLock(data) : NULL;
    if (p) {
        pasted->read = true;
        pasted->bytes = GlobalSize(data);
        size_t headerBytes = pasted->format == CF_DIBV5 ? sizeof(BITMAPV5HEADER) : sizeof(BITMAPINFOHEADER);
        memcpy(&pasted->header, p, headerBytes);
        pasted->everyPixelGrey = true;
        if (pasted->format == CF_DIBV5) {
            const uint32_t *pixels = (const uint32_t *)(p + headerBytes);
            for (size_t i = 0; i < (pasted->bytes - headerBytes) / 4; i++)
                pasted->everyPixelGrey = pasted->everyPixelGrey && pixels[i] == 0xFF606060u;
        } else {
            for (size_t i = headerBytes; i < pasted->bytes; i++)
                pasted->everyPixelGrey = pasted->everyPixelGrey && p[i] == 0x60;
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return 0;
}

// Pastes format in a thread with a time limit, so a viewer that never
// renders cannot hang the test.
PastedPicture Paste(UINT format)
{
    PastedPicture pasted = {};
    pasted.format = format;
    HANDLE paste = CreateThread(NULL, 0, PastePicture, &pasted, 0, NULL);
    EXPECT_TRUE(paste != NULL);
    if (paste) {
        EXPECT_EQ(WaitForSingleObject(paste, 240000), WAIT_OBJECT_0) << "no answer to the paste";
        CloseHandle(paste);
    }
    return pasted;
}

// The largest free range of addresses in process.
SIZE_T LargestFreeRange(HANDLE process)
{
    SIZE_T largest = 0;
    MEMORY_BASIC_INFORMATION range;
    for (uintptr_t at = 0; VirtualQueryEx(process, (void *)at, &range, sizeof range);) {
        if (range.State == MEM_FREE && range.RegionSize > largest)
            largest = range.RegionSize;
        uintptr_t next = (uintptr_t)range.BaseAddress + range.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return largest;
}

// Ctrl+C in the viewer offers the picture; each paste from this process
// makes the viewer render that format beside its 1 GiB surface. The 24-bit
// copy (768 MiB) finds room; the 32-bit one (1 GiB and its header) finds it
// only when the viewer's address space still has so large a free range,
// and otherwise the paste gets nothing and the viewer says "Not enough
// memory to copy", then goes on with its picture.
TEST_P(LargeAddresses, ViewerCopiesTheImage)
{
    const HugeImage &image = GetParam();
    if (image.height != image.width)
        GTEST_SKIP() << "a copy of the 1 GiB picture only";
    ASSERT_TRUE(written_);
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, folder.c_str()));
    ASSERT_TRUE(AnswerFileDialog(viewer.window, IDM_LOAD_ZEV, image.name, L"Open image"));
    std::wstring caption = L"ZEV converter - " + std::wstring(image.name) + L"   16384x16384x8";
    EXPECT_EQ(WaitForCaption(viewer.window, caption, 120000), caption);

    SetForegroundWindow(viewer.window);
    for (int tries = 0; tries < 100 && GetForegroundWindow() != viewer.window; tries++)
        Sleep(50);
    EXPECT_EQ(GetForegroundWindow(), viewer.window);
    PressCtrlC();
    for (int tries = 0; tries < 200 && GetClipboardOwner() != viewer.window; tries++)
        Sleep(50);
    EXPECT_EQ(GetClipboardOwner(), viewer.window) << "Ctrl+C made the viewer the clipboard's owner";

    const SIZE_T pixelBytes = (SIZE_T)image.width * image.height * 4;
    bool room = LargestFreeRange(viewer.process.hProcess) >= pixelBytes + 124 + 65536;
    PastedPicture full = Paste(CF_DIBV5);
    HWND message = WaitForDialog(viewer.window, room ? 300 : 20000);
    EXPECT_EQ(full.read, room) << "a free range for the 32-bit copy: " << room;
    if (full.read) {
        EXPECT_EQ(full.bytes, 124 + pixelBytes);
        EXPECT_EQ(full.header.bV5Size, 124u);
        EXPECT_EQ(full.header.bV5Width, image.width);
        EXPECT_EQ(full.header.bV5Height, image.height);
        EXPECT_EQ(full.header.bV5BitCount, 32);
        EXPECT_EQ(full.header.bV5Compression, (DWORD)BI_BITFIELDS);
        EXPECT_EQ(full.header.bV5AlphaMask, 0xFF000000u);
        EXPECT_TRUE(full.everyPixelGrey);
    }
    EXPECT_EQ(message != NULL, !room);
    if (message) {
        EXPECT_EQ(WindowText(message), L"Not enough memory to copy");
        EXPECT_EQ(WindowText(GetDlgItem(message, 0xFFFF)), L"Not enough memory to copy");
        PostMessageA(message, WM_COMMAND, IDOK, 0);
        for (int tries = 0; tries < 100 && IsWindow(message); tries++)
            Sleep(50);
    }

    PastedPicture opaque = Paste(CF_DIB);
    EXPECT_TRUE(opaque.read) << "nothing pasted as CF_DIB";
    EXPECT_EQ(opaque.bytes, 40 + (SIZE_T)image.width * 3 * image.height);
    EXPECT_EQ(opaque.header.bV5Width, image.width);
    EXPECT_EQ(opaque.header.bV5Height, image.height);
    EXPECT_EQ(opaque.header.bV5BitCount, 24);
    EXPECT_TRUE(opaque.everyPixelGrey);
    EXPECT_EQ(WindowText(viewer.window), caption) << "the picture stays";
    EXPECT_EQ(ViewPixel(viewer.window, 256, 256), RGB(0x60, 0x60, 0x60));
    EXPECT_EQ(QuitViewer(&viewer), 0);
}

// Ctrl+C, then Quit: the viewer renders the copy on its way out, the 24-bit
// format first, the 32-bit one only if room is left for it too, and ends
// with exit code 0 either way. A paste afterwards, the viewer gone, gives
// the whole 24-bit picture: for the 1 GiB picture always (768 MiB find
// room beside it); for the 1.5 GiB one (1.1 GiB beside it) when the
// viewer's address space had room, else nothing.
TEST_P(LargeAddresses, ViewerCopyOutlivesTheViewer)
{
    const HugeImage &image = GetParam();
    ASSERT_TRUE(written_);
    if (OpenClipboard(NULL)) {
        EmptyClipboard();
        CloseClipboard();
    }
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, folder.c_str()));
    ASSERT_TRUE(AnswerFileDialog(viewer.window, IDM_LOAD_ZEV, image.name, L"Open image"));
    std::wstring caption = L"ZEV converter - " + std::wstring(image.name) + L"   " +
                           std::to_wstring(image.width) + L"x" + std::to_wstring(image.height) + L"x8";
    ASSERT_EQ(WaitForCaption(viewer.window, caption, 120000), caption);
    SetForegroundWindow(viewer.window);
    for (int tries = 0; tries < 100 && GetForegroundWindow() != viewer.window; tries++)
        Sleep(50);
    ASSERT_EQ(GetForegroundWindow(), viewer.window);
    PressCtrlC();
    for (int tries = 0; tries < 200 && GetClipboardOwner() != viewer.window; tries++)
        Sleep(50);
    ASSERT_EQ(GetClipboardOwner(), viewer.window) << "Ctrl+C made the viewer the clipboard's owner";
    PostMessageA(viewer.window, WM_COMMAND, IDM_QUIT, 0);
    EXPECT_EQ(WaitForProcess(&viewer.process, 240000), 0) << "the viewer ends with exit code 0";

    PastedPicture opaque = Paste(CF_DIB);
    if (image.width == image.height) {
        EXPECT_TRUE(opaque.read) << "nothing pasted as CF_DIB";
    }
    if (opaque.read) {
        EXPECT_EQ(opaque.bytes, 40 + (SIZE_T)image.width * 3 * image.height);
        EXPECT_EQ(opaque.header.bV5BitCount, 24);
        EXPECT_TRUE(opaque.everyPixelGrey);
    }
    printf("%dx%d: CF_DIB %s after the viewer ended\n", image.width, image.height,
           opaque.read ? "pasted" : "not on the clipboard");
    if (OpenClipboard(NULL)) {
        EmptyClipboard();  // 768 MiB or more held for nobody
        CloseClipboard();
    }
}

TEST_P(LargeAddresses, ConverterConvertsTheImage)
{
    const HugeImage &image = GetParam();
    ASSERT_TRUE(written_);
    std::string path = ProgramPath("ZEV_CONVERTER_EXE");
    std::wstring commandLine = L"\"" + std::wstring(path.begin(), path.end()) + L"\" " + image.name + L" copy.zev";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(StartProgram(commandLine, folder.c_str(), FALSE, &startup, &process));
    EXPECT_EQ(WaitForProcess(&process, 120000), 0);
    WIN32_FILE_ATTRIBUTE_DATA copy = {};
    ASSERT_TRUE(GetFileAttributesExW((folder + L"\\copy.zev").c_str(), GetFileExInfoStandard, &copy));
    EXPECT_EQ(copy.nFileSizeLow, 5u + (DWORD)image.width * image.height);
    DeleteFileW((folder + L"\\copy.zev").c_str());
}

INSTANTIATE_TEST_SUITE_P(Blocks, LargeAddresses, testing::ValuesIn(HUGE_IMAGES),
                         [](const testing::TestParamInfo<HugeImage> &info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// --- Geometry at the desktop's size and DPI ---

// ZEV_EXPECT_GEOMETRY="DPI X Y": the DPI the desktop runs at and where the
// window's outer corner must be. geometry_test.sh runs this at several desktop
// sizes and DPIs; an odd (screen size - 512) shows the halving truncates toward
// zero. The window's size comes from the system metrics at that DPI; the view
// stays 512 x 512 pixels.
TEST(ViewerGeometry, PlacedAndSizedFromTheSystemMetricsAtThisDpi)
{
    const char *setting = getenv("ZEV_EXPECT_GEOMETRY");
    if (!setting)
        GTEST_SKIP() << "ZEV_EXPECT_GEOMETRY not set";
    int dpi = 0, x = 0, y = 0;
    ASSERT_EQ(sscanf(setting, "%d %d %d", &dpi, &x, &y), 3) << setting;
    HDC screen = GetDC(NULL);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), dpi);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), dpi);
    ReleaseDC(NULL, screen);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, temp));
    RECT expected = {0, 0, 512, 512 + GetSystemMetrics(SM_CYMENU)};
    AdjustWindowRect(&expected, WS_CAPTION | WS_SYSMENU, FALSE);
    RECT outer, client;
    GetWindowRect(viewer.window, &outer);
    GetClientRect(viewer.window, &client);
    EXPECT_EQ(outer.left, x) << "screen " << GetSystemMetrics(SM_CXSCREEN);
    EXPECT_EQ(outer.top, y) << "screen " << GetSystemMetrics(SM_CYSCREEN);
    // A window larger than the screen is cut to it by the system.
    if (expected.bottom - expected.top <= GetSystemMetrics(SM_CYSCREEN)) {
        EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
        EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
        EXPECT_EQ(client.bottom, 512);
    }
    EXPECT_EQ(client.right, 512);
    printf("DPI %d, screen %dx%d: window %ldx%ld at %ld,%ld, client %ldx%ld, menu %d\n", dpi,
           GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), outer.right - outer.left,
           outer.bottom - outer.top, outer.left, outer.top, client.right, client.bottom,
           GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(QuitViewer(&viewer), 0);
}

}  // namespace
