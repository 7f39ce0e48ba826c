// Copying the picture to the clipboard, by delayed rendering: Ctrl+C only
// offers the formats; the bytes are made when a program asks for them.
//
//   CF_DIBV5  BITMAPV5HEADER (124 bytes): 32 bits, BI_BITFIELDS with the masks
//             red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, alpha
//             0xFF000000, sRGB; then the pixel block as it is (blue, green,
//             red, alpha; bottom row first)
//   CF_DIB    BITMAPINFOHEADER (40 bytes): 24 bits, BI_RGB; then the rows
//             bottom first, blue, green, red, each padded to 4 bytes
//
// When the memory for a format cannot be had the program that asked gets
// nothing, and the viewer then says "Not enough memory to copy". Each format
// is made or dropped on its own.
#ifndef ZEV_SHELL_CLIPBOARD_H
#define ZEV_SHELL_CLIPBOARD_H

#include <windows.h>

// Posted by a rendering that could not have its memory: the message shows
// once the program that asked has its answer.
#define WM_COPY_FAILED (WM_APP + 1)

// Offers the current picture on the clipboard in both formats (Ctrl+C).
void CopyPictureToClipboard(void);

// WM_RENDERFORMAT: puts format's bytes on the clipboard. Returns 0.
LRESULT RenderClipboardFormat(UINT format);

// WM_RENDERALLFORMATS: puts every format not yet rendered on the clipboard. Returns 0.
LRESULT RenderAllClipboardFormats(void);

// Before the picture's block is released, and before the program ends: the
// formats of a copy still offered are rendered now (as WM_RENDERALLFORMATS
// would, while this window owns the clipboard), so a later paste gives the
// picture that was copied. A format that cannot be made (the memory for it
// cannot be had) is dropped alone, the others kept: the 24-bit one is made
// first, so a picture too large for both keeps that one when it fits.
void KeepClipboardPicture(void);

// WM_COPY_FAILED: shows "Not enough memory to copy". Returns 0.
LRESULT ShowCopyFailure(void);

#endif
