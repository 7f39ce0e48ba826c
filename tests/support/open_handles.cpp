#include "open_handles.h"

#ifdef _WIN32
#include <windows.h>

long CountOpenHandles(void)
{
    DWORD count = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &count))
        return -1;
    return (long)count;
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
