/*
 * Keeps an image as one array of opaque pixels, row after row, and draws simple shapes into it. A
 * new bitmap is empty, so SetSize has to come before drawing. Parts of a shape outside the image
 * are left out.
 */
#include "plot/Bitmap.h"

#include <algorithm>
#include <cstdlib>

void TBitmap::SetSize(int width, int height) {
    W = std::max(width, 0);
    H = std::max(height, 0);
    Data.assign(static_cast<std::size_t>(W) * H, ColorToPixel(clWhite));
}

void TBitmap::SetPixel(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    Data[static_cast<std::size_t>(y) * W + x] = ColorToPixel(color);
}

void TBitmap::FillRect(int x1, int y1, int x2, int y2, TColor color) {
    // Clamping both ends keeps the iterators inside Data; a rectangle wholly outside becomes
    // empty.
    x1 = std::clamp(x1, 0, W);
    x2 = std::clamp(x2, 0, W);
    y1 = std::clamp(y1, 0, H);
    y2 = std::clamp(y2, 0, H);
    const std::uint32_t pixel = ColorToPixel(color);
    for (int y = y1; y < y2; ++y)
        std::fill(Data.begin() + static_cast<std::ptrdiff_t>(y) * W + x1,
                  Data.begin() + static_cast<std::ptrdiff_t>(y) * W + x2, pixel);
}

void TBitmap::FrameRect(int x1, int y1, int x2, int y2, TColor color) {
    // Without this test, an empty rectangle could still get an edge one pixel wide.
    if (x2 <= x1 || y2 <= y1) return;
    FillRect(x1, y1, x2, y1 + 1, color);
    FillRect(x1, y2 - 1, x2, y2, color);
    FillRect(x1, y1, x1 + 1, y2, color);
    FillRect(x2 - 1, y1, x2, y2, color);
}

void TBitmap::Line(int x1, int y1, int x2, int y2, TColor color) {
    // Bresenham; the end point is left out so that joined lines meet once.
    // The loop runs max(|dx|, |dy|) times: callers draw axis lines and short
    // ticks, which stay within the image's size.
    const long long dx = std::llabs(static_cast<long long>(x2) - x1);
    const long long dy = std::llabs(static_cast<long long>(y2) - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    // From (0, 0) to (3, 1), err starts at 3 - 1 = 2 and the loop paints (0, 0), (1, 0) and (2,
    // 1).
    long long err = dx - dy;
    long long x = x1, y = y1;
    while (!(x == x2 && y == y2)) {
        if (x >= 0 && y >= 0 && x < W && y < H) SetPixel(static_cast<int>(x), static_cast<int>(y), color);
        const long long e2 = 2 * err;
        if (e2 > -dy) { err -= dy; x += sx; }
        if (e2 < dx) { err += dx; y += sy; }
    }
}
