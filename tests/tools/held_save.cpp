// zevconv built over the hooked file layer (image/file_system_hook.h), for
// the tests that must act while a save is under way: a save that could end
// before the test sees it would leave them waiting in vain, or acting too late.
//
// With ZEVCONV_HOLD_SAVE=PATH in the environment, the first process to reach
// the second write of its saves holds there: it writes its process id into
// PATH (made whole under another name, then renamed, so PATH is never seen
// half-written), and waits until it is asked to stop (an interrupt, or the
// batch's stop) or killed, or for two minutes at most (a test that failed
// leaves no process held for good). The temporary file exists by then and holds the
// first chunk. Any other process, and every save once PATH exists, goes on
// as the product does.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "file_system_hook.h"
#include "tool_platform.h"

namespace {

size_t (*real_write)(const void *data, size_t size, size_t count, FILE *stream);
const char *hold_path;
int writes;

void Pause(void)
{
#ifdef _WIN32
    Sleep(1);
#else
    usleep(1000);
#endif
}

// Makes the file at hold_path with this process's id, unless some process
// has begun to. Nonzero when this process is the one that holds.
int ClaimHold(void)
{
    if (PathExists(hold_path))
        return 0;  // held once already
    char part[4096];
    snprintf(part, sizeof part, "%s.part", hold_path);
#ifdef _WIN32
    int descriptor = _open(part, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0666);
#else
    int descriptor = open(part, O_CREAT | O_EXCL | O_WRONLY, 0666);
#endif
    if (descriptor < 0)
        return 0;
    char id[32];
#ifdef _WIN32
    int length = snprintf(id, sizeof id, "%d\n", _getpid());
    int written = _write(descriptor, id, (unsigned)length);
    _close(descriptor);
#else
    int length = snprintf(id, sizeof id, "%d\n", (int)getpid());
    int written = (int)write(descriptor, id, (size_t)length);
    close(descriptor);
#endif
    return written == length && rename(part, hold_path) == 0;
}

size_t HoldingWrite(const void *data, size_t size, size_t count, FILE *stream)
{
    if (++writes == 2 && ClaimHold()) {
        double until = ReadClock() + 120;
        while (!IsStopAsked() && ReadClock() < until)
            Pause();
    }
    return real_write(data, size, count, stream);
}

struct HoldInstaller {
    HoldInstaller()
    {
        hold_path = getenv("ZEVCONV_HOLD_SAVE");
        if (hold_path && *hold_path) {
            real_write = FileSystemCalls.writeStream;
            FileSystemCalls.writeStream = HoldingWrite;
        }
    }
} installer;

}  // namespace
