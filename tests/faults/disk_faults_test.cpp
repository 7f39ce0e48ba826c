// Saves into places where they cannot succeed: a full filesystem, one that
// fills up halfway through the pixels, one with no free inode, a read-only
// folder, a missing folder, a target that is a folder, a target that may not
// be written, a new name on a read-only file system. Each save, by the core
// and by the real zevconv, must report the failure, leave whatever was at the
// target exactly as it was, and leave no temporary file behind. The filesystems are real tmpfs mounts (root only).
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "current_image.h"
#include "fault_fixtures.h"
#include "file_output.h"
#include "test_expectations.h"
#include "writers.h"
#include "tga_file.h"
#include "zev_file.h"

namespace {

enum FaultPlace {
    FULL_FILESYSTEM,    // not a byte free; the target exists
    FILLS_UP_MIDWAY,    // room for the first chunks of pixels only
    NO_FREE_INODE,      // room for data, none for a new file
    READ_ONLY_FOLDER,   // the target exists in a folder that cannot be written
    MISSING_FOLDER,     // the target's folder does not exist
    TARGET_IS_FOLDER,   // the target path names a folder with a file in it
    READ_ONLY_TARGET,   // the target exists and cannot be written
};

struct FaultCase {
    const char *name;
    FaultPlace place;
    int width, height;  // of the picture being saved
};

const FaultCase FAULT_CASES[] = {
    {"FullFilesystem", FULL_FILESYSTEM, 16, 16},
    {"FillsUpMidway", FILLS_UP_MIDWAY, 1024, 1024},
    {"NoFreeInode", NO_FREE_INODE, 16, 16},
    {"ReadOnlyFolder", READ_ONLY_FOLDER, 16, 16},
    {"MissingFolder", MISSING_FOLDER, 16, 16},
    {"TargetIsFolder", TARGET_IS_FOLDER, 16, 16},
    {"ReadOnlyTarget", READ_ONLY_TARGET, 16, 16},
};

typedef WriterCase Writer;

void PrintTo(const FaultCase &fault, std::ostream *out)
{
    *out << fault.name;
}

int Save(const Writer &writer, const std::string &path)
{
    return SaveWith(writer, path.c_str());
}

// zevconv converting picture to target as writer saves.
std::vector<std::string> ZevconvSaving(const Writer &writer, const std::string &picture, const std::string &target)
{
    std::vector<std::string> args = {ZEVCONV_PATH, picture, target, "--depth", std::to_string(writer.depth)};
    if (writer.runLength)
        args.push_back("--rle");
    return args;
}

// What was at the target before the save.
enum TargetKind { NO_TARGET, FILE_TARGET, FOLDER_TARGET };

class DiskFaultTest : public testing::TestWithParam<std::tuple<FaultCase, Writer>> {
protected:
    void SetUp() override
    {
        const FaultCase &fault = std::get<0>(GetParam());
        const Writer &writer = std::get<1>(GetParam());
        scratch = MakeScratchFolder();
        ASSERT_FALSE(scratch.empty());
        folder = scratch + "/place";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        target = folder + "/picture" + writer.format->extension;
        picture = scratch + "/source.zev";
        // Noise where the save must fill the disk: a run-length file of
        // white pixels, or a PNG of a smooth pattern, would fit.
        Bytes file = fault.place == FILLS_UP_MIDWAY ? MakeZev(fault.width, fault.height, 32, NoisePixel)
                                                    : PatternZev(fault.width, fault.height, 4096);
        ASSERT_TRUE(WriteFileBytes(picture, file));

        std::string why;
        int needs_mount = fault.place == FULL_FILESYSTEM || fault.place == FILLS_UP_MIDWAY ||
                          fault.place == NO_FREE_INODE;
        if (needs_mount && !CanMount(&why))
            GTEST_SKIP() << "a tmpfs of its own " << why;
        int root = CanMount(&why);
        if (root)
            EnterPrivateMounts();  // if it fails, TearDown's unmounts still clean up

        switch (fault.place) {
        case FULL_FILESYSTEM:
            ASSERT_TRUE(MountFilesystem("size=64k"));
            ASSERT_TRUE(PlaceOldTarget());
            ASSERT_TRUE(FillFilesystem(folder));
            break;
        case FILLS_UP_MIDWAY:
            ASSERT_TRUE(MountFilesystem("size=1m"));
            ASSERT_TRUE(PlaceOldTarget());
            break;
        case NO_FREE_INODE:
            // The root folder takes one inode, the old target the other.
            ASSERT_TRUE(MountFilesystem("size=1m,nr_inodes=2"));
            ASSERT_TRUE(PlaceOldTarget());
            break;
        case READ_ONLY_FOLDER:
            // Root writes through permission bits: it needs a read-only mount.
            if (root) {
                ASSERT_TRUE(MountFilesystem("size=1m"));
                ASSERT_TRUE(PlaceOldTarget());
                ASSERT_TRUE(RemountReadOnly(folder));
            } else {
                ASSERT_TRUE(PlaceOldTarget());
                ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
            }
            break;
        case MISSING_FOLDER:
            target = scratch + "/missing/" + target.substr(folder.size() + 1);
            break;
        case TARGET_IS_FOLDER:
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
            inside = Bytes(100, 'i');
            ASSERT_TRUE(WriteFileBytes(target + "/inside", inside));
            kind = FOLDER_TARGET;
            break;
        case READ_ONLY_TARGET:
            ASSERT_TRUE(PlaceOldTarget());
            if (root) {
                ASSERT_TRUE(BindReadOnly(target));
                mounts.push_back(target);
            } else {
                ASSERT_EQ(chmod(target.c_str(), 0444), 0);
            }
            break;
        }
    }

    void TearDown() override
    {
        for (size_t i = mounts.size(); i-- > 0;)
            EXPECT_TRUE(Unmount(mounts[i])) << mounts[i] << ": " << strerror(errno);
        if (!scratch.empty()) {
            EXPECT_TRUE(RemoveTree(scratch)) << scratch;
        }
    }

    int MountFilesystem(const char *options)
    {
        if (!MountTmpfs(folder, options))
            return 0;
        mounts.push_back(folder);
        return 1;
    }

    // An existing file at the target, which no failed save may touch.
    int PlaceOldTarget()
    {
        old = Bytes(3000, 0);
        for (size_t i = 0; i < old.size(); i++)
            old[i] = (unsigned char)(i * 13);
        kind = FILE_TARGET;
        return WriteFileBytes(target, old);
    }

    void ExpectNothingLost()
    {
        if (kind == FILE_TARGET) {
            Bytes now;
            EXPECT_TRUE(ReadFileBytes(target, &now));
            EXPECT_TRUE(now == old) << "the old target changed: " << now.size() << " bytes now";
        } else if (kind == FOLDER_TARGET) {
            EXPECT_TRUE(IsFolder(target));
            Bytes now;
            EXPECT_TRUE(ReadFileBytes(target + "/inside", &now));
            EXPECT_TRUE(now == inside);
        } else {
            EXPECT_FALSE(PathExists(target));
            EXPECT_FALSE(PathExists(scratch + "/missing"));
        }
        EXPECT_TRUE(ListTemporaryFiles(folder).empty()) << ListTemporaryFiles(folder)[0];
        EXPECT_TRUE(ListTemporaryFiles(scratch).empty()) << ListTemporaryFiles(scratch)[0];
    }

    std::string scratch, folder, target, picture;
    std::vector<std::string> mounts;  // mounted by this test, unmounted in reverse
    TargetKind kind = NO_TARGET;
    Bytes old, inside;
};

TEST_P(DiskFaultTest, CoreWriterFailsAndLosesNothing)
{
    const Writer &writer = std::get<1>(GetParam());
    ASSERT_TRUE(LoadZevFile(picture.c_str()));
    ImageRecord loaded = CurrentImage;
    EXPECT_EQ(Save(writer, target), 0);
    ExpectNothingLost();
    EXPECT_EQ(CurrentImage.width, loaded.width);
    EXPECT_EQ(CurrentImage.height, loaded.height);
    EXPECT_EQ(CurrentImage.pixels, loaded.pixels);
}

TEST_P(DiskFaultTest, ZevconvExitsOneAndLosesNothing)
{
    const Writer &writer = std::get<1>(GetParam());
    RunLimits limits = RunLimits();
    limits.timeout_seconds = 120;
    ProgramRun run;
    ASSERT_TRUE(RunProgram(ZevconvSaving(writer, picture, target), limits, &run));
    EXPECT_TRUE(run.exited) << "signal " << run.signal;
    EXPECT_EQ(run.exit_code, 1);
    // The last line names the target, the cause and the format's summary
    // (a line before it may warn that the source, shorter than its header
    // says, ends early).
    std::string start = "zevconv: " + target + ": ";
    std::string summary = std::string(" (") + writer.format->saveFailure + ")\n";
    ASSERT_FALSE(run.err.empty());
    size_t lineStart = run.err.rfind('\n', run.err.size() - 2);
    std::string last = run.err.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    EXPECT_EQ(last.compare(0, start.size(), start), 0) << run.err;
    ASSERT_GE(last.size(), start.size() + summary.size()) << run.err;
    EXPECT_EQ(last.compare(last.size() - summary.size(), summary.size(), summary), 0) << run.err;
    ExpectNothingLost();
}

std::string NameCase(const testing::TestParamInfo<std::tuple<FaultCase, Writer>> &info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Places, DiskFaultTest,
                         testing::Combine(testing::ValuesIn(FAULT_CASES), testing::ValuesIn(WRITERS)), NameCase);

// The one place where a save must succeed: over an existing file, which is
// replaced whole (none of its longer tail survives) and keeps its permissions.
class ReplaceTest : public testing::TestWithParam<Writer> {
};

TEST_P(ReplaceTest, SaveOverLongerFileReplacesItWhole)
{
    const Writer &writer = GetParam();
    std::string scratch = MakeScratchFolder();
    ASSERT_FALSE(scratch.empty());
    std::string ext = writer.format->extension;
    std::string picture = scratch + "/source.zev", fresh = scratch + "/fresh" + ext, target = scratch + "/old" + ext;
    ASSERT_TRUE(WriteFileBytes(picture, PatternZev(7, 5, 140)));
    ASSERT_TRUE(WriteFileBytes(target, Bytes(100000, 'o')));
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(LoadZevFile(picture.c_str()));
    ASSERT_TRUE(Save(writer, fresh));
    EXPECT_NE(Save(writer, target), 0);
    Bytes want, got;
    EXPECT_TRUE(ReadFileBytes(fresh, &want));
    EXPECT_TRUE(ReadFileBytes(target, &got));
    EXPECT_TRUE(got == want) << got.size() << " bytes, expected " << want.size();
    struct stat info;
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_TRUE(ListTemporaryFiles(scratch).empty());

    // zevconv over the same file again.
    ASSERT_TRUE(WriteFileBytes(target, Bytes(100000, 'o')));
    ProgramRun run;
    RunLimits limits = RunLimits();
    limits.timeout_seconds = 120;
    ASSERT_TRUE(RunProgram(ZevconvSaving(writer, picture, target), limits, &run));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(ReadFileBytes(target, &got));
    EXPECT_TRUE(got == want);
    EXPECT_TRUE(ListTemporaryFiles(scratch).empty());
    EXPECT_TRUE(RemoveTree(scratch));
}

INSTANTIATE_TEST_SUITE_P(Writers, ReplaceTest, testing::ValuesIn(WRITERS),
                         [](const testing::TestParamInfo<Writer> &info) { return std::string(info.param.name); });

// A new name on a read-only file system: it is the folder that refuses the
// new file (EROFS), and the folder is what the core notes and zevconv names.
TEST(ReadOnlyFileSystem, ANewNameThereNamesTheFolder)
{
    std::string why;
    if (!CanMount(&why))
        GTEST_SKIP() << "a tmpfs of its own " << why;
    EnterPrivateMounts();
    std::string scratch = MakeScratchFolder();
    ASSERT_FALSE(scratch.empty());
    std::string folder = scratch + "/place", picture = scratch + "/source.zev", target = folder + "/new.tga";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(MountTmpfs(folder, "size=64k"));
    ASSERT_TRUE(RemountReadOnly(folder));
    ASSERT_TRUE(WriteFileBytes(picture, PatternZev(4, 4, 64)));
    ASSERT_TRUE(LoadZevFile(picture.c_str()));
    errno = 0;
    FolderRefusal refusal = {0, NULL};
    EXPECT_EQ(0, SaveTgaFile(target.c_str(), 24, &refusal));
    EXPECT_EQ(EROFS, errno);
    EXPECT_EQ(1, refusal.refused);
    EXPECT_STREQ(folder.c_str(), refusal.folder ? refusal.folder : "(none)");
    free(refusal.folder);
    ProgramRun run;
    RunLimits limits = RunLimits();
    limits.timeout_seconds = 120;
    ASSERT_TRUE(RunProgram({ZEVCONV_PATH, picture, target}, limits, &run));
    EXPECT_EQ(1, run.exit_code);
    EXPECT_EQ("zevconv: " + folder + ": Read-only file system (Couldnt save TGA)\n", run.err);
    EXPECT_FALSE(PathExists(target));
    EXPECT_TRUE(Unmount(folder));
    EXPECT_TRUE(RemoveTree(scratch));
}

}  // namespace

// Another user's file on a sticky tmpfs, saved by user 65534, who may write it
// but neither replace it nor give a new file back: the save writes into the
// file itself, and only once the new bytes are known to fit. With room for the
// temporary file but not for the file's growth as well, it is refused before
// the file changes, with the cause; on a larger disk the same save goes
// through and the file keeps its owner and inode.
TEST(InPlaceSaveTest, NewBytesThatDoNotFitAreRefusedBeforeTheFileChanges)
{
    std::string why;
    if (!CanMount(&why))
        GTEST_SKIP() << "a tmpfs of its own " << why;
    ASSERT_TRUE(EnterPrivateMounts());
    std::string scratch = MakeScratchFolder();
    ASSERT_FALSE(scratch.empty());
    // 640,005 bytes out: the temporary file fits in 1 MiB beside the old
    // 3,000, the copy's growth then does not; in 2 MiB both do.
    std::string picture = scratch + "/source.zev", fresh = scratch + "/fresh.zev";
    ASSERT_TRUE(WriteFileBytes(picture, PatternZev(400, 400, 640000)));
    RunLimits limits = RunLimits();
    limits.timeout_seconds = 120;
    ProgramRun run;
    ASSERT_TRUE(RunProgram({ZEVCONV_PATH, picture, fresh}, limits, &run));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    Bytes want = ReadWholeFile(fresh);
    limits.run_as_nobody = 1;
    for (const char *size : {"1m", "2m"}) {
        SCOPED_TRACE(size);
        int fits = strcmp(size, "2m") == 0;
        std::string folder = scratch + "/place" + size;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(MountTmpfs(folder, std::string("mode=1777,size=") + size));
        std::string target = folder + "/theirs.zev";
        Bytes old(3000, 'o');
        ASSERT_TRUE(WriteFileBytes(target, old));
        ASSERT_EQ(chown(target.c_str(), 4242, 4242), 0);
        ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        struct stat before;
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        ASSERT_TRUE(RunProgram({ZEVCONV_PATH, picture, target}, limits, &run));
        struct stat after;
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        if (fits) {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(ReadWholeFile(target) == want);
        } else {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, "zevconv: " + target + ": No space left on device (Couldnt save ZEV)\n");
            EXPECT_TRUE(ReadWholeFile(target) == old);
        }
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, 4242u);
        EXPECT_EQ(after.st_mode & 07777, 0666u);
        EXPECT_TRUE(ListTemporaryFiles(folder).empty());
        EXPECT_TRUE(Unmount(folder)) << strerror(errno);
    }
    EXPECT_TRUE(RemoveTree(scratch));
}
