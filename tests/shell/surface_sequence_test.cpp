// Large loads one after another in one running zevview.exe: whether a load
// fits must not depend on what was shown before it. Each case starts a fresh
// viewer and loads a sequence of header-only ZEV files (the missing pixels
// load white, so a 1.5 GiB block costs a few bytes of disk); before each load
// the viewer's address space is walked with VirtualQueryEx from this process
// and its free ranges printed, so a failure shows where the room went.
//
// What Wine gives a large-address-aware program: 0x82000000 to 0xFFFF0000
// (2015 MiB) held in reserve for it, less what the Unix side maps at the top
// (its libraries, about 135 MiB) and the X shared-memory surfaces of the
// windows (about 1 MiB each), which the kernel places just below the lowest
// mapping there: the main window's new surface, made when the window is shown
// again after a load, lands just below the large block just loaded. When that block is released, such a surface can be left
// in the middle of the range: after a 1 GiB picture the free part is split
// into 855 MiB and 1024 MiB although VirtualQuery, which does not see the
// Unix side's mappings, reports the whole reserve as one range. That
// part is the address space's; the viewer's own part is that the old block is
// gone before the next is asked for, and that a failed load holds none.
#include <windows.h>

#include <stdio.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.h"
#include "resource.h"
#include "test_files.h"

namespace {

// What VirtualQueryEx says of another process's addresses.
struct AddressMap {
    unsigned long long freeBytes;      // all free ranges together
    unsigned long long largestFree;    // the largest free range
    unsigned long long largeCommitted; // committed regions of 64 MiB or more together
    std::vector<std::string> lines;    // the free ranges of 16 MiB or more, and blocks of 64 MiB or more
};

AddressMap ReadAddressMap(HANDLE process)
{
    AddressMap map = {0, 0, 0, {}};
    MEMORY_BASIC_INFORMATION region;
    unsigned long long at = 0;
    while (at < 0x100000000ull &&
           VirtualQueryEx(process, (const void *)(ULONG_PTR)at, &region, sizeof region) == sizeof region) {
        unsigned long long base = (ULONG_PTR)region.BaseAddress, size = region.RegionSize;
        const unsigned long long MiB = 1 << 20;
        char line[128];
        if (region.State == MEM_FREE) {
            map.freeBytes += size;
            if (size > map.largestFree)
                map.largestFree = size;
            if (size >= 16 * MiB) {
                snprintf(line, sizeof line, "  free     %08llx-%08llx %5llu MiB", base, base + size, size / MiB);
                map.lines.push_back(line);
            }
        } else if (size >= 64 * MiB) {
            if (region.State == MEM_COMMIT)
                map.largeCommitted += size;
            snprintf(line, sizeof line, "  %s %08llx-%08llx %5llu MiB (allocation at %08llx)",
                     region.State == MEM_COMMIT ? "committed" : "reserved ", base, base + size, size / MiB,
                     (unsigned long long)(ULONG_PTR)region.AllocationBase);
            map.lines.push_back(line);
        }
        at = base + size;
    }
    return map;
}

void PrintAddressMap(const char *when, const AddressMap &map)
{
    printf("%s: %llu MiB free, the largest range %llu MiB\n", when, map.freeBytes >> 20, map.largestFree >> 20);
    for (const std::string &line : map.lines)
        printf("%s\n", line.c_str());
}

struct Picture {
    const wchar_t *name;
    int width;
    int height;
};

// 8-bit ZEV headers; the block is always 4 bytes a pixel.
const Picture SMALL = {L"small.zev", 64, 64};
const Picture ONE_GIB = {L"one-gib.zev", 16384, 16384};
const Picture ONE_AND_A_HALF_GIB = {L"one-and-a-half-gib.zev", 16384, 24576};
const Picture TOO_LARGE = {L"too-large.zev", 65535, 65535};  // 16 GiB: refused at once

enum LoadOutcome {
    LOADS,        // the caption names the picture, no message
    FAILS,        // "Cant create bitmap", then "Couldnt load ZEV": the empty image
    MAY_NOT_FIT,  // either of the two, as the address space allows
};

struct LoadStep {
    const Picture *picture;
    LoadOutcome outcome;
};

struct SequenceCase {
    const char *name;
    std::vector<LoadStep> steps;
};

void PrintTo(const SequenceCase &c, std::ostream *out)
{
    *out << c.name;
}

class SurfaceSequence : public testing::TestWithParam<SequenceCase> {
protected:
    static void SetUpTestSuite()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + L"zev-surface-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder.c_str(), NULL);
        for (const Picture *picture : {&SMALL, &ONE_GIB, &ONE_AND_A_HALF_GIB, &TOO_LARGE}) {
            Bytes header = ZevHeader(picture->width, picture->height, 8);
            HANDLE file = CreateFileW((folder + L"\\" + picture->name).c_str(), GENERIC_WRITE, 0, NULL,
                                      CREATE_ALWAYS, 0, NULL);
            DWORD written = 0;
            if (file != INVALID_HANDLE_VALUE) {
                WriteFile(file, header.data(), (DWORD)header.size(), &written, NULL);
                CloseHandle(file);
            }
        }
    }

    static void TearDownTestSuite()
    {
        for (const Picture *picture : {&SMALL, &ONE_GIB, &ONE_AND_A_HALF_GIB, &TOO_LARGE})
            DeleteFileW((folder + L"\\" + picture->name).c_str());
        RemoveDirectoryW(folder.c_str());
    }

    static std::wstring folder;
};

std::wstring SurfaceSequence::folder;

std::string Narrow(const std::wstring &text)
{
    return std::string(text.begin(), text.end());
}

// Presses OK on every message box the viewer shows within timeout ms of the
// last one; returns their texts in order.
std::vector<std::string> DismissMessages(HWND viewer, int timeout)
{
    std::vector<std::string> texts;
    while (HWND box = WaitForDialog(viewer, timeout)) {
        if (!GetDlgItem(box, 0xFFFF))
            break;  // a file dialog: not a message
        texts.push_back(Narrow(WindowText(GetDlgItem(box, 0xFFFF))));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        for (int waited = 0; waited < 10000 && IsWindow(box) && IsWindowVisible(box); waited += 50)
            Sleep(50);
        timeout = 1000;
    }
    return texts;
}

TEST_P(SurfaceSequence, EachLoadGetsTheRoomAFreshViewerHas)
{
    const SequenceCase &c = GetParam();
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, folder.c_str()));
    int step = 0;
    for (const LoadStep &load : c.steps) {
        step++;
        std::string when = "before load " + std::to_string(step) + " (" + Narrow(load.picture->name) + ")";
        PrintAddressMap(when.c_str(), ReadAddressMap(viewer.process.hProcess));
        std::wstring expected = L"ZEV converter - " + std::wstring(load.picture->name) + L"   " +
                                std::to_wstring(load.picture->width) + L"x" +
                                std::to_wstring(load.picture->height) + L"x8";
        ASSERT_TRUE(AnswerFileDialog(viewer.window, IDM_LOAD_ZEV, load.picture->name, L"Open image"));
        std::wstring caption = WaitForCaption(viewer.window, expected, 120000);
        std::vector<std::string> messages = DismissMessages(viewer.window, load.outcome == LOADS ? 300 : 20000);
        bool loaded = caption == expected && messages.empty();
        printf("load %d %s\n", step, loaded ? "loaded" : "failed");
        if (load.outcome == LOADS || (load.outcome == MAY_NOT_FIT && loaded)) {
            EXPECT_EQ(caption, expected) << "step " << step;
            EXPECT_TRUE(messages.empty()) << "step " << step << ": " << (messages.empty() ? "" : messages[0]);
        } else {
            EXPECT_EQ(messages, (std::vector<std::string>{"Cant create bitmap", "Couldnt load ZEV"}))
                << "step " << step;
            EXPECT_EQ(WindowText(viewer.window), L"ZEV and TGA Viewer") << "step " << step;
            EXPECT_EQ(ReadAddressMap(viewer.process.hProcess).largeCommitted, 0u)
                << "step " << step << ": the failed load holds a block";
        }
    }
    PrintAddressMap("after the last load", ReadAddressMap(viewer.process.hProcess));
    EXPECT_EQ(QuitViewer(&viewer), 0);
}

// After a 1 GiB picture the 1.5 GiB one fits or not as Wine's surfaces fall
// (above); it must then fail cleanly, and a small picture followed by the
// 1.5 GiB one must load, as must 1.5 GiB after 1.5 GiB and after a failure.
INSTANTIATE_TEST_SUITE_P(
    Loads, SurfaceSequence,
    testing::Values(
        SequenceCase{"OneGiBThenOneAndAHalf",
                     {{&ONE_GIB, LOADS}, {&ONE_AND_A_HALF_GIB, MAY_NOT_FIT}, {&SMALL, LOADS},
                      {&ONE_AND_A_HALF_GIB, LOADS}}},
        SequenceCase{"OneAndAHalfTwice", {{&ONE_AND_A_HALF_GIB, LOADS}, {&ONE_AND_A_HALF_GIB, LOADS}}},
        SequenceCase{"SmallThenOneAndAHalf", {{&SMALL, LOADS}, {&ONE_AND_A_HALF_GIB, LOADS}}},
        SequenceCase{"FailureThenRetry",
                     {{&TOO_LARGE, FAILS}, {&ONE_AND_A_HALF_GIB, LOADS}, {&TOO_LARGE, FAILS},
                      {&ONE_AND_A_HALF_GIB, LOADS}}}),
    [](const testing::TestParamInfo<SequenceCase> &info) { return std::string(info.param.name); });

// The tallest 16384-wide picture (rows of 64 KiB in the block) a fresh
// program holds, found by halving between a height that loads and one that
// cannot; printed for the README, checked only against the 1.5 GiB that the
// large-address-aware mark promises.
int LargestHeight(int (*loads)(const std::wstring &folder, int height), const std::wstring &folder)
{
    int fits = 24576, failsAt = 32768;  // 1.5 GiB; 2 GiB is refused before any call
    if (!loads(folder, fits))
        return 0;
    while (failsAt - fits > 16) {
        int middle = fits + (failsAt - fits) / 2;
        if (loads(folder, middle))
            fits = middle;
        else
            failsAt = middle;
    }
    return fits;
}

std::wstring WriteTallHeader(const std::wstring &folder, int height)
{
    std::wstring name = L"tall-" + std::to_wstring(height) + L".zev";
    Bytes header = ZevHeader(16384, height, 8);
    HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
        WriteFile(file, header.data(), (DWORD)header.size(), &written, NULL);
        CloseHandle(file);
    }
    return name;
}

int ViewerLoads(const std::wstring &folder, int height)
{
    std::wstring name = WriteTallHeader(folder, height);
    RunningViewer viewer;
    if (!StartViewer(&viewer, folder.c_str()))
        return 0;
    std::wstring expected = L"ZEV converter - " + name + L"   16384x" + std::to_wstring(height) + L"x8";
    int loaded = AnswerFileDialog(viewer.window, IDM_LOAD_ZEV, name, L"Open image") &&
                 WaitForCaption(viewer.window, expected, 60000) == expected;
    DismissMessages(viewer.window, loaded ? 300 : 20000);
    QuitViewer(&viewer);
    DeleteFileW((folder + L"\\" + name).c_str());
    return loaded;
}

// zevconv.exe loads the picture, then its save into a folder that does not
// exist fails before writing a byte: exit 1 either way, and only a load that
// found no room says "Cant create bitmap".
int ConverterLoads(const std::wstring &folder, int height)
{
    std::wstring name = WriteTallHeader(folder, height);
    std::string path = ProgramPath("ZEV_CONVERTER_EXE", "zevconv.exe");
    std::wstring errors = folder + L"\\errors.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE errorFile = CreateFileW(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, NULL);
    std::wstring commandLine = L"\"" + std::wstring(path.begin(), path.end()) + L"\" " + name +
                               L" no-such-folder\\copy.zev";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = errorFile;
    PROCESS_INFORMATION process = {};
    int started = StartProgram(commandLine, folder.c_str(), TRUE, &startup, &process);
    CloseHandle(errorFile);
    if (!started)
        return 0;
    WaitForProcess(&process, 120000);
    std::string text;
    HANDLE file = CreateFileW(errors.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    char buffer[4096];
    DWORD read = 0;
    if (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &read, NULL))
        text.assign(buffer, read);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    DeleteFileW(errors.c_str());
    DeleteFileW((folder + L"\\" + name).c_str());
    return !text.empty() && text.find("Cant create bitmap") == std::string::npos;
}

TEST_F(SurfaceSequence, LargestPictureInAFreshViewerAndInTheConverter)
{
    struct Program {
        const char *name;
        int (*loads)(const std::wstring &folder, int height);
    };
    for (const Program &program : {Program{"zevview.exe", ViewerLoads}, Program{"zevconv.exe", ConverterLoads}}) {
        int height = LargestHeight(program.loads, folder);
        printf("%s: the largest 16384-wide picture is 16384 x %d, a block of %llu MiB\n", program.name,
               height, ((unsigned long long)16384 * 4 * height) >> 20);
        EXPECT_GE(height, 24576) << program.name;
    }
}

}  // namespace
