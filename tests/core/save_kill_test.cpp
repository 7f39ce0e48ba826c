// A save killed at any point leaves its target either as it was or the
// complete new file, never a mix. A child process saves a 4096 x 4096 picture
// as ZEV 32 (64 MiB) over an existing, different file of the same size and is
// killed with SIGKILL: first at each step of the save (stopped there through
// the hook table of the test build), then at timed moments with the real
// calls. The parent reads the target after each kill and says what it hit.
#include "file_system_hook.h"
#include "image_test_support.h"
#include "zev_file.h"

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const int SIDE = 4096;

enum KillStep { BEFORE_WRITE, MID_WRITE, AT_FLUSH, AFTER_SYNC_DATA, AFTER_CLOSE, AFTER_MOVE, AFTER_SYNC_FOLDER };

struct KillPoint {
    const char *name;
    KillStep step;
    int write;       // for the write steps: which write, 0 the header's
    int movedFirst;  // the move has happened: the target must be the new file
};

// 1 header write and 64 chunks of WRITE_CHUNK_BYTES (1 MiB).
const KillPoint KILL_POINTS[] = {
    {"before the header", BEFORE_WRITE, 0, 0},
    {"before chunk 1", BEFORE_WRITE, 1, 0},
    {"before chunk 2", BEFORE_WRITE, 2, 0},
    {"before chunk 16", BEFORE_WRITE, 16, 0},
    {"before chunk 32", BEFORE_WRITE, 32, 0},
    {"before chunk 48", BEFORE_WRITE, 48, 0},
    {"before the last chunk", BEFORE_WRITE, 64, 0},
    {"half-way through chunk 1", MID_WRITE, 1, 0},
    {"half-way through chunk 33", MID_WRITE, 33, 0},
    {"half-way through the last chunk", MID_WRITE, 64, 0},
    {"at the flush", AT_FLUSH, 0, 0},
    {"after the data sync", AFTER_SYNC_DATA, 0, 0},
    {"after the close", AFTER_CLOSE, 0, 0},
    {"after the move", AFTER_MOVE, 0, 1},
    {"after the folder sync", AFTER_SYNC_FOLDER, 0, 1},
};

FileSystemHook RealCalls;
const KillPoint *Point;  // where the child dies
int WritesSoFar;

void Die()
{
    raise(SIGKILL);
}

size_t KillingWrite(const void *data, size_t size, size_t count, FILE *stream)
{
    int n = WritesSoFar++;
    if (n == Point->write && Point->step == BEFORE_WRITE)
        Die();
    if (n == Point->write && Point->step == MID_WRITE) {
        RealCalls.writeStream(data, size, count / 2, stream);
        Die();
    }
    return RealCalls.writeStream(data, size, count, stream);
}

int KillingFlush(FILE *stream)
{
    if (Point->step == AT_FLUSH)
        Die();
    return RealCalls.flushStream(stream);
}

int KillingSyncData(int descriptor)
{
    int result = RealCalls.syncData(descriptor);
    if (Point->step == AFTER_SYNC_DATA)
        Die();
    return result;
}

int KillingClose(FILE *stream)
{
    int result = RealCalls.closeStream(stream);
    if (Point->step == AFTER_CLOSE)
        Die();
    return result;
}

int KillingMove(const char *from, const char *to)
{
    int result = RealCalls.renameFile(from, to);
    if (Point->step == AFTER_MOVE)
        Die();
    return result;
}

int KillingSyncFolder(int descriptor)
{
    int result = RealCalls.syncFolder(descriptor);
    if (Point->step == AFTER_SYNC_FOLDER)
        Die();
    return result;
}

class KilledSave : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        RealCalls = FileSystemCalls;
        target_ = Path("picture.zev");
        // The old file: same size, another picture.
        ASSERT_NE(0, RecreateImageSurface(SIDE, SIDE));
        CurrentImage.width = SIDE;
        CurrentImage.height = SIDE;
        CurrentImage.depth = 32;
        size_t bytes = (size_t)SIDE * SIDE * 4;
        for (size_t i = 0; i < bytes; i++)
            CurrentImage.pixels[i] = (unsigned char)(i % 251);
        ASSERT_NE(0, SaveZevFile(target_.c_str(), 32));
        old_ = ReadWholeFile(target_);
        for (size_t i = 0; i < bytes; i++)
            CurrentImage.pixels[i] = (unsigned char)(i % 241 + 7);
        std::string fresh = Path("fresh.zev");
        ASSERT_NE(0, SaveZevFile(fresh.c_str(), 32));
        new_ = ReadWholeFile(fresh);
        std::filesystem::remove(fresh);
        ASSERT_EQ(old_.size(), new_.size());
        ASSERT_NE(old_, new_);
    }

    void TearDown() override
    {
        FileSystemCalls = RealCalls;
        ImageTest::TearDown();
    }

    // Starts the save in a child process; the child exits 0 when it saved.
    pid_t StartSave()
    {
        pid_t child = fork();
        if (child == 0)
            _exit(SaveZevFile(target_.c_str(), 32) ? 0 : 1);
        return child;
    }

    // "old", "new" or "a mix"; puts the old file back, removes the temporary
    // file a killed save leaves (its name starts with ~), and says how many
    // there were.
    std::string Inspect(int *leftovers)
    {
        Bytes now = ReadWholeFile(target_);
        std::string state = now == old_ ? "old" : now == new_ ? "new" : "a mix";
        *leftovers = 0;
        for (const std::string &name : ListFolder()) {
            if (name[0] == '~') {
                std::filesystem::remove(Path(name));
                ++*leftovers;
            }
        }
        if (state != "old")
            Write("picture.zev", old_);
        return state;
    }

    // Size of the temporary file the running save writes, -1 while there is none.
    long long TemporaryBytes()
    {
        for (const std::string &name : ListFolder()) {
            struct stat info;
            if (name[0] == '~' && stat(Path(name).c_str(), &info) == 0)
                return (long long)info.st_size;
        }
        return -1;
    }

    std::string target_;
    Bytes old_, new_;
};

TEST_F(KilledSave, AtEachStepLeavesTheOldFileUntilTheMoveAndTheNewOneAfter)
{
    for (const KillPoint &point : KILL_POINTS) {
        SCOPED_TRACE(point.name);
        Point = &point;
        WritesSoFar = 0;
        FileSystemCalls.writeStream = KillingWrite;
        FileSystemCalls.flushStream = KillingFlush;
        FileSystemCalls.syncData = KillingSyncData;
        FileSystemCalls.closeStream = KillingClose;
        FileSystemCalls.renameFile = KillingMove;
        FileSystemCalls.syncFolder = KillingSyncFolder;
        pid_t child = StartSave();
        FileSystemCalls = RealCalls;
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
        int leftovers = 0;
        std::string state = Inspect(&leftovers);
        printf("killed %s: target %s, %d temporary file(s) left\n", point.name, state.c_str(), leftovers);
        EXPECT_EQ(point.movedFirst ? "new" : "old", state);
        EXPECT_EQ(point.movedFirst ? 0 : 1, leftovers);
    }
}

TEST_F(KilledSave, AtTimedMomentsLeavesTheOldFileOrTheNewOne)
{
    // How long a whole save takes here, then kills spread over that time.
    auto start = std::chrono::steady_clock::now();
    pid_t child = StartSave();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto whole = std::chrono::steady_clock::now() - start;
    int leftovers = 0;
    ASSERT_EQ("new", Inspect(&leftovers));

    const int KILLS = 16;
    int olds = 0, news = 0;
    for (int i = 1; i <= KILLS; i++) {
        auto delay = whole * i / (KILLS - 2);  // the last two come after the save's end
        child = StartSave();
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(delay);
        long long written = TemporaryBytes();
        kill(child, SIGKILL);
        ASSERT_EQ(child, waitpid(child, &status, 0));
        std::string state = Inspect(&leftovers);
        long long ms = (long long)std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
        if (WIFEXITED(status))
            printf("after %lld ms the save had ended (exit %d): target %s\n", ms, WEXITSTATUS(status), state.c_str());
        else
            printf("killed after %lld ms, temporary file at %lld of %zu bytes: target %s, %d temporary file(s) left\n",
                   ms, written, new_.size(), state.c_str(), leftovers);
        EXPECT_TRUE(state == "old" || state == "new") << "killed after " << ms << " ms: the target is a mix";
        EXPECT_LE(leftovers, 1);
        olds += state == "old";
        news += state == "new";
    }
    printf("%d kills left the old file, %d the new one\n", olds, news);
}

}  // namespace
