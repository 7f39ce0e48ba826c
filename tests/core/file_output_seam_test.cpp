// FileOutput's own system calls, made to fail and recorded through the hook
// table of the test build (file_system_hook.h): every failing step of a save
// is a failed save that leaves the target as it was and no temporary file; a
// replace puts the data on the disk before the move; a save to a new name
// does not; on Windows every failed move or flush names its real cause.
#include "file_output.h"
#include "file_system_hook.h"
#include "image_test_support.h"
#include "zev_file.h"

#include <errno.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The real calls, as the table held them before the test changed it.
FileSystemHook RealCalls;

// Names of the calls made through the table, in order; writes as "write".
std::vector<std::string> CallLog;

void Log(const char *name)
{
    if (CallLog.empty() || CallLog.back() != name || std::string(name) != "write")
        CallLog.push_back(name);
}

size_t LogWrite(const void *data, size_t size, size_t count, FILE *stream)
{
    Log("write");
    return RealCalls.writeStream(data, size, count, stream);
}

int LogFlush(FILE *stream)
{
    Log("flush");
    return RealCalls.flushStream(stream);
}

int LogClose(FILE *stream)
{
    Log("close");
    return RealCalls.closeStream(stream);
}

// Each failing call does what the real one does (a failed fclose still
// releases the stream) and then reports the failure, as a disk would; a
// failing move moves nothing.
int FailFlush(FILE *stream)
{
    LogFlush(stream);
    errno = ENOSPC;
    return EOF;
}

int FailClose(FILE *stream)
{
    LogClose(stream);
    errno = EIO;
    return EOF;
}

#ifdef _WIN32
// The error a planted FlushFileBuffers or MoveFileExW failure reports.
DWORD PlantedError;

BOOL WINAPI LogFlushBuffers(HANDLE file)
{
    Log("sync data");
    return RealCalls.flushFileBuffers(file);
}

BOOL WINAPI LogMove(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    Log("move");
    return RealCalls.moveFileEx(from, to, flags);
}

BOOL WINAPI FailFlushBuffers(HANDLE file)
{
    LogFlushBuffers(file);
    SetLastError(PlantedError);
    return FALSE;
}

BOOL WINAPI FailMove(LPCWSTR, LPCWSTR, DWORD)
{
    Log("move");
    SetLastError(PlantedError);
    return FALSE;
}

void PlantSyncDataFault()
{
    PlantedError = ERROR_DISK_FULL;
    FileSystemCalls.flushFileBuffers = FailFlushBuffers;
}

void PlantMoveFault()
{
    PlantedError = ERROR_SHARING_VIOLATION;
    FileSystemCalls.moveFileEx = FailMove;
}

void LogEveryCall()
{
    FileSystemCalls.writeStream = LogWrite;
    FileSystemCalls.flushStream = LogFlush;
    FileSystemCalls.closeStream = LogClose;
    FileSystemCalls.flushFileBuffers = LogFlushBuffers;
    FileSystemCalls.moveFileEx = LogMove;
}

const std::vector<std::string> REPLACE_CALLS = {"write", "flush", "sync data", "close", "move"};
#else
// The errno a planted folder sync failure reports.
int PlantedFolderError;

int LogSyncData(int descriptor)
{
    Log("sync data");
    return RealCalls.syncData(descriptor);
}

int LogSyncFolder(int descriptor)
{
    Log("sync folder");
    return RealCalls.syncFolder(descriptor);
}

int LogMove(const char *from, const char *to)
{
    Log("move");
    return RealCalls.renameFile(from, to);
}

int FailSyncData(int descriptor)
{
    LogSyncData(descriptor);
    errno = EIO;
    return -1;
}

int FailSyncFolder(int descriptor)
{
    LogSyncFolder(descriptor);
    errno = PlantedFolderError;
    return -1;
}

int FailMove(const char *, const char *)
{
    Log("move");
    errno = EXDEV;
    return -1;
}

void PlantSyncDataFault()
{
    FileSystemCalls.syncData = FailSyncData;
}

void PlantSyncFolderFault()
{
    PlantedFolderError = EIO;
    FileSystemCalls.syncFolder = FailSyncFolder;
}

void PlantMoveFault()
{
    FileSystemCalls.renameFile = FailMove;
}

void LogEveryCall()
{
    FileSystemCalls.writeStream = LogWrite;
    FileSystemCalls.flushStream = LogFlush;
    FileSystemCalls.closeStream = LogClose;
    FileSystemCalls.syncData = LogSyncData;
    FileSystemCalls.syncFolder = LogSyncFolder;
    FileSystemCalls.renameFile = LogMove;
}

const std::vector<std::string> REPLACE_CALLS = {"write", "flush", "sync data", "close", "move", "sync folder"};
#endif

const std::vector<std::string> NEW_NAME_CALLS = {"write", "flush", "close", "move"};

void PlantFlushFault()
{
    FileSystemCalls.flushStream = FailFlush;
}

void PlantCloseFault()
{
    FileSystemCalls.closeStream = FailClose;
}

struct Fault {
    const char *name;
    void (*plant)(void);
    int cause;        // the errno the failed save leaves
    int newNameToo;   // a save to a new name makes this call as well
    int afterMove;    // the call comes after the move: the target holds the new file
};

const Fault FAULTS[] = {
    {"Flush", PlantFlushFault, ENOSPC, 1, 0},
    {"Close", PlantCloseFault, EIO, 1, 0},
#ifdef _WIN32
    {"SyncData", PlantSyncDataFault, ENOSPC, 0, 0},
    {"Move", PlantMoveFault, EBUSY, 1, 0},
#else
    {"SyncData", PlantSyncDataFault, EIO, 0, 0},
    {"SyncFolder", PlantSyncFolderFault, EIO, 0, 1},
    {"Move", PlantMoveFault, EXDEV, 1, 0},
#endif
};

void PrintTo(const Fault &f, std::ostream *out)
{
    *out << f.name;
}

// A 300 x 200 picture, every call through the table logged, the real table
// back after each test.
class SeamTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        RealCalls = FileSystemCalls;
        CallLog.clear();
        LogEveryCall();
        Bytes file = ZevHeader(300, 200, 32);
        for (int i = 0; i < 300 * 200 * 4; i++)
            file.push_back((unsigned char)(i * 7 + i / 1200));
        std::string source = Write("source.zev", file);
        ASSERT_NE(0, LoadZevFile(source.c_str()));
        std::filesystem::remove(source);
    }

    void TearDown() override
    {
        FileSystemCalls = RealCalls;
        ImageTest::TearDown();
    }

    // What writer saves of the picture, saved to a name of its own with the
    // real calls, then removed.
    Bytes Expected(const WriterCase &writer)
    {
        FileSystemHook planted = FileSystemCalls;
        FileSystemCalls = RealCalls;
        std::string path = Path("expected.img");
        EXPECT_NE(0, SaveWith(writer, path.c_str()));
        FileSystemCalls = planted;
        Bytes bytes = Read(path);
        std::filesystem::remove(path);
        return bytes;
    }
};

class FailingCall : public SeamTest, public ::testing::WithParamInterface<std::tuple<WriterCase, Fault>> {};

TEST_P(FailingCall, OverAFileFailsAndKeepsItWhole)
{
    const WriterCase &writer = std::get<0>(GetParam());
    const Fault &fault = std::get<1>(GetParam());
    Bytes saved = Expected(writer);
    Bytes old = {'o', 'l', 'd'};
    std::string target = Write("out.img", old);
    fault.plant();
    long handles = CountOpenHandles();
    errno = 0;
    EXPECT_EQ(0, SaveWith(writer, target.c_str()));
    EXPECT_EQ(fault.cause, errno);
    EXPECT_EQ(handles, CountOpenHandles()) << "the failed save left a file or folder open";
    // A folder that cannot be synced after the move leaves the new file,
    // complete, under the name; the save still reports the failure.
    EXPECT_EQ(fault.afterMove ? saved : old, Read(target));
    EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder());
}

TEST_P(FailingCall, ToANewNameFailsAndLeavesNothingOrIsNeverMade)
{
    const WriterCase &writer = std::get<0>(GetParam());
    const Fault &fault = std::get<1>(GetParam());
    Bytes saved = Expected(writer);
    std::string target = Path("new.img");
    fault.plant();
    errno = 0;
    int result = SaveWith(writer, target.c_str());
    if (fault.newNameToo) {
        EXPECT_EQ(0, result);
        EXPECT_EQ(fault.cause, errno);
        EXPECT_TRUE(ListFolder().empty());
    } else {
        // A new name needs no sync: the planted failure is never met.
        EXPECT_NE(0, result);
        EXPECT_EQ(saved, Read(target));
        EXPECT_EQ((std::vector<std::string>{"new.img"}), ListFolder());
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, FailingCall, ::testing::Combine(::testing::ValuesIn(WRITERS), ::testing::ValuesIn(FAULTS)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class CallOrder : public SeamTest, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(CallOrder, AReplaceSyncsTheDataBeforeTheMove)
{
    std::string target = Write("out.img", {'o', 'l', 'd'});
    long handles = CountOpenHandles();
    ASSERT_NE(0, SaveWith(GetParam(), target.c_str()));
    EXPECT_EQ(handles, CountOpenHandles()) << "the save left a file or folder open";
    EXPECT_EQ(REPLACE_CALLS, CallLog);
    EXPECT_EQ(Expected(GetParam()), Read(target));
}

#ifndef _WIN32
// Targets reached another way than by their own name: each is a replace or
// a new name as the file it ends at is, with the same calls in the same order.
struct LinkedTarget {
    const char *name;
    const char *linkTo;  // a symbolic link to this, else a hard link to "other.img"
    int replacing;
};

const LinkedTarget LINKED_TARGETS[] = {
    {"SymbolicLink", "real.img", 1},
    {"DanglingLink", "missing.img", 0},
    {"HardLink", NULL, 1},
};

TEST_P(CallOrder, ThroughALinkAReplaceIsAsDurable)
{
    for (const LinkedTarget &t : LINKED_TARGETS) {
        SCOPED_TRACE(t.name);
        std::filesystem::remove_all(Path("real.img"));
        std::filesystem::remove_all(Path("missing.img"));
        std::filesystem::remove_all(Path("other.img"));
        std::filesystem::remove_all(Path("link.img"));
        Write("real.img", {'o', 'l', 'd'});
        Write("other.img", {'o', 'l', 'd'});
        if (t.linkTo)
            std::filesystem::create_symlink(t.linkTo, Path("link.img"));
        else
            std::filesystem::create_hard_link(Path("other.img"), Path("link.img"));
        CallLog.clear();
        long handles = CountOpenHandles();
        ASSERT_NE(0, SaveWith(GetParam(), Path("link.img").c_str()));
        EXPECT_EQ(handles, CountOpenHandles());
        EXPECT_EQ(t.replacing ? REPLACE_CALLS : NEW_NAME_CALLS, CallLog);
    }
}
#endif

TEST_P(CallOrder, ASaveToANewNameDoesNotSync)
{
    std::string target = Path("new.img");
    ASSERT_NE(0, SaveWith(GetParam(), target.c_str()));
    EXPECT_EQ(NEW_NAME_CALLS, CallLog);
}

INSTANTIATE_TEST_SUITE_P(Writers, CallOrder, ::testing::ValuesIn(WRITERS),
                         [](const auto &info) { return std::string(info.param.name); });

// The folder a save writes into, and the names in it at the save's first
// write: the target's temporary file among them.
std::string WatchedFolder;
std::vector<std::string> NamesAtFirstWrite;

size_t ListFolderThenWrite(const void *data, size_t size, size_t count, FILE *stream)
{
    if (NamesAtFirstWrite.empty()) {
        for (const auto &entry : std::filesystem::directory_iterator(WatchedFolder))
            NamesAtFirstWrite.push_back(entry.path().filename().string());
    }
    return RealCalls.writeStream(data, size, count, stream);
}

using TemporaryName = SeamTest;

TEST_F(TemporaryName, IsNeverLongerThanTheTargetsName)
{
    // So that a path within the system's limit keeps its temporary file's
    // path within it too: "~" and letters and digits to the name's length
    // below 16 characters, "~zevXXXXXXXX.tmp" from 16 on.
    WatchedFolder = std::filesystem::path(Path("x")).parent_path().string();
    FileSystemCalls.writeStream = ListFolderThenWrite;
    for (size_t length = 1; length <= 20; length++) {
        for (int replace = 0; replace < 2; replace++) {
            std::string name(length, 'n');
            SCOPED_TRACE(testing::Message() << name << (replace ? ", replaced" : ", new"));
            if (replace)
                Write(name, {'o', 'l', 'd'});
            NamesAtFirstWrite.clear();
            ASSERT_NE(0, SaveZevFile(Path(name).c_str(), 24));
            std::vector<std::string> temporary;
            for (const std::string &seen : NamesAtFirstWrite)
                if (seen != name)
                    temporary.push_back(seen);
            ASSERT_EQ(1u, temporary.size());
            EXPECT_EQ('~', temporary[0][0]);
            EXPECT_EQ(length < 16 ? length : 16, temporary[0].size()) << temporary[0];
            if (length >= 16) {
                EXPECT_EQ(0, temporary[0].compare(0, 4, "~zev")) << temporary[0];
            }
            EXPECT_EQ((std::vector<std::string>{name}), ListFolder());
            std::filesystem::remove(Path(name));
        }
    }
}

#ifndef _WIN32
using FolderSync = SeamTest;

TEST_F(FolderSync, AFileSystemThatCannotSyncFoldersKeepsTheSave)
{
    // EINVAL: the folder is not a file this file system can sync.
    std::string target = Write("out.img", {'o', 'l', 'd'});
    PlantedFolderError = EINVAL;
    FileSystemCalls.syncFolder = FailSyncFolder;
    EXPECT_NE(0, SaveZevFile(target.c_str(), 32));
    EXPECT_EQ(Expected(FindWriter(&ZEV_FORMAT, 32, 0)), Read(target));
    EXPECT_EQ(REPLACE_CALLS, CallLog);
}
#else
// What a user meets when a move or a flush fails, and the words a message
// then says: the causes that matter to them, and the fallback for the rest.
struct WindowsCause {
    const char *situation;
    DWORD code;         // GetLastError() of the failed call
    const char *words;  // DescribeFileCause of the save's errno
};

const WindowsCause WINDOWS_CAUSES[] = {
    {"the file is open in another program", ERROR_SHARING_VIOLATION, "Device or resource busy"},
    {"the user may not write it", ERROR_ACCESS_DENIED, "Permission denied"},
    {"the disk is full", ERROR_DISK_FULL, "No space left on device"},
    {"the medium is write-protected", ERROR_WRITE_PROTECT, "Read-only file system"},
    {"the name is too long", ERROR_FILENAME_EXCED_RANGE, "File name too long"},
    {"the name holds a character no name may", ERROR_INVALID_NAME, "Invalid character in file name"},
    {"the device failed", ERROR_GEN_FAILURE, "Input/output error"},
    {"an error nobody expected", 0x2FFF, "Input/output error"},
};

using WindowsErrors = SeamTest;

TEST_F(WindowsErrors, AFailedMoveOrFlushNamesItsCause)
{
    Bytes old = {'o', 'l', 'd'};
    std::string target = Write("out.img", old);
    for (const WindowsCause &c : WINDOWS_CAUSES) {
        for (int flush = 0; flush < 2; flush++) {
            SCOPED_TRACE(testing::Message() << c.situation << (flush ? ", at the flush" : ", at the move"));
            FileSystemCalls = RealCalls;
            PlantedError = c.code;
            if (flush)
                FileSystemCalls.flushFileBuffers = FailFlushBuffers;
            else
                FileSystemCalls.moveFileEx = FailMove;
            errno = 0;
            EXPECT_EQ(0, SaveZevFile(target.c_str(), 24));
            EXPECT_STREQ(c.words, DescribeFileCause(errno));
            EXPECT_EQ(old, Read(target));
            EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder());
        }
    }
}

size_t CountWrites(const void *data, size_t size, size_t count, FILE *stream)
{
    Log("write");
    return RealCalls.writeStream(data, size, count, stream);
}

int LogCreate(const char *path)
{
    Log("create");
    return RealCalls.createFile(path);
}

TEST_F(WindowsErrors, APathPastTheLimitIsRefusedBeforeAFileIsMade)
{
    // The full path, folder and name together, absolute or relative to the
    // current folder: from 260 characters on the save is refused by its
    // length before a temporary file is tried (the system would refuse it
    // too, for its own reasons, or on a Windows with long paths take it).
    FileSystemCalls.createFile = LogCreate;
    std::filesystem::create_directory(Path("deep"));
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    for (size_t name_length : {8, 9, 10}) {
        for (int relative = 0; relative < 2; relative++) {
            size_t length = 250 + 1 + name_length;
            std::string target = MakePathOfLength(Path("deep"), length, name_length);
            std::string folder = target.substr(0, target.rfind('\\'));
            SCOPED_TRACE(testing::Message() << length << (relative ? " characters, relative" : " characters"));
            if (relative) {
                ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
            }
            CallLog.clear();
            errno = 0;
            int saved = SaveZevFile(relative ? target.substr(folder.size() + 1).c_str() : target.c_str(), 24);
            int cause = errno;
            SetCurrentDirectoryA(previous);
            EXPECT_EQ(length < 260, saved != 0);
            if (length >= 260) {
                EXPECT_EQ(ENAMETOOLONG, cause) << strerror(cause);
                EXPECT_TRUE(CallLog.empty()) << "a file was tried first: " << CallLog[0];
            } else {
                EXPECT_EQ("create", CallLog.empty() ? "" : CallLog[0]);
            }
            DeleteFileA(target.c_str());
        }
    }
}

TEST_F(WindowsErrors, ANameNoFileMayHaveIsRefusedBeforeAnythingIsWritten)
{
    // Every character Windows keeps out of names (a colon is a drive's
    // separator, so not among them), and a control character: refused by
    // the name, before a temporary file is made or written.
    FileSystemCalls.writeStream = CountWrites;
    FileSystemCalls.createFile = LogCreate;
    for (const char *name : {"a<b.tga", "a>b.tga", "a\"b.tga", "a|b.tga", "a?b.tga", "a*b.tga", "a\x01" "b.tga"}) {
        SCOPED_TRACE(name);
        CallLog.clear();
        errno = 0;
        EXPECT_EQ(0, SaveZevFile(Path(name).c_str(), 24));
        EXPECT_EQ(ZEV_EBADNAME, errno);
        EXPECT_TRUE(CallLog.empty()) << "the save made or wrote a file before the name was refused";
        EXPECT_TRUE(ListFolder().empty());
    }
}

// What the real MoveFileExW said, seen through the table; and the handle a
// test opens on the temporary file just before the move, as another program
// (a virus scanner, an indexer) may.
DWORD RealMoveError;
HANDLE HeldTemporary = INVALID_HANDLE_VALUE;

BOOL WINAPI WatchMove(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    BOOL moved = RealCalls.moveFileEx(from, to, flags);
    RealMoveError = moved ? 0 : GetLastError();
    SetLastError(RealMoveError);
    return moved;
}

BOOL WINAPI HoldTemporaryThenMove(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    HeldTemporary = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    return WatchMove(from, to, flags);
}

TEST_F(WindowsErrors, ATargetHeldOpenByAnotherProgramNamesTheRealCause)
{
    // Another program reading the target without FILE_SHARE_DELETE: the
    // move cannot replace it while that handle is open. Wine (as Windows)
    // says access denied.
    Bytes old = {'o', 'l', 'd'};
    std::string target = Write("out.img", old);
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    FileSystemCalls.moveFileEx = WatchMove;
    errno = 0;
    int result = SaveZevFile(target.c_str(), 24);
    int cause = errno;
    CloseHandle(held);
    EXPECT_EQ(0, result);
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, RealMoveError);
    EXPECT_EQ(EACCES, cause) << strerror(cause);
    EXPECT_EQ(old, Read(target));
    EXPECT_EQ((std::vector<std::string>{"out.img"}), ListFolder());
}

TEST_F(WindowsErrors, ANewFileHeldOpenAtTheMoveIsReportedBusy)
{
    // Another program opens the finished temporary file without
    // FILE_SHARE_DELETE just before the move: a sharing violation.
    Bytes old = {'o', 'l', 'd'};
    std::string target = Write("out.img", old);
    FileSystemCalls.moveFileEx = HoldTemporaryThenMove;
    errno = 0;
    int result = SaveZevFile(target.c_str(), 24);
    int cause = errno;
    ASSERT_NE(INVALID_HANDLE_VALUE, HeldTemporary);
    CloseHandle(HeldTemporary);
    HeldTemporary = INVALID_HANDLE_VALUE;
    EXPECT_EQ(0, result);
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, RealMoveError);
    EXPECT_EQ(EBUSY, cause) << strerror(cause);
    EXPECT_EQ(old, Read(target));
    // The temporary file cannot be removed while the other handle is open
    // (it does not share deletion), so here, alone, it is left behind.
    printf("left in the folder: %d name(s), the target and the temporary file\n", (int)ListFolder().size());
    printf("a held new file: MoveFileExW error %lu, errno %d (%s)\n", (unsigned long)RealMoveError, cause,
           strerror(cause));
}
#endif

}  // namespace
