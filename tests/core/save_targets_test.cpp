// What a save does to what the user sees at the target's name, for each kind
// of target, with each of the product's writers: symbolic links followed and kept,
// devices and FIFOs written straight through, hard links split, owner and
// mode kept, another user's file written into itself where a replacement
// could not keep its owner, read-only files and folders refused (as root and
// as a user without privileges), temporary names never longer than the target's and
// never one that another file holds, and names the system cannot hold given
// their own cause.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "current_image.h"
#include "file_output.h"
#include "test_expectations.h"
#include "test_files.h"
#include "test_folder.h"
#include "writers.h"
#include "zev_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// A folder of the test's own (so that two runs never share one), searchable
// by every user, holding a 300 x 200 picture loaded as the current image.
class SaveTargetTest : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        std::string folder = MakeTestFolder("zev-save-targets");
#else
        std::string folder = MakeTestFolderForAnyUser("zev-save-targets");
#endif
        ASSERT_FALSE(folder.empty());
        folder_ = folder;
        Bytes file = ZevHeader(300, 200, 32);
        for (int i = 0; i < 300 * 200 * 4; i++)
            file.push_back((unsigned char)(i * 7 + i / 1200));
        WriteFileBytes(Path("source.zev"), file);
        ASSERT_NE(0, LoadZevFile(Path("source.zev").c_str()));
        std::filesystem::remove(Path("source.zev"));
        std::string expected = Path("expected.img");
        ASSERT_NE(0, Save(expected));
        expected_ = ReadWholeFile(expected);
        std::filesystem::remove(expected);
    }

    void TearDown() override
    {
        std::error_code ignored;
#ifndef _WIN32
        // A test may leave a folder that may not be written.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder_, ignored))
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
                chmod(entry.path().c_str(), 0755);
#endif
        std::filesystem::remove_all(folder_, ignored);
    }

    int Save(const std::string &path) const { return SaveWith(GetParam(), path.c_str()); }

    std::string Path(const std::string &name) const { return (folder_ / name).string(); }

    std::string Write(const std::string &name, const Bytes &bytes) const
    {
        WriteFileBytes(Path(name), bytes);
        return Path(name);
    }

    // Names in a folder of the test's, to see that a save left nothing behind.
    std::vector<std::string> ListFolder(const std::string &name = ".") const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder_ / name))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path folder_;
    Bytes expected_;  // what the writer saves of the picture
    const Bytes old_ = {'o', 'l', 'd'};
};

typedef std::vector<std::string> Names;

TEST_P(SaveTargetTest, TakesNoTemporaryNameAnotherFileHolds)
{
    // A two-character name has 36 temporary names ("~0" to "~z"); with all
    // of them held by other files the save must fail and leave each as it was.
    Names names = {"ab"};
    for (const char *c = "0123456789abcdefghijklmnopqrstuvwxyz"; *c; c++) {
        names.push_back(std::string("~") + *c);
        Write(names.back(), {(unsigned char)*c});
    }
    std::sort(names.begin(), names.end());
    std::string target = Write("ab", old_);
    errno = 0;
    EXPECT_EQ(0, Save(target));
    EXPECT_EQ(EEXIST, errno);
    EXPECT_EQ(old_, ReadWholeFile(target));
    EXPECT_EQ(names, ListFolder());
    for (const char *c = "0123456789abcdefghijklmnopqrstuvwxyz"; *c; c++)
        EXPECT_EQ(Bytes{(unsigned char)*c}, ReadWholeFile(Path(std::string("~") + *c))) << *c;

    // One name free: the save finds it and leaves the others alone.
    std::filesystem::remove(Path("~k"));
    ASSERT_NE(0, Save(target));
    EXPECT_EQ(expected_, ReadWholeFile(target));
    names.erase(std::find(names.begin(), names.end(), "~k"));
    EXPECT_EQ(names, ListFolder());
    EXPECT_EQ(Bytes{'0'}, ReadWholeFile(Path("~0")));
}

TEST_P(SaveTargetTest, ShortNamesSaveAndLeaveNothingBehind)
{
    for (const char *name : {"a", "ab", "abc.tga", "a name of sixteen", "a-name-far-longer-than-the-temporary-one.zev"}) {
        SCOPED_TRACE(name);
        std::string target = Write(name, old_);
        ASSERT_NE(0, Save(target));
        EXPECT_EQ(expected_, ReadWholeFile(target));
        EXPECT_EQ(Names{name}, ListFolder());
        std::filesystem::remove(target);
        ASSERT_NE(0, Save(target));
        EXPECT_EQ(Names{name}, ListFolder());
        std::filesystem::remove(target);
    }
}

#ifndef _WIN32
struct stat StatOf(const std::string &path)
{
    struct stat info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(0, lstat(path.c_str(), &info)) << path;
    return info;
}

std::string LinkContent(const std::string &path)
{
    char content[4096];
    ssize_t length = readlink(path.c_str(), content, sizeof content);
    return length < 0 ? std::string("(not a link)") : std::string(content, (size_t)length);
}

TEST_P(SaveTargetTest, ThroughASymbolicLinkReplacesTheFileItNamesAndKeepsTheLinks)
{
    // link.img -> chain.img -> sub/real.img: the temporary file goes beside
    // the real file, whose folder then holds it alone.
    std::filesystem::create_directory(Path("sub"));
    std::string real = Write("sub/real.img", old_);
    chmod(real.c_str(), 0640);
    ASSERT_EQ(0, symlink("sub/real.img", Path("chain.img").c_str()));
    ASSERT_EQ(0, symlink("chain.img", Path("link.img").c_str()));
    ASSERT_NE(0, Save(Path("link.img")));
    EXPECT_EQ(expected_, ReadWholeFile(real));
    EXPECT_EQ("chain.img", LinkContent(Path("link.img")));
    EXPECT_EQ("sub/real.img", LinkContent(Path("chain.img")));
    EXPECT_EQ(0640u, StatOf(real).st_mode & 07777);
    EXPECT_EQ((Names{"chain.img", "link.img", "sub"}), ListFolder());
    EXPECT_EQ(Names{"real.img"}, ListFolder("sub"));

    // An absolute link, to a file in another folder.
    ASSERT_EQ(0, symlink(real.c_str(), Path("absolute.img").c_str()));
    WriteFileBytes(real, old_);
    ASSERT_NE(0, Save(Path("absolute.img")));
    EXPECT_EQ(expected_, ReadWholeFile(real));
    EXPECT_EQ(real, LinkContent(Path("absolute.img")));
}

TEST_P(SaveTargetTest, ThroughADanglingLinkCreatesTheFileItNames)
{
    ASSERT_EQ(0, symlink("made.img", Path("link.img").c_str()));
    ASSERT_NE(0, Save(Path("link.img")));
    EXPECT_EQ("made.img", LinkContent(Path("link.img")));
    EXPECT_EQ(expected_, ReadWholeFile(Path("made.img")));
    EXPECT_EQ((Names{"link.img", "made.img"}), ListFolder());
}

TEST_P(SaveTargetTest, ALinkLoopFailsAndChangesNothing)
{
    ASSERT_EQ(0, symlink("two.img", Path("one.img").c_str()));
    ASSERT_EQ(0, symlink("one.img", Path("two.img").c_str()));
    errno = 0;
    EXPECT_EQ(0, Save(Path("one.img")));
    EXPECT_EQ(ELOOP, errno);
    EXPECT_EQ((Names{"one.img", "two.img"}), ListFolder());
}

TEST_P(SaveTargetTest, FortyLinksAreFollowedAndTheFortyFirstRefused)
{
    // link1 -> link2 -> ... -> linkN -> real.img: N links to follow, as
    // many as the system itself follows (40) and one more.
    for (int links : {40, 41}) {
        SCOPED_TRACE(links);
        std::string real = Write("real.img", old_);
        for (int i = 1; i <= links; i++) {
            std::string next = i == links ? "real.img" : "link" + std::to_string(i + 1);
            ASSERT_EQ(0, symlink(next.c_str(), Path("link" + std::to_string(i)).c_str()));
        }
        errno = 0;
        int saved = Save(Path("link1"));
        EXPECT_EQ(links == 40, saved != 0);
        if (links == 40) {
            EXPECT_EQ(expected_, ReadWholeFile(real));
        } else {
            EXPECT_EQ(ELOOP, errno);
            EXPECT_EQ(old_, ReadWholeFile(real));
        }
        EXPECT_EQ("real.img", LinkContent(Path("link" + std::to_string(links))));
        EXPECT_EQ((size_t)links + 1, ListFolder().size()) << "a temporary file was left";
        for (const std::string &name : ListFolder())
            std::filesystem::remove(Path(name));
    }
}

TEST_P(SaveTargetTest, ANewFileTakesItsModeFromTheUmaskNeverFromAnEarlierTarget)
{
    mode_t before = umask(027);
    std::string replaced = Write("replaced.img", old_);
    chmod(replaced.c_str(), 0604);
    EXPECT_NE(0, Save(replaced));
    EXPECT_EQ(0604u, StatOf(replaced).st_mode & 07777);
    EXPECT_NE(0, Save(Path("new.img")));
    EXPECT_EQ(0640u, StatOf(Path("new.img")).st_mode & 07777);
    umask(002);
    EXPECT_NE(0, Save(Path("newer.img")));
    EXPECT_EQ(0664u, StatOf(Path("newer.img")).st_mode & 07777);
    umask(before);
}

// A device reached through a link: written straight through, its failure
// reported, the device and the link left as they are.
struct DeviceCase {
    const char *device;  // the system's device
    unsigned major, minor;
    int saves;  // nonzero when writing to it succeeds
    int cause;  // else the errno of the failed save
};

const DeviceCase DEVICES[] = {
    {"/dev/null", 1, 3, 1, 0},
    {"/dev/full", 1, 7, 0, ENOSPC},
};

TEST_P(SaveTargetTest, ThroughALinkToADeviceWritesStraightThrough)
{
    for (const DeviceCase &d : DEVICES) {
        SCOPED_TRACE(d.device);
        // Root may rename over a device: a save that took it for a file
        // would replace the system's own, so root makes a node of its own.
        std::string device = d.device;
        if (geteuid() == 0) {
            device = Path("node");
            ASSERT_EQ(0, mknod(device.c_str(), S_IFCHR | 0666, makedev(d.major, d.minor))) << strerror(errno);
        }
        struct stat before;
        ASSERT_EQ(0, stat(device.c_str(), &before));
        std::string link = Path("device.img");
        ASSERT_EQ(0, symlink(device.c_str(), link.c_str()));
        errno = 0;
        int result = Save(link);
        int cause = errno;
        EXPECT_EQ(d.saves, result != 0);
        if (!d.saves) {
            EXPECT_EQ(d.cause, cause) << strerror(cause);
        }
        struct stat after;
        ASSERT_EQ(0, stat(device.c_str(), &after));
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_rdev, after.st_rdev);
        EXPECT_EQ(device, LinkContent(link));
        std::filesystem::remove(link);
        if (geteuid() == 0)
            std::filesystem::remove(device);
        EXPECT_TRUE(ListFolder().empty());
    }
}

TEST_P(SaveTargetTest, ToAFifoWritesStraightThroughToItsReader)
{
    std::string fifo = Path("pipe.img");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A writer of the test's own, held until the save is over, lets the
    // reader open at once and see the end only after the save, whatever the
    // save does to the name.
    int held = open(fifo.c_str(), O_RDWR);
    ASSERT_LE(0, held);
    int descriptor = open(fifo.c_str(), O_RDONLY);
    ASSERT_LE(0, descriptor);
    Bytes received;
    std::thread reader([&] {
        unsigned char buffer[65536];
        ssize_t count;
        while ((count = read(descriptor, buffer, sizeof buffer)) > 0)
            received.insert(received.end(), buffer, buffer + count);
        close(descriptor);
    });
    int result = Save(fifo);
    close(held);
    reader.join();
    EXPECT_NE(0, result);
    EXPECT_EQ(expected_, received);
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    EXPECT_EQ(Names{"pipe.img"}, ListFolder());
}

TEST_P(SaveTargetTest, AHardLinkedFileIsReplacedAndItsOtherNameKeepsTheOldPicture)
{
    std::string first = Write("first.img", old_);
    ASSERT_EQ(0, link(first.c_str(), Path("second.img").c_str()));
    ASSERT_NE(0, Save(first));
    EXPECT_EQ(expected_, ReadWholeFile(first));
    EXPECT_EQ(old_, ReadWholeFile(Path("second.img")));
    EXPECT_EQ(1u, (unsigned)StatOf(first).st_nlink);
    EXPECT_EQ(1u, (unsigned)StatOf(Path("second.img")).st_nlink);
    EXPECT_EQ((Names{"first.img", "second.img"}), ListFolder());
}

// The unprivileged user the cases below switch to.
const uid_t NOBODY = 65534;
const gid_t NOGROUP = 65534;

TEST_P(SaveTargetTest, AFileOfAnotherOwnerKeepsItsOwnerGroupAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    // The set-id bits too: a change of owner clears them, so the owner must
    // be set before the mode.
    for (mode_t mode : {02664, 06755}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        std::string target = Write("theirs.img", old_);
        ASSERT_EQ(0, chown(target.c_str(), NOBODY, NOGROUP));
        ASSERT_EQ(0, chmod(target.c_str(), mode));
        ASSERT_NE(0, Save(target));
        struct stat info = StatOf(target);
        EXPECT_EQ(NOBODY, info.st_uid);
        EXPECT_EQ(NOGROUP, info.st_gid);
        EXPECT_EQ(mode, info.st_mode & 07777);
        EXPECT_EQ(expected_, ReadWholeFile(target));
    }
}

// What a save run as another user reports.
struct SaveOutcome {
    int result;
    int cause;          // errno after a failed save
    int folderRefused;  // what the save's FolderRefusal said
};

// Saves path with writer, the save's folder refusal asked for; into *outcome.
static void SaveNoting(const WriterCase &writer, const std::string &path, SaveOutcome *outcome)
{
    FolderRefusal refusal = {0, NULL};
    SaveSettings settings = MakeSaveSettings(writer.depth);
    settings.folderRefusal = &refusal;
    errno = 0;
    outcome->result = SaveWith(writer, path.c_str(), settings);
    outcome->cause = errno;
    outcome->folderRefused = refusal.refused;
    free(refusal.folder);
}

// Saves path as root, or as the unprivileged user in a child process (a
// member of extraGroup too, when it is not 0).
SaveOutcome SaveAs(int unprivileged, const WriterCase &writer, const std::string &path, gid_t extraGroup = 0)
{
    SaveOutcome outcome = {0, 0, 0};
    if (!unprivileged) {
        SaveNoting(writer, path, &outcome);
        return outcome;
    }
    int channel[2];
    if (pipe(channel) != 0)
        return outcome;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        gid_t groups[1] = {extraGroup};
        if (setgroups(extraGroup ? 1 : 0, groups) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0)
            _exit(2);
        SaveNoting(writer, path, &outcome);
        _exit(write(channel[1], &outcome, sizeof outcome) == (ssize_t)sizeof outcome ? 0 : 3);
    }
    close(channel[1]);
    outcome.cause = -1;  // no word from the child
    if (read(channel[0], &outcome, sizeof outcome) != (ssize_t)sizeof outcome)
        outcome.cause = -1;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return outcome;
}

// Read-only targets, for root (who writes them all) and for a user without
// privileges (who may not): the file in a folder the user may write, and a
// file the user may write in a folder the user may not.
struct ReadOnlyCase {
    const char *name;
    int unprivileged;
    int folderMode;  // of the folder "held", which the user owns
    int fileMode;    // of held/out.img, which the user owns
    int saves;
    int folderRefused;  // the cause is said of the folder
};

const ReadOnlyCase READ_ONLY_CASES[] = {
    {"ReadOnlyFileAsUser", 1, 0755, 0444, 0, 0},
    {"ReadOnlyFolderAsUser", 1, 0555, 0644, 0, 1},
    {"ReadOnlyFileAsRoot", 0, 0755, 0444, 1, 0},
    {"ReadOnlyFolderAsRoot", 0, 0555, 0644, 1, 0},
};

TEST_P(SaveTargetTest, AReadOnlyFileOrFolderIsRefusedUnlessTheSaverIsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to the unprivileged user needs root";
    for (const ReadOnlyCase &c : READ_ONLY_CASES) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directory(Path("held"));
        std::string target = Write("held/out.img", old_);
        ASSERT_EQ(0, chown(Path("held").c_str(), NOBODY, NOGROUP));
        ASSERT_EQ(0, chown(target.c_str(), NOBODY, NOGROUP));
        chmod(target.c_str(), (mode_t)c.fileMode);
        chmod(Path("held").c_str(), (mode_t)c.folderMode);
        SaveOutcome outcome = SaveAs(c.unprivileged, GetParam(), target);
        chmod(Path("held").c_str(), 0755);
        EXPECT_EQ(c.saves, outcome.result != 0);
        EXPECT_EQ(Names{"out.img"}, ListFolder("held"));
        if (c.saves) {
            EXPECT_EQ(expected_, ReadWholeFile(target));
            EXPECT_EQ((unsigned)c.fileMode, StatOf(target).st_mode & 07777);
            EXPECT_EQ(NOBODY, StatOf(target).st_uid);
        } else {
            EXPECT_EQ(EACCES, outcome.cause) << strerror(outcome.cause);
            EXPECT_EQ(c.folderRefused, outcome.folderRefused);
            EXPECT_EQ(old_, ReadWholeFile(target));
        }
        std::filesystem::remove_all(Path("held"));
    }
}

// Another user's file that everyone may write, in a folder everyone may
// write, sticky (as /tmp) or open. Root replaces it as any file and gives it
// back to its owner. A user who is neither root nor the owner could not give
// a new file back (and in the sticky folder may not replace it at all), so
// the save writes into the file itself: it keeps its owner, its mode and its
// inode. A file the user owns is replaced as always.
struct SharedFileCase {
    const char *name;
    int unprivileged;
    int folderMode;  // of the folder "shared", owned by root
    uid_t owner;     // of shared/theirs.img, mode 0666
    gid_t group;
    int inPlace;  // the save writes into the file: the same inode after
};

const uid_t OTHER_USER = 4242;  // a user the system need not know
const gid_t OTHER_GROUP = 4242;

const SharedFileCase SHARED_FILE_CASES[] = {
    {"OthersFileInStickyFolderAsUser", 1, 01777, OTHER_USER, OTHER_GROUP, 1},
    {"OthersFileInOpenFolderAsUser", 1, 0777, OTHER_USER, OTHER_GROUP, 1},
    {"OthersFileInStickyFolderAsRoot", 0, 01777, OTHER_USER, OTHER_GROUP, 0},
    {"OthersFileInOpenFolderAsRoot", 0, 0777, OTHER_USER, OTHER_GROUP, 0},
    {"OwnFileInStickyFolderAsUser", 1, 01777, NOBODY, NOGROUP, 0},
};

TEST_P(SaveTargetTest, AnotherUsersFileIsWrittenIntoWhereItCouldNotBeGivenBack)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving files to other users and switching to the unprivileged one need root";
    // An old file shorter than the new one and one longer (the save cuts it).
    Bytes longer = expected_;
    longer.insert(longer.end(), 4099, 'o');
    for (const SharedFileCase &c : SHARED_FILE_CASES) {
        for (const Bytes &old : {old_, longer}) {
            SCOPED_TRACE(testing::Message() << c.name << ", old file of " << old.size() << " bytes");
            std::filesystem::create_directory(Path("shared"));
            ASSERT_EQ(0, chmod(Path("shared").c_str(), (mode_t)c.folderMode));
            std::string target = Write("shared/theirs.img", old);
            ASSERT_EQ(0, chown(target.c_str(), c.owner, c.group));
            ASSERT_EQ(0, chmod(target.c_str(), 0666));
            struct stat before = StatOf(target);
            SaveOutcome outcome = SaveAs(c.unprivileged, GetParam(), target);
            EXPECT_NE(0, outcome.result) << strerror(outcome.cause);
            EXPECT_EQ(expected_, ReadWholeFile(target));
            struct stat after = StatOf(target);
            EXPECT_EQ(c.owner, after.st_uid);
            EXPECT_EQ(c.group, after.st_gid);
            EXPECT_EQ(0666u, after.st_mode & 07777);
            EXPECT_EQ(c.inPlace, after.st_ino == before.st_ino);
            EXPECT_EQ(Names{"theirs.img"}, ListFolder("shared"));
            std::filesystem::remove_all(Path("shared"));
        }
    }
}

TEST_P(SaveTargetTest, OnesOwnFileOfAnotherGroupKeepsItsGroupAndMode)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to the unprivileged user needs root";
    // The user's own file, of a group the user belongs to beside its own:
    // the new file is the user's, of the user's group, until the save gives
    // it the old one's group, as the owner may.
    std::filesystem::create_directory(Path("mine"));
    ASSERT_EQ(0, chown(Path("mine").c_str(), NOBODY, NOGROUP));
    std::string target = Write("mine/out.img", old_);
    ASSERT_EQ(0, chown(target.c_str(), NOBODY, OTHER_GROUP));
    ASSERT_EQ(0, chmod(target.c_str(), 0640));
    struct stat before = StatOf(target);
    SaveOutcome outcome = SaveAs(1, GetParam(), target, OTHER_GROUP);
    EXPECT_NE(0, outcome.result) << strerror(outcome.cause);
    EXPECT_EQ(expected_, ReadWholeFile(target));
    struct stat after = StatOf(target);
    EXPECT_EQ(NOBODY, after.st_uid);
    EXPECT_EQ(OTHER_GROUP, after.st_gid);
    EXPECT_EQ(0640u, after.st_mode & 07777);
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced, not written into";
    EXPECT_EQ(Names{"out.img"}, ListFolder("mine"));
}

TEST_P(SaveTargetTest, ANameTooLongForTheSystemHasItsOwnCause)
{
    // A name past the 255 bytes a folder entry holds, and a path past the
    // system's limit made of names within it.
    std::string longName = Path(std::string(256, 'n') + ".img");
    std::string longPath = folder_.string();
    while (longPath.size() < 4200)
        longPath += "/" + std::string(200, 'f');
    longPath += "/out.img";
    for (const std::string &target : {longName, longPath}) {
        errno = 0;
        EXPECT_EQ(0, Save(target));
        EXPECT_EQ(ENAMETOOLONG, errno);
        EXPECT_STREQ("File name too long", DescribeFileCause(errno));
    }
    EXPECT_TRUE(ListFolder().empty());

    // A name of 255 bytes, the most there is, saves.
    std::string longest = Path(std::string(251, 'n') + ".img");
    ASSERT_NE(0, Save(longest));
    EXPECT_EQ(expected_, ReadWholeFile(longest));
    EXPECT_EQ(1u, ListFolder().size());
}
#else
TEST_P(SaveTargetTest, EveryPathUpToTheLimitSavesAndLeavesNoTemporaryFile)
{
    for (size_t length = 250; length <= 259; length++) {
        for (size_t name_length : {1, 5, 12, 20}) {
            std::string target = MakePathOfLength(folder_.string(), length, name_length);
            SCOPED_TRACE(testing::Message() << length << " characters, name of " << name_length);
            ASSERT_EQ(length, target.size());
            std::string folder = target.substr(0, target.rfind('\\'));
            errno = 0;
            EXPECT_NE(0, Save(target)) << strerror(errno);
            EXPECT_EQ(expected_, ReadWholeFile(target));
            // Replaced, then replaced while another program holds it open:
            // the failed move removes its temporary file at this length too.
            EXPECT_NE(0, Save(target)) << strerror(errno);
            HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
            EXPECT_NE(INVALID_HANDLE_VALUE, held);
            EXPECT_EQ(0, Save(target));
            CloseHandle(held);
            std::vector<std::string> names;
            for (const auto &entry : std::filesystem::directory_iterator(folder))
                if (!entry.is_directory())
                    names.push_back(entry.path().filename().string());
            EXPECT_EQ(Names{target.substr(target.rfind('\\') + 1)}, names);
            DeleteFileA(target.c_str());
        }
    }
}

TEST_P(SaveTargetTest, APathPastTheLimitIsTooLongAndLeavesNothing)
{
    for (size_t length : {260, 261, 300}) {
        std::string target = MakePathOfLength(folder_.string(), length, 8);
        SCOPED_TRACE(target.size());
        errno = 0;
        EXPECT_EQ(0, Save(target));
        EXPECT_EQ(ENAMETOOLONG, errno);
        EXPECT_STREQ("File name too long", DescribeFileCause(errno));
    }
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder_))
        EXPECT_TRUE(entry.is_directory()) << entry.path().string();
}

TEST_P(SaveTargetTest, ARelativeNameIsTooLongWhenFolderAndNameTogetherPassTheLimit)
{
    // The name alone is short; the current folder it is in (250 characters,
    // within what a current folder may be) makes the full path 259, 260 and
    // 271 characters.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    for (size_t name_length : {8, 9, 20}) {
        size_t length = 250 + 1 + name_length;
        std::string target = MakePathOfLength(folder_.string(), length, name_length);
        std::string folder = target.substr(0, target.rfind('\\'));
        std::string name = target.substr(target.rfind('\\') + 1);
        SCOPED_TRACE(target.size());
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        errno = 0;
        int saved = Save(name);
        int cause = errno;
        SetCurrentDirectoryA(previous);
        EXPECT_EQ(length < 260, saved != 0);
        if (length >= 260) {
            EXPECT_EQ(ENAMETOOLONG, cause) << strerror(cause);
        }
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            EXPECT_TRUE(entry.is_directory() || length < 260) << entry.path().string();
        DeleteFileA(target.c_str());
    }
}

// Names no file may have on Windows, each with its cause.
struct BadName {
    const char *name;
    int cause;
    const char *words;
};

const BadName BAD_NAMES[] = {
    {"bad<name>.tga", ZEV_EBADNAME, "Invalid character in file name"},
    {"what?.zev", ZEV_EBADNAME, "Invalid character in file name"},
    {"a|b.tga", ZEV_EBADNAME, "Invalid character in file name"},
    {"a:b.tga", ZEV_EBADNAME, "Invalid character in file name"},         // b.tga, a stream of a
    {"photo.tga:hidden", ZEV_EBADNAME, "Invalid character in file name"},  // a stream of photo.tga
    {"NUL.tga", ZEV_EDEVICENAME, "Reserved device name"},
    {"con", ZEV_EDEVICENAME, "Reserved device name"},
    {"Com1.zev", ZEV_EDEVICENAME, "Reserved device name"},
    {"lpt9 .tga", ZEV_EDEVICENAME, "Reserved device name"},
};

TEST_P(SaveTargetTest, ANameWindowsCannotHoldHasItsOwnCause)
{
    for (const BadName &b : BAD_NAMES) {
        SCOPED_TRACE(b.name);
        errno = 0;
        // Joined by hand: to std::filesystem "a:b.tga" is a path on drive A:.
        EXPECT_EQ(0, Save(folder_.string() + "\\" + b.name));
        EXPECT_EQ(b.cause, errno);
        EXPECT_STREQ(b.words, DescribeFileCause(errno));
        EXPECT_TRUE(ListFolder().empty());
    }
    // Names that only look like them save.
    for (const char *name : {"nul1.tga", "console.zev", "com0.tga", "lpt.zev"}) {
        ASSERT_NE(0, Save(Path(name))) << name;
        EXPECT_EQ(expected_, ReadWholeFile(Path(name)));
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Writers, SaveTargetTest, ::testing::ValuesIn(WRITERS),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
