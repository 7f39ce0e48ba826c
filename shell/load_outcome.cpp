// The outcome of a load, the caption, and ShowMessage.
//
// The surface marks the moment the old picture goes (ImageSurface.unpresented):
// from then on the block holds no picture the window may show, and the view
// is painted black. A message shown from then on, the reader's own or the
// surface's, first brings the window to the empty image; the load's outcome
// then either presents the new picture (forgetting what the view kept of the
// one before) or lets go of the block the failed load left.
#include "load_outcome.h"

#include <stdio.h>

#include "current_image.h"
#include "image_surface.h"
#include "shell_ground.h"
#include "view_render.h"
#include "view_state.h"

// The window title as caption and the whole view repainted black.
static void ShowEmptyImage(void)
{
    ResetView(WINDOW_TITLE);
    ShowViewCaption();
    InvalidateRect(MainWindow, NULL, TRUE);
}

// The view back to 1:1 centred, name, size and depth in the caption, then
// hiding and showing the window erases and repaints the whole view.
// snprintf cuts a long title so the caption keeps its NUL inside the buffer.
static void PresentImage(const char *title)
{
    char caption[CAPTION_BYTES];
    snprintf(caption, sizeof caption, "ZEV converter - %s   %ix%ix%i", title,
             CurrentImage.width, CurrentImage.height, CurrentImage.depth);
    ResetView(caption);
    ForgetViewPicture();  // the reduced view and alpha facts of the picture before
    ImageSurface.unpresented = 0;
    ShowViewCaption();
    ShowWindow(MainWindow, SW_HIDE);
    ShowWindow(MainWindow, SW_SHOW);
}

// The window class has CS_OWNDC, so the context BeginPaint returns is
// WindowDC itself, clipped to the region to repaint: drawing into WindowDC
// draws into the painting context.
void PaintPresentedView(HWND window)
{
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    if (ImageSurface.unpresented)
        FillRect(WindowDC, &paint.rcPaint, (HBRUSH)GetStockObject(BLACK_BRUSH));
    else
        DrawView(WindowDC);
    EndPaint(window, &paint);
}

int PresentLoadOutcome(int loaded, const char *title, const ImageFormat *format)
{
    if (loaded) {
        PresentImage(title);
        return 1;
    }
    if (ImageSurface.unpresented) {
        // Refused once the old picture had gone: what the block holds (a
        // part of the new picture, or nothing) is no picture.
        DiscardImageSurface();
        ShowEmptyImage();
    }
    ShowMessage(format->loadFailure, format->loadFailure);
    return 0;
}

void ShowMessage(const char *text, const char *caption)
{
    if (ImageSurface.unpresented)
        ShowEmptyImage();  // the window may paint while the message is up
    MessageBoxA(MainWindow, text, caption, MB_OK);
}
