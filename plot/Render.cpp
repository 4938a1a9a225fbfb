// Composing the picture: axes with ticks and labels, the items, and the
// control's own line rasteriser with its dash patterns.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "numeric/numberformat.h"
#include "plot/ColorMap.h"
#include "plot/Graph2D.h"

namespace {

// Characters, not bytes, of a UTF-8 text ("µ" is one).
int CharCount(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

int ITextPainter::TextWidth(const std::string& text) const { return 10 * CharCount(text); }

namespace {
constexpr int TitleRows = 16;  // a vertical axis' title at its top
}  // namespace

// Value v and pixel p, with t = (v - ViewMin) / (ViewMax - ViewMin) and
// W the data area's width (PlotWidth: the bitmap's, less a colour bar):
//   horizontal  p = W·t            (ViewMin at the left edge, ViewMax at x = W)
//   vertical    p = H·(1 - t)      (ViewMin at the bottom row H, ViewMax at 0)
// A logarithmic axis takes log10 of v, ViewMin and ViewMax for t.
int TAxis::ValueToPixel(double value) const {
    const double t = Logarithmic ? (ToScale(value) - ToScale(ViewMin)) / (ToScale(ViewMax) - ToScale(ViewMin))
                                 : (value - ViewMin) / (ViewMax - ViewMin);
    return Vertical() ? TGraph2D::SafeRound(Owner->Height() * (1 - t))
                      : TGraph2D::SafeRound(Owner->PlotWidth() * t);
}

double TAxis::PixelToValue(int pixel) const {
    const int w = Owner->PlotWidth(), h = Owner->Height();
    if (w == 0 || h == 0) return 0.0;
    const double t = Vertical() ? 1 - static_cast<double>(pixel) / h : static_cast<double>(pixel) / w;
    if (Logarithmic) {
        const double lo = ToScale(ViewMin);
        return FromScale((ToScale(ViewMax) - lo) * t + lo);
    }
    return (ViewMax - ViewMin) * t + ViewMin;
}

double TAxis::ToScale(double value) const {
    if (!Logarithmic) return value;
    // log10 of a negative number is NaN, which rounds to pixel 0, inside
    // the plot: every value without a place goes off the low end instead.
    return value > 0 ? std::log10(value) : value <= 0 ? -HUGE_VAL : value;
}

double TAxis::FromScale(double scaled) const { return Logarithmic ? std::pow(10.0, scaled) : scaled; }

namespace {

// A tick of an axis; one without text is a minor tick, drawn shorter.
struct TMark {
    double Value;
    std::string Text;
};

// The ticks of a logarithmic axis from min to max (both above 0), its
// labels no closer than those of a linear axis with room for `room` (a
// label's share of the length, 50 pixels or more):
// - every decade labelled while each has a share, else every 2nd, 5th,
//   10th… (1-2-5 steps over the exponents), the others ticked while a
//   tenth of a share apart;
// - between the decades ticks at 2…9 × 10^k while a decade is two shares
//   wide (9 and 10 then lie 4.6 pixels apart or more), those at 2 and 5
//   labelled while log10(2) of a decade (1 to 2, 5 to 10) is a share;
// - under a decade, which holds one power of ten at most, 1-2-5 steps as on
//   a linear axis.
std::vector<TMark> LogMarks(double min, double max, int room, const std::function<std::string(double)>& label) {
    std::vector<TMark> marks;
    if (!(min > 0) || !(min < max) || !std::isfinite(max) || room <= 0) return marks;
    const double lo = std::log10(min), hi = std::log10(max), decades = hi - lo;
    if (decades < 1) {
        // The steps crowd towards the high end: there they lie only
        // (1 - min/max) / ln(max/min) of their mean spacing apart (from 1
        // down to 0.39 at a decade), so that many fewer are taken (a range
        // too narrow to tell that ratio takes the fewest).
        const double crowding = (1 - min / max) / std::log(max / min);
        const int n = static_cast<int>(room * (crowding > 0.39 ? std::min(crowding, 1.0) : 0.39));
        double first = 0, step = 0;
        if (!TGraph2D::TickStep(min, max, static_cast<std::uint16_t>(std::min(n, 65535)), first, step)) return marks;
        for (int i = 0; i <= n; ++i) {
            const double v = i * step + first;
            if (v > max + step * 1e-9) break;
            marks.push_back({v, label(v)});
        }
        return marks;
    }
    // Labels on every decade, or on every 2nd, 5th, 10th… as a linear axis
    // steps over the exponents.
    int every = 1;
    if (double first = 0, step = 0;
        decades > room && TGraph2D::TickStep(lo, hi, static_cast<std::uint16_t>(std::min(room, 65535)), first, step))
        every = static_cast<int>(step);
    const bool minor = decades <= room / 2.0;
    const bool twoAndFive = decades <= 0.30103 * room;
    const bool allDecades = decades <= 10.0 * room;
    for (int k = static_cast<int>(std::floor(lo)); k <= static_cast<int>(std::ceil(hi)); ++k) {
        const double decade = TGraph2D::IntPower(10, k);
        const bool labelled = ((k % every) + every) % every == 0;
        if (min <= decade && decade <= max && (labelled || allDecades))
            marks.push_back({decade, labelled ? label(decade) : std::string()});
        if (!minor) continue;
        for (int m = 2; m <= 9; ++m) {
            const double v = m * decade;
            if (min <= v && v <= max) marks.push_back({v, twoAndFive && (m == 2 || m == 5) ? label(v) : std::string()});
        }
    }
    return marks;
}

}  // namespace

void TAxis::Draw() {
    TGraph2D& g = *Owner;
    const int w = g.PlotWidth(), h = g.Height();
    DataMin = 1e24;
    DataMax = -1e24;
    if (!Visible) return;
    g.PenColor = Color;
    g.BrushColor = clInfoBk;
    g.FontColor = Color;

    const auto write = [&](int x, int y, const std::string& text) {
        if (g.TextPainter) g.TextPainter->TextOut(g.Bitmap, x, y, text, g.FontColor, g.BrushColor);
    };
    // Right-aligned texts end left of the right edge, whole.
    const auto width = [&](const std::string& text) {
        return g.TextPainter ? g.TextPainter->TextWidth(text) : 10 * CharCount(text);
    };
    const auto label = [this](double v, double step) {
        if (std::fabs(v) < step * 0.5) return std::string("0");
        return PlainNumbers ? FormatGeneral(v, 10) : TGraph2D::FormatSI(v, 10);
    };

    // "t [s]", or the unit alone on an axis without caption.
    const std::string title = Unit.empty()      ? Caption
                              : Caption.empty() ? Unit
                                                : Caption + " [" + Unit + "]";

    // Room for n labels: linear axes step 1-2-5 × 10^k, logarithmic ones
    // tick their decades.
    const auto marks = [&](int n) {
        std::vector<TMark> ticks;
        if (Logarithmic) return LogMarks(ViewMin, ViewMax, n, [&](double v) { return label(v, 0); });
        double first = 0, step = 0;
        if (TGraph2D::TickStep(ViewMin, ViewMax, static_cast<std::uint16_t>(std::min(n, 65535)), first, step))
            for (int i = 0; i < n; ++i) {
                const double v = i * step + first;
                ticks.push_back({v, label(v, step)});
            }
        return ticks;
    };

    if (Vertical()) {
        int p = g.XAxes[0]->ValueToPixel(Position);
        if (p < 0) p = 0;
        if (p >= w) p = w - 1;
        // The line lies one column right of its position; within 20 columns of
        // the right edge it goes to the last column, labels right-aligned to it,
        // clear of its tick marks (which would otherwise hide their last digit).
        int q = p + 1;
        bool rightAligned = false;
        if (w < q + 20) {
            rightAligned = true;
            q = w - 1;
        }
        const auto at = [&](const std::string& text) { return rightAligned ? q - 4 - width(text) : q; };
        for (const TMark& tick : marks(h / 50)) {
            const int y = ValueToPixel(tick.Value);
            const std::string& text = tick.Text;
            // The axis' title holds the top rows: a label there would run into it.
            if (!text.empty() && (title.empty() || y - 1 >= TitleRows)) write(at(text), y - 1, text);
            const int half = text.empty() ? 1 : 2;
            g.Bitmap.Line(q - half, y, q + half, y, g.PenColor);
        }
        g.Bitmap.Line(q, 0, q, h, g.PenColor);
        if (!title.empty()) write(at(title), 0, title);
    } else {
        int p = g.YAxes[0]->ValueToPixel(Position);
        if (p < 0) p = 0;
        if (p >= h) p = h - 1;
        // Labels go below the line, or 18 rows above the bottom when there is no room.
        int r = p + 1;
        if (h < r + 18) r = h - 18;
        // A label that would run into the one before it, or off the plot, is
        // left out: its tick stays.
        int free = 0;
        for (const TMark& tick : marks(w / 50)) {
            const int x = ValueToPixel(tick.Value);
            const std::string& text = tick.Text;
            const int end = x + 1 + width(text);
            if (!text.empty() && x + 1 >= free && end <= w - 2) {
                write(x + 1, r, text);
                free = end + 6;
            }
            const int half = text.empty() ? 1 : 2;
            g.Bitmap.Line(x, p + half, x, p - half, g.PenColor);
        }
        g.Bitmap.Line(0, p, w, p, g.PenColor);
        // At the right end, above the line, clear of the tick labels below it
        // (above them too where they had to go above the bottom edge).
        if (!title.empty()) write(w - width(title) - 30, std::max(std::min(p, r) - 20, 0), title);
    }
}

void TGraph2D::Redraw(const void* sender) {
    RecomputeAll = sender != this;
    if (Bitmap.Width() != W || Bitmap.Height() != H) Bitmap.SetSize(W, H);
    BrushColor = clInfoBk;
    Bitmap.FillRect(0, 0, W, H, BrushColor);
    // A colour map shown: the first one's bar takes a band at the right edge,
    // which the data area gives up; the cells go under the axes.
    std::vector<TColorMap*> maps;
    for (TRenderObj* item : Items)
        if (auto* map = dynamic_cast<TColorMap*>(item); map != nullptr && map->Visible && map->Valid())
            maps.push_back(map);
    BarBand = maps.empty() ? 0 : maps.front()->BarWidth();
    for (TColorMap* map : maps) map->PaintCells();
    for (auto& axis : XAxes) axis->Draw();
    for (auto& axis : YAxes) axis->Draw();
    for (auto& axis : XAxes) {
        axis->ColumnValues.resize(static_cast<std::size_t>(PlotWidth()));
        for (int j = 0; j < PlotWidth(); ++j) axis->ColumnValues[static_cast<std::size_t>(j)] = axis->PixelToValue(j);
    }
    for (TRenderObj* item : Items)
        if (item->Visible) item->Draw();
    for (auto& axis : XAxes) axis->ColumnValues.clear();
    if (BarBand > 0) maps.front()->PaintBar(PlotWidth());
    if (KeyCatcher->HasFocus()) {
        BrushColor = clBlue;
        Bitmap.FrameRect(0, 0, W, H, BrushColor);
    }
    if (OnPresent) OnPresent();
}

void TLine::Draw() {
    TGraph2D& g = *Owner;
    g.PenColor = Color.value_or(YAxis->Color);
    // A point with no neighbour in its run would be a line of no length:
    // it gets a small cross, so a one-step sweep shows something.
    const auto mark = [&g](int x, int y) {
        // Far off the bitmap (where a pixel saturates) x ± 4 would overflow.
        if (std::abs(x) > (1 << 30) || std::abs(y) > (1 << 30)) return;
        g.MoveTo(x - 3, y);
        g.LineTo(x + 4, y, 0);
        g.MoveTo(x, y - 3);
        g.LineTo(x, y + 4, 0);
    };
    std::size_t run = 0;
    int lastX = 0, lastY = 0;
    for (const TFloatPoint& p : Points) {
        // A point without a number, or without a place on a logarithmic
        // axis, breaks the polyline instead of pulling a line to an
        // arbitrary pixel, and is no data of the axis.
        const bool placeable = XAxis->Placeable(p.X) && YAxis->Placeable(p.Y);
        if (AutoRange && XAxis->ViewMin <= p.X && p.X <= XAxis->ViewMax && (!YAxis->Logarithmic || p.Y > 0)) {
            if (p.Y > YAxis->DataMax) YAxis->DataMax = p.Y;
            if (p.Y < YAxis->DataMin) YAxis->DataMin = p.Y;
        }
        if (!placeable) {
            if (run == 1) mark(lastX, lastY);
            run = 0;
            continue;
        }
        const int x = XAxis->ValueToPixel(p.X), y = YAxis->ValueToPixel(p.Y);
        if (run > 0)
            g.LineTo(x, y, Style);
        else
            g.MoveTo(x, y);
        ++run;
        lastX = x;
        lastY = y;
    }
    if (run == 1) mark(lastX, lastY);
}

void TFunction::Draw() {
    if (!Fn) return;
    TGraph2D& g = *Owner;
    g.PenColor = YAxis->Color;
    const int w = g.PlotWidth();
    if (Samples.size() != static_cast<std::size_t>(w)) Samples.resize(w, TFloatPoint{Undefined, 0});
    const std::vector<double>& columns = XAxis->ColumnValues;
    const bool precomputed = columns.size() == static_cast<std::size_t>(w);
    bool run = false;
    for (int j = 0; j < w; ++j) {
        const double x = precomputed ? columns[static_cast<std::size_t>(j)] : XAxis->PixelToValue(j);
        // A logarithmic axis whose range is not above 0 has no values to ask for.
        if (XAxis->Logarithmic && !XAxis->Placeable(x)) {
            run = false;
            continue;
        }
        TFloatPoint& sample = Samples[j];
        if (std::isnan(sample.X) || sample.X != x || g.RecomputeAll) sample = {x, Fn->Eval(x)};
        const double y = sample.Y;
        // Undefined marks where the function has no value (outside a state's
        // interval); any other NaN is treated the same way, and so is a
        // value without a place on a logarithmic axis.
        if (!YAxis->Placeable(y)) {
            run = false;
            continue;
        }
        if (y < YAxis->DataMin) YAxis->DataMin = y;
        if (y > YAxis->DataMax) YAxis->DataMax = y;
        if (!run) {
            g.MoveTo(j, YAxis->ValueToPixel(y));
            run = true;
        } else {
            g.LineTo(j, YAxis->ValueToPixel(y), Style);
        }
    }
}

void TBar::Draw() {
    // No pen colour of its own: the marker takes the colour of what was drawn
    // before it, normally the curves of its state.
    TGraph2D& g = *Owner;
    if (Color) g.PenColor = *Color;
    if (Kind == 1) {
        const int x = XAxis->ValueToPixel(Value);
        g.MoveTo(x, 0);
        g.LineTo(x, g.Height(), Style);
    } else {
        const int y = YAxis->ValueToPixel(Value);
        g.MoveTo(0, y);
        g.LineTo(g.PlotWidth(), y, Style);
    }
}

void TGraph2D::MoveTo(int x, int y) {
    PenX = x;
    PenY = y;
}

void TGraph2D::Plot(int x, int y) { Bitmap.SetPixel(x, y, PenColor); }

void TGraph2D::LineTo(int x, int y, std::int32_t style) {
    const std::int64_t x1 = PenX, y1 = PenY, x2 = x, y2 = y;
    PenX = x;
    PenY = y;
    const std::int64_t wb = Bitmap.Width(), hb = Bitmap.Height();
    if ((x1 < 0 && x2 < 0) || (x1 > wb && x2 > wb) || (y1 < 0 && y2 < 0) || (y1 > hb && y2 > hb)) return;

    const auto allowed = [style](std::int64_t k) {
        switch (style) {
        case StyleSolid: return true;
        case StyleDashed: return (k / 3) % 2 == 0;
        case StyleDotted: return k % 2 == 0;
        case StyleDashDot: return k % 10 < 6 || k % 10 == 8;
        default: return false;
        }
    };

    // One pixel per step along the major direction, the run clipped to the
    // bitmap first so that far-away end points cost nothing. The minor
    // coordinate spans one more than the difference, so that a line ends in
    // the pixel before its end point in both directions.
    std::int64_t k = DashCounter;
    if (std::llabs(x2 - x1) >= std::llabs(y2 - y1)) {
        const std::int64_t sx = x1 < x2 ? 1 : -1;
        const std::int64_t start = sx > 0 ? std::max<std::int64_t>(x1, 0) : std::min(x1, wb);
        const std::int64_t end = sx > 0 ? std::min(x2, wb) : std::max<std::int64_t>(x2, 0);
        const std::int64_t sy = y1 < y2 ? 1 : (y1 > y2 ? -1 : 0);
        for (std::int64_t px = start; px != end; px += sx) {
            const std::int64_t py =
                y1 == y2 ? y1
                         : static_cast<std::int64_t>(static_cast<double>(px - x1) * static_cast<double>(y2 - y1 + sy) /
                                                         static_cast<double>(x2 - x1 + sx) +
                                                     static_cast<double>(y1));
            if (allowed(k) && py >= 0 && py < hb) Plot(static_cast<int>(px), static_cast<int>(py));
            ++k;
        }
    } else {
        const std::int64_t sy = y1 < y2 ? 1 : -1;
        const std::int64_t start = sy > 0 ? std::max<std::int64_t>(y1, 0) : std::min(y1, hb);
        const std::int64_t end = sy > 0 ? std::min(y2, hb) : std::max<std::int64_t>(y2, 0);
        const std::int64_t sx = x1 < x2 ? 1 : (x1 > x2 ? -1 : 0);
        for (std::int64_t py = start; py != end; py += sy) {
            const std::int64_t px =
                x1 == x2 ? x1
                         : static_cast<std::int64_t>(static_cast<double>(py - y1) * static_cast<double>(x2 - x1 + sx) /
                                                         static_cast<double>(y2 - y1 + sy) +
                                                     static_cast<double>(x1));
            if (allowed(k) && px >= 0 && px < wb) Plot(static_cast<int>(px), static_cast<int>(py));
            ++k;
        }
    }
    DashCounter = k > 65535 ? 0 : static_cast<std::int32_t>(k);
}
