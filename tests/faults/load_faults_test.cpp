// Loads from paths that cannot be read: a file that vanished, a folder that
// vanished, a file without read permission, a folder. Each load shows exactly
// one message, the path itself, closes whatever it opened and leaves the
// image as it was; zevconv says in one line the path, the cause and
// "Couldnt load ...", and exits 1 without writing anything.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "current_image.h"
#include "fault_fixtures.h"
#include "open_handles.h"
#include "test_expectations.h"
#include "tga_file.h"
#include "zev_file.h"

namespace {

enum Unreadable {
    FILE_VANISHED,     // written, then removed before the load
    FOLDER_VANISHED,   // its folder was removed
    NO_READ_PERMISSION,
    FOLDER_CANNOT_BE_READ,  // a folder: fopen takes it on POSIX systems, but no byte
                            // can be read, so it is a file that cannot be opened (the
                            // path, not "Not ... channels"); zevconv says what it is
};

struct LoadCase {
    const char *name;
    Unreadable kind;
    const char *cause;  // why zevconv says the file cannot be opened
};

const LoadCase LOAD_CASES[] = {
    {"FileVanished", FILE_VANISHED, "No such file or directory"},
    {"FolderVanished", FOLDER_VANISHED, "No such file or directory"},
    {"NoReadPermission", NO_READ_PERMISSION, "Permission denied"},
    {"FolderCannotBeRead", FOLDER_CANNOT_BE_READ, "Is a directory"},
};

struct Reader {
    const char *name;
    const ImageFormat *format;
};

const Reader READERS[] = {{"Zev", &ZEV_FORMAT}, {"Tga", &TGA_FORMAT}};

void PrintTo(const LoadCase &fault, std::ostream *out)
{
    *out << fault.name;
}

void PrintTo(const Reader &reader, std::ostream *out)
{
    *out << reader.name;
}

class LoadFaultTest : public testing::TestWithParam<std::tuple<LoadCase, Reader>> {
protected:
    void SetUp() override
    {
        const LoadCase &fault = std::get<0>(GetParam());
        const Reader &reader = std::get<1>(GetParam());
        scratch = MakeScratchFolder();
        ASSERT_FALSE(scratch.empty());
        std::string name = std::string("picture") + reader.format->extension;
        Bytes file = PlainHeader(reader.format, 2, 1, 24);
        for (int i = 0; i < 6; i++)
            file.push_back((unsigned char)(40 + i));
        path = scratch + "/" + name;
        switch (fault.kind) {
        case FILE_VANISHED:
            ASSERT_TRUE(WriteFileBytes(path, file));
            ASSERT_EQ(unlink(path.c_str()), 0);
            break;
        case FOLDER_VANISHED:
            ASSERT_EQ(mkdir((scratch + "/gone").c_str(), 0755), 0);
            path = scratch + "/gone/" + name;
            ASSERT_TRUE(WriteFileBytes(path, file));
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(rmdir((scratch + "/gone").c_str()), 0);
            break;
        case NO_READ_PERMISSION:
            ASSERT_TRUE(WriteFileBytes(path, file));
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
            break;
        case FOLDER_CANNOT_BE_READ:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        }
        output = scratch + "/output.tga";
        previous = scratch + "/previous.zev";
        ASSERT_TRUE(WriteFileBytes(previous, PatternZev(3, 2, 24)));
    }

    void TearDown() override
    {
        if (!scratch.empty()) {
            EXPECT_TRUE(RemoveTree(scratch));
        }
    }

    std::string scratch, path, output, previous;
};

TEST_P(LoadFaultTest, CoreShowsThePathAndKeepsTheImage)
{
    const LoadCase &fault = std::get<0>(GetParam());
    const Reader &reader = std::get<1>(GetParam());
    ASSERT_TRUE(LoadZevFile(previous.c_str()));
    RecordCopy before = CopyRecord();

    // Root reads through permission bits: it gives them up for the load. The
    // capture's file is made first, while the folders are still root's.
    MessageCapture capture;
    ASSERT_TRUE(BeginCapture(&capture));
    int drop = fault.kind == NO_READ_PERMISSION && geteuid() == 0;
    if (drop) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    long handles = CountOpenHandles();
    int loaded = reader.format->Load(path.c_str());
    EXPECT_NE(handles, -1);
    EXPECT_EQ(CountOpenHandles(), handles) << "the refused load left a file open";
    if (drop) {
        ASSERT_EQ(seteuid(0), 0);
    }
    std::string messages = EndCapture(&capture);

    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(messages, path + "\n");
    ExpectRecordUnchanged(before);
}

TEST_P(LoadFaultTest, ZevconvShowsThePathThenCouldntLoad)
{
    const LoadCase &fault = std::get<0>(GetParam());
    const Reader &reader = std::get<1>(GetParam());
    RunLimits limits = RunLimits();
    limits.timeout_seconds = 120;
    limits.run_as_nobody = fault.kind == NO_READ_PERMISSION && geteuid() == 0;
    if (limits.run_as_nobody) {
        ASSERT_EQ(chmod(scratch.c_str(), 0777), 0);  // so nobody could write the output
    }
    ProgramRun run;
    ASSERT_TRUE(RunProgram({ZEVCONV_PATH, path, output}, limits, &run));
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    // One line: the path, the cause, the format's summary.
    EXPECT_EQ(run.err, "zevconv: " + path + ": " + fault.cause +
                           " (" + reader.format->loadFailure + ")\n");
    EXPECT_FALSE(PathExists(output));
    EXPECT_TRUE(ListTemporaryFiles(scratch).empty());
}

std::string NameCase(const testing::TestParamInfo<std::tuple<LoadCase, Reader>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Paths, LoadFaultTest,
                         testing::Combine(testing::ValuesIn(LOAD_CASES), testing::ValuesIn(READERS)), NameCase);

}  // namespace
