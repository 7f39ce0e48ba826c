// RecreateImageSurface and painting.
//
// Re-creation releases the old surface first, in this order, stopping at the
// first step that fails:
//   put the displaced bitmap back   "Cant select old bitmap"
//   delete the bitmap               "Cant delete bitmap"
//   delete the memory context       "Cant delete CompDC"
// and then creates the new one:
//   the bitmap section              "Cant create bitmap"
//   the memory context              "Cant creat CompDC" (caption "Cant create CompDC")
//   selecting the bitmap into it    "Cant create old bitmap"
// Once the old bitmap has left the memory context, the old picture is gone:
// CurrentImage is emptied before any message shows, so painting and saving
// never reach the released block, and the surface is marked unpresented, so
// that the window shows the empty image (load_outcome.h) until a load
// presents the next picture.
#include "image_surface.h"

#include "clipboard.h"
#include "current_image.h"
#include "shell_ground.h"

ImageSurfaceRecord ImageSurface;

// The program now holds the empty image: the message shows over the window
// showing it (ShowMessage, load_outcome.cpp).
static int FailWithEmptyImage(const char *text, const char *caption)
{
    ImageSurface.unpresented = 1;
    ShowMessage(text, caption);
    return 0;
}

// Releases the surface in ImageSurface. Returns nonzero on success. When the
// displaced bitmap cannot be put back nothing is released and the picture
// stays; any later failure leaves the empty image.
static int ReleaseImageSurface(void)
{
    if (!SelectObject(ImageSurface.memoryContext, ImageSurface.displacedBitmap)) {
        ShowMessage("Cant select old bitmap", "Cant select old bitmap");
        return 0;
    }
    KeepClipboardPicture();
    ImageSurfaceRecord old = ImageSurface;
    ImageSurface = ImageSurfaceRecord();
    ImageSurface.unpresented = 1;
    ClearCurrentImage();
    if (!DeleteObject(old.bitmap))
        return FailWithEmptyImage("Cant delete bitmap", "Cant delete bitmap");
    if (!DeleteDC(old.memoryContext))
        return FailWithEmptyImage("Cant delete CompDC", "Cant delete CompDC");
    return 1;
}

int RecreateImageSurface(int width, int height)
{
    if (ImageSurface.bitmap && !ReleaseImageSurface())
        return 0;
    ImageSurface.unpresented = 1;  // the block is no longer what the window presents

    // A block of 2 GiB or more can never be mapped in a 32-bit process, and
    // its size would not fit the 32-bit arithmetic of the bitmap calls.
    size_t blockBytes;
    if (!ComputeBlockBytes(width, height, &blockBytes))
        return FailWithEmptyImage("Cant create bitmap", "Cant create bitmap");

    // 32 bits per pixel, rows bottom-up: the bitmap's memory is exactly the
    // pixel block layout (blue, green, red, alpha; bottom row first).
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(WindowDC, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!bitmap)
        return FailWithEmptyImage("Cant create bitmap", "Cant create bitmap");
    HDC memoryContext = CreateCompatibleDC(WindowDC);
    if (!memoryContext) {
        DeleteObject(bitmap);
        return FailWithEmptyImage("Cant creat CompDC", "Cant create CompDC");
    }
    HGDIOBJ displaced = SelectObject(memoryContext, bitmap);
    if (!displaced) {
        DeleteDC(memoryContext);
        DeleteObject(bitmap);
        return FailWithEmptyImage("Cant create old bitmap", "Cant create old bitmap");
    }

    ImageSurface.bitmap = bitmap;
    ImageSurface.memoryContext = memoryContext;
    ImageSurface.displacedBitmap = displaced;
    CurrentImage.pixels = (unsigned char *)bits;
    return 1;
}

void DiscardImageSurface(void)
{
    ClearCurrentImage();
    if (ImageSurface.bitmap) {
        if (!SelectObject(ImageSurface.memoryContext, ImageSurface.displacedBitmap))
            return;
        DeleteObject(ImageSurface.bitmap);
        DeleteDC(ImageSurface.memoryContext);
    }
    ImageSurface = ImageSurfaceRecord();
}
