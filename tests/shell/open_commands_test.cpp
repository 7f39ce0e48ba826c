// Opening pictures without the Open dialog, in process through the real
// window procedure: files dropped on the window (WM_DROPFILES with a
// DROPFILES block made here, as the system makes one), Page Down and Page Up
// through a folder of mixed names, F5 after the file changed or vanished,
// and the keys that must keep what the system gives them. The tests run in
// the order written: the first one needs a viewer that has tried no file.
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "current_image.h"
#include "main_window.h"
#include "resource.h"
#include "shell_harness.h"

// Turns each byte into one UTF-16 unit with no code page conversion, so it is right for ASCII
// names only. The length stays the same, which MakeDrop counts on when it sizes its block from the
// narrow strings.
static std::wstring Widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

// A drop of paths as the system hands one to a window: a DROPFILES header,
// then the names as UTF-16, each NUL-terminated, a second NUL after the last.
static HDROP MakeDrop(const std::vector<std::string> &paths)
{
    // Starts at 1 for the closing NUL; each path then adds its length and its own NUL. Names of 3
    // and 5 characters give 1 + 4 + 6 = 11.
    size_t chars = 1;
    for (const std::string &path : paths)
        chars += path.size() + 1;
    // GHND zero-fills the block, so the header fields not set below are 0, and makes it movable,
    // hence the lock to get a pointer.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    DROPFILES *drop = (DROPFILES *)GlobalLock(memory);
    // An offset in bytes from the start of the block, not a pointer: the names begin right behind
    // the header.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    wchar_t *name = (wchar_t *)(drop + 1);
    for (const std::string &path : paths) {
        std::wstring wide = Widen(path);
        wcscpy(name, wide.c_str());
        // Steps past the name and its NUL. After the last path this is the one character still
        // reserved, where the closing NUL goes.
        name += wide.size() + 1;
    }
    *name = 0;
    GlobalUnlock(memory);
    // Not freed here: by the convention of WM_DROPFILES the window that takes the drop releases
    // the block with DragFinish.
    return (HDROP)memory;
}

// Returns the windows that came up while the drop was handled. The tests take an empty list as a
// drop that opened without complaint.
static std::vector<SeenWindow> Drop(const std::vector<std::string> &paths)
{
    return RunMessage(WM_DROPFILES, (WPARAM)MakeDrop(paths), 0, {});
}

// The lParam of 1 is a repeat count of one with the other key bits clear. No character message is
// sent here; the OtherKeys test sends WM_CHAR itself.
static std::vector<SeenWindow> PressKey(WPARAM key)
{
    return RunMessage(WM_KEYDOWN, key, 1, {});
}

// Reduces the windows seen to strings that a test can compare in one go, in the order they
// appeared. A file dialog becomes a fixed marker, so one that nobody expected makes the comparison
// fail. Ownership and the buttons are checked on the way, which is why callers look at the texts
// alone.
static std::vector<std::string> Texts(const std::vector<SeenWindow> &seen)
{
    std::vector<std::string> texts;
    for (const SeenWindow &window : seen) {
        EXPECT_TRUE(window.ownedByMain);
        if (window.isFileDialog) {
            texts.push_back("<file dialog>");
            continue;
        }
        // The viewer's message boxes carry the same string as text and as caption.
        EXPECT_EQ(window.text, window.caption);
        EXPECT_TRUE(window.onlyOk);
        texts.push_back(window.text);
    }
    return texts;
}

// The same colour at every position, so one view pixel inside the picture is enough to recognise
// it, whatever the picture's size. It differs from the black around the picture and from Green.
static Rgba Red(int, int)
{
    return Rgba{200, 10, 10, 255};
}

static Rgba Green(int, int)
{
    return Rgba{10, 200, 10, 255};
}

// The depth is fixed at 24 because the pictures of these tests are written with 24 bits. For
// only.zev, 3 wide and 1 high, the caption ends in "only.zev   3x1x24".
static std::string CaptionOf(const std::string &name, int width, int height)
{
    return "ZEV converter - " + name + "   " + std::to_string(width) + "x" + std::to_string(height) + "x24";
}

// The result ends in a backslash, so a file name can be appended as it is. CreateDirectoryA fails
// on a folder that exists, so each name can be used only once. The check is an EXPECT because an
// ASSERT cannot stand in a function that returns a value.
static std::string NewFolder(const std::string &name)
{
    std::string folder = TestPath(name) + "\\";
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), NULL)) << folder;
    return folder;
}

// ---------------------------------------------------------------- before any file

TEST(OpenKeys, DoNothingBeforeAnyFileWasTried)
{
    std::string caption = MainCaption();
    for (WPARAM key : {VK_NEXT, VK_PRIOR, VK_F5}) {
        EXPECT_TRUE(PressKey(key).empty()) << key;
        EXPECT_EQ(MainCaption(), caption);
        // Still 0: the key has put no picture into the image.
        EXPECT_EQ(CurrentImage.width, 0);
    }
}

// ---------------------------------------------------------------- drops

struct DropCase {
    // Becomes part of the folder's name and of the generated test's name, so it must be unique and
    // made of letters and digits.
    const char *name;
    std::vector<std::string> dropped;  // names in the case's folder; "/" ends a folder
    const char *loads;                 // the name whose picture shows, or NULL
};

// GoogleTest prints a failing case's parameter through this; without it the report would show the
// raw bytes of the struct.
static std::ostream &operator<<(std::ostream &out, const DropCase &c)
{
    return out << c.name;
}

class DroppedFiles : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedFiles, OpenTheFirstAsTheOpenDialogWould)
{
    const DropCase &c = GetParam();
    std::string folder = NewFolder(std::string("drop-") + c.name);
    std::vector<std::string> paths;
    // Each picture written gets the next width, so the caption tells which one opened: first.tga
    // is 1 wide, second.zev 2, third.tga 3. Names without a format use up no width, so the picture
    // after photo.bmp is still 1 wide.
    int width = 1;
    for (const std::string &name : c.dropped) {
        std::string path = folder + name;
        // The slash only marks a folder in the case table; it is cut off before the path is
        // created and dropped.
        if (path.back() == '/') {
            path.pop_back();
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL));
        } else {
            const ImageFormat *format = FindImageFormat(name.c_str());
            WriteBytes(path, format ? MakeImageFile(format, width++, 2, 24, Red) : Bytes{'B', 'M'});
        }
        paths.push_back(path);
    }
    std::string before = MainCaption();
    std::vector<std::string> texts = Texts(Drop(paths));
    if (c.loads) {
        EXPECT_TRUE(texts.empty());
        // Width 1 belongs to the first picture written, so a later one opening in its place would
        // fail here.
        EXPECT_EQ(MainCaption(), CaptionOf(c.loads, 1, 2));
        // Lets any repaint the load left waiting run before the view is read.
        PumpMessages(NULL);
        // A 1 x 2 picture in the 512 x 512 view starts at 511 / 2 = 255 and 510 / 2 = 255, so this
        // point is its top-left pixel.
        EXPECT_EQ(ReadViewPixel(255, 255), RGB(200, 10, 10));
    } else {
        EXPECT_EQ(texts, std::vector<std::string>{"Not a ZEV, TGA or PNG file"});
        EXPECT_EQ(MainCaption(), before);
    }
}

// Two cases guard rules that are easy to lose: folder.tga is a folder and is refused in spite of
// its ending, and a refused first name is not made up for by the picture dropped after it.
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfDrop, DroppedFiles,
    ::testing::Values(DropCase{"OneZev", {"dropped.zev"}, "dropped.zev"},
                      DropCase{"OneTgaInCapitals", {"DROPPED.TGA"}, "DROPPED.TGA"},
                      DropCase{"SeveralTheFirstOpens", {"first.tga", "second.zev", "third.tga"}, "first.tga"},
                      DropCase{"AFolder", {"pictures/"}, NULL},
                      DropCase{"AFolderNamedLikeAPicture", {"folder.tga/"}, NULL},
                      DropCase{"APng", {"photo.png"}, "photo.png"},
                      DropCase{"ABmp", {"photo.bmp"}, NULL},
                      DropCase{"ABmpBeforeATga", {"photo.bmp", "after.tga"}, NULL}),
    [](const ::testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the folder walk

// The folder every walk starts from. Width 0: refused by its reader ("No
// image data"); -1: not a picture at all; a folder ends in "/".
struct FolderEntry {
    const char *name;
    int width;
};

static const FolderEntry WALK_FOLDER[] = {
    {"a.tga", 1},       {"B.zev", 2},       {"img2.tga", 3}, {"img10.tga", 4},
    {"refused.tga", 0}, {"c.bmp", -1},      {"d.png", 6},    {"x.tga/", 0},
    {"notes.txt", -1},
};

// What a file added by a step holds: its width.
static const int ADDED_WIDTH = 5;

// Returns void so that ASSERT_TRUE may be used; a failure there leaves this function only, not the
// test that called it.
static void WriteWalkFile(const std::string &folder, const std::string &name, int width)
{
    std::string path = folder + name;
    if (path.back() == '/') {
        path.pop_back();
        ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL));
        return;
    }
    const ImageFormat *format = FindImageFormat(name.c_str());
    // Either reason is enough for the plain text: a negative width, or a name that has no image
    // format to build.
    if (width < 0 || !format) {
        WriteBytes(path, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
        return;
    }
    // Width 0 first builds a valid picture 1 wide, which the next step then spoils. The byte
    // changed there has its meaning in a TGA header, so width 0 goes with .tga names only.
    Bytes bytes = MakeImageFile(format, width ? width : 1, 1, 24, Red);
    if (width == 0)
        bytes[2] = 0;  // TGA image type 0: no image data
    WriteBytes(path, bytes);
}

// What opening name in folder shows: the caption it gives, or its messages.
static void ExpectOpened(const std::string &name, int width, const std::vector<std::string> &texts,
                         const std::string &before)
{
    // The caller must read before ahead of the opening: a refused file has to leave the previous
    // picture's caption standing.
    if (width > 0) {
        EXPECT_EQ(texts, std::vector<std::string>{});
        EXPECT_EQ(MainCaption(), CaptionOf(name, width, 1));
    } else if (width == 0) {
        // Two boxes in this order, the reader's reason and then the general failure. The extra
        // parentheses keep the macro from splitting its arguments at the comma inside the braces.
        EXPECT_EQ(texts, (std::vector<std::string>{"No image data", "Couldnt load TGA"}));
        EXPECT_EQ(MainCaption(), before);
    } else {
        EXPECT_EQ(texts, std::vector<std::string>{"Not a ZEV, TGA or PNG file"});
        EXPECT_EQ(MainCaption(), before);
    }
}

// A name missing from the table counts as one added by a step. A step must therefore not add a
// name that the table already holds, or the table's width would be expected instead of
// ADDED_WIDTH.
static int WidthOf(const std::string &name)
{
    for (const FolderEntry &entry : WALK_FOLDER)
        if (name == entry.name)
            return entry.width;
    return ADDED_WIDTH;
}

// The two load commands bring up the Open dialog, a drop does not; the test evens this out before
// it compares messages.
enum StartWay { BY_DROP, BY_LOAD_TGA, BY_LOAD_ZEV };

struct WalkStep {
    WPARAM key;          // VK_NEXT or VK_PRIOR
    const char *change;  // before the key: "+name" adds a picture, "-name" removes one, "" nothing
    const char *opens;   // the name the key opens
};

struct WalkCase {
    const char *name;
    const char *start;  // the first file tried
    StartWay way;       // how
    std::vector<WalkStep> steps;
};

static std::ostream &operator<<(std::ostream &out, const WalkCase &c)
{
    return out << c.name;
}

class FolderWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FolderWalk, GoesInExplorersOrderRoundTheEnds)
{
    const WalkCase &c = GetParam();
    // A folder for each case, so files added or removed by one walk do not show up in another.
    std::string folder = NewFolder(std::string("walk-") + c.name);
    for (const FolderEntry &entry : WALK_FOLDER)
        WriteWalkFile(folder, entry.name, entry.width);

    std::string before = MainCaption();
    std::vector<SeenWindow> seen;
    if (c.way == BY_DROP)
        seen = Drop({folder + c.start});
    else
        seen = RunCommand(c.way == BY_LOAD_TGA ? IDM_LOAD_TGA : IDM_LOAD_ZEV, {folder + c.start});
    std::vector<std::string> texts = Texts(seen);
    // With the dialog's marker gone, the list holds messages only, just as after a drop. The check
    // for empty keeps erase off an empty list.
    if (c.way != BY_DROP && !texts.empty())
        texts.erase(texts.begin());  // the Open dialog
    // The start may itself be refused, as c.bmp and refused.tga are. The walk still goes on from
    // that name, since it follows the last file tried and not the picture shown.
    ExpectOpened(c.start, WidthOf(c.start), texts, before);

    for (const WalkStep &step : c.steps) {
        SCOPED_TRACE(std::string(step.key == VK_NEXT ? "Page Down" : "Page Up") + " to " + step.opens);
        // The folder changes after the previous key and right before this one, so a walk that kept
        // an earlier listing would open the wrong file.
        if (step.change[0] == '+')
            WriteWalkFile(folder, step.change + 1, ADDED_WIDTH);
        if (step.change[0] == '-') {
            ASSERT_TRUE(DeleteFileA((folder + (step.change + 1)).c_str()));
        }
        // Read again for every step, because each opening that succeeds changes the caption. It
        // has to come before the next statement, whose arguments already press the key.
        before = MainCaption();
        ExpectOpened(step.opens, WidthOf(step.opens), Texts(PressKey(step.key)), before);
    }
}

// Only files with a readable format are stops, so c.bmp, notes.txt and the folder x.tga are passed
// over, while refused.tga is a stop although it shows no picture. A removed file keeps its place
// in the order: with B.zev deleted, Page Down goes to d.png, the next stop after where it stood.
INSTANTIATE_TEST_SUITE_P(
    EveryWalk, FolderWalk,
    ::testing::Values(
        WalkCase{"ForwardRoundTheEnd", "a.tga", BY_DROP,
                 {{VK_NEXT, "", "B.zev"},
                  {VK_NEXT, "", "d.png"},
                  {VK_NEXT, "", "img2.tga"},
                  {VK_NEXT, "", "img10.tga"},
                  {VK_NEXT, "", "refused.tga"},
                  {VK_NEXT, "", "a.tga"}}},
        WalkCase{"BackwardRoundTheStart", "B.zev", BY_LOAD_ZEV,
                 {{VK_PRIOR, "", "a.tga"},
                  {VK_PRIOR, "", "refused.tga"},
                  {VK_PRIOR, "", "img10.tga"},
                  {VK_NEXT, "", "refused.tga"}}},
        WalkCase{"FromAFileOfAnotherKind", "c.bmp", BY_DROP,
                 {{VK_NEXT, "", "d.png"}, {VK_PRIOR, "", "B.zev"}}},
        WalkCase{"FromARefusedFile", "refused.tga", BY_LOAD_TGA,
                 {{VK_PRIOR, "", "img10.tga"}, {VK_NEXT, "", "refused.tga"}, {VK_NEXT, "", "a.tga"}}},
        WalkCase{"FilesAddedAndRemovedBetweenKeys", "img2.tga", BY_DROP,
                 {{VK_NEXT, "+img3.tga", "img3.tga"},
                  {VK_NEXT, "-img10.tga", "refused.tga"},
                  {VK_PRIOR, "+Img4.zev", "Img4.zev"},
                  {VK_PRIOR, "", "img3.tga"}}},
        WalkCase{"TheCurrentFileRemoved", "B.zev", BY_DROP,
                 {{VK_NEXT, "-B.zev", "d.png"}, {VK_PRIOR, "", "a.tga"}, {VK_PRIOR, "-a.tga", "refused.tga"}}}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

TEST(FolderWalkAlone, TheOnlyPictureOfItsFolderOpensAgain)
{
    std::string folder = NewFolder("walk-alone");
    WriteWalkFile(folder, "only.zev", 2);
    // No stop on the walk, so either direction comes round to only.zev again.
    WriteWalkFile(folder, "other.bmp", -1);
    ASSERT_TRUE(Drop({folder + "only.zev"}).empty());
    for (WPARAM key : {VK_NEXT, VK_PRIOR}) {
        WriteWalkFile(folder, "only.zev", 3);
        EXPECT_TRUE(PressKey(key).empty());
        EXPECT_EQ(MainCaption(), CaptionOf("only.zev", 3, 1));
        WriteWalkFile(folder, "only.zev", 2);
    }
}

// ---------------------------------------------------------------- reload

TEST(Reload, ReadsTheFileAgainAfterItChangedOnDisk)
{
    std::string path = NewFolder("reload-changed") + "edited.zev";
    WriteBytes(path, MakeZev(2, 2, 24, Red));
    ASSERT_TRUE(Drop({path}).empty());
    EXPECT_EQ(ReadViewPixel(255, 255), RGB(200, 10, 10));

    // Size and colour both change: the caption proves that the header was read again, the pixel
    // that the new picture is painted. At 3 x 4 the picture starts at (254, 254), so the point
    // read below is still inside it.
    WriteBytes(path, MakeZev(3, 4, 24, Green));
    EXPECT_TRUE(PressKey(VK_F5).empty());
    EXPECT_EQ(MainCaption(), CaptionOf("edited.zev", 3, 4));
    PumpMessages(NULL);
    EXPECT_EQ(ReadViewPixel(255, 255), RGB(10, 200, 10));
}

TEST(Reload, AfterTheFileWasRemovedSaysSoAndKeepsThePicture)
{
    std::string path = NewFolder("reload-removed") + "gone.tga";
    WriteBytes(path, MakeTga(2, 2, 24, Red));
    ASSERT_TRUE(Drop({path}).empty());
    ASSERT_TRUE(DeleteFileA(path.c_str()));

    std::vector<SeenWindow> seen = PressKey(VK_F5);
    // Must end the test on failure, since both entries are indexed next.
    ASSERT_EQ(seen.size(), 2u);
    // Compared without case, as Windows file names are, so a path reported in other capitals still
    // passes.
    EXPECT_STRCASEEQ(seen[0].text.c_str(), path.c_str());
    EXPECT_EQ(seen[1].text, "Couldnt load TGA");
    EXPECT_EQ(MainCaption(), CaptionOf("gone.tga", 2, 2));
    PumpMessages(NULL);
    EXPECT_EQ(ReadViewPixel(255, 255), RGB(200, 10, 10));

    // Put back, the same key finds it again.
    WriteBytes(path, MakeTga(3, 3, 24, Green));
    // The failed reload has not made the viewer forget the path.
    EXPECT_TRUE(PressKey(VK_F5).empty());
    EXPECT_EQ(MainCaption(), CaptionOf("gone.tga", 3, 3));
}

// ---------------------------------------------------------------- keys that are not ours

TEST(OtherKeys, EscapeAndEnterNeitherQuitNorChangeTheView)
{
    std::string path = NewFolder("other-keys") + "kept.zev";
    WriteBytes(path, MakeZev(2, 2, 24, Red));
    ASSERT_TRUE(Drop({path}).empty());
    // The casts give the list a single element type, which a braced list in a range-for needs.
    for (WPARAM key : {(WPARAM)VK_ESCAPE, (WPARAM)VK_RETURN, (WPARAM)VK_SPACE, (WPARAM)'S', (WPARAM)'L'}) {
        EXPECT_TRUE(PressKey(key).empty()) << key;
        // For these five keys the virtual key code is also the character code, so the same value
        // serves both messages.
        EXPECT_TRUE(RunMessage(WM_CHAR, key, 1, {}).empty()) << key;
        int quitCode = -1;
        // A quit would be waiting in the queue and not show in the calls above, so the queue is
        // emptied to look for it.
        EXPECT_FALSE(PumpMessages(&quitCode)) << "key " << key << " quit with " << quitCode;
        EXPECT_EQ(MainCaption(), CaptionOf("kept.zev", 2, 2));
        EXPECT_EQ(ReadViewPixel(255, 255), RGB(200, 10, 10));
    }
}
