// The viewer as a program: zevview.exe started as its own process, found and
// closed the ways a user closes it, with its exit code; and the start-up's
// own exit codes when run in this process.
#include <windows.h>

#include <stdlib.h>
#include <string.h>
#include <stdio.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main_window.h"
#include "program_runner.h"
#include "resource.h"
#include "test_folder.h"

// The program under test, from ZEV_VIEWER_EXE (a Linux path is taken as Z:).
static std::string ViewerPath(void)
{
    return ProgramPath("ZEV_VIEWER_EXE", "zevview.exe");
}

struct CloseCase {
    const char *name;
    UINT message;
    WPARAM wParam;
};

static std::ostream &operator<<(std::ostream &out, const CloseCase &c)
{
    return out << c.name;
}

class ViewerProgram : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ViewerProgram, OpensCentredAndEndsWithExitCode0)
{
    const CloseCase &c = GetParam();
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, NULL)) << ViewerPath();

    RECT outer, client;
    GetWindowRect(viewer.window, &outer);
    GetClientRect(viewer.window, &client);
    EXPECT_EQ(outer.left, 256);
    EXPECT_EQ(outer.top, 128);
    EXPECT_EQ(client.right, 512);
    EXPECT_EQ(client.bottom, 512);
    char caption[128];
    GetWindowTextA(viewer.window, caption, sizeof caption);
    EXPECT_STREQ(caption, "ZEV and TGA Viewer");
    EXPECT_TRUE(GetMenu(viewer.window) != NULL);

    PostMessageA(viewer.window, c.message, c.wParam, 0);
    EXPECT_EQ(WaitForExit(&viewer), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayToClose, ViewerProgram,
    ::testing::Values(CloseCase{"MenuQuit", WM_COMMAND, IDM_QUIT},
                      CloseCase{"SystemMenuClose", WM_SYSCOMMAND, SC_CLOSE},
                      CloseCase{"CloseMessage", WM_CLOSE, 0}),
    [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

// Before any load the image is empty: each save writes a header declaring
// 0 x 0 and nothing else.
TEST(ViewerProgramStart, SavesBeforeAnyLoadWriteHeaderOnlyFiles)
{
    struct HeaderCase {
        int command;
        std::vector<unsigned char> bytes;
    };
    const HeaderCase cases[] = {
        {IDM_SAVE_ZEV8, {0, 0, 0, 0, 8}},
        {IDM_SAVE_TGA24, {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0}},
    };
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, NULL)) << ViewerPath();
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    for (const HeaderCase &c : cases) {
        std::string path = std::string(folder) + "zevview-start-" + std::to_string(GetCurrentProcessId()) +
                           "-" + std::to_string(c.command);
        DeleteFileA(path.c_str());
        PostMessageA(viewer.window, WM_COMMAND, c.command, 0);
        HWND dialog = WaitForDialog(viewer.window, 20000);
        ASSERT_TRUE(dialog != NULL) << "no Save As dialog for " << c.command;
        ASSERT_TRUE(FillFileNameBox(dialog, std::wstring(path.begin(), path.end())));
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDOK));
        for (int tries = 0; tries < 200 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; tries++)
            Sleep(100);
        WaitUntilAnswering(viewer.window, 20000);  // the save is done
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(ReadFileBytes(path, &bytes)) << path;
        DeleteFileA(path.c_str());
        EXPECT_EQ(bytes, c.bytes) << "command " << c.command;
    }
    PostMessageA(viewer.window, WM_COMMAND, IDM_QUIT, 0);
    EXPECT_EQ(WaitForExit(&viewer), 0);
}

// Ends what an in-process run of the viewer leaves behind (its window is
// never destroyed by the viewer itself), so each such test starts afresh.
static void RemoveViewerWindow(void)
{
    DestroyWindow(MainWindow);
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
        continue;  // drops the quit message WM_DESTROY posts
    UnregisterClassA(WINDOW_TITLE, GetModuleHandleA(NULL));
}

static ULONGLONG ProcessorTime(HANDLE thread)
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(thread, &created, &ended, &kernel, &user))
        return 0;
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return k.QuadPart + u.QuadPart;  // in 100 ns units
}

struct IdleWatch {
    HANDLE loopThread;     // the thread running the viewer's loop
    ULONGLONG idleTime;    // processor time it used in one idle second
};

// For EnumThreadWindows: the viewer's main window, into *(HWND *)lParam.
static BOOL CALLBACK FindViewerWindowOfThread(HWND window, LPARAM lParam)
{
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, WINDOW_TITLE) != 0)
        return TRUE;
    *(HWND *)lParam = window;
    return FALSE;
}

// Waits for the viewer's window, measures the loop thread over one second in
// which nothing is sent to it, then closes the window.
static DWORD WINAPI WatchIdleLoop(void *parameter)
{
    IdleWatch *watch = (IdleWatch *)parameter;
    HWND window = NULL;
    for (int tries = 0; tries < 300 && !window; tries++) {
        Sleep(100);
        // The loop thread's own window: never another viewer's.
        EnumThreadWindows(GetThreadId(watch->loopThread), FindViewerWindowOfThread, (LPARAM)&window);
    }
    WaitUntilAnswering(window, 20000);  // measured once start-up is done
    ULONGLONG before = ProcessorTime(watch->loopThread);
    Sleep(1000);
    watch->idleTime = ProcessorTime(watch->loopThread) - before;
    PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
}

// With nothing to do the loop waits for the next message instead of asking
// again at once: the thread uses next to no processor time in an idle
// second (a loop that polls takes 40 % of a processor or more under Wine).
TEST(ViewerLoop, WaitsWhileIdle)
{
    IdleWatch watch = {};
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &watch.loopThread,
                    0, FALSE, DUPLICATE_SAME_ACCESS);
    HANDLE watcher = CreateThread(NULL, 0, WatchIdleLoop, &watch, 0, NULL);
    ASSERT_TRUE(watcher != NULL);
    EXPECT_EQ(RunViewer(GetModuleHandleA(NULL)), 0);
    RemoveViewerWindow();
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    CloseHandle(watch.loopThread);
    EXPECT_LT(watch.idleTime, 200000u) << "20 ms of processor time or more in an idle second";
}

// Refuses the creation of any window of the viewer's class in this thread.
static LRESULT CALLBACK RefuseViewerWindow(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CBT_CREATEWNDA *create = (const CBT_CREATEWNDA *)lParam;
        const char *className = create->lpcs->lpszClass;
        if (!IS_INTRESOURCE(className) && strcmp(className, WINDOW_TITLE) == 0)
            return 1;
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

TEST(ViewerStartUp, EndsWithExitCode1WhenTheWindowCannotBeCreated)
{
    HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseViewerWindow, NULL, GetCurrentThreadId());
    int code = RunViewer(GetModuleHandleA(NULL));
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(code, 1);
    WNDCLASSA windowClass;
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(NULL), WINDOW_TITLE, &windowClass))
        << "the class is unregistered";
}

// The loop takes the quit message even though it asks for the main window's
// messages only. (The window is never destroyed, so its class stays.)
TEST(ViewerStartUp, ReturnsTheQuitCode)
{
    PostQuitMessage(0);
    EXPECT_EQ(RunViewer(GetModuleHandleA(NULL)), 0);
    RemoveViewerWindow();
}

// --- The idle viewer, measured from outside ---

// A folder of this test's own with a 4 x 3 picture of 32 bits in it.
static std::wstring MakePictureFolder(const char *prefix, const char *name)
{
    std::string folder = MakeTestFolder(prefix);
    EXPECT_FALSE(folder.empty());
    EXPECT_TRUE(WriteFileBytes(folder + "\\" + name, MakeZev(4, 3, 32, [](int x, int y) {
                                   return Rgba{(unsigned char)(40 * x), (unsigned char)(70 * y), 200,
                                               (unsigned char)(10 + x + 4 * y)};
                               })));
    return std::wstring(folder.begin(), folder.end());
}

struct IdleCase {
    const char *name;
    bool tipShown;  // the right button held over the picture: the pixel tooltip is up
};

static std::ostream &operator<<(std::ostream &out, const IdleCase &c)
{
    return out << c.name;
}

class ViewerIdle : public ::testing::TestWithParam<IdleCase> {};

static void SendMouseButton(DWORD flags)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// The processor time of the viewer's loop (its main thread) over three idle
// seconds, read from this process: next to none, with the tooltip (another
// window of the loop's thread) up or not. (GetProcessTimes of another
// process reads 0 under Wine; a thread's times come from the system's own
// count. A loop that polls takes about 40 % of a processor here.)
TEST_P(ViewerIdle, UsesNextToNoProcessorTime)
{
    const IdleCase &c = GetParam();
    std::wstring folder = MakePictureFolder("zevview-idle-", "idle.zev");
    RunningViewer viewer;
    ASSERT_TRUE(StartViewerWith(&viewer, folder.c_str(), L"idle.zev"));
    EXPECT_EQ(WaitForCaption(viewer.window, L"ZEV converter - idle.zev   4x3x32"),
              L"ZEV converter - idle.zev   4x3x32");
    if (c.tipShown) {
        // A real press with the real pointer on the pixel: a press posted
        // alone leaves the pointer where it was, and a mouse move the system
        // sends from there moves the tooltip off the picture and hides it.
        POINT at = {255, 255};
        ClientToScreen(viewer.window, &at);
        HWND tip = NULL;
        for (int waited = 0; waited < 20000 && !tip; waited += 50) {
            // Pressed again each second while no tooltip shows: under Wine
            // the first press's tooltip is at times hidden at once.
            if (waited % 1000 == 0) {
                if (waited > 0)
                    SendMouseButton(MOUSEEVENTF_RIGHTUP);
                SetCursorPos(at.x, at.y);
                SendMouseButton(MOUSEEVENTF_RIGHTDOWN);
            }
            WaitUntilAnswering(viewer.window, 5000);
            tip = FindWindowA("tooltips_class32", NULL);
            if (tip && !IsWindowVisible(tip))
                tip = NULL;
            if (!tip)
                Sleep(50);
        }
        EXPECT_TRUE(tip != NULL) << "no tooltip shown";
    }
    ASSERT_TRUE(WaitUntilAnswering(viewer.window, 20000));
    ULONGLONG before = ProcessorTime(viewer.process.hThread);
    Sleep(3000);  // the span measured, not a wait for anything
    ULONGLONG used = ProcessorTime(viewer.process.hThread) - before;
    EXPECT_LT(used, 1500000u) << "150 ms of processor time or more in three idle seconds";
    if (c.tipShown)
        SendMouseButton(MOUSEEVENTF_RIGHTUP);
    EXPECT_EQ(QuitViewer(&viewer), 0);
}

INSTANTIATE_TEST_SUITE_P(Idle, ViewerIdle,
                         ::testing::Values(IdleCase{"PictureShown", false}, IdleCase{"TooltipShown", true}),
                         [](const ::testing::TestParamInfo<IdleCase> &info) {
                             return std::string(info.param.name);
                         });

// --- A copy outlives the viewer ---

// The clipboard's bytes of format as a program that pastes reads them.
static Bytes PasteFormat(UINT format)
{
    Bytes bytes;
    if (!OpenClipboard(NULL))
        return bytes;
    HANDLE data = GetClipboardData(format);
    const unsigned char *p = data ? (const unsigned char *)GlobalLock(data) : NULL;
    if (p) {
        bytes.assign(p, p + GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

struct EndCase {
    const char *name;
    UINT message;
    WPARAM wParam;
    bool toThread;  // posted to the viewer's thread, not to its window
};

static std::ostream &operator<<(std::ostream &out, const EndCase &c)
{
    return out << c.name;
}

class CopyThenEnd : public ::testing::TestWithParam<EndCase> {};

// Ctrl+C offers the picture; the viewer then ends, however it is told to,
// and a paste afterwards (from this process, the viewer gone) still gives
// the picture in both formats.
TEST_P(CopyThenEnd, ThePictureStaysOnTheClipboard)
{
    const EndCase &c = GetParam();
    std::wstring folder = MakePictureFolder("zevview-copy-", "copied.zev");
    if (OpenClipboard(NULL)) {
        EmptyClipboard();
        CloseClipboard();
    }
    RunningViewer viewer;
    ASSERT_TRUE(StartViewerWith(&viewer, folder.c_str(), L"copied.zev"));
    ASSERT_EQ(WaitForCaption(viewer.window, L"ZEV converter - copied.zev   4x3x32"),
              L"ZEV converter - copied.zev   4x3x32");
    SetForegroundWindow(viewer.window);
    for (int tries = 0; tries < 100 && GetForegroundWindow() != viewer.window; tries++)
        Sleep(50);
    ASSERT_EQ(GetForegroundWindow(), viewer.window);
    PressCtrlC();
    for (int tries = 0; tries < 200 && GetClipboardOwner() != viewer.window; tries++)
        Sleep(50);
    ASSERT_EQ(GetClipboardOwner(), viewer.window) << "Ctrl+C made the viewer the clipboard's owner";

    if (c.toThread)
        PostThreadMessageA(viewer.process.dwThreadId, c.message, c.wParam, 0);
    else
        PostMessageA(viewer.window, c.message, c.wParam, 0);
    EXPECT_EQ(WaitForExit(&viewer), 0);

    Bytes opaque = PasteFormat(CF_DIB);
    ASSERT_EQ(opaque.size(), 40u + 12 * 3) << "CF_DIB: 40 bytes of header, 3 rows of 12";
    EXPECT_EQ(opaque[14], 24) << "bits per pixel";
    // Bottom row first (y = 2), blue, green, red: pixel (1, 2).
    EXPECT_EQ(opaque[40 + 3], 200);
    EXPECT_EQ(opaque[40 + 4], 140);
    EXPECT_EQ(opaque[40 + 5], 40);
    Bytes full = PasteFormat(CF_DIBV5);
    ASSERT_EQ(full.size(), 124u + 4 * 3 * 4) << "CF_DIBV5: 124 bytes of header, 12 pixels";
    EXPECT_EQ(full[14], 32) << "bits per pixel";
    // Pixel (1, 2) with its alpha, 10 + 1 + 8.
    EXPECT_EQ(full[124 + 4], 200);
    EXPECT_EQ(full[124 + 5], 140);
    EXPECT_EQ(full[124 + 6], 40);
    EXPECT_EQ(full[124 + 7], 19);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayToEnd, CopyThenEnd,
    ::testing::Values(EndCase{"MenuQuit", WM_COMMAND, IDM_QUIT, false},
                      EndCase{"SystemMenuClose", WM_SYSCOMMAND, SC_CLOSE, false},
                      EndCase{"CloseMessage", WM_CLOSE, 0, false},
                      EndCase{"QuitMessageToItsThread", WM_QUIT, 0, true}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

// --- The harness ends what a test started ---

// Run only as the child of the test below, which names a file in
// ZEV_HARNESS_CHILD: starts a viewer, writes its process id there, then
// waits to be killed as a test past its time limit is.
TEST(Harness, ChildStartsAViewerAndHangs)
{
    const char *file = getenv("ZEV_HARNESS_CHILD");
    if (!file)
        GTEST_SKIP() << "run by Harness.AViewerEndsWithTheTestThatStartedIt";
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, NULL));
    std::string id = std::to_string(viewer.process.dwProcessId);
    ASSERT_TRUE(WriteFileBytes(file, Bytes(id.begin(), id.end())));
    Sleep(120000);  // killed long before
}

// A test program killed while its viewer runs (what ctest does to a test
// past its time limit) takes the viewer with it: no viewer is left to
// answer the next test's search for a viewer window.
TEST(Harness, AViewerEndsWithTheTestThatStartedIt)
{
    std::string folder = MakeTestFolder("zevview-harness-");
    ASSERT_FALSE(folder.empty());
    std::string file = folder + "\\viewer-id.txt";
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=Harness.ChildStartsAViewerAndHangs";
    SetEnvironmentVariableA("ZEV_HARNESS_CHILD", file.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    // Outside this process's job, as ctest's test is outside any.
    BOOL started = CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &child);
    SetEnvironmentVariableA("ZEV_HARNESS_CHILD", NULL);
    ASSERT_TRUE(started);
    Bytes id;
    for (int waited = 0; waited < 60000 && !(ReadFileBytes(file, &id) && !id.empty()); waited += 100)
        Sleep(100);
    DWORD viewerId = (DWORD)atol(std::string(id.begin(), id.end()).c_str());
    HANDLE viewer = viewerId ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, viewerId) : NULL;
    TerminateProcess(child.hProcess, 9);
    WaitForSingleObject(child.hProcess, 20000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    ASSERT_TRUE(viewer != NULL) << "the child started no viewer";
    EXPECT_EQ(WaitForSingleObject(viewer, 20000), WAIT_OBJECT_0) << "the viewer outlived the test that started it";
    TerminateProcess(viewer, 99);
    CloseHandle(viewer);
    RemoveTestFolder(folder);
}
