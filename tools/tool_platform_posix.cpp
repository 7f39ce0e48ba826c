// zevconv's system layer on POSIX systems (tool_platform.h).
#include "tool_platform.h"

#include <errno.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <limits.h>
#include <malloc.h>
#endif
#include <poll.h>
#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#endif
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

volatile int InterruptSignal;

void PrepareStreams(void)
{
}

int IsTerminal(FILE *stream)
{
    return isatty(fileno(stream));
}

int MeasureTerminalWidth(FILE *stream)
{
    struct winsize size;
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

// The limits of a Linux cgroup: its folder is found from the mount table and
// /proc/self/cgroup, and a limit set on any cgroup above it holds as well.
struct CgroupLimits {
    int processors;               // processor time's quota over its period, rounded up; 0: none
    unsigned long long memory;    // bytes the cgroups allow beyond what they hold; ~0: none
};

// Reads the first line of folder/name into text. Nonzero when there was one.
static int ReadCgroupFile(const char *folder, const char *name, char *text, size_t size)
{
    char path[4096];
    if ((size_t)snprintf(path, sizeof path, "%s/%s", folder, name) >= sizeof path)
        return 0;
    FILE *file = fopen(path, "r");
    if (!file)
        return 0;
    int ok = fgets(text, (int)size, file) != NULL;
    fclose(file);
    return ok;
}

// The value of the line "key N" in folder/memory.stat, 0 when none.
static unsigned long long ReadMemoryStat(const char *folder, const char *key)
{
    char path[4096];
    if ((size_t)snprintf(path, sizeof path, "%s/memory.stat", folder) >= sizeof path)
        return 0;
    FILE *file = fopen(path, "r");
    if (!file)
        return 0;
    char line[256];
    unsigned long long value = 0;
    size_t length = strlen(key);
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, key, length) == 0 && line[length] == ' ') {
            value = strtoull(line + length + 1, NULL, 10);
            break;
        }
    }
    fclose(file);
    return value;
}

// What the memory cgroup at folder leaves free: its limit less what it
// holds, not counting the file cache the kernel drops before it runs out
// (inactive_file). Version 2 names them memory.max and memory.current,
// version 1 memory.limit_in_bytes and memory.usage_in_bytes.
static void ReadMemoryLimit(const char *folder, int version2, CgroupLimits *limits)
{
    char text[64];
    if (!ReadCgroupFile(folder, version2 ? "memory.max" : "memory.limit_in_bytes", text, sizeof text) ||
        strncmp(text, "max", 3) == 0)
        return;
    unsigned long long limit = strtoull(text, NULL, 10);
    unsigned long long held = 0;
    if (ReadCgroupFile(folder, version2 ? "memory.current" : "memory.usage_in_bytes", text, sizeof text))
        held = strtoull(text, NULL, 10);
    unsigned long long cache = ReadMemoryStat(folder, version2 ? "inactive_file" : "total_inactive_file");
    held = cache < held ? held - cache : 0;
    unsigned long long left = limit > held ? limit - held : 0;
    if (left < limits->memory)
        limits->memory = left;
}

// The processors that the processor time of the cgroup at folder allows:
// its quota over its period, rounded up (version 2's cpu.max, "QUOTA PERIOD"
// or "max PERIOD"; version 1's cpu.cfs_quota_us, -1 for none, and
// cpu.cfs_period_us).
static void ReadProcessorLimit(const char *folder, int version2, CgroupLimits *limits)
{
    char text[64];
    long long quota = 0, period = 0;
    if (version2) {
        if (!ReadCgroupFile(folder, "cpu.max", text, sizeof text) || sscanf(text, "%lld %lld", &quota, &period) != 2)
            return;
    } else {
        if (!ReadCgroupFile(folder, "cpu.cfs_quota_us", text, sizeof text) || sscanf(text, "%lld", &quota) != 1 ||
            !ReadCgroupFile(folder, "cpu.cfs_period_us", text, sizeof text) || sscanf(text, "%lld", &period) != 1)
            return;
    }
    if (quota <= 0 || period <= 0)
        return;
    long long count = (quota + period - 1) / period;
    int processors = count > 4096 ? 4096 : (int)count;
    if (limits->processors == 0 || processors < limits->processors)
        limits->processors = processors;
}

// Whether the comma-separated list has word.
static int ListHas(const char *list, size_t length, const char *word)
{
    size_t wordLength = strlen(word);
    for (size_t at = 0; at < length;) {
        size_t end = at;
        while (end < length && list[end] != ',')
            end++;
        if (end - at == wordLength && strncmp(list + at, word, wordLength) == 0)
            return 1;
        at = end + 1;
    }
    return 0;
}

// This process's folder in the cgroup hierarchy of version 2 (controller
// null), or of version 1 with controller, into folder; *mountLength is the
// length of its mount point in it, the last folder with limits of ours.
// Nonzero when found.
static int FindCgroupFolder(const char *controller, char *folder, size_t size, size_t *mountLength)
{
    char line[4096], root[1024] = "", mountPoint[1024] = "";
    FILE *file = fopen("/proc/self/mountinfo", "r");
    if (!file)
        return 0;
    // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS... - TYPE SOURCE SUPER-OPTIONS"
    while (!*mountPoint && fgets(line, sizeof line, file)) {
        char lineRoot[1024], linePoint[1024], type[32], superOptions[512];
        const char *tail = strstr(line, " - ");
        if (!tail || sscanf(line, "%*s %*s %*s %1023s %1023s", lineRoot, linePoint) != 2 ||
            sscanf(tail, " - %31s %*s %511s", type, superOptions) != 2)
            continue;
        if (controller ? strcmp(type, "cgroup") == 0 && ListHas(superOptions, strlen(superOptions), controller)
                       : strcmp(type, "cgroup2") == 0) {
            strcpy(root, lineRoot);
            strcpy(mountPoint, linePoint);
        }
    }
    fclose(file);
    if (!*mountPoint)
        return 0;
    // "HIERARCHY:CONTROLLERS:PATH": version 2 is hierarchy 0 with none.
    file = fopen("/proc/self/cgroup", "r");
    if (!file)
        return 0;
    int found = 0;
    while (!found && fgets(line, sizeof line, file)) {
        char *controllers = strchr(line, ':');
        char *path = controllers ? strchr(controllers + 1, ':') : NULL;
        if (!path)
            continue;
        controllers++;
        size_t listLength = (size_t)(path - controllers);
        path++;
        path[strcspn(path, "\n")] = 0;
        if (controller ? !ListHas(controllers, listLength, controller) : listLength != 0)
            continue;
        // A mount of part of the hierarchy (a container's): the path below it.
        size_t rootLength = strcmp(root, "/") == 0 ? 0 : strlen(root);
        if (rootLength && strncmp(path, root, rootLength) == 0)
            path += rootLength;
        found = (size_t)snprintf(folder, size, "%s%s", mountPoint, path) < size;
    }
    fclose(file);
    size_t length = strlen(folder);
    while (found && length > 1 && folder[length - 1] == '/')
        folder[--length] = 0;
    *mountLength = strlen(mountPoint);
    return found;
}

// Which limits a cgroup hierarchy holds.
enum CgroupKind {
    CGROUP_UNIFIED,    // version 2: memory and processor time
    CGROUP_V1_MEMORY,  // version 1's memory controller
    CGROUP_V1_CPU,     // version 1's processor time
};

// Adds the limits of the cgroup at folder and of each above it, up to the
// mount point (its first mountLength characters). Cuts folder as it goes.
static void ReadLimitsUpward(char *folder, size_t mountLength, CgroupKind kind, CgroupLimits *limits)
{
    for (;;) {
        if (kind != CGROUP_V1_CPU)
            ReadMemoryLimit(folder, kind == CGROUP_UNIFIED, limits);
        if (kind != CGROUP_V1_MEMORY)
            ReadProcessorLimit(folder, kind == CGROUP_UNIFIED, limits);
        char *slash = strrchr(folder, '/');
        if (!slash || (size_t)(slash - folder) < mountLength)
            return;
        *slash = 0;
    }
}

// The limits of this process's cgroups and of every cgroup above them.
static CgroupLimits ReadCgroupLimits(void)
{
    CgroupLimits limits = {0, ~0ULL};
    char folder[4096];
    size_t mountLength;
    if (FindCgroupFolder(NULL, folder, sizeof folder, &mountLength))
        ReadLimitsUpward(folder, mountLength, CGROUP_UNIFIED, &limits);
    if (FindCgroupFolder("memory", folder, sizeof folder, &mountLength))
        ReadLimitsUpward(folder, mountLength, CGROUP_V1_MEMORY, &limits);
    if (FindCgroupFolder("cpu", folder, sizeof folder, &mountLength))
        ReadLimitsUpward(folder, mountLength, CGROUP_V1_CPU, &limits);
    return limits;
}

int CountProcessors(void)
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
#ifdef __linux__
    // Those this process may run on (taskset, a cgroup's cpuset), and as many
    // as a cgroup's processor time allows (cpu.max, cpu.cfs_quota_us).
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0 && CPU_COUNT(&set) < count)
        count = CPU_COUNT(&set);
    CgroupLimits limits = ReadCgroupLimits();
    if (limits.processors > 0 && limits.processors < count)
        count = limits.processors;
#endif
    return count > 0 ? (int)count : 1;
}

unsigned long long FindAvailableMemory(void)
{
    unsigned long long available = 0;
    FILE *file = fopen("/proc/meminfo", "r");
    if (file) {
        char line[128];
        unsigned long long kib = 0;
        while (fgets(line, sizeof line, file))
            if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
                break;
        fclose(file);
        available = kib * 1024;
    }
#ifdef __linux__
    CgroupLimits limits = ReadCgroupLimits();
    if (limits.memory != ~0ULL && (available == 0 || limits.memory < available))
        available = limits.memory > 0 ? limits.memory : 1;  // 0 would say "unknown"
#endif
    return available;
}

void KeepFreedBlocksForReuse(void)
{
#if defined(__GLIBC__)
    // A block below the threshold comes from the heap, and the heap keeps up
    // to twice that free at its top rather than trimming it each time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

double ReadClock(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

const char FOLDER_SEPARATOR[] = "/";

int IsPathSeparator(char c)
{
    return c == '/';
}

const char *FindFileName(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int CompareFileNames(const char *a, const char *b)
{
    return strcmp(a, b);
}

int IsFolder(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int PathExists(const char *path)
{
    struct stat info;
    return stat(path, &info) == 0;
}

long long FindFileSize(const char *path)
{
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return (long long)info.st_size;
}

int IsSameFile(const char *a, const char *b)
{
    struct stat first, second;
    return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int MakeFolder(const char *path)
{
    if (mkdir(path, 0777) == 0)
        return 1;
    if (errno != EEXIST)
        return 0;
    if (IsFolder(path))
        return 1;
    errno = ENOTDIR;
    return 0;
}

// The name this program was started by, without its folder: what a worker
// shows as in ps, top and pgrep.
static const char *own_name = "zevconv";

const char *FindOwnProgram(const char *argv0)
{
    const char *slash = argv0 ? strrchr(argv0, '/') : NULL;
    if (argv0 && *(slash ? slash + 1 : argv0))
        own_name = slash ? slash + 1 : argv0;
#ifdef __linux__
    if (access("/proc/self/exe", X_OK) == 0)
        return "/proc/self/exe";
#endif
    return argv0;
}

char *ConvertCodePageText(const char *)
{
    return NULL;
}

int CreateScratchFile(char *path, size_t size)
{
    const char *folder = getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    if ((size_t)snprintf(path, size, "%s/zevconv-XXXXXX", folder) >= size)
        return 0;
    int descriptor = mkstemp(path);
    if (descriptor < 0)
        return 0;
    close(descriptor);
    return 1;
}

static void NoteInterrupt(int signal)
{
    InterruptSignal = signal;
}

void CatchInterrupts(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = NoteInterrupt;  // no SA_RESTART: a blocked read or wait returns
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGHUP, &action, NULL);
}

void EndByInterrupt(void)
{
    int signal = InterruptSignal;
    fflush(NULL);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, NULL);
    raise(signal);
    _exit(128 + signal);
}

const char *DescribeSignal(int signal)
{
    return strsignal(signal);
}

void ShowOwnName(void)
{
#ifdef __linux__
    // The kernel names a process for the file it runs: "exe" for
    // /proc/self/exe. Names are cut at 15 bytes.
    prctl(PR_SET_NAME, own_name, 0, 0, 0);
#endif
}

void ListenForStop(const char *stopToken)
{
    (void)stopToken;  // the batch stops its workers by signal
    CatchInterrupts();
    // A batch that has gone shows as a failed write, not as SIGPIPE: the
    // worker then removes its temporary file like on an interrupt.
    signal(SIGPIPE, SIG_IGN);
}

int IsStopAsked(void)
{
    return InterruptSignal != 0;
}

// Waits until descriptor is ready for events or a stop is asked, looking
// at the stop every tenth of a second: a signal that came just before the
// wait ends it all the same. Nonzero when ready.
static int WaitForDescriptor(int descriptor, short events)
{
    for (;;) {
        if (IsStopAsked())
            return 0;
        struct pollfd wanted = {descriptor, events, 0};
        int ready = poll(&wanted, 1, 100);
        if (ready > 0)
            return 1;
        if (ready < 0 && errno != EINTR)
            return 0;
    }
}

long ReadStandardInput(void *buffer, size_t size)
{
    for (;;) {
        if (!WaitForDescriptor(STDIN_FILENO, POLLIN))
            return -1;
        ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got >= 0)
            return (long)got;
        if (errno != EINTR && errno != EAGAIN)
            return -1;
    }
}

int WriteStandardOutput(const void *data, size_t count)
{
    const char *next = (const char *)data;
    while (count > 0) {
        if (!WaitForDescriptor(STDOUT_FILENO, POLLOUT))
            return 0;
        // A pipe that polls writable has room for PIPE_BUF bytes at least:
        // no more, so that the write never waits.
        size_t piece = count < PIPE_BUF ? count : PIPE_BUF;
        ssize_t done = write(STDOUT_FILENO, next, piece);
        if (done < 0 && errno != EINTR && errno != EAGAIN)
            return 0;
        if (done > 0) {
            next += done;
            count -= (size_t)done;
        }
    }
    return 1;
}

int StartWorker(WorkerProcess *worker, const char *const *args)
{
    // A worker that has died shows as a failed write to it, not as SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    int toWorker[2], fromWorker[2];
    if (pipe(toWorker) != 0)
        return 0;
    if (pipe(fromWorker) != 0) {
        close(toWorker[0]);
        close(toWorker[1]);
        return 0;
    }
    fcntl(toWorker[1], F_SETFD, FD_CLOEXEC);
    fcntl(fromWorker[0], F_SETFD, FD_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(toWorker[0], 0);
        dup2(fromWorker[1], 1);
        close(toWorker[0]);
        close(fromWorker[1]);
        signal(SIGPIPE, SIG_DFL);
        int count = 0;
        while (args[count])
            count++;
        char **argv = (char **)calloc((size_t)count + 1, sizeof *argv);
        for (int i = 0, j = 0; i < count; i++)
            if (strcmp(args[i], STOP_TOKEN_PLACEHOLDER) != 0)
                argv[j++] = (char *)args[i];
        argv[0] = (char *)own_name;  // not "/proc/self/exe"
        execv(args[0], argv);
        _exit(127);
    }
    close(toWorker[0]);
    close(fromWorker[1]);
    if (pid < 0) {
        close(toWorker[1]);
        close(fromWorker[0]);
        return 0;
    }
    fcntl(fromWorker[0], F_SETFL, fcntl(fromWorker[0], F_GETFL) | O_NONBLOCK);
    worker->id = pid;
    worker->input = toWorker[1];
    worker->output = fromWorker[0];
    return 1;
}

int SendToWorker(WorkerProcess *worker, const void *data, size_t count)
{
    const char *next = (const char *)data;
    while (count > 0 && worker->input >= 0) {
        ssize_t done = write((int)worker->input, next, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return 0;
        next += done;
        count -= (size_t)done;
    }
    return count == 0;
}

void CloseWorkerInput(WorkerProcess *worker)
{
    if (worker->input >= 0)
        close((int)worker->input);
    worker->input = -1;
}

void WaitForWorkers(WorkerProcess *workers, int count, int milliseconds)
{
    struct pollfd waits[256];
    int n = 0;
    for (int i = 0; i < count && n < 256; i++) {
        if (workers[i].output < 0)
            continue;
        waits[n].fd = (int)workers[i].output;
        waits[n].events = POLLIN;
        n++;
    }
    poll(waits, (nfds_t)n, milliseconds);  // EINTR: an interrupt, seen by the caller
}

long ReadFromWorker(WorkerProcess *worker, char *buffer, size_t size)
{
    if (worker->output < 0)
        return -1;
    ssize_t got = read((int)worker->output, buffer, size);
    if (got > 0)
        return (long)got;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    close((int)worker->output);
    worker->output = -1;
    return -1;
}

void StopWorkers(WorkerProcess *workers, int count)
{
    for (int i = 0; i < count; i++)
        if (workers[i].id > 0)
            kill((pid_t)workers[i].id, SIGTERM);
}

int EndWorker(WorkerProcess *worker, char *why, size_t size, int *interrupted)
{
    *interrupted = 0;
    CloseWorkerInput(worker);
    if (worker->output >= 0) {
        close((int)worker->output);
        worker->output = -1;
    }
    int status = 0;
    pid_t done;
    do
        done = waitpid((pid_t)worker->id, &status, 0);
    while (done < 0 && errno == EINTR);
    worker->id = 0;
    if (done < 0) {
        snprintf(why, size, "worker lost: %s", strerror(errno));
        return 0;
    }
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        *interrupted = signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
        snprintf(why, size, "worker killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
        return 0;
    }
    if (WEXITSTATUS(status) != 0) {
        snprintf(why, size, "worker ended with status %d", WEXITSTATUS(status));
        return 0;
    }
    return 1;
}
