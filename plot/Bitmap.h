// The plot's own off-screen image with the few canvas operations it needs.
#pragma once

#include <cstdint>
#include <vector>

// Colours in the 0x00BBGGRR form (red in the low byte).
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clInfoBk = 0xE1FFFF;  // the light yellow of tool tips

// Pixel value of a colour in the bitmap: 0xAARRGGBB, opaque (the layout of a
// 32-bit RGB image in most toolkits, so a shell can show it without copying).
constexpr std::uint32_t ColorToPixel(TColor color) {
    const auto c = static_cast<std::uint32_t>(color);
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

class TBitmap {
public:
    int Width() const { return W; }
    int Height() const { return H; }
    // Resizes; the contents are undefined afterwards (every Redraw fills all).
    void SetSize(int width, int height);

    std::uint32_t* Pixels() { return Data.data(); }
    const std::uint32_t* Pixels() const { return Data.data(); }
    std::uint32_t PixelAt(int x, int y) const { return Data[static_cast<std::size_t>(y) * W + x]; }

    // Sets one pixel; points outside the image are ignored.
    void SetPixel(int x, int y, TColor color);
    // Fills [x1, x2) × [y1, y2), clipped.
    void FillRect(int x1, int y1, int x2, int y2, TColor color);
    // A 1-pixel frame just inside [x1, x2) × [y1, y2).
    void FrameRect(int x1, int y1, int x2, int y2, TColor color);
    // A canvas line: covers (x1, y1) but not (x2, y2).
    void Line(int x1, int y1, int x2, int y2, TColor color);

private:
    int W = 0, H = 0;
    std::vector<std::uint32_t> Data;
};
