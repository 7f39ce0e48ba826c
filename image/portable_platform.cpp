// The platform operations for programs other than the Win32 viewer: the pixel
// block is a heap block, and messages go to standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "current_image.h"
#include "portable_platform.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

void (*PortableMessageSink)(const char *text, const char *caption) = NULL;

static unsigned char *heap_block;  // the block CurrentImage points into, or null

// A large block is taken fresh from the system and every one of its pages is
// faulted in by the first write to it, which costs more than filling it.
// Where Linux offers transparent huge pages on request, a block aligned to
// 2 MiB and marked for them needs one fault per 2 MiB instead of per 4 KiB.
#define HUGE_PAGE_BYTES ((size_t)2 << 20)

static unsigned char *AllocateBlock(size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= 2 * HUGE_PAGE_BYTES) {
        void *block = NULL;
        if (posix_memalign(&block, HUGE_PAGE_BYTES, bytes) != 0)
            return NULL;
        madvise(block, bytes & ~(HUGE_PAGE_BYTES - 1), MADV_HUGEPAGE);  // a hint: its failure is harmless
        return (unsigned char *)block;
    }
#endif
    return (unsigned char *)malloc(bytes ? bytes : 1);
}

int RecreateImageSurface(int width, int height)
{
    // As the viewer's surface does: the record is emptied when its block is
    // released, and left as it is when there was no block yet.
    if (heap_block) {
        free(heap_block);
        heap_block = NULL;
        ClearCurrentImage();
    }
    size_t bytes;
    if (ComputeBlockBytes(width, height, &bytes))
        heap_block = AllocateBlock(bytes);
    if (!heap_block) {
        ShowMessage("Cant create bitmap", "Cant create bitmap");
        return 0;
    }
    CurrentImage.pixels = heap_block;
    return 1;
}

unsigned char *TakePortableBlock(void)
{
    unsigned char *block = heap_block;
    heap_block = NULL;
    ClearCurrentImage();
    return block;
}

void ShowMessage(const char *text, const char *caption)
{
    if (PortableMessageSink) {
        PortableMessageSink(text, caption);
        return;
    }
    if (strcmp(text, caption) == 0)
        fprintf(stderr, "%s\n", text);
    else
        fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
}
