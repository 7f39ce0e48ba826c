// zevview.exe started with a path, as Explorer, "Open with", a drop on its
// icon or a command prompt starts it: one table of command lines, each run
// as a process of its own in a folder of its own, checked by its caption and
// a pixel of its view, or by its message boxes read and dismissed in order.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "png_fixture.h"
#include "program_runner.h"
#include "resource.h"
#include "test_files.h"
#include "test_folder.h"

static Rgba Orange(int, int)
{
    return Rgba{250, 120, 20, 255};
}

static std::wstring Widen(const std::string &text)
{
    return std::wstring(text.begin(), text.end());
}

// The test's own folder, made once, as a wide path.
static const std::wstring &RunFolder(void)
{
    static std::wstring folder;
    if (folder.empty())
        folder = Widen(MakeTestFolder("zevcmdline"));
    return folder;
}

static bool WriteWideFile(const std::wstring &path, const Bytes &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, NULL);
    return CloseHandle(file) && ok && written == bytes.size();
}

static bool EndsWith(const std::wstring &text, const std::wstring &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Makes the folders of path below base, then the file: a 3 x 2 picture at 24
// bits in the format its extension names, a ZEV of 16 bits (refused) when
// the name ends in "16.zev", a folder when it ends in "\\", else (a name
// ending in "bad.png" too) a few bytes.
static void MakeEntry(const std::wstring &base, const std::wstring &path)
{
    for (size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW((base + L"\\" + path.substr(0, at)).c_str(), NULL);
    if (path.back() == L'\\')
        return;
    std::wstring extension = path.size() > 4 ? path.substr(path.size() - 4) : L"";
    Bytes bytes = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    if (_wcsicmp(extension.c_str(), L".zev") == 0)
        bytes = MakeZev(3, 2, 24, Orange);
    if (_wcsicmp(extension.c_str(), L".tga") == 0)
        bytes = MakeTga(3, 2, 24, Orange);
    if (_wcsicmp(extension.c_str(), L".png") == 0 && !EndsWith(path, L"bad.png"))
        bytes = MakePng(3, 2, 24, Orange);
    if (EndsWith(path, L"16.zev"))
        bytes[4] = 16;
    ASSERT_TRUE(WriteWideFile(base + L"\\" + path, bytes));
}

// A name in folders of "d"s below base whose full path is exactly length
// characters long, ending in ending.
static std::wstring NameOfFullLength(const std::wstring &base, size_t length, const std::wstring &ending)
{
    std::wstring name;
    while (base.size() + 1 + name.size() + ending.size() < length) {
        size_t room = length - base.size() - 1 - name.size() - ending.size();
        // A folder and its separator, leaving no room of one character alone.
        size_t folder = room > 61 ? 60 : room - 1;
        if (room > 61 && room - 61 < 2)
            folder = 50;
        name += std::wstring(folder, L'd') + L"\\";
    }
    return name + ending;
}

struct CommandLineCase {
    const char *name;
    std::vector<std::wstring> made;  // entries made in the case's folder first
    std::wstring arguments;          // after the program; %F is the case's folder
    const wchar_t *shows;            // the file name in the caption after the load, or NULL
    std::vector<std::wstring> says;  // else the messages, in order; %F as above
};

static std::ostream &operator<<(std::ostream &out, const CommandLineCase &c)
{
    return out << c.name;
}

static std::wstring Expand(std::wstring text, const std::wstring &folder)
{
    for (size_t at = text.find(L"%F"); at != std::wstring::npos; at = text.find(L"%F", at + folder.size()))
        text.replace(at, 2, folder);
    return text;
}

// Paths whose full length is made when the case runs.
#define PATH_259 L"<259>"
#define PATH_260 L"<260>"
#define PATH_300 L"<300>"

static const CommandLineCase COMMAND_LINES[] = {
    {"Relative", {L"picture.zev"}, L"picture.zev", L"picture.zev", {}},
    {"RelativeInAFolder", {L"inner\\picture.tga"}, L"inner\\picture.tga", L"picture.tga", {}},
    {"RelativeWithSlashes", {L"inner\\picture.tga"}, L"inner/picture.tga", L"picture.tga", {}},
    {"Absolute", {L"absolute.tga"}, L"%F\\absolute.tga", L"absolute.tga", {}},
    {"QuotedWithSpaces", {L"with spaces\\a picture.zev"}, L"\"%F\\with spaces\\a picture.zev\"", L"a picture.zev", {}},
    {"OutsideTheAnsiCodePage", {L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u753b\u50cf.tga"},
     L"\"\u03a9\u03bc\u03ad\u03b3\u03b1 \u753b\u50cf.tga\"", L"\u03a9\u03bc\u03ad\u03b3\u03b1 \u753b\u50cf.tga", {}},
    {"ExtensionInCapitals", {L"LOUD.ZEV"}, L"LOUD.ZEV", L"LOUD.ZEV", {}},
    {"ExtraArgumentsIgnored", {L"first.tga", L"second.zev"}, L"first.tga second.zev --depth 8", L"first.tga", {}},
    {"FullPathOf259Characters", {PATH_259}, PATH_259, L"p.tga", {}},
    {"Missing", {}, L"missing.zev", NULL, {L"%F\\missing.zev", L"Couldnt load ZEV"}},
    {"RefusedByItsReader", {L"depth16.zev"}, L"depth16.zev", NULL, {L"Not 8, 24 or 32 channels", L"Couldnt load ZEV"}},
    {"APng", {L"photo.png"}, L"photo.png", L"photo.png", {}},
    {"APngItsReaderRefuses", {L"bad.png"}, L"bad.png", NULL,
     {L"Not a PNG file", L"Couldnt load PNG"}},
    {"AnotherExtension", {L"photo.bmp"}, L"photo.bmp", NULL, {L"Not a ZEV, TGA or PNG file"}},
    {"NoExtension", {L"picture"}, L"picture", NULL, {L"Not a ZEV, TGA or PNG file"}},
    {"AFolderNamedLikeAPicture", {L"folder.tga\\"}, L"folder.tga", NULL, {L"Not a ZEV, TGA or PNG file"}},
    // MAX_PATH characters, no room for the NUL: as the dialogs' 260-byte buffers refuse it.
    {"FullPathOf260Characters", {PATH_260}, PATH_260, NULL, {L"File name too long", L"Couldnt load TGA"}},
    {"FullPathPastTheLimit", {}, PATH_300, NULL, {L"File name too long", L"Couldnt load TGA"}},
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, OpensThePathAsTheOpenDialogWould)
{
    const CommandLineCase &c = GetParam();
    ASSERT_FALSE(RunFolder().empty());
    std::wstring folder = RunFolder() + L"\\" + Widen(c.name);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
    std::wstring arguments = Expand(c.arguments, folder);
    std::vector<std::wstring> made = c.made;
    if (arguments == PATH_259 || arguments == PATH_260 || arguments == PATH_300) {
        size_t length = arguments == PATH_259 ? 259 : arguments == PATH_260 ? 260 : 300;
        arguments = NameOfFullLength(folder, length, L"p.tga");
        ASSERT_EQ(folder.size() + 1 + arguments.size(), length);
        if (!made.empty())
            made[0] = arguments;
    }
    for (const std::wstring &entry : made)
        MakeEntry(folder, entry);

    RunningViewer viewer;
    ASSERT_TRUE(StartViewerWith(&viewer, folder.c_str(), arguments));
    if (c.shows) {
        std::wstring expected = std::wstring(L"ZEV converter - ") + c.shows + L"   3x2x24";
        EXPECT_EQ(WaitForCaption(viewer.window, expected), expected);
        EXPECT_EQ(CountOwnedDialogs(viewer.window), 0) << "no message";
        // The picture, centred: its top-left pixel at (254, 255), once painted.
        EXPECT_EQ(WaitForPixel(viewer.window, 254, 255, RGB(250, 120, 20)), RGB(250, 120, 20));
        HDC dc = GetDC(viewer.window);
        EXPECT_EQ(GetPixel(dc, 253, 255), RGB(0, 0, 0));
        ReleaseDC(viewer.window, dc);
    } else {
        std::vector<MessageRead> read = DismissMessages(viewer.window, c.says.size());
        ASSERT_EQ(read.size(), c.says.size());
        for (size_t i = 0; i < read.size(); i++) {
            std::wstring expected = Expand(c.says[i], folder);
            EXPECT_EQ(_wcsicmp(read[i].text.c_str(), expected.c_str()), 0) << i << ": " << std::string(read[i].text.begin(), read[i].text.end());
            EXPECT_EQ(read[i].caption, read[i].text);
            EXPECT_TRUE(read[i].onlyOk);
        }
        EXPECT_EQ(CountOwnedDialogs(viewer.window), 0) << "no message after these";
        EXPECT_EQ(WindowText(viewer.window), L"ZEV and TGA Viewer");
    }
    EXPECT_EQ(QuitViewer(&viewer), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCommandLine, CommandLine, ::testing::ValuesIn(COMMAND_LINES),
                         [](const ::testing::TestParamInfo<CommandLineCase> &info) {
                             return std::string(info.param.name);
                         });

// After a load from the command line the current folder is the file's: the
// Open dialog takes a bare name from there.
TEST(CommandLineFolder, TheNextOpenDialogStartsBesideTheFile)
{
    std::wstring folder = RunFolder() + L"\\beside";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), NULL));
    MakeEntry(folder, L"elsewhere\\first.zev");
    MakeEntry(folder, L"elsewhere\\neighbour.tga");
    RunningViewer viewer;
    ASSERT_TRUE(StartViewerWith(&viewer, folder.c_str(), L"elsewhere\\first.zev"));
    std::wstring first = L"ZEV converter - first.zev   3x2x24";
    ASSERT_EQ(WaitForCaption(viewer.window, first), first);
    ASSERT_TRUE(AnswerFileDialog(viewer.window, IDM_LOAD_TGA, L"neighbour.tga", L"Open image"));
    std::wstring second = L"ZEV converter - neighbour.tga   3x2x24";
    EXPECT_EQ(WaitForCaption(viewer.window, second), second);
    EXPECT_EQ(QuitViewer(&viewer), 0);
}

// The window takes files dropped on it; started with no argument it is the
// plain viewer.
TEST(CommandLineFolder, WithNoArgumentTheWindowWaitsAndTakesDrops)
{
    RunningViewer viewer;
    ASSERT_TRUE(StartViewer(&viewer, RunFolder().c_str()));
    // The window is found once it exists; it takes drops once the viewer has
    // set it up, a moment later.
    LONG style = 0;
    for (int waited = 0; waited < 60000 && !(style & WS_EX_ACCEPTFILES); waited += 50) {
        style = GetWindowLongA(viewer.window, GWL_EXSTYLE);
        if (!(style & WS_EX_ACCEPTFILES))
            Sleep(50);
    }
    EXPECT_TRUE(style & WS_EX_ACCEPTFILES);
    EXPECT_EQ(WindowText(viewer.window), L"ZEV and TGA Viewer");
    EXPECT_EQ(CountOwnedDialogs(viewer.window), 0);
    EXPECT_EQ(QuitViewer(&viewer), 0);
}
