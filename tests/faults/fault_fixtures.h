// Real places for things to go wrong in: scratch folders, tiny and read-only
// filesystems mounted for one test, files built from a few bytes, and
// programs run with limits. Plain procedures, each returning nonzero on
// success, so the viewer's fault tests can use them as the core's do.
//
// Mounts need root (CAP_SYS_ADMIN). EnterPrivateMounts puts the process in a
// mount namespace of its own, so whatever it mounts disappears with it even
// if it dies before its teardown unmounts.
#ifndef ZEV_TESTS_FAULT_FIXTURES_H
#define ZEV_TESTS_FAULT_FIXTURES_H

#include <string>
#include <vector>

#include "test_files.h"
#include "test_folder.h"

// Creates a new empty folder of this run, readable and searchable by
// everyone, so a child dropped to nobody reaches its files: under $TMPDIR
// when everyone may search it, else under /tmp (MakeTestFolderForAnyUser).
// Returns "" on failure.
std::string MakeScratchFolder(void);

// Removes path and everything under it (after making it writable again).
// Mount points below must have been unmounted first.
int RemoveTree(const std::string &path);

// --- mounts -----------------------------------------------------------------

// Nonzero when the process may mount filesystems; otherwise *why says why not.
int CanMount(std::string *why);

// Moves the process into a mount namespace of its own (once). Returns nonzero
// on success; a failure leaves mounts shared, so teardown must unmount.
int EnterPrivateMounts(void);

// Mounts a fresh tmpfs on folder with options such as "size=64k" or
// "size=64k,nr_inodes=2".
int MountTmpfs(const std::string &folder, const std::string &options);

// Makes the filesystem mounted on folder read-only.
int RemountReadOnly(const std::string &folder);

// Mounts path (a file or folder) read-only over itself.
int BindReadOnly(const std::string &path);

// Unmounts whatever is mounted on path; detaches it if it is busy.
int Unmount(const std::string &path);

// --- files ------------------------------------------------------------------

// WriteFileBytes and ReadFileBytes: test_folder.h.
int PathExists(const std::string &path);
int IsFolder(const std::string &path);

// Writes filler files into folder until its filesystem has no byte left.
int FillFilesystem(const std::string &folder);

// The names in folder that a writer's temporary files may have: every name
// that starts with ~ (~zevXXXXXXXX.tmp, or as short as the target's own name).
std::vector<std::string> ListTemporaryFiles(const std::string &folder);

// A ZEV file of the given size at 32 bits whose pixels are a pattern, cut
// after pixel_bytes bytes of pixels (the rest reads as white).
Bytes PatternZev(int width, int height, size_t pixel_bytes);

// --- programs ---------------------------------------------------------------

struct RunLimits {
    unsigned long long address_space;  // RLIMIT_AS in bytes, 0 for none
    int run_as_nobody;                 // drop to uid/gid 65534 before exec (needs root),
                                       // running a copy of the program from a folder
                                       // every user may search
    int timeout_seconds;               // killed after this long (hang guard)
    std::vector<std::string> environment;  // NAME=value added to the environment
};

struct ProgramRun {
    int exited;           // nonzero when it exited (rather than died by a signal)
    int exit_code;        // its exit status when exited
    int signal;           // the signal that ended it otherwise
    int timed_out;        // nonzero when the hang guard killed it
    long peak_rss_kb;     // its largest resident set, in KiB
    std::string out, err; // what it wrote on standard output and error
};

// Runs argv[0] with the arguments, standard input from /dev/null, and
// waits for it. Returns nonzero when it could be started and waited for.
int RunProgram(const std::vector<std::string> &argv, const RunLimits &limits, ProgramRun *run);

// --- messages ---------------------------------------------------------------

// Collects what the process writes on standard error (the portable
// provider's messages) between BeginCapture and EndCapture.
struct MessageCapture {
    int saved_fd;
    std::string path;
};
int BeginCapture(MessageCapture *capture);
std::string EndCapture(MessageCapture *capture);

#endif
