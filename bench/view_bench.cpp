// How long the viewer takes to show a changed view, in the 32-bit build
// under Wine: the real window, its window procedure and its painting, on
// pictures of 512 x 512, 4096 x 4096 and 16384 x 16384 (a 1 GiB block).
//
//   view_bench [--sizes 512,4096,16384] [--repetitions N]
//
// Each case sends the key a user presses (WM_KEYDOWN through the window
// procedure, which repaints at once) and times it to the end of the
// repaint; each is run N times (default 15) and the median printed against
// its target: one frame (16 ms) for every repaint, 150 ms for building the
// reduced view of a fit or of a zoom below 1 (timed alone, from a forgotten
// block). Never part of the test run; it asserts nothing.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "current_image.h"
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

int main(int argc, char **argv)
{
    std::vector<int> sizes = {512, 4096, 16384};
    int repetitions = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--repetitions") == 0) {
            repetitions = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--sizes") == 0) {
            sizes.clear();
            for (const char *s = argv[i + 1]; *s; s += strcspn(s, ","), s += *s == ',')
                sizes.push_back(atoi(s));
        }
    }
    if (repetitions < 1 || !CreateMainWindow(GetModuleHandleA(NULL)))
        return 1;
    Settle();

    const std::vector<Case> cases = {
        {"repaint, 1:1 as loaded", 0.016, [] { Key('1'); }, Repaint},
        {"pan step, 1:1", 0.016, [] { Key('1'); Key(VK_HOME); }, [] { Key(VK_RIGHT); }},
        {"pan step, 4:1", 0.016, [] { Key('1'); Key(VK_ADD); Key(VK_ADD); Key(VK_HOME); }, [] { Key(VK_RIGHT); }},
        {"pan step, 1:2", 0.016, [] { Key('1'); Key(VK_SUBTRACT); Key(VK_HOME); }, [] { Key(VK_RIGHT); }},
        {"pan step, 1:16", 0.016, [] { Key('1'); for (int i = 0; i < 4; i++) Key(VK_SUBTRACT); Key(VK_HOME); },
         [] { Key(VK_RIGHT); }},
        {"zoom step 1:1 to 2:1", 0.016, [] { Key('1'); }, [] { Key(VK_ADD); }},
        {"zoom step 2:1 to 1:1", 0.016, [] { Key('1'); Key(VK_ADD); }, [] { Key(VK_SUBTRACT); }},
        {"alpha view, 1:1", 0.016, [] { Key('1'); while (ViewState.alphaView != 0) Key('A'); Key('A'); },
         [] { Key('A'); }},
        {"alpha view, fit", 0.016, [] { Key('F'); while (ViewState.alphaView != 0) Key('A'); Key('A'); },
         [] { Key('A'); }},
        {"repaint, fit (block kept)", 0.016, [] { Key('F'); UpdateReducedView(); }, Repaint},
        {"fit, key to repaint", 0.150, [] { Key('1'); ForgetViewPicture(); }, [] { Key('F'); }},
        {"reduction, fit", 0.150, [] { Key('F'); ForgetViewPicture(); }, UpdateReducedView},
        {"reduction, 1:16", 0.150,
         [] { Key('1'); for (int i = 0; i < 4; i++) Key(VK_SUBTRACT); ForgetViewPicture(); }, UpdateReducedView},
        {"reduction, 1:2", 0.150, [] { Key('1'); Key(VK_SUBTRACT); ForgetViewPicture(); }, UpdateReducedView},
    };

    printf("view_bench: the viewer's window under this system; median of %d runs per case\n", repetitions);
    printf("%-28s %7s %10s %8s\n", "case", "size", "median ms", "target");
    int held = 0, total = 0;
    for (int side : sizes) {
        if (!ReplaceCurrentImage(side, side, 32)) {
            printf("%-28s %7d: no surface for the picture\n", "", side);
            continue;
        }
        FillPicture(side);
        ResetView("view_bench");
        for (const Case &c : cases) {
            std::vector<double> times;
            for (int r = 0; r < repetitions; r++) {
                c.prepare();
                Settle();
                double start = Now();
                c.run();
                times.push_back(Now() - start);
                Settle();
            }
            double median = Median(times);
            bool ok = median <= c.target;
            held += ok;
            total++;
            printf("%-28s %7d %10.2f %8.0f %s\n", c.name, side, median * 1000, c.target * 1000, ok ? "ok" : "MISS");
        }
        Key('1');
        Settle();
    }
    printf("%d of %d targets held\n", held, total);
    return 0;
}
