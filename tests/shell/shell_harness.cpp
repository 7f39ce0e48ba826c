#include "shell_harness.h"

#include <stdio.h>
#include <string.h>

#include <set>

#include <commctrl.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include "main_window.h"
#include "resource.h"
#include "test_folder.h"

const char CANCEL_DIALOG[] = "<cancel>";  // never a file name: '<' is not allowed in one

// Control ids inside the platform's dialogs.
#define FILE_NAME_BOX 0x047C   // the file dialog's name box
#define FILE_TYPE_BOX 0x0470   // the file dialog's file type box
#define MESSAGE_TEXT  0xFFFF   // a message box's text
#define READ_ONLY_BOX 0x0410   // the file dialog's "Open as read-only" box
#define PLACES_BAR    0x04A0   // the file dialog's places bar, shown for a record of the full size

static std::vector<std::string> PendingAnswers;  // answers not yet given, first first
static std::vector<SeenWindow> SeenWindows;      // windows met during the current command
static std::set<HWND> HandledWindows;            // dialogs already answered

static std::string ReadWindowText(HWND window)
{
    char text[1024];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string MainCaption(void)
{
    return ReadWindowText(MainWindow);
}

COLORREF ReadViewPixel(int x, int y)
{
    HDC dc = GetDC(MainWindow);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(MainWindow, dc);
    return colour;
}

// Repaints the view now and reports whether it is black at its corners and
// centre (the points a message box over the window does not cover are enough).
static bool IsViewBlack(void)
{
    InvalidateRect(MainWindow, NULL, TRUE);
    UpdateWindow(MainWindow);
    static const POINT points[] = {{1, 1}, {510, 1}, {1, 510}, {510, 510}, {256, 40}};
    for (const POINT &p : points)
        if (ReadViewPixel(p.x, p.y) != RGB(0, 0, 0))
            return false;
    return true;
}

static void ClickButton(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

static void AnswerFileDialog(HWND dialog, SeenWindow *seen)
{
    char text[1024];
    GetDlgItemTextA(dialog, IDOK, text, sizeof text);
    seen->text = text;
    GetDlgItemTextA(dialog, FILE_TYPE_BOX, text, sizeof text);
    seen->filter = text;
    // The viewer's dialogs are the W ones: the folder comes as UTF-16.
    wchar_t folder[1024] = L"";
    SendMessageW(dialog, CDM_GETFOLDERPATH, sizeof folder / sizeof folder[0], (LPARAM)folder);
    text[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, folder, -1, text, sizeof text, NULL, NULL);
    seen->directory = text;
    std::string answer = CANCEL_DIALOG;
    if (!PendingAnswers.empty()) {
        answer = PendingAnswers.front();
        PendingAnswers.erase(PendingAnswers.begin());
    }
    if (answer == CANCEL_DIALOG) {
        ClickButton(dialog, IDCANCEL);
        return;
    }
    // The answer is UTF-8: typed as its UTF-16 characters, so that a name no
    // ANSI code page holds reaches the dialog whole.
    std::wstring typed(answer.size() + 1, L'\0');
    int units = MultiByteToWideChar(CP_UTF8, 0, answer.c_str(), -1, &typed[0], (int)typed.size());
    typed.resize(units > 0 ? units - 1 : 0);
    SetDlgItemTextW(dialog, FILE_NAME_BOX, typed.c_str());
    ClickButton(dialog, IDOK);
}

static BOOL CALLBACK FindFileList(HWND window, LPARAM lParam)
{
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, WC_LISTVIEWA) != 0)
        return TRUE;
    *(HWND *)lParam = window;
    return FALSE;
}

// The names the dialog's file list shows: the folder's entries that pass the
// filter's pattern (and its subfolders).
static std::vector<std::string> ReadListedNames(HWND dialog)
{
    std::vector<std::string> names;
    HWND list = NULL;
    EnumChildWindows(dialog, FindFileList, (LPARAM)&list);
    if (!list)
        return names;
    int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; i++) {
        char text[MAX_PATH] = "";
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETITEMTEXTA, i, (LPARAM)&item);
        names.push_back(text);
    }
    return names;
}

// The record the dialog itself works from. Wine's dialog keeps a pointer to
// its state in the window property "FileOpenDlgInfos", whose first field
// points to the OPENFILENAME it was given (the viewer's W record, as given);
// other systems keep no such property, and the record is then not read.
static void ReadDialogRecord(HWND dialog, SeenWindow *seen)
{
    OPENFILENAMEW *const *state = (OPENFILENAMEW *const *)GetPropA(dialog, "FileOpenDlgInfos");
    if (!state || !*state)
        return;
    const OPENFILENAMEW *record = *state;
    seen->recordRead = true;
    seen->recordBytes = record->lStructSize;
    seen->recordFlags = record->Flags;
    for (const wchar_t *part = record->lpstrFilter; part && *part; part += wcslen(part) + 1) {
        char text[256] = "";
        WideCharToMultiByte(CP_UTF8, 0, part, -1, text, sizeof text, NULL, NULL);
        seen->recordFilter += std::string(seen->recordFilter.empty() ? "" : "|") + text;
    }
}

static void HandleDialog(HWND window)
{
    SeenWindow seen = {};
    seen.isFileDialog = GetDlgItem(window, FILE_NAME_BOX) != NULL;
    seen.caption = ReadWindowText(window);
    seen.mainCaption = MainCaption();
    seen.ownedByMain = GetWindow(window, GW_OWNER) == MainWindow;
    if (seen.isFileDialog) {
        HWND readOnly = GetDlgItem(window, READ_ONLY_BOX);
        seen.readOnlyBoxShown = readOnly && IsWindowVisible(readOnly);
        HWND places = GetDlgItem(window, PLACES_BAR);
        seen.placesBarShown = places && IsWindowVisible(places);
        seen.listedNames = ReadListedNames(window);
        ReadDialogRecord(window, &seen);
        AnswerFileDialog(window, &seen);
    } else {
        char text[1024] = "";
        GetDlgItemTextA(window, MESSAGE_TEXT, text, sizeof text);
        seen.text = text;
        seen.onlyOk = GetDlgItem(window, IDOK) && !GetDlgItem(window, IDCANCEL) &&
                      !GetDlgItem(window, IDYES) && !GetDlgItem(window, IDNO);
        seen.viewBlack = IsViewBlack();
        ClickButton(window, IDOK);
    }
    SeenWindows.push_back(seen);
}

static HWND ActivatedDialog;  // a dialog just activated, handled once it has settled

// Runs inside the dialog's own modal loop, a moment after activation, when
// the dialog has filled in its controls.
static void CALLBACK HandleActivatedDialog(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    HWND window = ActivatedDialog;
    ActivatedDialog = NULL;
    if (window && IsWindow(window))
        HandleDialog(window);
}

static LRESULT CALLBACK WatchDialogs(int code, WPARAM wParam, LPARAM lParam)
{
    HWND window = (HWND)wParam;
    char className[64] = "";
    if (code == HCBT_ACTIVATE && GetClassNameA(window, className, sizeof className) &&
        strcmp(className, "#32770") == 0 && HandledWindows.insert(window).second) {
        ActivatedDialog = window;
        SetTimer(NULL, 0, 50, HandleActivatedDialog);
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}

int PumpMessages(int *quitCode)
{
    int quit = 0;
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = 1;
            if (quitCode)
                *quitCode = (int)message.wParam;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return quit;
}

std::vector<SeenWindow> RunCommand(int id, const std::vector<std::string> &answers)
{
    return RunCommandWord(MAKEWPARAM(id, 0), answers);
}

std::vector<SeenWindow> RunCommandWord(WPARAM wParam, const std::vector<std::string> &answers)
{
    return RunMessage(WM_COMMAND, wParam, 0, answers);
}

std::vector<SeenWindow> RunMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                   const std::vector<std::string> &answers)
{
    PendingAnswers = answers;
    SeenWindows.clear();
    HandledWindows.clear();
    HHOOK hook = SetWindowsHookExA(WH_CBT, WatchDialogs, NULL, GetCurrentThreadId());
    SendMessageA(MainWindow, message, wParam, lParam);
    UnhookWindowsHookEx(hook);
    PumpMessages(NULL);
    EXPECT_TRUE(PendingAnswers.empty()) << "a planned dialog did not appear";
    return SeenWindows;
}

std::vector<SeenWindow> HandlePendingMessages(void)
{
    PendingAnswers.clear();
    SeenWindows.clear();
    HandledWindows.clear();
    HHOOK hook = SetWindowsHookExA(WH_CBT, WatchDialogs, NULL, GetCurrentThreadId());
    PumpMessages(NULL);
    UnhookWindowsHookEx(hook);
    return SeenWindows;
}

std::vector<SeenWindow> LoadThroughMenu(int id, const std::string &path)
{
    return RunCommand(id, {path});
}

std::vector<SeenWindow> DropOnWindow(const std::string &path)
{
    std::wstring wide(path.begin(), path.end());
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + (wide.size() + 2) * sizeof(wchar_t));
    DROPFILES *drop = (DROPFILES *)GlobalLock(memory);
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    memcpy(drop + 1, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));  // GHND: the second NUL is there
    GlobalUnlock(memory);
    return RunMessage(WM_DROPFILES, (WPARAM)memory, 0, {});
}

const std::string &TestFolder(void)
{
    static std::string folder;
    if (folder.empty()) {
        folder = MakeTestFolder("zevshell");
        if (!folder.empty())
            folder += "\\";
    }
    return folder;
}

std::string TestPath(const std::string &name)
{
    return TestFolder() + name;
}

void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    ASSERT_TRUE(WriteFileBytes(path, bytes)) << path;
}

std::vector<unsigned char> ReadBytes(const std::string &path)
{
    return ReadWholeFile(path);
}

bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The main window, made once per test process by the shell's own start-up.
class MainWindowEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(CreateMainWindow(GetModuleHandleA(NULL)));
        PumpMessages(NULL);
    }
};

static ::testing::Environment *const mainWindowEnvironment =
    ::testing::AddGlobalTestEnvironment(new MainWindowEnvironment);


// The Save menu: each command is a format and a depth.
static const struct {
    const ImageFormat *format;
    int depth;
    int command;
} SAVE_COMMANDS[] = {
    {&TGA_FORMAT, 24, IDM_SAVE_TGA24}, {&TGA_FORMAT, 32, IDM_SAVE_TGA32}, {&ZEV_FORMAT, 8, IDM_SAVE_ZEV8},
    {&ZEV_FORMAT, 24, IDM_SAVE_ZEV24}, {&ZEV_FORMAT, 32, IDM_SAVE_ZEV32},
};

int SaveCommandOf(const WriterCase &writer)
{
    for (const auto &save : SAVE_COMMANDS) {
        if (save.format == writer.format && save.depth == writer.depth)
            return save.command;
    }
    ADD_FAILURE() << "no Save command for " << writer.name;
    return 0;
}

const char *SaveFailureMessage(const WriterCase &writer)
{
    return writer.format->saveFailure;
}
