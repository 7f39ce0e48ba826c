// How long the viewer takes to show a changed view, in the 32-bit build
// under Wine: the real window, its window procedure and its painting, on
// pictures of 512 x 512, 4096 x 4096 and 16384 x 16384 (a 1 GiB block), in
// the 512 x 512 window and in full screen at 1920 x 1080 and 3840 x 2160
// (the screen must be that large: scripts/bench.sh gives it a virtual
// desktop of 3840 x 2160).
//
//   view_bench [--sizes 512,4096,16384] [--views 512,1920,3840] [--repetitions N]
//
// Each case sends the key a user presses (WM_KEYDOWN through the window
// procedure, which repaints at once) and times it to the end of the
// repaint; each is run N times (default 15) and the median printed against
// its target: one frame (16 ms) for every repaint in the window and at
// 1920 x 1080, 33 ms at 3840 x 2160, 150 ms for building the reduced view of
// a fit or of a zoom below 1 (timed alone, from a forgotten block). The facts
// panel's row is the repaint with the panel shown less the same repaint
// without it, against 2 ms. Never part of the test run; it asserts nothing.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "current_image.h"
#include "facts_panel.h"
#include "full_screen.h"
#include "main_window.h"
#include "view_render.h"
#include "view_state.h"

static double Now(void)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void Key(WPARAM key)
{
    SendMessageA(MainWindow, WM_KEYDOWN, key, 0);
}

static void Repaint(void)
{
    InvalidateRect(MainWindow, NULL, TRUE);
    UpdateWindow(MainWindow);
}

// Handles whatever the window has pending, so no case pays for another's.
static void Settle(void)
{
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

struct Case {
    const char *name;
    double target;                  // seconds
    std::function<void()> prepare;  // untimed, before each run
    std::function<void()> run;      // timed
};

static double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A picture with every channel varying and alpha of every value.
static void FillPicture(int side)
{
    unsigned char *p = CurrentImage.pixels;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++, p += 4) {
            p[0] = (unsigned char)(x ^ y);
            p[1] = (unsigned char)(x + 3 * y);
            p[2] = (unsigned char)(5 * x - y);
            p[3] = (unsigned char)(x * y >> 4);
        }
}

// Puts the view at width x height: the window itself for VIEW_SIZE, else
// full screen made that size.
static int SizeBenchView(int width, int height)
{
    if (width == VIEW_SIZE) {
        if (IsFullScreen())
            ToggleFullScreen();
    } else {
        if (!IsFullScreen())
            ToggleFullScreen();
        SetWindowPos(MainWindow, HWND_TOPMOST, 0, 0, width, height, SWP_NOACTIVATE);
    }
    Settle();
    return ViewState.viewWidth == width && ViewState.viewHeight == height;
}

// Presses key until the view shows what check wants (at most count presses).
template <typename Check>
static void PressUntil(WPARAM key, Check check, int count = 8)
{
    for (int i = 0; i < count && !check(); i++)
        Key(key);
}

static void GoToPlainView(void)
{
    Key('1');
    PressUntil('A', [] { return ViewState.alphaView == ALPHA_AS_STORED && ViewState.channelView == CHANNEL_ALL; });
    if (ViewState.tiled)
        Key('T');
    if (ViewState.mirroredX)
        Key('H');
    if (ViewState.grid)
        Key('G');
    if (ViewState.facts)
        Key('I');
}

static void ZoomOutTo(int denominator)
{
    GoToPlainView();
    while (ViewState.scaleDenominator < denominator)
        Key(VK_SUBTRACT);
}

static void ParseList(const char *text, std::vector<int> *list)
{
    list->clear();
    for (const char *s = text; *s; s += strcspn(s, ","), s += *s == ',')
        list->push_back(atoi(s));
}

// A small TGA whose facts the panel shows (its text the length of a real file's).
static void NoteSomeFile(void)
{
    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, "vb", 0, path);
    static const unsigned char tga[18 + 4] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 8, 1, 2, 3, 4};
    FILE *file = fopen(path, "wb");
    if (file) {
        fwrite(tga, 1, sizeof tga, file);
        fclose(file);
    }
    NoteViewFile(path, "view_bench.tga", &TGA_FORMAT);
    FindFactsPanelText();
    DeleteFileA(path);
}

int main(int argc, char **argv)
{
    std::vector<int> sizes = {512, 4096, 16384}, views = {512, 1920, 3840};
    int repetitions = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--repetitions") == 0)
            repetitions = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--sizes") == 0)
            ParseList(argv[i + 1], &sizes);
        else if (strcmp(argv[i], "--views") == 0)
            ParseList(argv[i + 1], &views);
    }
    if (repetitions < 1 || !CreateMainWindow(GetModuleHandleA(NULL)))
        return 1;
    SetForegroundWindow(MainWindow);
    Settle();

    // frame: the view's target for a repaint.
    static double frame;
    const std::vector<Case> cases = {
        {"repaint, 1:1 as loaded", 0, [] { GoToPlainView(); }, Repaint},
        {"pan step, 1:1", 0, [] { GoToPlainView(); Key(VK_HOME); }, [] { Key(VK_RIGHT); }},
        {"pan step, 4:1", 0, [] { GoToPlainView(); Key(VK_ADD); Key(VK_ADD); Key(VK_HOME); }, [] { Key(VK_RIGHT); }},
        {"pan step, 1:2", 0, [] { ZoomOutTo(2); Key(VK_HOME); }, [] { Key(VK_RIGHT); }},
        {"pan step, 1:16", 0, [] { ZoomOutTo(16); Key(VK_HOME); }, [] { Key(VK_RIGHT); }},
        {"zoom step 1:1 to 2:1", 0, [] { GoToPlainView(); }, [] { Key(VK_ADD); }},
        {"zoom step 2:1 to 1:1", 0, [] { GoToPlainView(); Key(VK_ADD); }, [] { Key(VK_SUBTRACT); }},
        {"alpha view, 1:1", 0, [] { GoToPlainView(); }, [] { Key('A'); }},
        {"alpha view, fit", 0, [] { GoToPlainView(); Key('F'); UpdateReducedView(); }, [] { Key('A'); }},
        {"channel C, 1:1", 0, [] { GoToPlainView(); }, [] { Key('C'); }},
        {"channel C, 1:4", 0, [] { ZoomOutTo(4); UpdateReducedView(); }, [] { Key('C'); }},
        {"backdrop B, checkerboard", 0, [] { GoToPlainView(); Key('A'); }, [] { Key('B'); }},
        {"tiles T, 1:1", 0, [] { GoToPlainView(); }, [] { Key('T'); }},
        {"tiles T, 1:16", 0, [] { ZoomOutTo(16); UpdateReducedView(); }, [] { Key('T'); }},
        {"pan step, tiles 1:1", 0, [] { GoToPlainView(); Key('T'); }, [] { Key(VK_RIGHT); }},
        {"pan step, tiles 1:16", 0, [] { ZoomOutTo(16); Key('T'); UpdateReducedView(); }, [] { Key(VK_RIGHT); }},
        {"mirror H, 1:1", 0, [] { GoToPlainView(); }, [] { Key('H'); }},
        {"mirror H, 1:4", 0, [] { ZoomOutTo(4); UpdateReducedView(); }, [] { Key('H'); }},
        {"grid G, 8:1", 0, [] { GoToPlainView(); Key(VK_ADD); Key(VK_ADD); Key(VK_ADD); }, [] { Key('G'); }},
        {"pan step, grid 16:1", 0,
         [] { GoToPlainView(); for (int i = 0; i < 4; i++) Key(VK_ADD); Key('G'); }, [] { Key(VK_RIGHT); }},
        {"facts I on, 1:1", 0, [] { GoToPlainView(); }, [] { Key('I'); }},
        {"repaint, fit (block kept)", 0, [] { GoToPlainView(); Key('F'); UpdateReducedView(); }, Repaint},
        {"fit, key to repaint", 0.150, [] { GoToPlainView(); ForgetReducedView(); }, [] { Key('F'); }},
        {"reduction, fit", 0.150, [] { GoToPlainView(); Key('F'); ForgetReducedView(); }, UpdateReducedView},
        {"reduction, 1:16", 0.150, [] { ZoomOutTo(16); ForgetReducedView(); }, UpdateReducedView},
        {"reduction, 1:2", 0.150, [] { ZoomOutTo(2); ForgetReducedView(); }, UpdateReducedView},
    };
    // The panel's own cost: the same repaint (a channel view at 1:2) with and without it.
    const Case panelOff = {"", 0, [] { ZoomOutTo(2); Key('C'); UpdateReducedView(); }, Repaint};
    const Case panelOn = {"", 0, [] { ZoomOutTo(2); Key('C'); Key('I'); UpdateReducedView(); }, Repaint};

    printf("view_bench: the viewer's window under this system; median of %d runs per case\n", repetitions);
    printf("%-28s %7s %11s %10s %8s\n", "case", "size", "view", "median ms", "target");
    int held = 0, total = 0;
    auto measure = [&](const Case &c) {
        std::vector<double> times;
        for (int r = 0; r < repetitions; r++) {
            c.prepare();
            Settle();
            double start = Now();
            c.run();
            times.push_back(Now() - start);
            Settle();
        }
        return Median(times);
    };
    for (int view : views) {
        int width = view, height = view == VIEW_SIZE ? VIEW_SIZE : view * 9 / 16;
        frame = width > 1920 ? 0.033 : 0.016;
        char viewName[32];
        snprintf(viewName, sizeof viewName, "%dx%d", width, height);
        if (!SizeBenchView(width, height)) {
            printf("%-28s %7s %11s: the screen is smaller (view %dx%d)\n", "", "", viewName, ViewState.viewWidth,
                   ViewState.viewHeight);
            continue;
        }
        for (int side : sizes) {
            if (!ReplaceCurrentImage(side, side, 32)) {
                printf("%-28s %7d: no surface for the picture\n", "", side);
                continue;
            }
            FillPicture(side);
            ResetView("view_bench");
            NoteSomeFile();
            for (const Case &c : cases) {
                double median = measure(c), target = c.target ? c.target : frame;
                bool ok = median <= target;
                held += ok;
                total++;
                printf("%-28s %7d %11s %10.2f %8.0f %s\n", c.name, side, viewName, median * 1000, target * 1000,
                       ok ? "ok" : "MISS");
            }
            double panel = measure(panelOn) - measure(panelOff);
            bool ok = panel <= 0.002;
            held += ok;
            total++;
            printf("%-28s %7d %11s %10.2f %8.0f %s\n", "facts panel's own cost", side, viewName, panel * 1000, 2.0,
                   ok ? "ok" : "MISS");
            GoToPlainView();
            Settle();
        }
    }
    printf("%d of %d targets held\n", held, total);
    return 0;
}
