// A save either replaces its target completely or leaves it as it was.
#include "image_test_support.h"
#include "tga_file.h"
#include "zev_file.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Runs one set of failure and replacement checks against each writer in WRITERS, with the writer's
// case as the test parameter. SetUp loads a noise picture as the current image, which Save then
// writes out, so a test only arranges the target and calls Save. Afterwards the tests compare the
// result, the target's bytes and the folder listing, where a leftover temporary file would show as
// an extra name.
class SaveFailure : public ImageTest, public ::testing::WithParamInterface<WriterCase> {
protected:
    int Save(const std::string &path) const { return SaveWith(GetParam(), path.c_str()); }

    void SetUp() override
    {
        ImageTest::SetUp();
        // A 300 x 200 image of noise, so every writer's file (PNG's
        // compressed one too) is far larger than the few bytes of the file
        // it may replace, and than the 4 KiB a write may be cut at.
        std::string source = Write("source.zev", MakeZev(300, 200, 32, NoisePixel));
        ASSERT_NE(0, LoadZevFile(source.c_str()));
        // Tests compare whole folder listings, so the source must be gone before they start.
        std::filesystem::remove(source);
    }
};

TEST_P(SaveFailure, IntoAMissingFolderFailsAndCreatesNothing)
{
    std::string target = Path("no/such/folder/out.img");
    EXPECT_EQ(0, Save(target));
    EXPECT_TRUE(ListFolder().empty());
}

TEST_P(SaveFailure, OntoAFolderFailsAndLeavesItAndNoTemporaryFile)
{
    std::filesystem::create_directory(Path("taken"));
    Write("taken/inside", {1, 2, 3});
    EXPECT_EQ(0, Save(Path("taken")));
    EXPECT_EQ((std::vector<std::string>{"taken"}), ListFolder());
    EXPECT_EQ((Bytes{1, 2, 3}), Read(Path("taken/inside")));
}

TEST_P(SaveFailure, ReplacesAnExistingFileWhole)
{
    // The old file is longer than the picture's 300 * 200 * 4 = 240000 bytes of pixels, so writing
    // over it without cutting it would leave 0xAB bytes at the end.
    std::string target = Write("out.img", Bytes(1000000, 0xAB));
    ASSERT_NE(0, Save(target));
    EXPECT_EQ("", FindSaveFaults(GetParam(), Read(target)));
    EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder());
}

#ifndef _WIN32
TEST_P(SaveFailure, AWriteThatFailsMidwayKeepsTheOldFile)
{
    // The file size limit makes the write fail for real after 4 KiB.
    Bytes old = {'o', 'l', 'd'};
    std::string target = Write("out.img", old);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit drops; the hard one stays, so the process may raise it again without
    // privileges.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the
    // save can report.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int result = Save(target);
    // The limit holds for the whole process, so it is lifted before the checks, which may write
    // output themselves.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(0, result);
    EXPECT_EQ(old, Read(target));
    EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder());
}

TEST_P(SaveFailure, IntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the disk-fault tests cover this with a read-only mount";
    std::filesystem::create_directory(Path("locked"));
    std::string target = Write("locked/out.img", {'o', 'l', 'd'});
    // Without write permission the folder takes no new entry, though the file's own mode is
    // unchanged.
    chmod(Path("locked").c_str(), 0555);
    int result = Save(target);
    chmod(Path("locked").c_str(), 0755);
    EXPECT_EQ(0, result);
    EXPECT_EQ((Bytes{'o', 'l', 'd'}), Read(target));
}

TEST_P(SaveFailure, ReplacingKeepsTheFilesPermissions)
{
    std::string target = Write("out.img", {'o', 'l', 'd'});
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a lost mode shows.
    chmod(target.c_str(), 0640);
    ASSERT_NE(0, Save(target));
    struct stat info;
    ASSERT_EQ(0, stat(target.c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 0777);
}
#endif

// The writer's name becomes the test's suffix, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Writers, SaveFailure, ::testing::ValuesIn(WRITERS),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ImageTest, DepthsTheWritersDoNotHaveAreRefusedWithoutTouchingTheTarget)
{
    std::string target = Write("out.img", {'o', 'l', 'd'});
    EXPECT_EQ(0, SaveTgaFile(target.c_str(), 15));
    EXPECT_EQ(0, SaveTgaFile(target.c_str(), 16));
    EXPECT_EQ(0, SaveTgaRunLengthFile(target.c_str(), 16));
    EXPECT_EQ(0, SaveTgaRunLengthFile(target.c_str(), 0));
    EXPECT_EQ(0, SaveZevFile(target.c_str(), 16));
    EXPECT_EQ(0, SaveZevFile(target.c_str(), 0));
    EXPECT_EQ((Bytes{'o', 'l', 'd'}), Read(target));
    EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder());
}

}  // namespace
