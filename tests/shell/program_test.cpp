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

// Waits for the viewer's window, measures the loop thread over one second in
// which nothing is sent to it, then closes the window.
static DWORD WINAPI WatchIdleLoop(void *parameter)
{
    IdleWatch *watch = (IdleWatch *)parameter;
    HWND window = NULL;
    for (int tries = 0; tries < 300 && !window; tries++) {
        Sleep(100);
        window = FindWindowA(WINDOW_TITLE, WINDOW_TITLE);
    }
    WaitUntilAnswering(window, 20000);  // measured once start-up is done
    ULONGLONG before = ProcessorTime(watch->loopThread);
    Sleep(1000);
    watch->idleTime = ProcessorTime(watch->loopThread) - before;
    PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
}

// With nothing to do the loop still asks for messages again and again: it
// keeps using the processor instead of sleeping in a wait. (A loop that
// waited would use next to none in the same second.)
TEST(ViewerLoop, KeepsPollingWhileIdle)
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
    EXPECT_GT(watch.idleTime, 500000u) << "less than 50 ms of processor time in an idle second";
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
