// The clipboard formats of the picture, made on request.
#include "clipboard.h"

#include <stdint.h>
#include <string.h>

#include "current_image.h"
#include "shell_ground.h"

// The formats of a copy, the 24-bit one first: when the memory allows only
// one of them, the 24-bit one (the smaller) is the one kept.
#define COPY_FORMAT_COUNT 2
static const UINT COPY_FORMATS[COPY_FORMAT_COUNT] = {CF_DIB, CF_DIBV5};

// Of the last copy's formats: offered and not yet asked for, and put on the
// clipboard with their bytes.
static int Offered[COPY_FORMAT_COUNT], Rendered[COPY_FORMAT_COUNT];

void CopyPictureToClipboard(void)
{
    if (!CurrentImage.pixels || !OpenClipboard(MainWindow))
        return;
    EmptyClipboard();
    for (int i = COPY_FORMAT_COUNT - 1; i >= 0; i--) {  // the 32-bit one offered first
        SetClipboardData(COPY_FORMATS[i], NULL);
        Offered[i] = 1;
        Rendered[i] = 0;
    }
    CloseClipboard();
}

// A movable global block of header bytes + pixel bytes with the header
// copied in, locked at *bytes; NULL when the memory cannot be had.
static HGLOBAL AllocateFormat(const void *header, size_t headerBytes, size_t pixelBytes, unsigned char **bytes)
{
    if (pixelBytes > SIZE_MAX - headerBytes)
        return NULL;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, headerBytes + pixelBytes);
    if (!memory)
        return NULL;
    *bytes = (unsigned char *)GlobalLock(memory);
    if (!*bytes) {
        GlobalFree(memory);
        return NULL;
    }
    memcpy(*bytes, header, headerBytes);
    return memory;
}

static HGLOBAL MakeDibV5(void)
{
    size_t pixelBytes;
    if (!ComputeBlockBytes(CurrentImage.width, CurrentImage.height, &pixelBytes))
        return NULL;
    BITMAPV5HEADER header = {};
    header.bV5Size = sizeof header;
    header.bV5Width = CurrentImage.width;
    header.bV5Height = CurrentImage.height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5SizeImage = (DWORD)pixelBytes;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    header.bV5CSType = 0x73524742;  // LCS_sRGB, 'sRGB' (spelt as a number: a multi-character constant warns)
    header.bV5Intent = LCS_GM_IMAGES;
    unsigned char *bytes;
    HGLOBAL memory = AllocateFormat(&header, sizeof header, pixelBytes, &bytes);
    if (!memory)
        return NULL;
    memcpy(bytes + sizeof header, CurrentImage.pixels, pixelBytes);
    GlobalUnlock(memory);
    return memory;
}

static HGLOBAL MakeDib(void)
{
    size_t width = (size_t)CurrentImage.width, height = (size_t)CurrentImage.height;
    size_t stride = (width * 3 + 3) & ~(size_t)3;
    if (height && stride > (SIZE_MAX - sizeof(BITMAPINFOHEADER)) / height)
        return NULL;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = CurrentImage.width;
    header.biHeight = CurrentImage.height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = (DWORD)(stride * height);
    unsigned char *bytes;
    HGLOBAL memory = AllocateFormat(&header, sizeof header, stride * height, &bytes);
    if (!memory)
        return NULL;
    for (size_t row = 0; row < height; row++) {
        const unsigned char *in = CurrentImage.pixels + row * width * 4;
        unsigned char *out = bytes + sizeof header + row * stride;
        for (size_t x = 0; x < width; x++) {
            out[x * 3] = in[x * 4];
            out[x * 3 + 1] = in[x * 4 + 1];
            out[x * 3 + 2] = in[x * 4 + 2];
        }
        memset(out + width * 3, 0, stride - width * 3);
    }
    GlobalUnlock(memory);
    return memory;
}

// The index of format among COPY_FORMATS, or -1.
static int FindCopyFormat(UINT format)
{
    for (int i = 0; i < COPY_FORMAT_COUNT; i++)
        if (COPY_FORMATS[i] == format)
            return i;
    return -1;
}

// The bytes of COPY_FORMATS[i] made from the current picture; NULL when
// there is none or the memory cannot be had.
static HGLOBAL MakeCopyFormat(int i)
{
    if (!CurrentImage.pixels)
        return NULL;
    return COPY_FORMATS[i] == CF_DIBV5 ? MakeDibV5() : MakeDib();
}

// Puts memory on the open clipboard as COPY_FORMATS[i]. Returns nonzero on
// success; memory is freed on failure.
static int PutCopyFormat(int i, HGLOBAL memory)
{
    if (!SetClipboardData(COPY_FORMATS[i], memory)) {
        GlobalFree(memory);
        return 0;
    }
    Rendered[i] = 1;
    return 1;
}

LRESULT RenderClipboardFormat(UINT format)
{
    int i = FindCopyFormat(format);
    if (i < 0 || !Offered[i])
        return 0;
    HGLOBAL memory = MakeCopyFormat(i);
    if (memory && PutCopyFormat(i, memory))
        Offered[i] = 0;
    else
        PostMessageA(MainWindow, WM_COPY_FAILED, 0, 0);  // still offered: a later paste may find the memory
    return 0;
}

// Renders every format still offered, each on its own, with the clipboard
// opened here and while this window still owns it. A format that cannot be
// made must not stay offered: a later paste would ask this window for it
// when it holds another picture, or has ended. It is dropped alone: the
// clipboard is emptied and every format that could be made (those rendered
// before included) put back. Afterwards nothing is offered, rendered or not.
static void RenderRemaining(void)
{
    int offered = 0;
    for (int i = 0; i < COPY_FORMAT_COUNT; i++)
        offered = offered || Offered[i];
    if (offered && GetClipboardOwner() == MainWindow && OpenClipboard(MainWindow)) {
        if (GetClipboardOwner() == MainWindow) {
            HGLOBAL made[COPY_FORMAT_COUNT] = {};
            int failed = 0;
            for (int i = 0; i < COPY_FORMAT_COUNT; i++) {
                if (Offered[i] && !(made[i] = MakeCopyFormat(i)))
                    failed = 1;
            }
            if (failed) {
                EmptyClipboard();  // frees the formats rendered before: they are made again
                for (int i = 0; i < COPY_FORMAT_COUNT; i++) {
                    if (Rendered[i] && !made[i])
                        made[i] = MakeCopyFormat(i);
                    Rendered[i] = 0;
                }
                PostMessageA(MainWindow, WM_COPY_FAILED, 0, 0);
            }
            for (int i = 0; i < COPY_FORMAT_COUNT; i++)
                if (made[i])
                    PutCopyFormat(i, made[i]);
        }
        CloseClipboard();
    }
    for (int i = 0; i < COPY_FORMAT_COUNT; i++)
        Offered[i] = 0;
}

LRESULT RenderAllClipboardFormats(void)
{
    RenderRemaining();
    return 0;
}

void KeepClipboardPicture(void)
{
    RenderRemaining();
}

LRESULT ShowCopyFailure(void)
{
    ShowMessage("Not enough memory to copy", "Not enough memory to copy");
    return 0;
}
