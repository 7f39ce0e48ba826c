// The view's buffers on the window.
#include "view_render.h"

#include "current_image.h"
#include "facts_panel.h"
#include "image_surface.h"
#include "view_compose.h"
#include "view_state.h"

// The composed view and the block of means, the view's size once first drawn.
static ViewBuffersRecord ViewBuffers;

void ForgetViewPicture(void)
{
    FreeViewBuffers(&ViewBuffers);
}

void ForgetReducedView(void)
{
    ForgetViewBuffersPicture(&ViewBuffers);
}

static ViewPicture FindViewPicture(void)
{
    ViewPicture picture = {CurrentImage.pixels, CurrentImage.width, CurrentImage.height};
    return picture;
}

// The buffers the view's size. Returns 0 when their memory cannot be had.
static int FitViewBuffers(void)
{
    if (ViewBuffers.width == ViewState.viewWidth && ViewBuffers.height == ViewState.viewHeight)
        return 1;
    return SizeViewBuffers(&ViewBuffers, ViewState.viewWidth, ViewState.viewHeight);
}

void UpdateReducedView(void)
{
    if (!ImageSurface.bitmap || !FitViewBuffers())
        return;
    ViewPicture picture = FindViewPicture();
    UpdateReducedBlock(&ViewBuffers, &ViewState, &picture);
}

// Whether the view is the picture itself at 1:1, drawn straight from the surface.
static int IsPlainView(void)
{
    return ViewState.scaleNumerator == ViewState.scaleDenominator && ViewState.alphaView == ALPHA_AS_STORED &&
           ViewState.channelView == CHANNEL_ALL && !ViewState.tiled && !ViewState.mirroredX &&
           !ViewState.mirroredY && !ViewState.facts;
}

void DrawView(HDC dc)
{
    if (!ImageSurface.bitmap)
        return;
    if (IsPlainView()) {
        BitBlt(dc, ViewState.left, ViewState.top, CurrentImage.width, CurrentImage.height,
               ImageSurface.memoryContext, 0, 0, SRCCOPY);
        return;
    }
    ViewPicture picture = FindViewPicture();
    if (!FitViewBuffers() || !ComposeView(&ViewBuffers, &ViewState, &picture))
        return;
    RECT panel = {};
    if (ViewState.facts) {
        // The box under the panel at a quarter of its brightness.
        MeasureFactsPanel(dc, ViewBuffers.width, ViewBuffers.height, &panel);
        for (int y = panel.top; y < panel.bottom; y++) {
            uint32_t *row = ViewBuffers.viewPixels + (size_t)y * ViewBuffers.width;
            for (int x = panel.left; x < panel.right; x++)
                row[x] = (row[x] >> 2) & 0x3F3F3F;
        }
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = ViewBuffers.width;
    info.bmiHeader.biHeight = -ViewBuffers.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, ViewBuffers.width, ViewBuffers.height, 0, 0, 0, ViewBuffers.height,
                      ViewBuffers.viewPixels, &info, DIB_RGB_COLORS);
    if (ViewState.facts)
        DrawFactsPanel(dc, &panel);
}
