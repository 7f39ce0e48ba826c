#include "program_runner.h"

#include <stdlib.h>
#include <string.h>

#include "main_window.h"

std::string ProgramPath(const char *variable, const char *fallback)
{
    const char *path = getenv(variable);
    std::string result = path ? path : fallback;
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
    if (processId == viewer->process.dwProcessId && strcmp(className, WINDOW_TITLE) == 0 &&
        IsWindowVisible(window)) {
        viewer->window = window;
        return FALSE;
    }
    return TRUE;
}

int StartViewer(RunningViewer *viewer, const wchar_t *folder)
{
    *viewer = RunningViewer();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::string path = ProgramPath("ZEV_VIEWER_EXE", "zevview.exe");
    std::wstring commandLine = L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
    if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, 0, NULL, folder, &startup, &viewer->process))
        return 0;
    for (int tries = 0; tries < 300 && !viewer->window; tries++) {
        EnumWindows(FindViewerWindow, (LPARAM)viewer);
        if (!viewer->window)
            Sleep(100);
    }
    return viewer->window != NULL;
}

int WaitForProcess(PROCESS_INFORMATION *process, DWORD timeout)
{
    DWORD code = (DWORD)-1;
    if (WaitForSingleObject(process->hProcess, timeout) == WAIT_OBJECT_0)
        GetExitCodeProcess(process->hProcess, &code);
    else
        TerminateProcess(process->hProcess, 99);
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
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
        Sleep(100);
        EnumWindows(FindOwnedDialog, (LPARAM)&search);
    }
    return search.found;
}
