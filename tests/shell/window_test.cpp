// The main window as the shell's start-up makes it, its menu, and how
// MainWndProc dispatches commands and closing.
#include <algorithm>
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include "current_image.h"
#include "main_window.h"
#include "resource.h"
#include "shell_harness.h"

// Checks the running main window from outside, through Win32 queries and the messages it answers.
// The first tests read its geometry, styles and menu. The later ones pass a command and a list of
// scripted answers to RunCommand, then judge the SeenWindow records it returns, or send a message
// directly and let PumpMessages tell whether a quit was posted. The tests share one MainWindow,
// CurrentImage and the process's current directory, so those that change the directory put it
// back, and several compare the caption before and after.
TEST(MainWindow, HasA512SquareViewBelowTheMenuBarPlacedAt256_128)
{
    // The expected corner holds only at this desktop size: (1024 - 512) / 2 = 256 across and (768
    // - 512) / 2 = 128 down. Another size stops the test here instead of failing with misleading
    // positions.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024) << "the tests expect a 1024 x 768 desktop";
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    RECT outer;
    GetWindowRect(MainWindow, &outer);
    EXPECT_EQ(outer.left, 256);
    EXPECT_EQ(outer.top, 128);

    RECT client;
    GetClientRect(MainWindow, &client);
    EXPECT_EQ(client.right - client.left, 512);
    EXPECT_EQ(client.bottom - client.top, 512);

    POINT clientOrigin = {0, 0};
    ClientToScreen(MainWindow, &clientOrigin);
    MENUBARINFO bar = {};
    // GetMenuBarInfo fails unless the structure's size is filled in first.
    bar.cbSize = sizeof bar;
    ASSERT_TRUE(GetMenuBarInfo(MainWindow, OBJID_MENU, 0, &bar));
    EXPECT_GT(bar.rcBar.top, outer.top) << "the title bar is above the menu bar";
    // Wine's bar rectangle takes in the one-pixel line under the bar.
    EXPECT_LE(bar.rcBar.bottom - 1, clientOrigin.y) << "the view starts below the menu bar";
    // At least SM_CYMENU - 1 pixels must lie between the top of the bar and the view: with a
    // metric of 20, a distance of 19 passes and 18 fails.
    EXPECT_GT(clientOrigin.y - bar.rcBar.top, GetSystemMetrics(SM_CYMENU) - 2);
    // The left frame's width stands in for the bottom frame's height. With a 3-pixel frame and the
    // view starting at y = 180, the window must end at 180 + 512 + 3 = 695.
    EXPECT_EQ(outer.bottom, clientOrigin.y + 512 + (clientOrigin.x - outer.left))
        << "below the view only the frame remains";
}

TEST(MainWindow, IsATitledFixedSizeWindowWithOnlyACloseBox)
{
    EXPECT_EQ(MainCaption(), "ZEV and TGA Viewer");
    char className[64];
    GetClassNameA(MainWindow, className, sizeof className);
    EXPECT_STREQ(className, "ZEV and TGA Viewer");
    LONG style = GetWindowLongA(MainWindow, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    // One of these three bits alone is enough to fail the check.
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    // The class style is compared whole, so an additional style bit fails as well as a lost one.
    EXPECT_EQ(GetClassLongA(MainWindow, GCL_STYLE), CS_VREDRAW | CS_HREDRAW | CS_OWNDC);

    // Dragging the edge is not offered: the border does not answer as a sizing edge.
    RECT outer;
    GetWindowRect(MainWindow, &outer);
    // A RECT's right and bottom lie just outside the window, so subtracting 1 gives its last
    // pixel, the corner where a sizable window would answer HTBOTTOMRIGHT.
    LRESULT hit = SendMessageA(MainWindow, WM_NCHITTEST, 0, MAKELPARAM(outer.right - 1, outer.bottom - 1));
    EXPECT_NE(hit, HTBOTTOMRIGHT);
    EXPECT_NE(hit, HTRIGHT);
    EXPECT_NE(hit, HTBOTTOM);
}

struct MenuEntry {
    const char *text;
    UINT id;
};

TEST(MainWindow, MenuHasMainLoadSaveWithTheEightCommandsInOrder)
{
    struct DropDown {
        const char *text;
        std::vector<MenuEntry> items;
    };
    const DropDown expected[] = {
        {"&Main", {{"Quit", IDM_QUIT}}},
        {"&Load", {{"Load TGA", IDM_LOAD_TGA}, {"Load ZEV", IDM_LOAD_ZEV}}},
        {"&Save", {{"Save TGA 24", IDM_SAVE_TGA24}, {"Save TGA 32", IDM_SAVE_TGA32},
                   {"Save ZEV 8", IDM_SAVE_ZEV8}, {"Save ZEV 24", IDM_SAVE_ZEV24},
                   {"Save ZEV 32", IDM_SAVE_ZEV32}}},
    };
    HMENU bar = GetMenu(MainWindow);
    ASSERT_TRUE(bar != NULL);
    // Stops on a wrong count, because the loop indexes expected by the same positions.
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    for (int i = 0; i < 3; i++) {
        char text[64];
        GetMenuStringA(bar, i, text, sizeof text, MF_BYPOSITION);
        EXPECT_STREQ(text, expected[i].text);
        HMENU dropDown = GetSubMenu(bar, i);
        ASSERT_TRUE(dropDown != NULL) << expected[i].text;
        ASSERT_EQ(GetMenuItemCount(dropDown), (int)expected[i].items.size()) << expected[i].text;
        for (size_t j = 0; j < expected[i].items.size(); j++) {
            GetMenuStringA(dropDown, (UINT)j, text, sizeof text, MF_BYPOSITION);
            EXPECT_STREQ(text, expected[i].items[j].text);
            // GetMenuItemID gives -1 for an item that opens a submenu, so a nested menu in place
            // of a command fails here.
            EXPECT_EQ(GetMenuItemID(dropDown, (int)j), expected[i].items[j].id) << text;
            UINT state = GetMenuState(dropDown, (UINT)j, MF_BYPOSITION);
            EXPECT_EQ(state & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_CHECKED), 0u) << text;
        }
    }
    // The template is English (United States).
    EXPECT_TRUE(FindResourceExA(NULL, MAKEINTRESOURCEA(4) /* RT_MENU */, MAKEINTRESOURCEA(IDR_MAINMENU),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) != NULL);
}

// Each file command opens its own kind of dialog; cancelling it changes
// nothing and shows nothing more.
struct DialogCase {
    // Also names the test's folder and, by comparison with IDM_LOAD_ZEV, tells loading from
    // saving.
    int id;
    const char *okButton;
    const char *filter;   // the file type box's text
    const char *pattern;  // and its pattern
};

class CommandDispatch : public ::testing::TestWithParam<DialogCase> {};

TEST_P(CommandDispatch, OpensItsDialogAndACancelChangesNothing)
{
    const DialogCase &c = GetParam();
    std::string captionBefore = MainCaption();
    // A copy of the record, so the old values remain for comparison even if the command alters
    // CurrentImage.
    ImageRecord imageBefore = CurrentImage;
    // Each run starts in the current directory of that moment.
    char previousFolder[MAX_PATH];
    GetCurrentDirectoryA(sizeof previousFolder, previousFolder);
    // The folder differs for each command, so a dialog that reopened the folder of an earlier
    // command would fail the directory check below.
    std::string folder = TestPath("start-" + std::to_string(c.id));
    CreateDirectoryA(folder.c_str(), NULL);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));

    std::vector<SeenWindow> seen = RunCommand(c.id, {CANCEL_DIALOG});
    // Restored before the first check on the results, since a failing ASSERT leaves the test at
    // once and would strand later tests in this folder.
    SetCurrentDirectoryA(previousFolder);

    ASSERT_EQ(seen.size(), 1u) << "one dialog and no message box";
    EXPECT_TRUE(seen[0].isFileDialog);
    // Relies on the load commands having lower ids than the save commands; a new id in resource.h
    // must keep that order.
    EXPECT_EQ(seen[0].caption, c.id <= IDM_LOAD_ZEV ? "Open image" : "Save image");
    EXPECT_EQ(seen[0].text, c.okButton);
    EXPECT_EQ(seen[0].filter, c.filter);
    EXPECT_TRUE(seen[0].ownedByMain);
    EXPECT_FALSE(seen[0].readOnlyBoxShown);
    EXPECT_FALSE(seen[0].placesBarShown) << "the record is not the 76-byte one of the classic dialog";
    // The record as the dialog holds it (read back where the dialog lets it be).
    if (seen[0].recordRead) {
        EXPECT_EQ(seen[0].recordBytes, 76u);
        // Only loading demands an existing file, as a save may name a new one.
        EXPECT_EQ(seen[0].recordFlags, c.id <= IDM_LOAD_ZEV
                                           ? (DWORD)(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)
                                           : (DWORD)(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST));
        // For IDM_LOAD_TGA the expected text is "TGA file (*.tga)|*.tga".
        EXPECT_EQ(seen[0].recordFilter, std::string(c.filter) + "|" + c.pattern);
    } else {
        printf("the dialog keeps its record out of reach: record not read back\n");
    }
    EXPECT_STRCASEEQ(seen[0].directory.c_str(), folder.c_str()) << "starts in the current directory";
    EXPECT_EQ(MainCaption(), captionBefore);
    EXPECT_EQ(CurrentImage.width, imageBefore.width);
    EXPECT_EQ(CurrentImage.height, imageBefore.height);
    EXPECT_EQ(CurrentImage.pixels, imageBefore.pixels);
}

// The filter's pattern as the real dialog applies it: of a folder holding one
// file of each kind, the list shows the command's format only, in any case.
TEST_P(CommandDispatch, ListsOnlyTheFilesOfItsFormat)
{
    const DialogCase &c = GetParam();
    char previousFolder[MAX_PATH];
    GetCurrentDirectoryA(sizeof previousFolder, previousFolder);
    std::string folder = TestPath("listed-" + std::to_string(c.id));
    CreateDirectoryA(folder.c_str(), NULL);
    // Two names per format, one in capitals, and three that neither pattern may let through;
    // "f.tga.bak" catches a match on ".tga" in the middle of a name.
    const char *names[] = {"a.tga", "b.zev", "c.txt", "D.TGA", "E.ZEV", "f.tga.bak", "noextension"};
    for (const char *name : names)
        WriteBytes(folder + "\\" + name, {1});
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    std::vector<SeenWindow> seen = RunCommand(c.id, {CANCEL_DIALOG});
    // Windows does not remove a process's current directory, nor one that still holds files, so
    // leaving it and deleting the files come before RemoveDirectoryA.
    SetCurrentDirectoryA(previousFolder);
    for (const char *name : names)
        DeleteFileA((folder + "\\" + name).c_str());
    RemoveDirectoryA(folder.c_str());

    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> listed = seen[0].listedNames;
    // Sorting makes the check independent of the dialog's order. Strings compare by byte, capitals
    // first, which is why "E.ZEV" is expected before "b.zev".
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = {"E.ZEV", "b.zev"};
    if (strstr(c.filter, "TGA"))
        expected = {"D.TGA", "a.tga"};
    EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFileCommand, CommandDispatch,
    ::testing::Values(DialogCase{IDM_LOAD_TGA, "&Open", "TGA file (*.tga)", "*.tga"},
                      DialogCase{IDM_LOAD_ZEV, "&Open", "ZEV file (*.zev)", "*.zev"},
                      DialogCase{IDM_SAVE_TGA24, "&Save", "TGA file (*.tga)", "*.tga"},
                      DialogCase{IDM_SAVE_TGA32, "&Save", "TGA file (*.tga)", "*.tga"},
                      DialogCase{IDM_SAVE_ZEV8, "&Save", "ZEV file (*.zev)", "*.zev"},
                      DialogCase{IDM_SAVE_ZEV24, "&Save", "ZEV file (*.zev)", "*.zev"},
                      DialogCase{IDM_SAVE_ZEV32, "&Save", "ZEV file (*.zev)", "*.zev"}));

// A plain test, run once. The parameterized ones are registered as
// EveryFileCommand/CommandDispatch, so the filter CommandDispatch.* selects this test but not
// those.
TEST(CommandDispatch, IgnoresIdsOutsideTheMenuAndReturnsZero)
{
    std::string captionBefore = MainCaption();
    for (int id : {0, 1, 40000, 40009, 0xFFFF}) {
        std::vector<SeenWindow> seen = RunCommand(id, {});
        EXPECT_TRUE(seen.empty()) << id;
        // Sent a second time, directly, to read the window procedure's own result.
        EXPECT_EQ(SendMessageA(MainWindow, WM_COMMAND, id, 0), 0) << id;
        int code = -1;
        EXPECT_FALSE(PumpMessages(&code)) << "id " << id << " asked to quit";
    }
    EXPECT_EQ(MainCaption(), captionBefore);
}

TEST(CommandDispatch, UsesOnlyTheLow16BitsOfTheCommand)
{
    // Notification code 1 (an accelerator) in the high word: still "Load ZEV".
    std::vector<SeenWindow> seen = RunCommandWord(MAKEWPARAM(IDM_LOAD_ZEV, 1), {CANCEL_DIALOG});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Open image");
}

// Quit, close and destroy all ask the loop to end with code 0; the window stays.
TEST(CommandDispatch, QuitCloseAndDestroyPostQuitZero)
{
    struct QuitCase {
        const char *name;
        UINT message;
        WPARAM wParam;
    };
    const QuitCase cases[] = {
        {"Quit", WM_COMMAND, IDM_QUIT},
        {"close box / system menu Close", WM_SYSCOMMAND, SC_CLOSE},
        {"WM_CLOSE", WM_CLOSE, 0},
        {"WM_DESTROY", WM_DESTROY, 0},
    };
    for (const QuitCase &c : cases) {
        // Sending WM_DESTROY only delivers the message and destroys nothing itself. The default
        // handling of WM_CLOSE would call DestroyWindow, and the remaining cases need the window
        // alive.
        EXPECT_EQ(SendMessageA(MainWindow, c.message, c.wParam, 0), 0) << c.name;
        // Starts at a value other than the expected 0, so an exit code that was not filled in
        // cannot pass.
        int code = -1;
        // Pumping within the loop ties the quit to the case just sent.
        EXPECT_TRUE(PumpMessages(&code)) << c.name;
        EXPECT_EQ(code, 0) << c.name;
        EXPECT_TRUE(IsWindow(MainWindow)) << c.name << " destroyed the window";
    }
}
