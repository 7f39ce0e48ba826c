/*
 * Arming puts a hook on the calling thread and resets the shared statics. While that thread runs
 * its windows, the hook stamps a file dialog's destruction, applies the armed fault there, and
 * stamps the next message box activated. The query functions read what the hook left, so arm
 * first, run the dialog on the same thread, then ask.
 */
#include "dialog_faults.h"

#include <windows.h>

#include <string.h>

#define FILE_NAME_BOX 0x047C  // the file dialog's name box: tells it from a message box

static HHOOK FaultHook;                 // our CBT hook on this thread, installed once
static DialogCloseFault ArmedFault;     // what strikes at the next dialog close
static std::string ArmedPath;           // where it strikes
static int FaultStruck;                 // the armed fault has struck
static LARGE_INTEGER DialogClosedAt;    // counter at the last file dialog's close; 0 if none
static LARGE_INTEGER FirstMessageAt;    // counter at the first message box after it; 0 if none

static int IsDialogClass(HWND window)
{
    char className[64] = "";
    return GetClassNameA(window, className, sizeof className) && strcmp(className, "#32770") == 0;
}

static void Strike(void)
{
    switch (ArmedFault) {
    case DELETE_FILE:
        DeleteFileA(ArmedPath.c_str());
        break;
    case REMOVE_FOLDER:
        RemoveDirectoryA(ArmedPath.c_str());
        break;
    case MAKE_FOLDER:
        CreateDirectoryA(ArmedPath.c_str(), NULL);
        break;
    case FILE_TO_FOLDER:
        // The file goes first, since a folder cannot be created under a name still in use.
        DeleteFileA(ArmedPath.c_str());
        CreateDirectoryA(ArmedPath.c_str(), NULL);
        break;
    case NO_FAULT:
        return;
    }
    // Disarming makes the fault strike once, leaving later dialogs alone.
    ArmedFault = NO_FAULT;
    FaultStruck = 1;
}

static LRESULT CALLBACK WatchDialogClose(int code, WPARAM wParam, LPARAM lParam)
{
    HWND window = (HWND)wParam;
    // The hook is called before the window is destroyed, so the name box can still be found.
    if (code == HCBT_DESTROYWND && IsDialogClass(window) && GetDlgItem(window, FILE_NAME_BOX)) {
        QueryPerformanceCounter(&DialogClosedAt);
        FirstMessageAt.QuadPart = 0;
        Strike();
    } else if (code == HCBT_ACTIVATE && DialogClosedAt.QuadPart && !FirstMessageAt.QuadPart &&
               IsDialogClass(window) && !GetDlgItem(window, FILE_NAME_BOX)) {
        QueryPerformanceCounter(&FirstMessageAt);
    }
    // The next hook's result is returned because a nonzero value would block the close or
    // activation.
    return CallNextHookEx(NULL, code, wParam, lParam);
}

void ArmDialogCloseFault(DialogCloseFault fault, const std::string &path)
{
    if (!FaultHook)
        FaultHook = SetWindowsHookExA(WH_CBT, WatchDialogClose, NULL, GetCurrentThreadId());
    ArmedFault = fault;
    ArmedPath = path;
    FaultStruck = 0;
    DialogClosedAt.QuadPart = 0;
    FirstMessageAt.QuadPart = 0;
}

int DialogCloseFaultStruck(void)
{
    return FaultStruck;
}

double SecondsFromDialogToFirstMessage(void)
{
    if (!DialogClosedAt.QuadPart || !FirstMessageAt.QuadPart)
        return -1;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // At 10000000 counts a second, a difference of 5000000 gives 0.5.
    return (double)(FirstMessageAt.QuadPart - DialogClosedAt.QuadPart) / (double)frequency.QuadPart;
}

std::string LeftoverTempFiles(const std::string &folder)
{
    std::string names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "~*").c_str(), &found);
    // A folder that cannot be searched gives the same empty string as one without matches.
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        names += (names.empty() ? "" : " ") + std::string(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}
