// Drives the real viewer shell inside the test process: one main window made
// by the shell's own start-up, commands sent through MainWndProc, and a
// thread-local CBT hook that answers the real file dialogs and dismisses the
// real message boxes, writing down what each one showed.
#ifndef ZEV_TESTS_SHELL_HARNESS_H
#define ZEV_TESTS_SHELL_HARNESS_H

#include <windows.h>

#include "test_files.h"
#include "writers.h"

#include <string>
#include <vector>

// One dialog or message box as the hook met it.
struct SeenWindow {
    bool isFileDialog;
    std::string caption;      // its title bar
    std::string text;         // a message box's text; a file dialog's OK button label
    std::string filter;       // a file dialog's file type box
    std::string directory;    // a file dialog's folder, as the dialog reports it
    std::string mainCaption;  // the main window's caption at that moment
    bool viewBlack;           // the view's corners and centre painted black at that moment
    bool ownedByMain;         // its owner is the main window
    bool onlyOk;              // a message box with an OK button and no other
    bool readOnlyBoxShown;    // a file dialog's "Open as read-only" box is visible
    bool placesBarShown;      // a file dialog's places bar (the record of the full size) is visible
    bool recordRead;          // the record below was read back from a file dialog
    DWORD recordBytes;        // the record the dialog works from: its lStructSize,
    DWORD recordFlags;        //   its Flags,
    std::string recordFilter; //   and its filter, pairs joined by '|'
    std::vector<std::string> listedNames;  // a file dialog's file list, as shown
};

// What the file dialogs are to be given, in order: a name to type and
// confirm, or CANCEL_DIALOG. A dialog with no answer left is cancelled.
extern const char CANCEL_DIALOG[];

// Sends WM_COMMAND id to the main window with the given dialog answers,
// lets the window handle everything that follows, and returns every dialog
// and message box shown, in order.
std::vector<SeenWindow> RunCommand(int id, const std::vector<std::string> &answers);
// The same with the whole wParam of WM_COMMAND given.
std::vector<SeenWindow> RunCommandWord(WPARAM wParam, const std::vector<std::string> &answers);
// The same for any message sent to the main window (a key, a drop).
std::vector<SeenWindow> RunMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                   const std::vector<std::string> &answers);

// Handles every pending message of this thread with the dialogs watched as
// RunCommand watches them; returns the dialogs and message boxes shown.
std::vector<SeenWindow> HandlePendingMessages(void);

// Handles every pending message of this thread. Returns nonzero when a quit
// message was among them, its code in *quitCode.
int PumpMessages(int *quitCode);

// The colour painted at client point (x, y) of the main window, 0x00BBGGRR.
COLORREF ReadViewPixel(int x, int y);

// A folder of its own for the files of one test process, with a trailing backslash.
const std::string &TestFolder(void);
std::string TestPath(const std::string &name);
void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes);
std::vector<unsigned char> ReadBytes(const std::string &path);
bool FileExists(const std::string &path);

// The main window's caption now.
std::string MainCaption(void);

// The Save menu command of a writer, and the message its failure shows.
int SaveCommandOf(const WriterCase &writer);
const char *SaveFailureMessage(const WriterCase &writer);

// Loads a file through the real Load command; returns the windows shown.
std::vector<SeenWindow> LoadThroughMenu(int id, const std::string &path);

// Drops the file at path on the main window (WM_DROPFILES with a DROPFILES
// block made here, as the system hands one); returns the windows shown.
std::vector<SeenWindow> DropOnWindow(const std::string &path);

#endif
