/*
 * Asks the callbacks of ImageProgress whether to go on, turning a refusal into 0 with errno EINTR.
 */
#include "image_progress.h"

#include <errno.h>

ImageProgressRecord ImageProgress = {NULL, NULL};

int CheckImageStop(void)
{
    if (!ImageProgress.isStopAsked || !ImageProgress.isStopAsked())
        return 1;
    errno = EINTR;
    return 0;
}

int ReportImageProgress(size_t bytes)
{
    // A refusal here returns without calling isStopAsked.
    if (ImageProgress.report && !ImageProgress.report(bytes)) {
        errno = EINTR;
        return 0;
    }
    return CheckImageStop();
}
