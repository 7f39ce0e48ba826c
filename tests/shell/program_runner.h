// The viewer and the converter run as processes of their own: the program's
// path, the viewer's visible main window, its dialogs, and the exit code.
#ifndef PROGRAM_RUNNER_H
#define PROGRAM_RUNNER_H

#include <windows.h>

#include <string>
#include <vector>

// A program path from the environment variable, or fallback where it is not
// set (a Linux path is taken as Z:).
std::string ProgramPath(const char *variable, const char *fallback);

// Starts commandLine (the program's path first) in folder (NULL: this
// process's folder) as a member of this process's job, which ends every
// member when this process ends, however it ends (a failed assertion, a
// crash, a time limit's kill): no program a test started outlives the test.
// inheritHandles as CreateProcess takes it. Nonzero on success, *process
// then filled.
int StartProgram(std::wstring commandLine, const wchar_t *folder, int inheritHandles, STARTUPINFOW *startup,
                 PROCESS_INFORMATION *process);

// A viewer process and its main window. A viewer still running when its
// record goes (a test that returned early) is ended then.
struct RunningViewer {
    PROCESS_INFORMATION process;
    HWND window;
    RunningViewer() : process(), window(NULL) {}
    ~RunningViewer();
    RunningViewer(const RunningViewer &) = delete;
    RunningViewer &operator=(const RunningViewer &) = delete;
};

// Starts ZEV_VIEWER_EXE in folder (NULL: this process's folder) and waits
// (at most 30 s) for its visible main window.
int StartViewer(RunningViewer *viewer, const wchar_t *folder);
// The same with arguments after the program's quoted path on its command line.
int StartViewerWith(RunningViewer *viewer, const wchar_t *folder, const std::wstring &arguments);

// Waits (at most timeout ms) for the process to end, ending it itself after
// that; returns its exit code, or -1. Closes its handles (and empties the record).
int WaitForProcess(PROCESS_INFORMATION *process, DWORD timeout);

// Waits (at most 30 s) for the viewer to end; returns its exit code, or -1.
int WaitForExit(RunningViewer *viewer);

struct OwnedDialogSearch {
    HWND owner;
    HWND found;
};

// For EnumWindows: the visible dialog or message box owned by search->owner.
BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM lParam);

// Waits (at most timeout ms) for a dialog or message box owned by owner.
HWND WaitForDialog(HWND owner, int timeout);

// The dialogs and message boxes owned by owner that exist now, shown or not.
int CountOwnedDialogs(HWND owner);

// A message box as a user reads it.
struct MessageRead {
    std::wstring text;
    std::wstring caption;
    bool onlyOk;  // an OK button and no other
};

// Waits for count message boxes owned by viewer, one after the other (at
// most timeout ms each), reading and dismissing each with OK; then waits
// until the viewer answers a message again, so that a box after the last
// would exist by then. Returns the boxes read; fewer when one did not come.
std::vector<MessageRead> DismissMessages(HWND viewer, size_t count, int timeout = 20000);

// Waits (at most timeout ms) until window's thread has taken every message
// sent or posted to it before: what it was doing is done. Nonzero when so.
int WaitUntilAnswering(HWND window, int timeout);

// Sends Main > Quit and waits for the viewer to end; returns its exit code.
int QuitViewer(RunningViewer *viewer);

// A window's caption, or a message box's text control, as Unicode.
std::wstring WindowText(HWND window);

// Types name into a file dialog's file-name box once the dialog has filled
// its controls. Nonzero when the box holds name.
int FillFileNameBox(HWND dialog, const std::wstring &name);

// Runs a menu command, waits for its file dialog, checks that the dialog's
// title is title, types name into its file-name box and presses OK. Returns
// 0 when no dialog came or its title differs (it is then left open).
int AnswerFileDialog(HWND viewer, int command, const std::wstring &name, const wchar_t *title);

// Waits (at most timeout ms) for the caption to become expected, or for a
// message box (a dialog with the text control 0xFFFF); returns the last caption.
std::wstring WaitForCaption(HWND window, const std::wstring &expected, int timeout = 60000);

// Waits (at most timeout ms) for the client-area pixel (x, y) of window, as
// another process reads it, to be expected: the caption of a load is set
// before the view is painted. Returns the last colour read.
COLORREF WaitForPixel(HWND window, int x, int y, COLORREF expected, int timeout = 60000);

// Ctrl + C typed on the keyboard (SendInput), to whichever window has the focus.
void PressCtrlC(void);

#endif
