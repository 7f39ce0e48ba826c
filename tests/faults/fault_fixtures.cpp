/*
 * Sets up and undoes the conditions the tests run under: scratch folders, mounted filesystems, a
 * full disk, child processes with limits and a redirected standard error. RunProgram and
 * BeginCapture each take a fresh folder from MakeScratchFolder, send output to a file in it, read
 * that back as text and remove the folder with RemoveTree. Mount work starts with
 * EnterPrivateMounts, so that later mounts stay inside this process's namespace, and ends with
 * Unmount before the tree is removed.
 */
#include "fault_fixtures.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

std::string MakeScratchFolder(void)
{
    return MakeTestFolderForAnyUser("zevfaults");
}

// A path that is already missing counts as removed. Symbolic links are unlinked, not followed,
// because lstat looks at the link itself, so nothing outside the tree is touched.
int RemoveTree(const std::string &path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlink(path.c_str()) == 0;
    chmod(path.c_str(), 0755);
    DIR *folder = opendir(path.c_str());
    if (!folder)
        return 0;
    // All names are read before anything is deleted, so the folder doesn't change while readdir
    // walks it and no descriptor stays open during the recursion.
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(folder);
    int ok = 1;
    // The recursive call stands left of &&, so one failure doesn't stop the remaining entries from
    // being removed.
    for (size_t i = 0; i < names.size(); i++)
        ok = RemoveTree(path + "/" + names[i]) && ok;
    return rmdir(path.c_str()) == 0 && ok;
}

int CanMount(std::string *why)
{
    if (geteuid() != 0) {
        *why = "needs root to mount filesystems";
        return 0;
    }
    return 1;
}

int EnterPrivateMounts(void)
{
    // Set only after both steps succeed, so a failed attempt is tried again on the next call,
    // while a success is never repeated.
    static int entered;
    if (entered)
        return 1;
    if (unshare(CLONE_NEWNS) != 0)
        return 0;
    // Nothing mounted from here on propagates back to the rest of the system.
    if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0)
        return 0;
    entered = 1;
    return 1;
}

int MountTmpfs(const std::string &folder, const std::string &options)
{
    return mount("zevfaults", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

int RemountReadOnly(const std::string &folder)
{
    return mount(NULL, folder.c_str(), NULL, MS_REMOUNT | MS_RDONLY, NULL) == 0;
}

int BindReadOnly(const std::string &path)
{
    if (mount(path.c_str(), path.c_str(), NULL, MS_BIND, NULL) != 0)
        return 0;
    // Linux ignores MS_RDONLY on the call that creates a bind mount, so it takes this second step.
    // MS_BIND here limits the change to this one mount; without it the whole underlying filesystem
    // would be remounted. If it fails, the writable bind is taken away again.
    if (mount(NULL, path.c_str(), NULL, MS_REMOUNT | MS_BIND | MS_RDONLY, NULL) != 0) {
        umount2(path.c_str(), MNT_DETACH);
        return 0;
    }
    return 1;
}

int Unmount(const std::string &path)
{
    if (umount2(path.c_str(), 0) == 0)
        return 1;
    return umount2(path.c_str(), MNT_DETACH) == 0;
}

int PathExists(const std::string &path)
{
    // lstat makes a dangling symbolic link count as existing, whereas IsFolder follows links.
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

int IsFolder(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int FillFilesystem(const std::string &folder)
{
    // One file per step down from 64 KiB to a byte, so that the last free
    // bytes of a page are taken as well.
    static const unsigned char filler[65536] = {0};
    // Piece sizes run 65536, 32768, ... 1, giving 17 files, filler0 to filler16.
    for (size_t piece = sizeof filler, n = 0; piece > 0; piece /= 2, n++) {
        int descriptor = open((folder + "/filler" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A filesystem that has run out of inodes also reports ENOSPC here, and that counts as
        // full.
        if (descriptor < 0)
            return errno == ENOSPC;
        // A short write is still positive, so the loop goes on until write fails; errno is then
        // saved before close can change it.
        while (write(descriptor, filler, piece) > 0) {
        }
        int cause = errno;
        close(descriptor);
        if (cause != ENOSPC)
            return 0;
    }
    return 1;
}

std::vector<std::string> ListTemporaryFiles(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *listing = opendir(folder.c_str());
    if (!listing)
        return names;
    while (struct dirent *entry = readdir(listing)) {
        if (entry->d_name[0] == '~')
            names.push_back(entry->d_name);
    }
    closedir(listing);
    return names;
}

Bytes PatternZev(int width, int height, size_t pixel_bytes)
{
    Bytes file = ZevHeader(width, height, 32);
    size_t all = (size_t)width * (size_t)height * 4;
    // The i / 251 term shifts the pattern so that it doesn't simply repeat every 256 bytes: byte
    // 37 is 259 modulo 256 = 3, and byte 251 is 1758 modulo 256 = 222 instead of 221.
    for (size_t i = 0; i < all && i < pixel_bytes; i++)
        file.push_back((unsigned char)(i * 7 + i / 251));
    return file;
}

static std::string ReadTextFile(const std::string &path)
{
    Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

int RunProgram(const std::vector<std::string> &argv, const RunLimits &limits, ProgramRun *run)
{
    *run = ProgramRun();
    std::string folder = MakeScratchFolder();
    if (folder.empty() || argv.empty())
        return 0;
    std::string out_path = folder + "/out", err_path = folder + "/err";
    // The unprivileged user runs a copy of the program in this folder, which
    // every user may search: the build's own may lie in a private folder
    // (a checkout in a home folder, or in one mktemp -d made).
    std::string program = argv[0];
    if (limits.run_as_nobody) {
        program = folder + "/program";
        Bytes bytes;
        if (!ReadFileBytes(argv[0], &bytes) || !WriteFileBytes(program, bytes) || chmod(program.c_str(), 0755) != 0) {
            RemoveTree(folder);
            return 0;
        }
    }

    // Everything the child needs is made before fork: it only calls
    // async-signal-safe functions afterwards.
    std::vector<char *> args;
    args.push_back(const_cast<char *>(program.c_str()));
    for (size_t i = 1; i < argv.size(); i++)
        args.push_back(const_cast<char *>(argv[i].c_str()));
    args.push_back(NULL);
    std::vector<std::string> names;
    // Keeps the name with its '=', so that replacing "A=1" drops an inherited "A=..." but not
    // "AB=...".
    for (size_t i = 0; i < limits.environment.size(); i++)
        names.push_back(limits.environment[i].substr(0, limits.environment[i].find('=') + 1));
    std::vector<char *> environment;
    for (char **entry = environ; *entry; entry++) {
        int replaced = 0;
        for (size_t i = 0; i < names.size(); i++)
            replaced |= strncmp(*entry, names[i].c_str(), names[i].size()) == 0;
        if (!replaced)
            environment.push_back(*entry);
    }
    for (size_t i = 0; i < limits.environment.size(); i++)
        environment.push_back(const_cast<char *>(limits.environment[i].c_str()));
    environment.push_back(NULL);

    pid_t child = fork();
    if (child < 0) {
        RemoveTree(folder);
        return 0;
    }
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // 126 marks a failed setup step and 127 a failed execve; RunProgram still returns 1 for
        // these, with the code in exit_code. _exit avoids flushing stdio buffers copied from the
        // parent.
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (limits.address_space) {
            // A 32-bit rlim_t cannot hold 4 GiB: there the limit is the whole space.
            rlim_t most = limits.address_space < (unsigned long long)RLIM_INFINITY ? (rlim_t)limits.address_space
                                                                                   : RLIM_INFINITY;
            struct rlimit limit = {most, most};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(126);
        }
        // Groups go first and the user last, since after setuid the process no longer has the
        // right to change its groups. The output files are already open by then.
        if (limits.run_as_nobody && (setgroups(0, NULL) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execve(args[0], args.data(), environment.data());
        _exit(127);
    }

    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    int waited_ms = 0;
    for (;;) {
        // Polls instead of blocking so that the timeout can be checked, and wait4 reports the
        // resource usage of this child alone.
        pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            RemoveTree(folder);
            return 0;
        }
        // After the kill the loop carries on until the child is reaped. Only the 10 ms sleeps are
        // counted, so a limit of 120 seconds means 12000 of them and slightly more real time; 0
        // disables the limit.
        if (limits.timeout_seconds > 0 && waited_ms >= limits.timeout_seconds * 1000 && !run->timed_out) {
            kill(child, SIGKILL);
            run->timed_out = 1;
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
        waited_ms += 10;
    }
    run->exited = WIFEXITED(status);
    run->exit_code = run->exited ? WEXITSTATUS(status) : -1;
    run->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run->peak_rss_kb = usage.ru_maxrss;
    run->out = ReadTextFile(out_path);
    run->err = ReadTextFile(err_path);
    RemoveTree(folder);
    return 1;
}

int BeginCapture(MessageCapture *capture)
{
    // Text buffered earlier must reach the old destination before descriptor 2 is switched.
    fflush(stderr);
    capture->path = MakeScratchFolder();
    if (capture->path.empty())
        return 0;
    capture->path += "/messages";
    int descriptor = open(capture->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0)
        return 0;
    capture->saved_fd = dup(2);
    dup2(descriptor, 2);
    close(descriptor);
    return capture->saved_fd >= 0;
}

// Needs a BeginCapture that succeeded. The flush comes before descriptor 2 is restored, otherwise
// buffered messages would miss the file.
std::string EndCapture(MessageCapture *capture)
{
    fflush(stderr);
    dup2(capture->saved_fd, 2);
    close(capture->saved_fd);
    std::string text = ReadTextFile(capture->path);
    // Cutting at the last slash removes "/messages" and leaves the scratch folder.
    RemoveTree(capture->path.substr(0, capture->path.rfind('/')));
    return text;
}
