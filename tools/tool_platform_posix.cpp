// zevconv's system layer on POSIX systems (tool_platform.h).
#include "tool_platform.h"

#include <errno.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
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

int CountProcessors(void)
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? (int)count : 1;
}

unsigned long long FindAvailableMemory(void)
{
    FILE *file = fopen("/proc/meminfo", "r");
    if (!file)
        return 0;
    char line[128];
    unsigned long long kib = 0;
    while (fgets(line, sizeof line, file))
        if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1)
            break;
    fclose(file);
    return kib * 1024;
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

const char *FindOwnProgram(const char *argv0)
{
#ifdef __linux__
    if (access("/proc/self/exe", X_OK) == 0)
        return "/proc/self/exe";
#endif
    return argv0;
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

int EndWorker(WorkerProcess *worker, char *why, size_t size)
{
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
        snprintf(why, size, "worker killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
        return 0;
    }
    if (WEXITSTATUS(status) != 0) {
        snprintf(why, size, "worker ended with status %d", WEXITSTATUS(status));
        return 0;
    }
    return 1;
}
