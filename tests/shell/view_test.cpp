// The view beyond the centred 1:1 picture, driven as a user drives it: keys,
// the wheel and the pointer for the pixel under it as real input (SendInput)
// to the shell's own window, a drag as the window's mouse messages, Ctrl+C
// and the clipboard read back. After every step the whole
// client area is read back and compared with the view a reference renderer
// here computes from the picture and the expected state, and a save writes
// the same bytes as before.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "current_image.h"
#include "facts_panel.h"
#include "full_screen.h"
#include "open_commands.h"
#include "main_window.h"
#include "resource.h"
#include "shell_harness.h"
#include "view_reference.h"

namespace {

// --- Pictures ---

// Coded colours under a one-pixel grid in blue every 10 pixels; opaque.
Rgba GridPixel(int x, int y)
{
    bool line = x % 10 == 0 || y % 10 == 0;
    return Rgba{(unsigned char)(x % 251), (unsigned char)(y % 241), (unsigned char)(line ? 255 : 40), 255};
}

// Bands of alpha 0, 128 and 255, 8 columns each, over coded colours.
Rgba AlphaBandPixel(int x, int y)
{
    static const unsigned char alphas[3] = {0, 128, 255};
    return Rgba{(unsigned char)(x * 3), (unsigned char)(255 - y % 256), (unsigned char)((x + y) % 256),
                alphas[(x / 8) % 3]};
}

// Alpha 0 everywhere, as in old TGA files that keep no alpha.
Rgba NoAlphaPixel(int x, int y)
{
    return Rgba{(unsigned char)(200 - x % 100), (unsigned char)(50 + y), 120, 0};
}

struct Picture {
    const char *name;
    int width, height;
    PixelSource *pixel;
};

const Picture GRID = {"grid.tga", 1000, 700, GridPixel};
const Picture WIDE = {"wide.tga", 1000, 300, GridPixel};
const Picture TALL = {"tall.tga", 300, 1000, GridPixel};
const Picture SMALL = {"small.tga", 100, 50, GridPixel};
const Picture LARGE = {"large.tga", 2100, 1300, GridPixel};
const Picture BANDS = {"bands.tga", 640, 480, AlphaBandPixel};
const Picture NO_ALPHA = {"noalpha.tga", 200, 100, NoAlphaPixel};

enum { AS_STORED, CHECKERBOARD, AS_GREY };

// The state the view must be in: scale numerator / denominator, the zoomed
// picture's corner in the view, the alpha view.
struct ExpectedView {
    int numerator, denominator, left, top, alpha;
};

// --- The reference renderer ---

// The picture as the test made it, top row first.
std::vector<Rgba> Materialize(const Picture &picture)
{
    std::vector<Rgba> pixels((size_t)picture.width * picture.height);
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            pixels[(size_t)y * picture.width + x] = picture.pixel(x, y);
    return pixels;
}

int RoundedMean(uint64_t sum, uint64_t count)
{
    return (int)((2 * sum + count) / (2 * count));
}

// The view as 0x00RRGGBB, top row first: each zoomed pixel one picture pixel
// when enlarged, the mean of the picture pixels it covers when reduced, then
// the alpha view, black outside the picture.
std::vector<uint32_t> RenderExpected(const Picture &picture, const std::vector<Rgba> &pixels, const ExpectedView &v)
{
    const int64_t n = v.numerator, d = v.denominator;
    int zoomedWidth = (int)std::max<int64_t>(1, picture.width * n / d);
    int zoomedHeight = (int)std::max<int64_t>(1, picture.height * n / d);
    bool allZero = true;
    for (const Rgba &p : pixels)
        allZero = allZero && p.a == 0;
    std::vector<uint32_t> view(512 * 512, 0);
    for (int vy = 0; vy < 512; vy++)
        for (int vx = 0; vx < 512; vx++) {
            int zx = vx - v.left, zy = vy - v.top;
            if (zx < 0 || zy < 0 || zx >= zoomedWidth || zy >= zoomedHeight)
                continue;
            int x0 = (int)(zx * d / n), y0 = (int)(zy * d / n);
            int x1 = n >= d ? x0 + 1 : (int)((zx + 1) * d / n);
            int y1 = n >= d ? y0 + 1 : (int)((zy + 1) * d / n);
            uint64_t sums[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) {
                    const Rgba &p = pixels[(size_t)y * picture.width + x];
                    sums[0] += p.r;
                    sums[1] += p.g;
                    sums[2] += p.b;
                    sums[3] += p.a;
                }
            uint64_t count = (uint64_t)(x1 - x0) * (y1 - y0);
            int r = RoundedMean(sums[0], count), g = RoundedMean(sums[1], count), b = RoundedMean(sums[2], count);
            int a = RoundedMean(sums[3], count);
            if (v.alpha == CHECKERBOARD) {
                double alpha = allZero ? 255 : a;
                double grey = ((vx / 8 + vy / 8) % 2 == 0) ? 255 : 204;
                r = (int)(((r * alpha + grey * (255 - alpha)) / 255) + 0.5);
                g = (int)(((g * alpha + grey * (255 - alpha)) / 255) + 0.5);
                b = (int)(((b * alpha + grey * (255 - alpha)) / 255) + 0.5);
            } else if (v.alpha == AS_GREY) {
                r = g = b = a;
            }
            view[(size_t)vy * 512 + vx] = (uint32_t)(r << 16 | g << 8 | b);
        }
    return view;
}

// The client area as painted, 0x00RRGGBB, top row first: its top-left
// width x height (the 512 x 512 view unless told).
std::vector<uint32_t> ReadView(int width = 512, int height = 512)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = NULL;
    HDC window = GetDC(MainWindow);
    HDC memory = CreateCompatibleDC(window);
    HBITMAP bitmap = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> view((size_t)width * height);
    for (size_t i = 0; i < view.size(); i++)
        view[i] = ((const uint32_t *)bits)[i] & 0xFFFFFF;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(MainWindow, window);
    return view;
}

// Empty when the two views agree, else the first few points that differ.
std::string CompareViews(const std::vector<uint32_t> &seen, const std::vector<uint32_t> &expected, int width = 512)
{
    std::ostringstream out;
    int differing = 0;
    for (size_t i = 0; i < expected.size(); i++)
        if (seen[i] != expected[i] && differing++ < 5)
            out << " (" << i % width << ", " << i / width << "): seen " << std::hex << seen[i] << " expected "
                << expected[i] << std::dec;
    if (differing)
        out << " - " << differing << " points differ";
    return out.str();
}

// Input can reach the window a moment after SendInput returns: waits (at
// most 3 s, handling messages) for check to hold, and returns its last result.
template <typename Check>
auto WaitUntil(Check check, decltype(check()) wanted) -> decltype(check())
{
    auto seen = check();
    for (DWORD start = GetTickCount(); seen != wanted && GetTickCount() - start < 3000; seen = check()) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
        PumpMessages(NULL);
    }
    return seen;
}

// The difference between the view on screen and the expected one, once they agree or 3 s have passed.
std::string AwaitView(const Picture &picture, const std::vector<Rgba> &pixels, const ExpectedView &view)
{
    std::vector<uint32_t> expected = RenderExpected(picture, pixels, view);
    return WaitUntil([&] { return CompareViews(ReadView(), expected); }, std::string());
}

// --- Real input ---

void Pump(void)
{
    // SendInput has queued its messages by the time it returns.
    while (GetQueueStatus(QS_ALLINPUT))
        PumpMessages(NULL);
}

INPUT KeyInput(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    bool extended = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN || key == VK_HOME;
    input.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    return input;
}

// Presses and releases key with the modifiers held ("S" Shift, "C" Ctrl).
void PressKey(WORD key, const std::string &modifiers)
{
    std::vector<INPUT> inputs;
    std::vector<WORD> held;
    if (modifiers.find('S') != std::string::npos)
        held.push_back(VK_SHIFT);
    if (modifiers.find('C') != std::string::npos)
        held.push_back(VK_CONTROL);
    for (WORD h : held)
        inputs.push_back(KeyInput(h, false));
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    for (auto h = held.rbegin(); h != held.rend(); ++h)
        inputs.push_back(KeyInput(*h, true));
    SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
    Pump();
}

// Moves the pointer to client point (x, y) by a real move; returns where it went.
INPUT PointerAt(int x, int y);

POINT MovePointer(int x, int y)
{
    INPUT input = PointerAt(x, y);
    SendInput(1, &input, sizeof input);
    Pump();
    POINT at;
    GetCursorPos(&at);
    ScreenToClient(MainWindow, &at);
    return at;
}

void SendMouse(DWORD flags, DWORD data = 0)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.mouseData = data;
    SendInput(1, &input, sizeof input);
    Pump();
}

// The absolute input coordinates of client point (x, y).
INPUT PointerAt(int x, int y)
{
    POINT screen = {x, y};
    ClientToScreen(MainWindow, &screen);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    input.mi.dx = (screen.x * 65536 + width - 1) / width;
    input.mi.dy = (screen.y * 65536 + height - 1) / height;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return input;
}

// Turns the wheel by delta (positive: away from the user) with the modifiers
// held, the pointer at client point (x, y): the move and the turn are one
// input, so the turn comes from that point whatever the pointer did before.
void TurnWheel(int delta, const std::string &modifiers, int x = 300, int y = 300)
{
    std::vector<INPUT> inputs;
    WORD modifier = modifiers == "S" ? VK_SHIFT : modifiers == "C" ? VK_CONTROL : 0;
    if (modifier)
        inputs.push_back(KeyInput(modifier, false));
    INPUT wheel = PointerAt(x, y);
    wheel.mi.dwFlags |= MOUSEEVENTF_WHEEL;
    wheel.mi.mouseData = (DWORD)delta;
    inputs.push_back(wheel);
    if (modifier)
        inputs.push_back(KeyInput(modifier, true));
    SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
    Pump();
}

// One user action, written as the table spells it: a key ("Right",
// "S+Right", "+", "KP-", "1", "F", "A", "Home"), or the wheel
// ("Wheel-120", "S+Wheel-120", "C+Wheel+120@511,511", "Wheel-60-60": two
// partial turns).
void Perform(const std::string &action)
{
    std::string modifiers, rest = action;
    if (rest.size() > 2 && rest[1] == '+' && (rest[0] == 'S' || rest[0] == 'C')) {
        modifiers = rest.substr(0, 1);
        rest = rest.substr(2);
    }
    if (rest.compare(0, 5, "Wheel") == 0) {
        int x = 300, y = 300;
        std::string turns = rest.substr(5);
        size_t at = turns.find('@');
        if (at != std::string::npos) {
            sscanf(turns.c_str() + at + 1, "%d,%d", &x, &y);
            turns = turns.substr(0, at);
        }
        for (size_t i = 0; i < turns.size();) {
            size_t next = turns.find_first_of("+-", i + 1);
            TurnWheel(atoi(turns.substr(i, next - i).c_str()), modifiers, x, y);
            i = next == std::string::npos ? turns.size() : next;
        }
        return;
    }
    static const struct {
        const char *name;
        WORD key;
    } keys[] = {{"Right", VK_RIGHT}, {"Left", VK_LEFT}, {"Up", VK_UP},         {"Down", VK_DOWN},
                {"Home", VK_HOME},   {"+", VK_OEM_PLUS}, {"=", VK_OEM_PLUS},    {"KP+", VK_ADD},
                {"-", VK_OEM_MINUS}, {"KP-", VK_SUBTRACT}, {"1", '1'},          {"F", 'F'},
                {"A", 'A'},          {"C", 'C'},           {"B", 'B'},          {"T", 'T'},
                {"H", 'H'},          {"V", 'V'},           {"G", 'G'},          {"I", 'I'},
                {"F11", VK_F11},     {"Esc", VK_ESCAPE}};
    for (const auto &k : keys)
        if (rest == k.name) {
            PressKey(k.key, modifiers);
            return;
        }
    ADD_FAILURE() << "no such action " << action;
}

std::string CaptionOf(const Picture &picture)
{
    return "ZEV converter - " + std::string(picture.name) + "   " + std::to_string(picture.width) + "x" +
           std::to_string(picture.height) + "x32";
}

// Loads picture from a TGA 32 file through the menu and brings the window to the front.
void LoadPicture(const Picture &picture)
{
    std::string path = TestPath(picture.name);
    WriteBytes(path, MakeTga(picture.width, picture.height, 32, picture.pixel));
    ASSERT_EQ(LoadThroughMenu(IDM_LOAD_TGA, path).size(), 1u);
    SetForegroundWindow(MainWindow);
    SetFocus(MainWindow);
    Pump();
    ASSERT_EQ(GetForegroundWindow(), MainWindow);
    ASSERT_EQ(MainCaption(), CaptionOf(picture));
}

// What a TGA 32 save of the current image writes now.
Bytes SavedBytes(void)
{
    std::string path = TestPath("saved.tga");
    SaveSettings settings = MakeSaveSettings(32);
    EXPECT_TRUE(TGA_FORMAT.Save(path.c_str(), &settings));
    return ReadBytes(path);
}

// One step of a session: an action and the view it must leave, with the
// caption's zoom suffix.
struct ViewStep {
    const char *action;
    ExpectedView view;
    const char *suffix;
};

// Runs the steps on picture from a fresh load, checking the whole view, the
// caption and the saved bytes after each.
void RunSteps(const Picture &picture, const std::vector<ViewStep> &steps)
{
    LoadPicture(picture);
    if (testing::Test::HasFatalFailure())
        return;
    std::vector<Rgba> pixels = Materialize(picture);
    Bytes before = SavedBytes();
    for (const ViewStep &step : steps) {
        Perform(step.action);
        SCOPED_TRACE(std::string("after ") + step.action);
        std::string difference = AwaitView(picture, pixels, step.view);
        EXPECT_EQ(difference, "") << "state " << step.view.numerator << "/" << step.view.denominator << " at ("
                                  << step.view.left << ", " << step.view.top << ") alpha " << step.view.alpha;
        EXPECT_EQ(MainCaption(), CaptionOf(picture) + step.suffix);
        EXPECT_TRUE(SavedBytes() == before) << "the save after the view differs";
        if (!difference.empty())
            return;  // the steps after build on this one
    }
}

const char *const NO_SUFFIX = "";

TEST(View, PansToEveryEdgeAndBackCutAtTheEdges)
{
    // 1000 x 700 starts at (-244, -94); the edges are at -488 and -188.
    RunSteps(GRID, {
        {"Right", {1, 1, -308, -94, AS_STORED}, NO_SUFFIX},
        {"S+Right", {1, 1, -488, -94, AS_STORED}, NO_SUFFIX},  // cut at the right edge
        {"Right", {1, 1, -488, -94, AS_STORED}, NO_SUFFIX},
        {"Left", {1, 1, -424, -94, AS_STORED}, NO_SUFFIX},     // the full step back
        {"S+Left", {1, 1, 0, -94, AS_STORED}, NO_SUFFIX},
        {"Left", {1, 1, 0, -94, AS_STORED}, NO_SUFFIX},
        {"Down", {1, 1, 0, -158, AS_STORED}, NO_SUFFIX},
        {"S+Down", {1, 1, 0, -188, AS_STORED}, NO_SUFFIX},
        {"Up", {1, 1, 0, -124, AS_STORED}, NO_SUFFIX},
        {"Home", {1, 1, -244, -94, AS_STORED}, NO_SUFFIX},
        {"Wheel-120", {1, 1, -244, -158, AS_STORED}, NO_SUFFIX},   // toward the user: more of the bottom
        {"Wheel-60-60", {1, 1, -244, -188, AS_STORED}, NO_SUFFIX}, // two halves make a notch
        {"S+Wheel-120", {1, 1, -308, -188, AS_STORED}, NO_SUFFIX}, // with Shift: more of the right
        {"Wheel+120", {1, 1, -308, -124, AS_STORED}, NO_SUFFIX},
        {"S+Up", {1, 1, -308, 0, AS_STORED}, NO_SUFFIX},
    });
}

TEST(View, ZoomsThroughEveryLevelAboutTheCentre)
{
    RunSteps(GRID, {
        {"Right", {1, 1, -308, -94, AS_STORED}, NO_SUFFIX},
        {"Up", {1, 1, -308, -30, AS_STORED}, NO_SUFFIX},
        {"+", {2, 1, -872, -316, AS_STORED}, "   200%"},
        {"KP+", {4, 1, -2000, -888, AS_STORED}, "   400%"},
        {"=", {8, 1, -4256, -2032, AS_STORED}, "   800%"},
        {"+", {16, 1, -8768, -4320, AS_STORED}, "   1600%"},
        {"+", {16, 1, -8768, -4320, AS_STORED}, "   1600%"},  // the largest level
        {"-", {8, 1, -4256, -2032, AS_STORED}, "   800%"},
        {"KP-", {4, 1, -2000, -888, AS_STORED}, "   400%"},
        {"-", {2, 1, -872, -316, AS_STORED}, "   200%"},
        {"-", {1, 1, -308, -30, AS_STORED}, NO_SUFFIX},
        {"-", {1, 2, 6, 81, AS_STORED}, "   50%"},     // 500 x 350, centred
        {"-", {1, 4, 131, 168, AS_STORED}, "   25%"},   // 250 x 175
        {"-", {1, 8, 193, 212, AS_STORED}, "   13%"},   // 125 x 87
        {"-", {1, 16, 225, 234, AS_STORED}, "   6%"},   // 62 x 43
        {"KP-", {1, 16, 225, 234, AS_STORED}, "   6%"}, // the smallest level
        {"+", {1, 8, 193, 212, AS_STORED}, "   13%"},
        {"+", {1, 4, 131, 168, AS_STORED}, "   25%"},
        {"+", {1, 2, 6, 81, AS_STORED}, "   50%"},
        {"+", {1, 1, -244, -94, AS_STORED}, NO_SUFFIX},
        {"+", {2, 1, -744, -444, AS_STORED}, "   200%"},
        {"1", {1, 1, -244, -94, AS_STORED}, NO_SUFFIX},  // back to 1:1 centred
    });
}

// Reduced and still larger than the view: each pan brings new means in
// beside the ones kept.
TEST(View, PansAReducedPicture)
{
    // 2100 x 1300 starts at (-794, -394); at 1:2, 1050 x 650 within [-538, 0] x [-138, 0].
    RunSteps(LARGE, {
        {"-", {1, 2, -269, -69, AS_STORED}, "   50%"},
        {"Right", {1, 2, -333, -69, AS_STORED}, "   50%"},
        {"Down", {1, 2, -333, -133, AS_STORED}, "   50%"},
        {"S+Left", {1, 2, 0, -133, AS_STORED}, "   50%"},
        {"Up", {1, 2, 0, -69, AS_STORED}, "   50%"},
        {"S+Down", {1, 2, 0, -138, AS_STORED}, "   50%"},
        {"A", {1, 2, 0, -138, CHECKERBOARD}, "   50%"},
        {"Right", {1, 2, -64, -138, CHECKERBOARD}, "   50%"},
        {"S+Right", {1, 2, -538, -138, CHECKERBOARD}, "   50%"},
        {"F", {128, 525, 0, 98, CHECKERBOARD}, "   24%"},
    });
}

TEST(View, CtrlWheelZoomsAboutThePointer)
{
    RunSteps(GRID, {
        {"-", {1, 2, 6, 81, AS_STORED}, "   50%"},
        {"C+Wheel+120@0,0", {1, 1, 0, 0, AS_STORED}, NO_SUFFIX},            // the top-left corner stays
        {"C+Wheel+120@0,0", {2, 1, 0, 0, AS_STORED}, "   200%"},
        {"C+Wheel+120@511,511", {4, 1, -511, -511, AS_STORED}, "   400%"},
        {"C+Wheel-120@511,511", {2, 1, 0, 0, AS_STORED}, "   200%"},
        {"C+Wheel-120@100,50", {1, 1, 0, 0, AS_STORED}, NO_SUFFIX},
        {"C+Wheel+120@300,200", {2, 1, -300, -200, AS_STORED}, "   200%"},
    });
}

TEST(View, FitsWideTallAndSmallPictures)
{
    // 1000 x 700 at 512 / 1000: 512 x 358; then + and - from the fit.
    RunSteps(GRID, {
        {"F", {64, 125, 0, 77, AS_STORED}, "   51%"},
        {"+", {1, 1, -244, -94, AS_STORED}, NO_SUFFIX},
        {"F", {64, 125, 0, 77, AS_STORED}, "   51%"},
        {"-", {1, 2, 6, 81, AS_STORED}, "   50%"},
    });
    RunSteps(WIDE, {{"F", {64, 125, 0, 179, AS_STORED}, "   51%"}});  // 512 x 153
    RunSteps(TALL, {{"F", {64, 125, 179, 0, AS_STORED}, "   51%"}});  // 153 x 512
    RunSteps(SMALL, {{"F", {1, 1, 206, 231, AS_STORED}, NO_SUFFIX},   // never enlarged
                     {"+", {2, 1, 156, 206, AS_STORED}, "   200%"},
                     {"S+Right", {2, 1, 156, 206, AS_STORED}, "   200%"}});  // no pan inside the view
}

TEST(View, ShowsAlphaAsStoredOverACheckerboardAndAsGrey)
{
    // 640 x 480 starts at (-64, 16); bands of alpha 0, 128, 255.
    RunSteps(BANDS, {
        {"A", {1, 1, -64, 16, CHECKERBOARD}, NO_SUFFIX},
        {"A", {1, 1, -64, 16, AS_GREY}, "   alpha"},
        {"A", {1, 1, -64, 16, AS_STORED}, NO_SUFFIX},
        {"+", {2, 1, -384, -224, AS_STORED}, "   200%"},
        {"A", {2, 1, -384, -224, CHECKERBOARD}, "   200%"},
        {"Right", {2, 1, -448, -224, CHECKERBOARD}, "   200%"},
        {"1", {1, 1, -64, 16, CHECKERBOARD}, NO_SUFFIX},
        {"KP-", {1, 2, 96, 136, CHECKERBOARD}, "   50%"},
        {"KP-", {1, 4, 176, 196, CHECKERBOARD}, "   25%"},
        {"KP-", {1, 8, 216, 226, CHECKERBOARD}, "   13%"},
        {"KP-", {1, 16, 236, 241, CHECKERBOARD}, "   6%"},  // blocks across two bands: the mean blended
        {"A", {1, 16, 236, 241, AS_GREY}, "   6%   alpha"},
        {"F", {4, 5, 0, 64, AS_GREY}, "   80%   alpha"},
        {"A", {4, 5, 0, 64, AS_STORED}, "   80%"},
    });
    RunSteps(NO_ALPHA, {
        {"A", {1, 1, 156, 206, CHECKERBOARD}, NO_SUFFIX},  // opaque: the picture never vanishes
        {"A", {1, 1, 156, 206, AS_GREY}, "   alpha"},       // black, as its alpha is
        {"A", {1, 1, 156, 206, AS_STORED}, NO_SUFFIX},
    });
}

// A drag as the window receives it, in client coordinates. (Real pointer
// moves under Wine's X11 driver can bring back motion events of earlier
// places a moment later, and a drag follows every one of them.)
void PostMouse(UINT message, WPARAM keys, int x, int y)
{
    PostMessageA(MainWindow, message, keys, MAKELPARAM((WORD)(short)x, (WORD)(short)y));
    Pump();
}

TEST(View, ADragMovesThePictureWithThePointer)
{
    LoadPicture(GRID);  // at (-244, -94)
    ASSERT_FALSE(HasFatalFailure());
    std::vector<Rgba> pixels = Materialize(GRID);
    PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, 300);
    EXPECT_EQ(GetCapture(), MainWindow);
    PostMouse(WM_MOUSEMOVE, MK_LBUTTON, 280, 290);
    EXPECT_EQ(AwaitView(GRID, pixels, {1, 1, -264, -104, AS_STORED}), "");
    PostMouse(WM_MOUSEMOVE, MK_LBUTTON, 250, 330);
    EXPECT_EQ(AwaitView(GRID, pixels, {1, 1, -294, -64, AS_STORED}), "");
    PostMouse(WM_MOUSEMOVE, MK_LBUTTON, 700, 450);  // cut at the top-left edge
    EXPECT_EQ(AwaitView(GRID, pixels, {1, 1, 0, 0, AS_STORED}), "");
    PostMouse(WM_MOUSEMOVE, MK_LBUTTON, -100, 100);  // outside the view too: cut at the other edges
    EXPECT_EQ(AwaitView(GRID, pixels, {1, 1, -488, -188, AS_STORED}), "");
    PostMouse(WM_LBUTTONUP, 0, -100, 100);
    EXPECT_NE(GetCapture(), MainWindow) << "the capture ends with the button";
    PostMouse(WM_MOUSEMOVE, 0, 100, 200);  // no button: nothing moves
    EXPECT_EQ(AwaitView(GRID, pixels, {1, 1, -488, -188, AS_STORED}), "");

    // A capture taken away mid-drag ends the drag.
    PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, 300);
    ReleaseCapture();
    PostMouse(WM_MOUSEMOVE, MK_LBUTTON, 200, 200);
    EXPECT_EQ(AwaitView(GRID, pixels, {1, 1, -488, -188, AS_STORED}), "");
    PostMouse(WM_LBUTTONUP, 0, 200, 200);
}

// A new load starts in the centred 1:1 view with the caption exactly as after
// any load; a failed load keeps the view of the picture it kept.
TEST(View, ALoadResetsTheViewAndAFailedOneKeepsIt)
{
    LoadPicture(BANDS);
    ASSERT_FALSE(HasFatalFailure());
    Perform("+");
    Perform("A");
    Perform("Right");
    ExpectedView kept = {2, 1, -448, -224, CHECKERBOARD};
    std::string path = TestPath("refused.tga");
    WriteBytes(path, TgaHeader(2, 4, 4, 12));  // refused before the picture goes
    EXPECT_EQ(LoadThroughMenu(IDM_LOAD_TGA, path).size(), 3u) << "the dialog and two messages";
    SetForegroundWindow(MainWindow);
    Pump();
    EXPECT_EQ(MainCaption(), CaptionOf(BANDS) + "   200%");
    EXPECT_EQ(AwaitView(BANDS, Materialize(BANDS), kept), "");

    LoadPicture(GRID);
    EXPECT_EQ(AwaitView(GRID, Materialize(GRID), {1, 1, -244, -94, AS_STORED}), "");
    Perform("Right");
    EXPECT_EQ(AwaitView(GRID, Materialize(GRID), {1, 1, -308, -94, AS_STORED}), "");
}

// --- The pixel under the pointer ---

HWND FindPixelTip(void)
{
    struct Search {
        static BOOL CALLBACK Find(HWND window, LPARAM found)
        {
            char name[64] = "";
            GetClassNameA(window, name, sizeof name);
            if (strcmp(name, TOOLTIPS_CLASSA) == 0 && GetWindow(window, GW_OWNER) == MainWindow) {
                *(HWND *)found = window;
                return FALSE;
            }
            return TRUE;
        }
    };
    HWND found = NULL;
    EnumThreadWindows(GetCurrentThreadId(), Search::Find, (LPARAM)&found);
    return found;
}

// The text the tooltip shows, or "" when none is shown.
std::string ShownTipText(void)
{
    HWND tip = FindPixelTip();
    if (!tip || !IsWindowVisible(tip))
        return "";
    char text[128] = "";
    TOOLINFOA tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = MainWindow;
    tool.uId = 1;
    tool.lpszText = text;
    SendMessageA(tip, TTM_GETTEXTA, sizeof text, (LPARAM)&tool);
    return text;
}

void ExpectTip(const std::string &wanted)
{
    EXPECT_EQ(WaitUntil(ShownTipText, wanted), wanted);
}

// Moves the pointer to client point (x, y) with the right button held and
// checks the tooltip there. Under Wine's X11 driver, a tooltip shown or
// hidden can bring back a motion event of the pointer's previous place a
// moment later; the pointer is then moved to (x, y) again, as a hand would.
void ExpectTipAt(int x, int y, const std::string &wanted)
{
    std::string seen = WaitUntil(
        [&] {
            POINT at = MovePointer(x, y);
            return at.x == x && at.y == y ? ShownTipText() : std::string("<pointer elsewhere>");
        },
        wanted);
    EXPECT_EQ(seen, wanted) << "at " << x << ", " << y;
}

// The tooltip's text for picture pixel (x, y) of picture.
std::string TipFor(const Picture &picture, int x, int y)
{
    Rgba p = picture.pixel(x, y);
    return std::to_string(x) + ", " + std::to_string(y) + "   R " + std::to_string(p.r) + " G " +
           std::to_string(p.g) + " B " + std::to_string(p.b) + " A " + std::to_string(p.a);
}

TEST(PixelUnderPointer, ShownWhileTheRightButtonIsHeldAtAnyZoom)
{
    LoadPicture(BANDS);  // at (-64, 16)
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(TipFor(BANDS, 120, 45), "120, 45   R 104 G 210 B 165 A 0");  // the text's form, once
    std::vector<Rgba> pixels = Materialize(BANDS);
    MovePointer(100, 60);
    SendMouse(MOUSEEVENTF_RIGHTDOWN);
    ExpectTipAt(100, 60, TipFor(BANDS, 164, 44));
    ExpectTipAt(101, 61, TipFor(BANDS, 165, 45));  // it follows the pointer
    ExpectTipAt(101, 8, "");                       // the black border above the picture
    ExpectTipAt(400, 300, TipFor(BANDS, 464, 284));
    SendMouse(MOUSEEVENTF_RIGHTUP);
    ExpectTip("");
    EXPECT_EQ(AwaitView(BANDS, pixels, {1, 1, -64, 16, AS_STORED}), "") << "nothing left drawn";

    Perform("+");  // 2:1 at (-384, -224)
    Perform("+");  // 4:1 at (-1024, -704): view (11, 21) is zoomed (1035, 725)
    MovePointer(11, 21);
    SendMouse(MOUSEEVENTF_RIGHTDOWN);
    ExpectTipAt(11, 21, TipFor(BANDS, 258, 181));
    SendMouse(MOUSEEVENTF_RIGHTUP);
    ExpectTip("");
    Perform("F");  // 4:5 at (0, 64): view (11, 21) is the border, (11, 100) zoomed (11, 36)
    MovePointer(11, 21);
    SendMouse(MOUSEEVENTF_RIGHTDOWN);
    ExpectTipAt(11, 21, "");
    ExpectTipAt(11, 100, TipFor(BANDS, 13, 45));
    SendMouse(MOUSEEVENTF_RIGHTUP);
    ExpectTip("");
}

// --- Copy ---

// The clipboard's bytes of format, read as a program that pastes reads them.
Bytes ReadClipboard(UINT format)
{
    Bytes bytes;
    if (!OpenClipboard(NULL))
        return bytes;
    HANDLE data = GetClipboardData(format);
    if (data) {
        const unsigned char *p = (const unsigned char *)GlobalLock(data);
        bytes.assign(p, p + GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

void AppendLittle(Bytes &bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; i++)
        bytes.push_back((unsigned char)(value >> (8 * i)));
}

// CF_DIBV5 of a picture, bottom row first, blue, green, red, alpha.
Bytes ExpectedDibV5(const Picture &picture)
{
    Bytes bytes;
    AppendLittle(bytes, 124, 4);
    AppendLittle(bytes, picture.width, 4);
    AppendLittle(bytes, picture.height, 4);
    AppendLittle(bytes, 1, 2);
    AppendLittle(bytes, 32, 2);
    AppendLittle(bytes, 3, 4);  // BI_BITFIELDS
    AppendLittle(bytes, (uint32_t)picture.width * picture.height * 4, 4);
    AppendLittle(bytes, 0, 8);  // resolution
    AppendLittle(bytes, 0, 8);  // colours used, important
    AppendLittle(bytes, 0x00FF0000, 4);
    AppendLittle(bytes, 0x0000FF00, 4);
    AppendLittle(bytes, 0x000000FF, 4);
    AppendLittle(bytes, 0xFF000000, 4);
    AppendLittle(bytes, 0x73524742, 4);  // 'sRGB'
    AppendLittle(bytes, 0, 36);          // end points
    AppendLittle(bytes, 0, 12);          // gammas
    AppendLittle(bytes, 4, 4);           // LCS_GM_IMAGES
    AppendLittle(bytes, 0, 12);          // profile, reserved
    for (int y = picture.height - 1; y >= 0; y--)
        for (int x = 0; x < picture.width; x++) {
            Rgba p = picture.pixel(x, y);
            bytes.insert(bytes.end(), {p.b, p.g, p.r, p.a});
        }
    return bytes;
}

// CF_DIB of a picture: 24 bits, rows padded to 4 bytes.
Bytes ExpectedDib(const Picture &picture)
{
    int stride = (picture.width * 3 + 3) / 4 * 4;
    Bytes bytes;
    AppendLittle(bytes, 40, 4);
    AppendLittle(bytes, picture.width, 4);
    AppendLittle(bytes, picture.height, 4);
    AppendLittle(bytes, 1, 2);
    AppendLittle(bytes, 24, 2);
    AppendLittle(bytes, 0, 4);  // BI_RGB
    AppendLittle(bytes, (uint32_t)stride * picture.height, 4);
    AppendLittle(bytes, 0, 16);
    for (int y = picture.height - 1; y >= 0; y--) {
        for (int x = 0; x < picture.width; x++) {
            Rgba p = picture.pixel(x, y);
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
        }
        bytes.resize(bytes.size() + stride - picture.width * 3, 0);
    }
    return bytes;
}

const Picture ODD = {"odd.tga", 33, 7, AlphaBandPixel};  // rows of 99 bytes padded to 100

TEST(Copy, CtrlCPutsThePictureOnTheClipboardAsDibV5AndDib)
{
    LoadPicture(ODD);
    ASSERT_FALSE(HasFatalFailure());
    Perform("+");  // any view: the picture itself is copied
    Perform("A");
    OpenClipboard(MainWindow);
    EmptyClipboard();
    CloseClipboard();
    PressKey('C', "C");
    EXPECT_EQ(GetClipboardOwner(), MainWindow);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIBV5));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_TRUE(ReadClipboard(CF_DIBV5) == ExpectedDibV5(ODD)) << "CF_DIBV5";
    EXPECT_TRUE(ReadClipboard(CF_DIB) == ExpectedDib(ODD)) << "CF_DIB";

    // Copied, then another picture loaded: a paste still gives the copied one.
    PressKey('C', "C");
    LoadPicture(SMALL);
    EXPECT_TRUE(ReadClipboard(CF_DIB) == ExpectedDib(ODD)) << "CF_DIB after the next load";
    EXPECT_TRUE(ReadClipboard(CF_DIBV5) == ExpectedDibV5(ODD)) << "CF_DIBV5 after the next load";
}

// While the address space has no room left for the copy, a paste gets
// nothing and the viewer says so; the picture and the view stay.
TEST(Copy, SaysSoWhenTheMemoryCannotBeHad)
{
    const Picture big = {"big.tga", 2048, 2048, GridPixel};  // a copy needs 16 MiB in one piece
    LoadPicture(big);
    ASSERT_FALSE(HasFatalFailure());
    PressKey('C', "C");
    std::vector<void *> taken;
    for (size_t size = (size_t)1 << 30; size >= ((size_t)1 << 20); size /= 2)
        while (void *block = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS))
            taken.push_back(block);
    Bytes pasted = ReadClipboard(CF_DIBV5);
    for (void *block : taken)
        VirtualFree(block, 0, MEM_RELEASE);
    EXPECT_TRUE(pasted.empty());
    std::vector<SeenWindow> seen = HandlePendingMessages();  // the message the viewer posted
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Not enough memory to copy");
    EXPECT_EQ(seen[0].text, "Not enough memory to copy");
    EXPECT_EQ(MainCaption(), CaptionOf(big));
}

// Takes every free range of 1 MiB or more of this process's address space;
// the ranges go back with ReturnRanges.
std::vector<void *> TakeFreeRanges(void)
{
    std::vector<void *> taken;
    for (size_t size = (size_t)1 << 30; size >= ((size_t)1 << 20); size /= 2)
        while (void *block = VirtualAlloc(NULL, size, MEM_RESERVE, PAGE_NOACCESS))
            taken.push_back(block);
    return taken;
}

void ReturnRanges(const std::vector<void *> &taken)
{
    for (void *block : taken)
        VirtualFree(block, 0, MEM_RELEASE);
}

// The copy rendered all at once (WM_RENDERALLFORMATS) when the address space
// has room for the 24-bit format (9.4 MiB) but not for the 32-bit one
// (12.5 MiB): the 24-bit one is still pasted, the picture that was copied,
// and the viewer says the rest could not be had.
TEST(Copy, A32BitFormatThatCannotBeMadeLeavesThe24BitOne)
{
    const Picture wide = {"wide-copy.tga", 2048, 1600, GridPixel};
    LoadPicture(wide);
    ASSERT_FALSE(HasFatalFailure());
    PressKey('C', "C");
    ASSERT_EQ(GetClipboardOwner(), MainWindow);
    void *room = VirtualAlloc(NULL, (size_t)11 << 20, MEM_RESERVE, PAGE_NOACCESS);  // kept free for the copy
    ASSERT_TRUE(room != NULL);
    std::vector<void *> taken = TakeFreeRanges();
    VirtualFree(room, 0, MEM_RELEASE);
    SendMessageA(MainWindow, WM_RENDERALLFORMATS, 0, 0);
    ReturnRanges(taken);
    std::vector<SeenWindow> seen = HandlePendingMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Not enough memory to copy");
    EXPECT_TRUE(ReadClipboard(CF_DIB) == ExpectedDib(wide)) << "CF_DIB";
    EXPECT_EQ(MainCaption(), CaptionOf(wide));
}

// --- The views of textures: channels, backdrops, mirrors, tiles, the grid ---

// The expected view as the tables write it: the scale, the zoomed picture's
// corner, and the views on, one letter each: r g b (that channel alone), c
// (over the checkerboard), a (alpha as grey), 0-5 (the backdrop), t (tiles),
// h and v (mirrored left to right, top to bottom), # (the grid).
ReferenceView RV(int numerator, int denominator, int left, int top, const char *views = "", int width = 512,
                 int height = 512)
{
    ReferenceView v = {width, height, numerator, denominator, left, top, 0, 0, 0, 0, 0, 0, 0};
    for (const char *c = views; *c; c++) {
        switch (*c) {
        case 'r': v.channel = 1; break;
        case 'g': v.channel = 2; break;
        case 'b': v.channel = 3; break;
        case 'c': v.alpha = 1; break;
        case 'a': v.alpha = 2; break;
        case 't': v.tiled = 1; break;
        case 'h': v.mirroredX = 1; break;
        case 'v': v.mirroredY = 1; break;
        case '#': v.grid = 1; break;
        default:  v.backdrop = *c - '0'; break;
        }
    }
    return v;
}

std::vector<ReferencePixel> ReferencePixels(const Picture &picture)
{
    std::vector<ReferencePixel> pixels;
    for (const Rgba &p : Materialize(picture))
        pixels.push_back(ReferencePixel{p.r, p.g, p.b, p.a});
    return pixels;
}

// The difference between the client area and the reference's view, once they agree or 3 s have passed.
std::string AwaitReference(const Picture &picture, const std::vector<ReferencePixel> &pixels, const ReferenceView &view)
{
    std::vector<uint32_t> expected = RenderReference(pixels, picture.width, picture.height, view);
    return WaitUntil([&] { return CompareViews(ReadView(view.viewWidth, view.viewHeight), expected, view.viewWidth); },
                     std::string());
}

struct TextureStep {
    const char *action;
    ReferenceView view;
    const char *suffix;
};

// Runs the steps on picture from a fresh load: after each the whole client
// area against the reference renderer, the caption, and a save that writes
// the bytes it wrote before.
void RunTextureSteps(const Picture &picture, const std::vector<TextureStep> &steps)
{
    LoadPicture(picture);
    if (testing::Test::HasFatalFailure())
        return;
    std::vector<ReferencePixel> pixels = ReferencePixels(picture);
    Bytes before = SavedBytes();
    for (const TextureStep &step : steps) {
        Perform(step.action);
        SCOPED_TRACE(std::string("after ") + step.action);
        std::string difference = AwaitReference(picture, pixels, step.view);
        EXPECT_EQ(difference, "") << "state " << step.view.numerator << "/" << step.view.denominator << " at ("
                                  << step.view.left << ", " << step.view.top << ")";
        EXPECT_EQ(MainCaption(), CaptionOf(picture) + step.suffix);
        EXPECT_TRUE(SavedBytes() == before) << "the save after the view differs";
        if (!difference.empty())
            return;
    }
}

TEST(TextureView, ChannelsBackdropsMirrorsTilesAndTheGridInTurn)
{
    // 640 x 480 at (-64, 16), bands of alpha 0, 128 and 255.
    RunTextureSteps(BANDS, {
        {"C", RV(1, 1, -64, 16, "r"), "   red"},
        {"C", RV(1, 1, -64, 16, "g"), "   green"},
        {"C", RV(1, 1, -64, 16, "b"), "   blue"},
        {"C", RV(1, 1, -64, 16), NO_SUFFIX},
        {"A", RV(1, 1, -64, 16, "c0"), NO_SUFFIX},
        {"B", RV(1, 1, -64, 16, "c1"), NO_SUFFIX},       // the dark checkerboard
        {"C", RV(1, 1, -64, 16, "r1"), "   red"},        // a channel leaves alpha as stored
        {"A", RV(1, 1, -64, 16, "c1"), NO_SUFFIX},       // A goes on with all channels
        {"B", RV(1, 1, -64, 16, "c2"), NO_SUFFIX},       // black
        {"B", RV(1, 1, -64, 16, "c3"), NO_SUFFIX},       // 50 % grey
        {"B", RV(1, 1, -64, 16, "c4"), NO_SUFFIX},       // white
        {"B", RV(1, 1, -64, 16, "c5"), NO_SUFFIX},       // magenta
        {"B", RV(1, 1, -64, 16, "c0"), NO_SUFFIX},
        {"-", RV(1, 2, 96, 136, "c0"), "   50%"},
        {"B", RV(1, 2, 96, 136, "c1"), "   50%"},
        {"C", RV(1, 2, 96, 136, "r1"), "   50%   red"},  // from all channels: red again
        {"1", RV(1, 1, -64, 16, "r1"), "   red"},
        {"H", RV(1, 1, -64, 16, "r1h"), "   red   mirrored"},
        {"C", RV(1, 1, -64, 16, "g1h"), "   green   mirrored"},
        {"C", RV(1, 1, -64, 16, "b1h"), "   blue   mirrored"},
        {"C", RV(1, 1, -64, 16, "1h"), "   mirrored"},
        {"V", RV(1, 1, -64, 16, "1hv"), "   mirrored"},
        {"H", RV(1, 1, -64, 16, "1v"), "   mirrored"},
        {"V", RV(1, 1, -64, 16, "1"), NO_SUFFIX},
        {"T", RV(1, 1, -64, 16, "1t"), "   tiles"},
        {"Right", RV(1, 1, -128, 16, "1t"), "   tiles"},  // never cut at an edge
        {"S+Right", RV(1, 1, -640, 16, "1t"), "   tiles"},
        {"S+Down", RV(1, 1, -640, -496, "1t"), "   tiles"},
        {"Home", RV(1, 1, -64, 16, "1t"), "   tiles"},   // the original copy centred
        {"-", RV(1, 2, 96, 136, "1t"), "   50%   tiles"},
        {"-", RV(1, 4, 176, 196, "1t"), "   25%   tiles"},
        {"Right", RV(1, 4, 112, 196, "1t"), "   25%   tiles"},
        {"H", RV(1, 4, 112, 196, "1th"), "   25%   tiles   mirrored"},
        {"A", RV(1, 4, 112, 196, "c1th"), "   25%   tiles   mirrored"},
        {"A", RV(1, 4, 112, 196, "a1th"), "   25%   alpha   tiles   mirrored"},
        {"A", RV(1, 4, 112, 196, "1th"), "   25%   tiles   mirrored"},
        {"H", RV(1, 4, 112, 196, "1t"), "   25%   tiles"},
        {"1", RV(1, 1, -64, 16, "1t"), "   tiles"},
        {"+", RV(2, 1, -384, -224, "1t"), "   200%   tiles"},
        {"+", RV(4, 1, -1024, -704, "1t"), "   400%   tiles"},
        {"+", RV(8, 1, -2304, -1664, "1t"), "   800%   tiles"},
        {"G", RV(8, 1, -2304, -1664, "1t#"), "   800%   tiles"},  // tiles at 8 with the grid
        {"Right", RV(8, 1, -2368, -1664, "1t#"), "   800%   tiles"},
        {"T", RV(8, 1, -2368, -1664, "1#"), "   800%"},          // the copy in view stays
        {"+", RV(16, 1, -4992, -3584, "1#"), "   1600%"},
        {"-", RV(8, 1, -2368, -1664, "1#"), "   800%"},
        {"-", RV(4, 1, -1056, -704, "1#"), "   400%"},           // no grid below 8
        {"G", RV(4, 1, -1056, -704, "1"), "   400%"},
        {"Home", RV(4, 1, -1024, -704, "1"), "   400%"},          // Home at a zoom other than 1:1
    });
}

// Fault: - after F zoomed in for pictures longer than 8192, whose fit lies
// below 1/16. From such a fit - and Ctrl + wheel toward the user do nothing;
// + goes to 1/16.
TEST(TextureView, AStepOutFromAFitBelowTheSmallestLevelDoesNothing)
{
    const Picture longest = {"long.tga", 16384, 40, GridPixel};  // a fit of 1/32: 512 x 1
    RunTextureSteps(longest, {
        {"F", RV(1, 32, 0, 255), "   3%"},
        {"-", RV(1, 32, 0, 255), "   3%"},
        {"C+Wheel-120@256,256", RV(1, 32, 0, 255), "   3%"},
        {"+", RV(1, 16, -256, 255), "   6%"},
        {"F", RV(1, 32, 0, 255), "   3%"},
        {"C+Wheel+120@256,256", RV(1, 16, -256, 255), "   6%"},
    });
}

// With Ctrl held, the view's letters are the system's: nothing in the view moves.
TEST(TextureView, CtrlWithTheViewsLettersIsLeftToTheSystem)
{
    LoadPicture(BANDS);
    ASSERT_FALSE(HasFatalFailure());
    Perform("+");
    std::vector<ReferencePixel> pixels = ReferencePixels(BANDS);
    const char *const letters[] = {"C+F", "C+A", "C+B", "C+T", "C+H", "C+V", "C+G", "C+I"};
    for (const char *letter : letters) {
        Perform(letter);
        EXPECT_EQ(AwaitReference(BANDS, pixels, RV(2, 1, -384, -224)), "") << letter;
        EXPECT_EQ(MainCaption(), CaptionOf(BANDS) + "   200%") << letter;
    }
}

// A reduced view is built from the picture now shown, never from the means
// of the one before, even when the new block lies where the old one lay.
TEST(TextureView, AReloadOrALoadOfTheSameSizeShowsTheNewPixelsReduced)
{
    const Picture before = {"again.tga", 1000, 700, GridPixel};
    const Picture after = {"again.tga", 1000, 700, AlphaBandPixel};
    const Picture other = {"other.tga", 1000, 700, NoAlphaPixel};
    LoadPicture(before);
    ASSERT_FALSE(HasFatalFailure());
    Perform("-");
    EXPECT_EQ(AwaitReference(before, ReferencePixels(before), RV(1, 2, 6, 81)), "");
    WriteBytes(TestPath(before.name), MakeTga(after.width, after.height, 32, after.pixel));
    PressKey(VK_F5, "");
    ASSERT_EQ(WaitUntil(MainCaption, CaptionOf(after)), CaptionOf(after));
    Perform("-");
    EXPECT_EQ(AwaitReference(after, ReferencePixels(after), RV(1, 2, 6, 81)), "") << "after F5";
    LoadPicture(other);
    ASSERT_FALSE(HasFatalFailure());
    Perform("-");
    EXPECT_EQ(AwaitReference(other, ReferencePixels(other), RV(1, 2, 6, 81)), "") << "after a load";
}

// The tooltip names the pixel of the picture under the pointer in every
// view, and shows nowhere off the picture.
TEST(TextureView, TheTooltipNamesThePicturesPixelInEveryView)
{
    LoadPicture(BANDS);  // at (-64, 16)
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char *action;
        int x, y, pictureX, pictureY;  // pictureX -1: no tooltip
    } steps[] = {
        {"", 100, 60, 164, 44},
        {"H", 100, 60, 475, 44},   // 639 - 164
        {"V", 100, 60, 475, 435},  // 479 - 44
        {"H", 100, 60, 164, 435},
        {"V", 10, 10, -1, 0},      // above the picture
        {"T", 10, 10, 74, 474},    // tiles: the copy above
        {"H", 10, 10, 565, 474},
        {"-", 10, 10, 170, 228},   // 1/2 tiles at (96, 136): zoomed (234, 114) of 320 x 240, mirrored
        {"T", 10, 10, -1, 0},
        {"C", 200, 200, 430, 128},  // a channel, mirrored: the pixel's own values
    };
    for (const auto &step : steps) {
        if (*step.action)
            Perform(step.action);
        MovePointer(step.x, step.y);
        SendMouse(MOUSEEVENTF_RIGHTDOWN);
        ExpectTipAt(step.x, step.y, step.pictureX < 0 ? "" : TipFor(BANDS, step.pictureX, step.pictureY));
        SendMouse(MOUSEEVENTF_RIGHTUP);
        ExpectTip("");
    }
}

// The pointer's edges: the column and row just past the picture, the
// tooltip's place on the screen, a left click while the right button is
// held, and a capture lost while the tooltip shows.
TEST(TextureView, TheTooltipsEdges)
{
    LoadPicture(SMALL);  // 100 x 50 at (206, 231)
    ASSERT_FALSE(HasFatalFailure());
    MovePointer(305, 240);
    SendMouse(MOUSEEVENTF_RIGHTDOWN);
    ExpectTipAt(305, 240, TipFor(SMALL, 99, 9));
    RECT tip = {};
    GetWindowRect(FindPixelTip(), &tip);
    POINT screen = {305, 240};
    ClientToScreen(MainWindow, &screen);
    // Right of and below the pointer on the screen (the control may move its
    // corner by a pixel for its border).
    EXPECT_NEAR(tip.left, screen.x + 16, 2) << "the tooltip stands by the pointer on the screen";
    EXPECT_NEAR(tip.top, screen.y + 20, 2);
    ExpectTipAt(306, 240, "");  // the column just right of the picture
    ExpectTipAt(305, 281, "");  // the row just below
    ExpectTipAt(206, 231, TipFor(SMALL, 0, 0));
    ExpectTipAt(205, 231, "");

    // A left click while the right button is held: the tooltip and the capture stay.
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
    ExpectTipAt(210, 235, TipFor(SMALL, 4, 4));
    EXPECT_EQ(GetCapture(), MainWindow);
    SendMouse(MOUSEEVENTF_RIGHTUP);
    ExpectTip("");
    EXPECT_NE(GetCapture(), MainWindow);

    // The capture taken away while the tooltip shows hides it.
    SendMouse(MOUSEEVENTF_RIGHTDOWN);
    ExpectTipAt(210, 235, TipFor(SMALL, 4, 4));
    ReleaseCapture();
    ExpectTip("");
    SendMouse(MOUSEEVENTF_RIGHTUP);
}


// --- Full screen ---

// The window as Windows describes it: rectangle, styles, menu.
struct WindowShape {
    RECT rect;
    LONG style, extendedStyle;
    HMENU menu;
};

WindowShape ReadWindowShape(void)
{
    WindowShape shape = {};
    GetWindowRect(MainWindow, &shape.rect);
    shape.style = GetWindowLongA(MainWindow, GWL_STYLE);
    shape.extendedStyle = GetWindowLongA(MainWindow, GWL_EXSTYLE);
    shape.menu = GetMenu(MainWindow);
    return shape;
}

void ExpectSameShape(const WindowShape &seen, const WindowShape &wanted, const char *when)
{
    EXPECT_TRUE(EqualRect(&seen.rect, &wanted.rect))
        << when << ": at " << seen.rect.left << ", " << seen.rect.top << " - " << seen.rect.right << ", "
        << seen.rect.bottom;
    EXPECT_EQ(seen.style, wanted.style) << when;
    EXPECT_EQ(seen.extendedStyle, wanted.extendedStyle) << when;
    EXPECT_EQ(seen.menu, wanted.menu) << when;
}

// Leaves full screen whatever a failed step left, so the tests after see the window.
struct WindowBack {
    WindowShape shape;
    ~WindowBack()
    {
        if (IsFullScreen())
            ToggleFullScreen();
        ShowWindow(MainWindow, SW_RESTORE);
        HandlePendingMessages();
    }
};

SIZE ClientSize(void)
{
    RECT client;
    GetClientRect(MainWindow, &client);
    return SIZE{client.right, client.bottom};
}

TEST(FullScreen, FillsTheMonitorKeepsTheViewsAndGoesBackToExactlyTheWindow)
{
    LoadPicture(LARGE);  // 2100 x 1300 at (-794, -394)
    ASSERT_FALSE(HasFatalFailure());
    WindowBack back = {ReadWindowShape()};
    std::vector<ReferencePixel> pixels = ReferencePixels(LARGE);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);  // the 1024 x 768 desktop
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 768);

    Perform("F11");
    WindowShape full = ReadWindowShape();
    EXPECT_EQ(full.rect.left, 0);
    EXPECT_EQ(full.rect.top, 0);
    EXPECT_EQ(full.rect.right, width);
    EXPECT_EQ(full.rect.bottom, height);
    EXPECT_EQ(full.menu, (HMENU)NULL) << "the menu hidden";
    EXPECT_EQ(full.style & WS_CAPTION, 0) << "borderless";
    EXPECT_NE(full.extendedStyle & WS_EX_TOPMOST, 0)
        << "topmost while active: " << std::hex << full.extendedStyle << std::dec << " active "
        << (GetActiveWindow() == MainWindow) << " foreground " << (GetForegroundWindow() == MainWindow);
    EXPECT_EQ(ClientSize().cx, width);
    EXPECT_EQ(ClientSize().cy, height);
    // The view's centre keeps its point, placed by the same rules: within [-1076, 0] x [-532, 0].
    const struct {
        const char *action;
        ReferenceView view;
        const char *suffix;
    } steps[] = {
        {"", RV(1, 1, -538, -266, "", width, height), NO_SUFFIX},
        {"F", RV(256, 525, 0, 67, "", width, height), "   49%"},  // a fit to the monitor
        {"1", RV(1, 1, -538, -266, "", width, height), NO_SUFFIX},
        {"S+Right", RV(1, 1, -1076, -266, "", width, height), NO_SUFFIX},  // a whole view, cut at the edge
        {"S+Down", RV(1, 1, -1076, -532, "", width, height), NO_SUFFIX},
        {"C", RV(1, 1, -1076, -532, "r", width, height), "   red"},
        {"C", RV(1, 1, -1076, -532, "g", width, height), "   green"},
        {"T", RV(1, 1, -1076, -532, "gt", width, height), "   green   tiles"},
        {"-", RV(1, 2, -282, -74, "gt", width, height), "   50%   green   tiles"},
        {"T", RV(1, 2, -26, 59, "g", width, height), "   50%   green"},  // 1050 x 650: within [-26, 0], centred
        {"C", RV(1, 2, -26, 59, "b", width, height), "   50%   blue"},
        {"C", RV(1, 2, -26, 59, "", width, height), "   50%"},
        {"1", RV(1, 1, -538, -266, "", width, height), NO_SUFFIX},
        {"S+Right", RV(1, 1, -1076, -266, "", width, height), NO_SUFFIX},
        {"S+Down", RV(1, 1, -1076, -532, "", width, height), NO_SUFFIX},
    };
    for (const auto &step : steps) {
        if (*step.action)
            Perform(step.action);
        EXPECT_EQ(AwaitReference(LARGE, pixels, step.view), "") << "after " << step.action;
        EXPECT_EQ(MainCaption(), CaptionOf(LARGE) + step.suffix) << "after " << step.action;
    }
    // The tooltip there: the pixel under the pointer, at the pointer.
    MovePointer(1000, 700);
    SendMouse(MOUSEEVENTF_RIGHTDOWN);
    ExpectTipAt(1000, 700, TipFor(LARGE, 2076, 1232));
    SendMouse(MOUSEEVENTF_RIGHTUP);
    ExpectTip("");

    Perform("F11");
    ExpectSameShape(ReadWindowShape(), back.shape, "after F11");
    EXPECT_EQ(ClientSize().cx, 512);
    EXPECT_EQ(ClientSize().cy, 512);
    EXPECT_EQ(AwaitReference(LARGE, pixels, RV(1, 1, -1332, -660)), "") << "pan kept, placed in the window";
    EXPECT_EQ(MainCaption(), CaptionOf(LARGE));

    // A double-click on the view goes into full screen and back; so does Escape.
    for (const char *way : {"double-click", "Esc"}) {
        PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, 200, 200);
        PostMouse(WM_LBUTTONUP, 0, 200, 200);
        PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, 200, 200);
        PostMouse(WM_LBUTTONUP, 0, 200, 200);
        EXPECT_TRUE(IsFullScreen()) << way;
        EXPECT_EQ(ClientSize().cx, width) << way;
        if (strcmp(way, "Esc") == 0) {
            Perform("Esc");
        } else {
            PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, 300);
            PostMouse(WM_LBUTTONUP, 0, 300, 300);
            PostMouse(WM_LBUTTONDOWN, MK_LBUTTON, 300, 300);
            PostMouse(WM_LBUTTONUP, 0, 300, 300);
        }
        ExpectSameShape(ReadWindowShape(), back.shape, way);
    }
    Perform("Esc");  // in the window, Escape changes nothing
    ExpectSameShape(ReadWindowShape(), back.shape, "Escape in the window");

    // Another window active: no longer topmost, and below it; active again: topmost.
    Perform("F11");
    HWND other = CreateWindowExA(0, "STATIC", "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 200, NULL,
                                 NULL, NULL, NULL);
    SetForegroundWindow(other);
    HandlePendingMessages();
    EXPECT_EQ(GetWindowLongA(MainWindow, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "inactive";
    SetForegroundWindow(MainWindow);
    HandlePendingMessages();
    EXPECT_NE(GetWindowLongA(MainWindow, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "active again";
    DestroyWindow(other);
    HandlePendingMessages();

    // A load in full screen shows the picture there, 1:1 and centred, and full screen stays.
    LoadPicture(SMALL);
    EXPECT_TRUE(IsFullScreen());
    EXPECT_EQ(AwaitReference(SMALL, ReferencePixels(SMALL), RV(1, 1, 462, 359, "", width, height)), "");
    Perform("F11");
    ExpectSameShape(ReadWindowShape(), back.shape, "after a load in full screen");
    EXPECT_EQ(AwaitReference(SMALL, ReferencePixels(SMALL), RV(1, 1, 206, 231)), "");
}

// Maximised by another program, the view is the whole client area; restored, the 512 x 512 one.
TEST(FullScreen, AMaximisedWindowsViewIsItsWholeClientArea)
{
    LoadPicture(GRID);  // 1000 x 700 at (-244, -94)
    ASSERT_FALSE(HasFatalFailure());
    WindowBack back = {ReadWindowShape()};
    std::vector<ReferencePixel> pixels = ReferencePixels(GRID);
    ShowWindow(MainWindow, SW_MAXIMIZE);
    HandlePendingMessages();
    SIZE size = ClientSize();
    ASSERT_GT(size.cx, 512);
    ASSERT_GT(size.cy, 512);
    Perform("Home");
    int left = (int)((size.cx - 1000) * 0.5), top = (int)((size.cy - 700) * 0.5);
    EXPECT_EQ(AwaitReference(GRID, pixels, RV(1, 1, left, top, "", size.cx, size.cy)), "");
    Perform("-");
    EXPECT_EQ(AwaitReference(GRID, pixels, RV(1, 2, (size.cx - 500) / 2, (size.cy - 350) / 2, "", size.cx, size.cy)),
              "");
    ShowWindow(MainWindow, SW_RESTORE);
    HandlePendingMessages();
    ExpectSameShape(ReadWindowShape(), back.shape, "restored");
    Perform("1");
    EXPECT_EQ(AwaitReference(GRID, pixels, RV(1, 1, -244, -94)), "");
}


// --- The facts panel ---

void PutLittle16(Bytes &bytes, size_t at, int value)
{
    bytes[at] = (unsigned char)value;
    bytes[at + 1] = (unsigned char)(value >> 8);
}

void PutText(Bytes &bytes, size_t at, const char *text)
{
    memcpy(&bytes[at], text, strlen(text));
}

// A 3 x 2 TGA 32 with a postage stamp, an extension area with every field
// set, and the TGA 2.0 footer naming it.
Bytes MakeTga2EveryField(void)
{
    Bytes file = MakeTga(3, 2, 32, AlphaBandPixel);
    size_t stampAt = file.size();
    file.insert(file.end(), {2, 2});  // a 2 x 2 postage stamp of the picture's depth
    file.resize(file.size() + 2 * 2 * 4, 0x40);
    size_t areaAt = file.size();
    Bytes area = ExtensionArea(3);
    PutText(area, 2, "Ann Author");
    PutText(area, 43, "line one");
    PutText(area, 43 + 81, "line two");
    const int stamp[6] = {12, 31, 2026, 23, 59, 58};  // month, day, year, hour, minute, second
    for (int i = 0; i < 6; i++)
        PutLittle16(area, 367 + 2 * i, stamp[i]);
    PutText(area, 379, "Job name");
    PutLittle16(area, 420, 5);
    PutLittle16(area, 422, 6);
    PutLittle16(area, 424, 7);
    PutText(area, 426, "Tool");
    PutLittle16(area, 467, 123);
    area[469] = 'b';
    area[470] = 0x30, area[471] = 0x20, area[472] = 0x10, area[473] = 0xFF;  // key colour B G R A
    PutLittle16(area, 474, 1);
    PutLittle16(area, 476, 1);
    PutLittle16(area, 478, 22);
    PutLittle16(area, 480, 10);
    area[486] = (unsigned char)stampAt, area[487] = (unsigned char)(stampAt >> 8);
    file.insert(file.end(), area.begin(), area.end());
    Bytes footer = Tga2Footer((unsigned long)areaAt);
    file.insert(file.end(), footer.begin(), footer.end());
    return file;
}

// A 2 x 1 colour-mapped, run-length TGA: one run of two of entry 1.
Bytes MakeMappedRleTga(void)
{
    TgaFields fields = {9, 2, 1, 8};
    fields.mapType = 1;
    fields.mapEntries = 2;
    fields.mapEntryBits = 24;
    Bytes file = TgaHeader(fields);
    file.insert(file.end(), {10, 20, 30, 200, 100, 50});
    Bytes run = RunPacket(2, Bytes{1});
    file.insert(file.end(), run.begin(), run.end());
    return file;
}

void AppendBig32(Bytes &bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back((unsigned char)(value >> shift));
}

void AppendChunk(Bytes &file, const char *kind, const Bytes &data)
{
    AppendBig32(file, (uint32_t)data.size());
    Bytes body(kind, kind + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    AppendBig32(file, (uint32_t)crc32(0, body.data(), (uInt)body.size()));
}

// A 1 x 1 RGBA PNG, Adam7-interlaced (its one pixel is the first pass's),
// with two text chunks.
Bytes MakeInterlacedPngWithTexts(void)
{
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    AppendBig32(header, 1);
    AppendBig32(header, 1);
    header.insert(header.end(), {8, 6, 0, 0, 1});
    AppendChunk(file, "IHDR", header);
    const char title[] = "Title\0a tile", author[] = "Author\0Ann";
    AppendChunk(file, "tEXt", Bytes(title, title + sizeof title - 1));
    AppendChunk(file, "tEXt", Bytes(author, author + sizeof author - 1));
    const unsigned char row[5] = {0, 200, 100, 50, 77};
    uLongf packedBytes = compressBound(sizeof row);
    Bytes packed(packedBytes);
    compress(packed.data(), &packedBytes, row, sizeof row);
    packed.resize(packedBytes);
    AppendChunk(file, "IDAT", packed);
    AppendChunk(file, "IEND", Bytes());
    return file;
}

// Whether text holds line as whole lines.
bool HasLine(const std::string &text, const std::string &line)
{
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

std::wstring WidePath(const std::string &path)
{
    return std::wstring(path.begin(), path.end());
}

// Each kind of file opened, its facts shown by I over the view and read back,
// the box under them darkened, and hidden again by I.
TEST(FactsPanel, ShowsWhatEachKindOfFileIsOverTheView)
{
    Bytes shortZev = MakeZev(7, 5, 32, GridPixel);
    shortZev.resize(105);
    const struct {
        const char *name;
        Bytes bytes;
        std::vector<std::string> facts;
    } files[] = {
        {"every.tga", MakeTga2EveryField(),
         {"Name: every.tga", "Width: 3", "Height: 2", "Type: true-colour", "Run-length: no",
          "Origin: bottom-left", "Author: Ann Author", "Comments: line one\nline two", "Date: 2026-12-31 23:59:58",
          "Job: Job name", "Job time: 5:06:07", "Software: Tool", "Version: 1.23b", "Gamma: 22/10",
          "Pixel aspect: 1/1", "Key colour: #FF102030", "Attribute type: 3", "Postage stamp width: 2",
          "Postage stamp height: 2", "Every alpha 255: no", "Least alpha: 0", "Greatest alpha: 0"}},
        {"mapped.tga", MakeMappedRleTga(),
         {"Type: colour-mapped", "Run-length: yes", "Bits per pixel: 8", "Colour-map length: 2", "Map entry bits: 24",
          "Every alpha 255: yes"}},
        {"short.zev", shortZev,
         {"Length: 5 + 7 \xC3\x97 5 \xC3\x97 4 = 145 bytes expected, 105 found"}},
        {"laced.png", MakeInterlacedPngWithTexts(),
         {"Interlaced: yes", "Text chunks: 2", "Text keywords: Title, Author", "Colour: RGBA", "Least alpha: 77"}},
    };
    for (const auto &file : files) {
        std::string path = TestPath(file.name);
        WriteBytes(path, file.bytes);
        ASSERT_TRUE(OpenImagePath(WidePath(path).c_str())) << file.name;
        HandlePendingMessages();
        SetForegroundWindow(MainWindow);
        SetFocus(MainWindow);
        Pump();
        std::string caption = MainCaption();
        std::vector<uint32_t> plain = ReadView();
        Perform("I");
        std::string text = FindFactsPanelText();
        EXPECT_TRUE(HasLine(text, "Bytes: " + std::to_string(file.bytes.size()))) << text;
        for (const std::string &fact : file.facts)
            EXPECT_TRUE(HasLine(text, fact)) << file.name << " lacks \"" << fact << "\" in:\n" << text;
        // The box's margin: the view there at a quarter of its brightness.
        uint32_t darkened = (plain[512 + 1] >> 2) & 0x3F3F3F;
        EXPECT_EQ(WaitUntil([] { return ReadView()[512 + 1]; }, darkened), darkened) << file.name;
        EXPECT_NE(ReadView(), plain) << file.name << ": the panel shows";
        EXPECT_EQ(MainCaption(), caption) << "the panel is not in the caption";
        Perform("I");
        EXPECT_EQ(WaitUntil([] { return ReadView(); }, plain), plain) << file.name << ": the panel hidden";
    }
    Perform("I");
    LoadPicture(SMALL);  // a load hides the panel
    EXPECT_EQ(AwaitReference(SMALL, ReferencePixels(SMALL), RV(1, 1, 206, 231)), "");
}

}  // namespace
