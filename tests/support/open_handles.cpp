#include "open_handles.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

// The process handle count, and the C library's open descriptors beside it:
// Wine keeps the first at one figure whatever is open, while every file the
// readers open through the C library holds a descriptor until it is closed.
long CountOpenHandles(void)
{
    DWORD handles = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &handles))
        return -1;
    long descriptors = 0;
    for (int fd = 0; fd < 2048; fd++)
        if (_get_osfhandle(fd) != -1)
            descriptors++;
    return (long)handles + descriptors;
}
#else
#include <dirent.h>

long CountOpenHandles(void)
{
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return -1;
    long count = 0;
    while (readdir(folder))
        count++;
    closedir(folder);
    return count;  // the same "." and ".." and the listing's own descriptor every time
}
#endif
