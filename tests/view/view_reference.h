// A reference renderer of the view, written from the view's rules rather
// than from the viewer's code: the tests compare what the viewer composes or
// paints with it, pixel by pixel. Slow and plain on purpose.
#ifndef ZEV_TESTS_VIEW_REFERENCE_H
#define ZEV_TESTS_VIEW_REFERENCE_H

#include <stdint.h>

#include <algorithm>
#include <vector>

struct ReferencePixel {
    unsigned char r, g, b, a;
};

// The state the view must be in.
struct ReferenceView {
    int viewWidth, viewHeight;
    int numerator, denominator;  // the scale
    int left, top;               // the zoomed picture's corner in the view
    int alpha;                   // 0 as stored, 1 over the checkerboard, 2 as grey
    int channel;                 // 0 all, 1 red, 2 green, 3 blue
    int backdrop;                // 0 light checkerboard, 1 dark, 2 black, 3 grey, 4 white, 5 magenta
    int tiled, mirroredX, mirroredY, grid;
};

inline int64_t ReferenceModulo(int64_t value, int64_t divisor)
{
    return ((value % divisor) + divisor) % divisor;
}

// The backdrop's red, green and blue at view point (x, y).
inline void ReferenceBackdrop(int backdrop, int x, int y, int rgb[3])
{
    bool first = ((x / 8) + (y / 8)) % 2 == 0;
    int grey = 0;
    switch (backdrop) {
    case 0: grey = first ? 255 : 204; break;
    case 1: grey = first ? 51 : 102; break;
    case 2: grey = 0; break;
    case 3: grey = 128; break;
    case 4: grey = 255; break;
    default:
        rgb[0] = 255, rgb[1] = 0, rgb[2] = 255;
        return;
    }
    rgb[0] = rgb[1] = rgb[2] = grey;
}

// The view as 0x00RRGGBB, top row first, of a width x height picture given
// top row first.
inline std::vector<uint32_t> RenderReference(const std::vector<ReferencePixel> &pixels, int width, int height,
                                             const ReferenceView &v)
{
    const int64_t n = v.numerator, d = v.denominator;
    const int64_t zoomedWidth = std::max<int64_t>(1, width * n / d), zoomedHeight = std::max<int64_t>(1, height * n / d);
    bool allZero = true;
    for (const ReferencePixel &p : pixels)
        allZero = allZero && p.a == 0;
    std::vector<uint32_t> view((size_t)v.viewWidth * v.viewHeight, 0);
    for (int vy = 0; vy < v.viewHeight; vy++)
        for (int vx = 0; vx < v.viewWidth; vx++) {
            int64_t zx = vx - v.left, zy = vy - v.top;
            if (v.tiled) {
                zx = ReferenceModulo(zx, zoomedWidth);
                zy = ReferenceModulo(zy, zoomedHeight);
            } else if (zx < 0 || zy < 0 || zx >= zoomedWidth || zy >= zoomedHeight) {
                continue;
            }
            if (v.mirroredX)
                zx = zoomedWidth - 1 - zx;
            if (v.mirroredY)
                zy = zoomedHeight - 1 - zy;
            // The picture pixels this view pixel covers, cut at the picture's edges.
            int64_t x0 = zx * d / n, y0 = zy * d / n;
            int64_t x1 = n >= d ? x0 + 1 : std::min<int64_t>(width, (zx + 1) * d / n);
            int64_t y1 = n >= d ? y0 + 1 : std::min<int64_t>(height, (zy + 1) * d / n);
            uint64_t sums[4] = {0, 0, 0, 0};
            for (int64_t y = y0; y < y1; y++)
                for (int64_t x = x0; x < x1; x++) {
                    const ReferencePixel &p = pixels[(size_t)(y * width + x)];
                    sums[0] += p.r;
                    sums[1] += p.g;
                    sums[2] += p.b;
                    sums[3] += p.a;
                }
            uint64_t count = (uint64_t)((x1 - x0) * (y1 - y0));
            int c[4];
            for (int i = 0; i < 4; i++)
                c[i] = (int)((2 * sums[i] + count) / (2 * count));
            if (v.channel) {
                c[0] = c[1] = c[2] = c[v.channel - 1];
            } else if (v.alpha == 1) {
                double alpha = allZero ? 255 : c[3];
                int behind[3];
                ReferenceBackdrop(v.backdrop, vx, vy, behind);
                for (int i = 0; i < 3; i++)
                    c[i] = (int)((c[i] * alpha + behind[i] * (255 - alpha)) / 255 + 0.5);
            } else if (v.alpha == 2) {
                c[0] = c[1] = c[2] = c[3];
            }
            if (v.grid && d == 1 && n >= 8 && (zx % n == 0 || zy % n == 0))
                for (int i = 0; i < 3; i++)
                    c[i] ^= 0x80;
            view[(size_t)vy * v.viewWidth + vx] = (uint32_t)(c[0] << 16 | c[1] << 8 | c[2]);
        }
    return view;
}

#endif
