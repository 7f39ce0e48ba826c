// The clipboard formats of the picture, made on request.
#include "clipboard.h"

#include <stdint.h>
#include <string.h>

#include "current_image.h"
#include "main_window.h"

// The formats offered by the last copy that no program has asked for yet.
static int OfferedDibV5, OfferedDib;

void CopyPictureToClipboard(void)
{
    if (!CurrentImage.pixels || !OpenClipboard(MainWindow))
        return;
    EmptyClipboard();
    SetClipboardData(CF_DIBV5, NULL);
    SetClipboardData(CF_DIB, NULL);
    OfferedDibV5 = 1;
    OfferedDib = 1;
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

// Puts one offered format's bytes on the clipboard (open, or being asked
// for). Returns nonzero on success; on failure the message is on its way.
static int RenderOffered(UINT format)
{
    int *offered = format == CF_DIBV5 ? &OfferedDibV5 : &OfferedDib;
    if (!*offered)
        return 1;
    HGLOBAL memory = CurrentImage.pixels ? (format == CF_DIBV5 ? MakeDibV5() : MakeDib()) : NULL;
    if (!memory || !SetClipboardData(format, memory)) {
        if (memory)
            GlobalFree(memory);
        PostMessageA(MainWindow, WM_COPY_FAILED, 0, 0);
        return 0;
    }
    *offered = 0;
    return 1;
}

LRESULT RenderClipboardFormat(UINT format)
{
    if (format == CF_DIBV5 || format == CF_DIB)
        RenderOffered(format);
    return 0;
}

// Renders what is still offered with the clipboard opened here; empties it
// when a format fails and emptyOnFailure is set, so no other picture's bytes can come later.
static void RenderRemaining(int emptyOnFailure)
{
    if (!(OfferedDibV5 || OfferedDib) || GetClipboardOwner() != MainWindow || !OpenClipboard(MainWindow))
        return;
    if (GetClipboardOwner() == MainWindow) {
        int rendered = RenderOffered(CF_DIBV5) && RenderOffered(CF_DIB);
        if (!rendered && emptyOnFailure)
            EmptyClipboard();
    }
    OfferedDibV5 = 0;
    OfferedDib = 0;
    CloseClipboard();
}

LRESULT RenderAllClipboardFormats(void)
{
    RenderRemaining(0);
    return 0;
}

void KeepClipboardPicture(void)
{
    RenderRemaining(1);
}

LRESULT ShowCopyFailure(void)
{
    ShowMessage("Not enough memory to copy", "Not enough memory to copy");
    return 0;
}
