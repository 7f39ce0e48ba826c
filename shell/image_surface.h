// The display surface: a 32-bit bitmap section whose memory is
// CurrentImage's pixel block, selected into a memory device context from
// which the window is painted. Provides the Win32 RecreateImageSurface
// declared in current_image.h.
#ifndef ZEV_SHELL_IMAGE_SURFACE_H
#define ZEV_SHELL_IMAGE_SURFACE_H

#include <windows.h>

struct ImageSurfaceRecord {
    HBITMAP bitmap;            // the bitmap section; null while there is no surface
    HDC memoryContext;         // memory context compatible with WindowDC, holding bitmap
    HGDIOBJ displacedBitmap;   // what SelectObject pushed out of memoryContext; put back before release
    int unpresented;           // the old picture has gone and no load has presented one since:
                               // the view is painted black (PaintPresentedView, load_outcome.h)
};

// The surface behind CurrentImage: all null until the first successful
// re-creation, and again after a re-creation that failed once the old surface
// had been released.
extern ImageSurfaceRecord ImageSurface;

// After a load refused once the old picture had gone: releases the surface
// the load left, without a message, and empties CurrentImage. (Should the
// bitmap not leave its memory context, the surface stays, unpresented, until
// the next load releases it.)
void DiscardImageSurface(void);

#endif
