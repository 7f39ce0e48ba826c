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
};

// The surface behind CurrentImage: all null until the first successful
// re-creation, and again after a re-creation that failed once the old surface
// had been released.
extern ImageSurfaceRecord ImageSurface;

// Answers WM_PAINT: draws the view (view_render.h) into WindowDC; a freshly
// loaded picture shows unscaled, centred on the VIEW_SIZE square. Draws
// nothing while there is no surface.
void PaintImageSurface(HWND window);

#endif
