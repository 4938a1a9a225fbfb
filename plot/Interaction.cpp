// Pan and zoom with mouse, wheel and arrow keys, and the fit to the data.
// Every change acts on all axes of a direction, each in its own values.
#include <algorithm>
#include <cmath>
#include <limits>

#include "plot/Graph2D.h"

namespace {

// The narrowest range the axis still resolves: a thousand steps of the
// doubles there. Below it the pixels of a zoom step round to the same
// values, every tick reads alike and zooming out cannot get back.
double MinSpan(double lo, double hi) {
    const double m = std::max(std::fabs(lo), std::fabs(hi));
    const double ulp = std::nextafter(m, std::numeric_limits<double>::infinity()) - m;
    return 1000 * std::max(ulp, std::numeric_limits<double>::denorm_min());
}

// Takes a new range only when it is a usable one: a zoom step that would
// empty, invert or overflow a range, or zoom in below what the axis
// resolves, leaves it as it was. Widening is always taken. A logarithmic
// axis keeps above 0, and its decades must resolve as well as its values.
void SetRange(TAxis& axis, double lo, double hi) {
    if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return;
    if (axis.Logarithmic) {
        if (!(lo > 0)) return;
        const double a = std::log10(lo), b = std::log10(hi);
        const bool narrow = hi - lo < MinSpan(lo, hi) || b - a < MinSpan(a, b);
        if (narrow && !(b - a > axis.ToScale(axis.ViewMax) - axis.ToScale(axis.ViewMin))) return;
    } else if (hi - lo < MinSpan(lo, hi) && !(hi - lo > axis.ViewMax - axis.ViewMin)) {
        return;
    }
    axis.ViewMin = lo;
    axis.ViewMax = hi;
}

// A drag on a logarithmic axis: the range moves by `shift` of its span in
// decades from where the drag started, each end by the same factor.
void PanLog(TAxis& axis, double shift) {
    const double ratio = axis.ViewMax / axis.ViewMin;
    const double lo = axis.DragOrigin * std::pow(ratio, shift), hi = lo * ratio;
    if (lo > 0 && lo < hi && std::isfinite(hi)) {
        axis.ViewMin = lo;
        axis.ViewMax = hi;
    }
}

}  // namespace

void TAxis::FitToData() {
    if (Logarithmic) {
        // The same tenth at each end, in decades; the data above 0 only (all
        // an item reports to a logarithmic axis).
        if (!(DataMin > 0 && DataMin < DataMax)) return;
        const double a = std::log10(DataMin), b = std::log10(DataMax), margin = (b - a) / 10;
        double lo = a - margin, hi = b + margin;
        // Nearly constant data: a span SetRange takes, around it; 1e-12
        // decades are over ten thousand steps of the doubles at any value.
        const double min = std::max(MinSpan(lo, hi), 1e-12);
        if (hi - lo < min) {
            const double mid = lo / 2 + hi / 2;
            lo = mid - min;
            hi = mid + min;
        }
        SetRange(*this, std::pow(10.0, lo), std::pow(10.0, hi));
        return;
    }
    if (DataMin < DataMax) {
        const double margin = (DataMax - DataMin) / 10;
        double lo = DataMin - margin, hi = DataMax + margin;
        // Nearly constant data: the narrowest range that still resolves, around it.
        const double min = MinSpan(lo, hi);
        if (hi - lo < min) {
            const double mid = lo / 2 + hi / 2;
            lo = mid - min;
            hi = mid + min;
        }
        SetRange(*this, lo, hi);
    }
}

void TGraph2D::GraphMouseDown(int x, int y) {
    KeyCatcher->SetFocus();
    DragStartX = x;
    DragStartY = y;
    for (auto& axis : XAxes) axis->DragOrigin = axis->ViewMin;
    for (auto& axis : YAxes) axis->DragOrigin = axis->ViewMin;
    Dragging = true;
}

void TGraph2D::GraphMouseUp() { Dragging = false; }

void TGraph2D::GraphMouseMove(int x, int y, const void* sender) {
    const int w = PlotWidth();
    if (!Dragging || w <= 0 || H <= 0) return;
    // The span stays; the value under the cursor at the press stays under it.
    for (auto& axis : XAxes) {
        if (axis->Logarithmic) {
            PanLog(*axis, static_cast<double>(DragStartX - x) / w);
            continue;
        }
        const double span = axis->ViewMax - axis->ViewMin;
        axis->ViewMin = static_cast<double>(DragStartX - x) / w * span + axis->DragOrigin;
        axis->ViewMax = axis->ViewMin + span;
    }
    for (auto& axis : YAxes) {
        if (axis->Logarithmic) {
            PanLog(*axis, -static_cast<double>(DragStartY - y) / H);
            continue;
        }
        const double span = axis->ViewMax - axis->ViewMin;
        axis->ViewMin = axis->DragOrigin - static_cast<double>(DragStartY - y) / H * span;
        axis->ViewMax = axis->ViewMin + span;
    }
    Redraw(sender);
}

void TGraph2D::GraphMouseWheel(int wheelDelta, int mouseX, int mouseY, const void* sender) {
    const int w = PlotWidth();
    if (w <= 0 || H <= 0) return;
    // One notch (120) takes 12 % off each range, split so that the value
    // under the mouse stays where it is; towards the user it adds 12 %.
    const double f = wheelDelta / 1000.0;
    const int dx = SafeRound(w * f);
    const int dy = SafeRound(H * f);
    const double hx = static_cast<double>(mouseX) / w;
    const double hy = static_cast<double>(mouseY) / H;
    for (auto& axis : XAxes) {
        const double lo = axis->PixelToValue(SafeRound(dx * hx));
        const double hi = axis->PixelToValue(w - SafeRound((1 - hx) * dx));
        SetRange(*axis, lo, hi);
    }
    for (auto& axis : YAxes) {
        const double top = axis->PixelToValue(SafeRound(dy * hy));
        const double bottom = axis->PixelToValue(H - SafeRound((1 - hy) * dy));
        SetRange(*axis, bottom, top);
    }
    Redraw(sender);
}

void TGraph2D::GraphKeyDown(int key, TShiftState shift) {
    if (key == VK_LEFT) KeyLeft = true;
    if (key == VK_UP) KeyUp = true;
    if (key == VK_RIGHT) KeyRight = true;
    if (key == VK_DOWN) KeyDown = true;
    KeyShift = shift;
    KeyTimer->SetEnabled(true);
}

void TGraph2D::GraphKeyUp(int key, TShiftState shift) {
    if (key == VK_LEFT) KeyLeft = false;
    if (key == VK_UP) KeyUp = false;
    if (key == VK_RIGHT) KeyRight = false;
    if (key == VK_DOWN) KeyDown = false;
    KeyShift = shift;
}

void TGraph2D::KeyTimerTick(const void* sender) {
    if (!KeyLeft && !KeyRight && !KeyUp && !KeyDown) {
        KeyTimer->SetEnabled(false);
        return;
    }
    // Pixel offsets of the two ends of each range: one key pans by 10 pixels
    // per tick, both keys of a direction zoom in (with Ctrl out).
    const bool ctrl = (KeyShift & ssCtrl) != 0;
    const auto offsets = [ctrl](bool lowKey, bool highKey, int& lowEnd, int& highEnd) {
        lowEnd = highEnd = 0;
        if (highKey && !lowKey) lowEnd = highEnd = +10;
        if (lowKey && !highKey) lowEnd = highEnd = -10;
        if (lowKey && highKey) {
            lowEnd = ctrl ? -10 : +10;
            highEnd = ctrl ? +10 : -10;
        }
    };
    int l, r, t, b;
    offsets(KeyLeft, KeyRight, l, r);
    offsets(KeyUp, KeyDown, t, b);
    for (auto& axis : XAxes) SetRange(*axis, axis->PixelToValue(l), axis->PixelToValue(PlotWidth() + r));
    for (auto& axis : YAxes) SetRange(*axis, axis->PixelToValue(H + b), axis->PixelToValue(t));
    Redraw(sender);
}
