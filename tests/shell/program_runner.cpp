/*
 * Starts viewer processes, finds their windows by enumerating the top-level windows, and drives
 * them from outside with messages and simulated keys. A started process goes into one job held by
 * this process, and its record is filled for the window search and later for the wait that reads
 * the exit code. The dialog helpers build on each other: a command is posted, the owned dialog is
 * polled for, its controls are filled or read, and OK is posted. Waiting is done by polling with
 * short sleeps, so a limit counts the sleeps and not the time spent in calls between them.
 */
#include "program_runner.h"

#include <stdlib.h>
#include <string.h>

#include "main_window.h"
#include "resource.h"

std::string ProgramPath(const char *variable, const char *fallback)
{
    const char *path = getenv(variable);
    std::string result = path ? path : fallback;
    // Only a path that begins with a slash is rewritten: /opt/zevview.exe becomes
    // Z:\opt\zevview.exe, while the relative zevview.exe stays as it is.
    if (!result.empty() && result[0] == '/') {
        result = "Z:" + result;
        for (char &c : result)
            if (c == '/')
                c = '\\';
    }
    return result;
}

static BOOL CALLBACK FindViewerWindow(HWND window, LPARAM lParam)
{
    RunningViewer *viewer = (RunningViewer *)lParam;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    // The process id keeps another viewer on the same desktop from being taken for this one. The
    // window class is compared with WINDOW_TITLE, which serves as class name too.
    if (processId == viewer->process.dwProcessId && strcmp(className, WINDOW_TITLE) == 0 &&
        IsWindowVisible(window)) {
        viewer->window = window;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

// The job every program a test starts belongs to; its one handle closes
// with this process, and with it every member ends.
static HANDLE StartedPrograms(void)
{
    // Kept for the life of the process and not closed on success, since closing it would end the
    // members. After a failure it is NULL again, so the next call tries anew.
    static HANDLE job;
    if (!job) {
        job = CreateJobObjectA(NULL, NULL);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job && !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(job);
            job = NULL;
        }
    }
    return job;
}

// commandLine is taken by value because CreateProcessW may write into the buffer it is given.
int StartProgram(std::wstring commandLine, const wchar_t *folder, int inheritHandles, STARTUPINFOW *startup,
                 PROCESS_INFORMATION *process)
{
    HANDLE job = StartedPrograms();
    if (!job)
        return 0;
    // Suspended until it is a member: it can start nothing of its own before.
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, inheritHandles, CREATE_SUSPENDED, NULL, folder,
                        startup, process))
        return 0;
    // A process that could not join would outlive a killed test, so it is ended while still
    // suspended; WaitForProcess then closes both handles and empties the record.
    if (!AssignProcessToJobObject(job, process->hProcess)) {
        TerminateProcess(process->hProcess, 99);
        WaitForProcess(process, 10000);
        return 0;
    }
    ResumeThread(process->hThread);
    return 1;
}

RunningViewer::~RunningViewer()
{
    // With a timeout of 0 a viewer that has already ended is only cleaned up, and one still
    // running is terminated at once.
    if (process.hProcess)
        WaitForProcess(&process, 0);
}

int StartViewer(RunningViewer *viewer, const wchar_t *folder)
{
    return StartViewerWith(viewer, folder, L"");
}

int StartViewerWith(RunningViewer *viewer, const wchar_t *folder, const std::wstring &arguments)
{
    if (viewer->process.hProcess)
        WaitForProcess(&viewer->process, 0);  // one viewer a record
    viewer->window = NULL;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::string path = ProgramPath("ZEV_VIEWER_EXE", "zevview.exe");
    std::wstring commandLine = L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    if (!StartProgram(commandLine, folder, FALSE, &startup, &viewer->process))
        return 0;
    // 300 tries of 100 ms make the 30 s. If no window comes, the process stays in the record, so
    // the destructor or the next start ends it.
    for (int tries = 0; tries < 300 && !viewer->window; tries++) {
        EnumWindows(FindViewerWindow, (LPARAM)viewer);
        if (!viewer->window)
            Sleep(100);
    }
    return viewer->window != NULL;
}

int WaitForProcess(PROCESS_INFORMATION *process, DWORD timeout)
{
    // Stays -1 when the process had to be terminated, so the 99 given to TerminateProcess is not
    // what the caller sees.
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(process->hProcess, timeout) == WAIT_OBJECT_0)
        GetExitCodeProcess(process->hProcess, &code);
    else if (TerminateProcess(process->hProcess, 99))
        WaitForSingleObject(process->hProcess, 10000);  // gone before the next test looks for windows
    // Emptying the record after the handles are closed matters: a NULL hProcess tells the
    // destructor and StartViewerWith that nothing is left to close.
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    *process = PROCESS_INFORMATION();
    return (int)code;
}

int WaitForExit(RunningViewer *viewer)
{
    return WaitForProcess(&viewer->process, 30000);
}

BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM lParam)
{
    OwnedDialogSearch *search = (OwnedDialogSearch *)lParam;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    // #32770 is the system's window class for dialogs, message boxes included.
    if (strcmp(className, "#32770") == 0 && GetWindow(window, GW_OWNER) == search->owner &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForDialog(HWND owner, int timeout)
{
    OwnedDialogSearch search = {owner, NULL};
    for (int waited = 0; waited < timeout && !search.found; waited += 100) {
        // Sleeps before it looks, so even a dialog already open is reported after 100 ms, and a
        // timeout of 0 gives NULL.
        Sleep(100);
        EnumWindows(FindOwnedDialog, (LPARAM)&search);
    }
    return search.found;
}

static BOOL CALLBACK CountOwnedDialog(HWND window, LPARAM lParam)
{
    OwnedDialogSearch *search = (OwnedDialogSearch *)lParam;
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, "#32770") == 0 && GetWindow(window, GW_OWNER) == search->owner)
        search->found = (HWND)((INT_PTR)search->found + 1);
    return TRUE;
}

int CountOwnedDialogs(HWND owner)
{
    OwnedDialogSearch search = {owner, NULL};
    EnumWindows(CountOwnedDialog, (LPARAM)&search);
    return (int)(INT_PTR)search.found;
}

std::vector<MessageRead> DismissMessages(HWND viewer, size_t count, int timeout)
{
    std::vector<MessageRead> read;
    while (read.size() < count) {
        HWND box = WaitForDialog(viewer, timeout);
        if (!box)
            break;
        MessageRead message;
        message.caption = WindowText(box);
        message.text = WindowText(GetDlgItem(box, 0xFFFF));
        message.onlyOk = GetDlgItem(box, IDOK) && !GetDlgItem(box, IDCANCEL) && !GetDlgItem(box, IDYES) &&
                         !GetDlgItem(box, IDNO);
        read.push_back(message);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
        // Without waiting for this box to go, the next WaitForDialog could find it again and count
        // it twice.
        for (int waited = 0; IsWindow(box) && waited < timeout; waited += 20)
            Sleep(20);
    }
    WaitUntilAnswering(viewer, 10000);
    return read;
}

int WaitUntilAnswering(HWND window, int timeout)
{
    DWORD_PTR answer;
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, (UINT)timeout, &answer) != 0;
}

int QuitViewer(RunningViewer *viewer)
{
    PostMessageA(viewer->window, WM_COMMAND, IDM_QUIT, 0);
    return WaitForExit(viewer);
}

std::wstring WindowText(HWND window)
{
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, 512);
    return text;
}

int AnswerFileDialog(HWND viewer, int command, const std::wstring &name, const wchar_t *title)
{
    // Posted, not sent: a sent command would hold this process until its handler returned, while
    // the dialog waits for the answer given below.
    PostMessageA(viewer, WM_COMMAND, command, 0);
    HWND dialog = WaitForDialog(viewer, 20000);
    if (!dialog || WindowText(dialog) != title)
        return 0;
    if (!FillFileNameBox(dialog, name))
        return 0;
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(dialog, IDOK));
    return 1;
}

int FillFileNameBox(HWND dialog, const std::wstring &name)
{
    // The dialog fills its controls after it shows: the name goes in again
    // until it reads back unchanged once the dialog has caught up.
    for (int waited = 0; waited < 20000; waited += 50) {
        HWND box = GetDlgItem(dialog, 0x047C);
        if (box && WaitUntilAnswering(dialog, 5000)) {
            SetWindowTextW(box, name.c_str());
            // GetWindowText would not ask a control of another process.
            wchar_t text[1024] = L"";
            DWORD_PTR length = 0;
            // This second wait lets the dialog finish pending work that might overwrite the name
            // before it is read back.
            if (WaitUntilAnswering(dialog, 5000) &&
                SendMessageTimeoutW(box, WM_GETTEXT, 1024, (LPARAM)text, SMTO_NORMAL, 5000, &length) &&
                name == text)
                return 1;
        }
        Sleep(50);
    }
    return 0;
}

COLORREF WaitForPixel(HWND window, int x, int y, COLORREF expected, int timeout)
{
    COLORREF seen = CLR_INVALID;
    for (int waited = 0; waited < timeout; waited += 50) {
        HDC dc = GetDC(window);
        seen = GetPixel(dc, x, y);
        ReleaseDC(window, dc);
        if (seen == expected)
            break;
        Sleep(50);
    }
    return seen;
}

std::wstring WaitForCaption(HWND window, const std::wstring &expected, int timeout)
{
    std::wstring caption;
    for (int waited = 0; waited < timeout; waited += 100) {
        caption = WindowText(window);
        OwnedDialogSearch search = {window, NULL};
        EnumWindows(FindOwnedDialog, (LPARAM)&search);
        // A message box ends the wait early, as the expected caption may then not come. A dialog
        // without the text control does not end it.
        if (caption == expected || (search.found && GetDlgItem(search.found, 0xFFFF)))
            break;
        Sleep(100);
    }
    return caption;
}

void PressCtrlC(void)
{
    INPUT keys[4] = {};
    WORD codes[4] = {VK_CONTROL, 'C', 'C', VK_CONTROL};
    // The order is Ctrl down, C down, C up, Ctrl up: entries 2 and 3 carry the key-up flag.
    for (int i = 0; i < 4; i++) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = codes[i];
        keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
    }
    SendInput(4, keys, sizeof(INPUT));
}
