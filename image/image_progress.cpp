#include "image_progress.h"

#include <errno.h>

ImageProgressRecord ImageProgress = {NULL};

int ReportImageProgress(size_t bytes)
{
    if (!ImageProgress.report || ImageProgress.report(bytes))
        return 1;
    errno = EINTR;
    return 0;
}
