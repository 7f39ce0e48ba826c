// Saves and loads through the real viewer when the disk fails it: a full file
// system, a read-only one, a folder that vanishes after the dialog accepted
// it, a folder standing where the file should go, a read-only file; a file to
// load that vanishes, turns into a folder or is held by another program.
// Every save ends with the cause's message, then the command's, any file at
// the target byte for byte as before and no temporary file left; every load with the
// path's message, then the command's, and the picture kept; a load whose
// reads fail midway with the cause, the command's message and the empty image.
//
// The full, partly full and read-only file systems and the one whose reads
// fail are mounted by with-fault-mounts.sh (as root); their folders arrive in
// ZEV_FULL_FOLDER, ZEV_PARTLY_FULL_FOLDER, ZEV_READONLY_FOLDER and
// ZEV_FAILING_READS_FOLDER (with ZEV_FAILING_READS_SOURCE).
#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "current_image.h"
#include "dialog_faults.h"
#include "main_window.h"
#include "resource.h"
#include "shell_harness.h"
#include "test_expectations.h"

static Rgba FaultPixel(int x, int y)
{
    return Rgba{(unsigned char)(3 * x + 1), (unsigned char)(5 * y + 2), (unsigned char)(x ^ y), (unsigned char)(255 - x)};
}

static const char PICTURE_CAPTION[] = "ZEV converter - before-fault.zev   40x30x32";

static void LoadPicture(void)
{
    std::string path = TestPath("before-fault.zev");
    WriteBytes(path, MakeZev(40, 30, 32, FaultPixel));
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, path).size(), 1u);
    ASSERT_EQ(MainCaption(), PICTURE_CAPTION);
}

// The picture is still on screen: its corners, centred at (236, 241).
static void ExpectPictureShown(void)
{
    PumpMessages(NULL);
    const int xs[] = {0, 39}, ys[] = {0, 29};
    for (int x : xs)
        for (int y : ys) {
            Rgba p = FaultPixel(x, y);
            EXPECT_EQ(ReadViewPixel(236 + x, 241 + y), RGB(p.r, p.g, p.b)) << "picture pixel " << x << "," << y;
        }
}

static std::string FolderFromEnvironment(const char *name)
{
    const char *value = getenv(name);
    return value ? value : "";
}

static int FileBytesWritable(const std::string &folder)
{
    std::string probe = folder + "probe.bin";
    FILE *file = fopen(probe.c_str(), "wb");
    if (!file)
        return 0;
    int written = fputc('x', file) != EOF && fflush(file) == 0;
    written = fclose(file) == 0 && written;
    remove(probe.c_str());
    return written;
}

// ---------------------------------------------------------------- saves

enum SavePlace {
    FULL_DISK_NEW_NAME,       // a new file on the full file system
    FULL_DISK_EXISTING,       // over existing.bin there
    READ_ONLY_DISK_NEW_NAME,  // a new file on the read-only file system
    READ_ONLY_DISK_EXISTING,  // over existing.bin there
    FOLDER_VANISHES,          // the folder the dialog accepted is gone
    FOLDER_AT_TARGET,         // a folder appears under the chosen name
    READ_ONLY_FILE,           // an existing file marked read-only
};

struct SavePlaceCase {
    const char *name;
    SavePlace place;
    const char *cause;  // the first message: why
};

typedef WriterCase SaveCommandCase;  // a writer, through its Save command

static std::ostream &operator<<(std::ostream &out, const SavePlaceCase &c)
{
    return out << c.name;
}

static const SavePlaceCase SAVE_PLACES[] = {
    {"FullDiskNewName", FULL_DISK_NEW_NAME, "No space left on device"},
    {"FullDiskExisting", FULL_DISK_EXISTING, "No space left on device"},
    {"ReadOnlyDiskNewName", READ_ONLY_DISK_NEW_NAME, "Permission denied"},
    {"ReadOnlyDiskExisting", READ_ONLY_DISK_EXISTING, "Permission denied"},
    {"FolderVanishes", FOLDER_VANISHES, "No such file or directory"},
    {"FolderAtTarget", FOLDER_AT_TARGET, "Is a directory"},
    {"ReadOnlyFile", READ_ONLY_FILE, "Permission denied"},
};

class SaveFault : public ::testing::TestWithParam<std::tuple<SavePlaceCase, SaveCommandCase>> {};

TEST_P(SaveFault, SaysSoKeepsWhatWasThereAndLeavesNoTemporaryFile)
{
    const SavePlaceCase &place = std::get<0>(GetParam());
    const SaveCommandCase &command = std::get<1>(GetParam());
    std::string tag = std::string(place.name) + "-" + command.name;

    std::string folder, target;
    DialogCloseFault fault = NO_FAULT;
    std::string faultPath;
    switch (place.place) {
    case FULL_DISK_NEW_NAME:
    case FULL_DISK_EXISTING:
        folder = FolderFromEnvironment("ZEV_FULL_FOLDER");
        if (folder.empty())
            GTEST_SKIP() << "no full file system (needs root; see with-fault-mounts.sh)";
        ASSERT_FALSE(FileBytesWritable(folder)) << "the file system still has room";
        target = folder + (place.place == FULL_DISK_EXISTING ? std::string("existing.bin") : tag);
        break;
    case READ_ONLY_DISK_NEW_NAME:
    case READ_ONLY_DISK_EXISTING:
        folder = FolderFromEnvironment("ZEV_READONLY_FOLDER");
        if (folder.empty())
            GTEST_SKIP() << "no read-only file system (needs root; see with-fault-mounts.sh)";
        ASSERT_FALSE(FileBytesWritable(folder)) << "the file system takes writes";
        target = folder + (place.place == READ_ONLY_DISK_EXISTING ? std::string("existing.bin") : tag);
        break;
    case FOLDER_VANISHES:
        folder = TestPath("vanishing-" + tag) + "\\";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        target = folder + "picture";
        fault = REMOVE_FOLDER;
        faultPath = folder;
        break;
    case FOLDER_AT_TARGET:
        folder = TestFolder();
        target = TestPath("becomes-a-folder-" + tag);
        fault = MAKE_FOLDER;
        faultPath = target;
        break;
    case READ_ONLY_FILE:
        folder = TestFolder();
        target = TestPath("read-only-" + tag);
        WriteBytes(target, {'o', 'l', 'd', 0, 255});
        ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
        break;
    }

    LoadPicture();
    bool existed = FileExists(target);
    std::vector<unsigned char> before = ReadBytes(target);
    ArmDialogCloseFault(fault, faultPath);
    std::vector<SeenWindow> seen = RunCommand(SaveCommandOf(command), {target});
    if (fault != NO_FAULT) {
        EXPECT_TRUE(DialogCloseFaultStruck()) << "the dialog did not close on the name";
    }

    ASSERT_EQ(seen.size(), 3u) << "the Save As dialog, the cause, then the command's message";
    EXPECT_TRUE(seen[0].isFileDialog);
    EXPECT_EQ(seen[1].text, place.cause);
    EXPECT_EQ(seen[1].caption, place.cause);
    EXPECT_EQ(seen[2].text, SaveFailureMessage(command));
    EXPECT_EQ(seen[2].caption, SaveFailureMessage(command));
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_TRUE(seen[i].ownedByMain);
        EXPECT_TRUE(seen[i].onlyOk);
        EXPECT_EQ(seen[i].mainCaption, PICTURE_CAPTION);
    }

    switch (place.place) {
    case FOLDER_VANISHES:
        EXPECT_FALSE(FileExists(folder)) << "nothing made the folder again";
        break;
    case FOLDER_AT_TARGET:
        EXPECT_TRUE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(LeftoverTempFiles(target + "\\"), "");
        EXPECT_TRUE(RemoveDirectoryA(target.c_str())) << "the folder is still empty";
        break;
    default:
        EXPECT_EQ(FileExists(target), existed);
        EXPECT_EQ(ReadBytes(target), before) << "the file at the target changed";
        break;
    }
    EXPECT_EQ(LeftoverTempFiles(folder), "");
    EXPECT_EQ(LeftoverTempFiles(TestFolder()), "");
    EXPECT_EQ(MainCaption(), PICTURE_CAPTION);
    EXPECT_EQ(CurrentImage.width, 40);
    ExpectPictureShown();
    if (place.place == READ_ONLY_FILE) {
        SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPlaceEveryCommand, SaveFault,
    ::testing::Combine(::testing::ValuesIn(SAVE_PLACES), ::testing::ValuesIn(ListMenuWriters())),
    [](const ::testing::TestParamInfo<SaveFault::ParamType> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A disk with room for part of the file: the write stops partway, and the
// message says why. The picture is larger than the room left at every depth.
class PartlyFullDisk : public ::testing::TestWithParam<SaveCommandCase> {};

TEST_P(PartlyFullDisk, SaysNoSpaceLeftAndLeavesNothing)
{
    const SaveCommandCase &command = GetParam();
    std::string folder = FolderFromEnvironment("ZEV_PARTLY_FULL_FOLDER");
    if (folder.empty())
        GTEST_SKIP() << "no partly full file system (needs root; see with-fault-mounts.sh)";
    ASSERT_TRUE(FileBytesWritable(folder)) << "the file system has no room at all";
    std::string path = TestPath("larger.zev");
    WriteBytes(path, MakeZev(120, 100, 32, FaultPixel));
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_ZEV, path).size(), 1u);

    std::string target = folder + "partway-" + command.name;
    std::vector<SeenWindow> seen = RunCommand(SaveCommandOf(command), {target});
    ASSERT_EQ(seen.size(), 3u) << "the Save As dialog, the cause, then the command's message";
    EXPECT_EQ(seen[1].text, "No space left on device");
    EXPECT_EQ(seen[1].caption, "No space left on device");
    EXPECT_EQ(seen[2].text, SaveFailureMessage(command));
    EXPECT_FALSE(FileExists(target));
    EXPECT_EQ(LeftoverTempFiles(folder), "");
    EXPECT_TRUE(FileBytesWritable(folder)) << "the room is free again";
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, PartlyFullDisk, ::testing::ValuesIn(ListMenuWriters()),
                         [](const ::testing::TestParamInfo<WriterCase> &info) { return std::string(info.param.name); });

// The same places take the save once the fault is gone: the failures above
// came from the places, not from the picture or the names.
TEST(SaveFault, TheSameNamesSaveWhenNothingIsInTheWay)
{
    LoadPicture();
    std::string folder = TestPath("no-fault") + "\\";
    CreateDirectoryA(folder.c_str(), NULL);
    const std::string targets[] = {folder + "picture", TestPath("becomes-a-folder-control")};
    for (const std::string &target : targets) {
        std::vector<SeenWindow> seen = RunCommand(IDM_SAVE_ZEV32, {target});
        EXPECT_EQ(seen.size(), 1u) << target;
        EXPECT_EQ(ReadBytes(target), MakeZev(40, 30, 32, FaultPixel)) << target;
    }
}

// ---------------------------------------------------------------- loads

enum LoadFault {
    FILE_VANISHES,     // deleted after the dialog accepted it
    FOLDER_IN_PLACE,   // deleted, and a folder made under its name
    HELD_OPEN,         // another handle holds it with no sharing
};

struct LoadFaultCase {
    const char *name;
    int command;
    LoadFault fault;
    const char *message;
};

static std::ostream &operator<<(std::ostream &out, const LoadFaultCase &c)
{
    return out << c.name;
}

class LoadFaultTest : public ::testing::TestWithParam<LoadFaultCase> {};

TEST_P(LoadFaultTest, ShowsThePathThenTheCommandsMessageAndKeepsThePicture)
{
    const LoadFaultCase &c = GetParam();
    LoadPicture();
    const ImageFormat *format = c.command == IDM_LOAD_TGA ? &TGA_FORMAT : &ZEV_FORMAT;
    std::string path = TestPath(std::string("fault-") + c.name + format->extension);
    WriteBytes(path, MakeImageFile(format, 3, 3, 24, FaultPixel));

    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.fault == HELD_OPEN) {
        held = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        ArmDialogCloseFault(NO_FAULT, "");
    } else {
        ArmDialogCloseFault(c.fault == FOLDER_IN_PLACE ? FILE_TO_FOLDER : DELETE_FILE, path);
    }
    std::vector<SeenWindow> seen = LoadThroughMenu(c.command, path);
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
    if (c.fault != HELD_OPEN) {
        EXPECT_TRUE(DialogCloseFaultStruck()) << "the dialog did not close on the name";
    }

    ASSERT_EQ(seen.size(), 3u) << "the Open dialog, then two messages";
    EXPECT_STRCASEEQ(seen[1].text.c_str(), path.c_str());
    EXPECT_STRCASEEQ(seen[1].caption.c_str(), path.c_str());
    EXPECT_EQ(seen[2].text, c.message);
    EXPECT_EQ(seen[2].caption, c.message);
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_TRUE(seen[i].ownedByMain) << "message " << i;
        EXPECT_TRUE(seen[i].onlyOk) << "message " << i;
        EXPECT_EQ(seen[i].mainCaption, PICTURE_CAPTION) << "message " << i;
    }
    EXPECT_EQ(MainCaption(), PICTURE_CAPTION);
    EXPECT_EQ(CurrentImage.width, 40);
    EXPECT_EQ(CurrentImage.height, 30);
    ExpectPictureShown();
    RemoveDirectoryA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, LoadFaultTest,
    ::testing::Values(LoadFaultCase{"ZevVanishes", IDM_LOAD_ZEV, FILE_VANISHES, "Couldnt load ZEV"},
                      LoadFaultCase{"TgaVanishes", IDM_LOAD_TGA, FILE_VANISHES, "Couldnt load TGA"},
                      LoadFaultCase{"ZevBecomesAFolder", IDM_LOAD_ZEV, FOLDER_IN_PLACE, "Couldnt load ZEV"},
                      LoadFaultCase{"TgaHeldOpen", IDM_LOAD_TGA, HELD_OPEN, "Couldnt load TGA"}),
    [](const ::testing::TestParamInfo<LoadFaultCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failing reads

// A picture of 256 x 256 pixels at 24 bits (about 192 KiB) whose reads fail
// from byte 100000 on (the FUSE file system of with-fault-mounts.sh): the
// failure comes in the middle of the pixels, after the old picture was
// released. The cause in zevconv's words, then the command's message; the
// viewer is left as a surface's own failure leaves it: the empty image, the
// title caption and a black view, while the messages are up and after.
struct ReadErrorCase {
    const char *name;
    int command;
    Bytes (*makeFile)(void);
    const char *message;
};

static Bytes MakeFailingZev(void)
{
    return MakeZev(256, 256, 24, NoisePixel);
}

static Bytes MakeFailingTga(void)
{
    return MakeTga(256, 256, 24, NoisePixel);
}

// Run-length packets, nearly all literal: about as long as the raw pixels.
static Bytes MakeFailingRleTga(void)
{
    std::vector<unsigned char> pixels;
    for (int y = 255; y >= 0; y--)
        for (int x = 0; x < 256; x++) {
            Rgba p = NoisePixel(x, y);
            pixels.insert(pixels.end(), {p.b, p.g, p.r});
        }
    return Concat({TgaHeader(10, 256, 256, 24), EncodeRle(pixels.data(), 256 * 256, 3)});
}

static std::ostream &operator<<(std::ostream &out, const ReadErrorCase &c)
{
    return out << c.name;
}

class ReadErrorTest : public ::testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadErrorTest, ShowsTheCauseThenTheCommandsMessageAndLeavesTheEmptyImage)
{
    const ReadErrorCase &c = GetParam();
    std::string failing = FolderFromEnvironment("ZEV_FAILING_READS_FOLDER");
    std::string source = FolderFromEnvironment("ZEV_FAILING_READS_SOURCE");
    if (failing.empty() || source.empty())
        GTEST_SKIP() << "no file system whose reads fail (needs root, /dev/fuse and fusepy; see with-fault-mounts.sh)";
    LoadPicture();
    std::string name = std::string("read-error-") + c.name + (c.command == IDM_LOAD_TGA ? ".tga" : ".zev");
    Bytes bytes = c.makeFile();
    ASSERT_GT(bytes.size(), 100000u + 65536u) << "the failure lies past the readers' first buffer";
    WriteBytes(source + name, bytes);
    std::string path = failing + name;

    std::vector<SeenWindow> seen = LoadThroughMenu(c.command, path);
    ASSERT_EQ(seen.size(), 3u) << "the Open dialog, then two messages";
    EXPECT_TRUE(seen[0].isFileDialog);
    EXPECT_EQ(seen[1].text, "Input/output error");
    EXPECT_EQ(seen[1].caption, "Input/output error");
    EXPECT_EQ(seen[2].text, c.message);
    EXPECT_EQ(seen[2].caption, c.message);
    for (size_t i = 1; i < seen.size(); i++) {
        EXPECT_TRUE(seen[i].ownedByMain) << "message " << i;
        EXPECT_TRUE(seen[i].onlyOk) << "message " << i;
        EXPECT_EQ(seen[i].mainCaption, WINDOW_TITLE) << "message " << i;
        EXPECT_TRUE(seen[i].viewBlack) << "message " << i;
    }
    EXPECT_EQ(MainCaption(), WINDOW_TITLE);
    ExpectImageEmpty();
    InvalidateRect(MainWindow, NULL, TRUE);
    PumpMessages(NULL);
    EXPECT_EQ(ReadViewPixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(ReadViewPixel(256, 256), RGB(0, 0, 0));
    EXPECT_EQ(ReadViewPixel(511, 511), RGB(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    EveryReader, ReadErrorTest,
    ::testing::Values(ReadErrorCase{"Zev", IDM_LOAD_ZEV, MakeFailingZev, "Couldnt load ZEV"},
                      ReadErrorCase{"Tga", IDM_LOAD_TGA, MakeFailingTga, "Couldnt load TGA"},
                      ReadErrorCase{"TgaRunLength", IDM_LOAD_TGA, MakeFailingRleTga, "Couldnt load TGA"}),
    [](const ::testing::TestParamInfo<ReadErrorCase> &info) { return std::string(info.param.name); });
