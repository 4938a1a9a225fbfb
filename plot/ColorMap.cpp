#include "plot/ColorMap.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>

#include "numeric/numberformat.h"

namespace {

// Viridis at t = k/9, k = 0 … 9 (#440154, #482878, … #FDE725), as TColor.
constexpr TColor Viridis[] = {0x540144, 0x782848, 0x894A3E, 0x8E6831, 0x8E8226,
                              0x899E1F, 0x79B735, 0x59CD6D, 0x2CDEB4, 0x25E7FD};
constexpr int ViridisSteps = static_cast<int>(std::size(Viridis)) - 1;

// Black on light cells, white on dark ones, by the luma Y = 0.299 R +
// 0.587 G + 0.114 B against half of full scale.
TColor Contrasting(TColor color) {
    const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    return 299 * r + 587 * g + 114 * b >= 128 * 1000 ? clBlack : clWhite;
}

TColor ColorOf(double value, double lo, double hi) {
    // t = (v - lo) / (hi - lo): the scale's low end at 0, its high end at 1.
    return ScaleColor((value - lo) / (hi - lo));
}

bool Increasing(const std::vector<double>& centres) {
    if (centres.empty()) return false;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        if (!std::isfinite(centres[i])) return false;
        if (i > 0 && !(centres[i - 1] < centres[i])) return false;
    }
    return true;
}

// Characters, not bytes, of a UTF-8 text: the width of a text without a
// painter, as the axes count it.
int TextWidth(const TGraph2D& g, const std::string& text) {
    if (g.TextPainter) return g.TextPainter->TextWidth(text);
    return 10 * static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
               return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
           }));
}

// The bar's layout in pixels: a gap from the data area, the colour band,
// tick marks and their labels right of it, the title above it.
constexpr int BarGap = 12;
constexpr int BarThick = 16;
constexpr int BarTop = 26;   // rows above the band: the title's
constexpr int BarFoot = 26;  // rows left free below it
constexpr int TitleRow = 5;
constexpr int TickLength = 4;
constexpr int LabelGap = 3;
constexpr int LabelHalfHeight = 8;  // a label's middle lies on its tick
constexpr int RightMargin = 6;
constexpr int MinBarRows = 10;      // a plot lower than this shows no bar

struct TTick {
    int Row;
    std::string Text;
};

struct TBarLayout {
    int Top = 0, Bottom = 0;  // the band's rows [Top, Bottom)
    double Lo = 0, Hi = 1;
    std::vector<TTick> Ticks;
    std::string Title;
};

TBarLayout Layout(const TColorMap& map) {
    TBarLayout bar;
    bar.Top = BarTop;
    bar.Bottom = map.Owner->Height() - BarFoot;
    std::tie(bar.Lo, bar.Hi) = map.Scale();
    bar.Title = map.Unit.empty()      ? map.Caption
                : map.Caption.empty() ? map.Unit
                                      : map.Caption + " [" + map.Unit + "]";
    const int rows = bar.Bottom - bar.Top;
    if (rows < MinBarRows) return bar;
    // The band's top row is the high end, its bottom row the low end; row r
    // stands for t = (Bottom - 1 - r) / (rows - 1), so value v lies on
    //   r = Bottom - 1 - round((v - Lo) / (Hi - Lo) · (rows - 1)).
    double first = 0, step = 0;
    const int maxTicks = std::max(rows / 40, 1);
    if (!TGraph2D::TickStep(bar.Lo, bar.Hi, static_cast<std::uint16_t>(std::min(maxTicks, 65535)), first, step))
        return bar;
    for (int k = 0; k <= maxTicks + 1; ++k) {
        const double v = first + k * step;
        if (v > bar.Hi + step * 1e-9) break;
        const int row = bar.Bottom - 1 - TGraph2D::SafeRound((v - bar.Lo) / (bar.Hi - bar.Lo) * (rows - 1));
        const std::string text = std::fabs(v) < step * 0.5 ? std::string("0")
                                 : map.PlainNumbers         ? FormatGeneral(v, 10)
                                                            : TGraph2D::FormatSI(v, 10);
        bar.Ticks.push_back({row, text});
    }
    return bar;
}

}  // namespace

TColor ScaleColor(double t) {
    if (!(t > 0)) t = 0;
    if (t > 1) t = 1;
    // Anchors a_k at t = k/9; between two, each channel runs linearly:
    //   s = 9·t, k = floor(s) (8 at most), c = a_k + (a_{k+1} - a_k)·(s - k).
    const double s = t * ViridisSteps;
    const int k = std::min(static_cast<int>(s), ViridisSteps - 1);
    const double f = s - k;
    TColor color = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = (Viridis[k] >> shift) & 0xFF, b = (Viridis[k + 1] >> shift) & 0xFF;
        color |= TGraph2D::SafeRound(a + (b - a) * f) << shift;
    }
    return color;
}

bool TColorMap::Valid() const {
    const std::size_t n = X.size() * Y.size();
    return Increasing(X) && Increasing(Y) && Values.size() == n && (Marks.empty() || Marks.size() == n) &&
           (Markers.empty() || Markers.size() == n);
}

std::pair<double, double> TColorMap::Scale() const {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = inf, hi = -inf;
    for (double v : Values)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (ScaleMin && std::isfinite(*ScaleMin)) lo = *ScaleMin;
    if (ScaleMax && std::isfinite(*ScaleMax)) hi = *ScaleMax;
    if (!std::isfinite(lo) && !std::isfinite(hi)) return {0, 1};
    if (!std::isfinite(lo)) lo = hi;  // one end given, and no values
    if (!std::isfinite(hi)) hi = lo;
    if (lo > hi) std::swap(lo, hi);
    if (lo < hi) return {lo, hi};
    const double half = lo != 0 ? std::fabs(lo) / 10 : 1;
    return {lo - half, lo + half};
}

TColor TColorMap::CellColor(std::size_t cell) const {
    const double v = Values[cell];
    if (std::isnan(v)) return Marks.empty() ? DefaultMark : Marks[cell];
    const auto [lo, hi] = Scale();
    return ColorOf(v, lo, hi);
}

std::vector<double> TColorMap::Edges(const std::vector<double>& centres) {
    const std::size_t n = centres.size();
    if (n == 0) return {};
    if (n == 1) {
        // A lone centre has no neighbour to go halfway to: a tenth of its
        // value each way (±0.5 at zero).
        const double half = centres[0] != 0 ? std::fabs(centres[0]) / 10 : 0.5;
        return {centres[0] - half, centres[0] + half};
    }
    // e_0 = c_0 - (c_1 - c_0)/2, e_i = (c_{i-1} + c_i)/2, e_n = c_{n-1} + (c_{n-1} - c_{n-2})/2.
    std::vector<double> edges(n + 1);
    edges[0] = centres[0] - (centres[1] - centres[0]) / 2;
    for (std::size_t i = 1; i < n; ++i) edges[i] = centres[i - 1] / 2 + centres[i] / 2;
    edges[n] = centres[n - 1] + (centres[n - 1] - centres[n - 2]) / 2;
    return edges;
}

std::optional<std::size_t> TColorMap::CellAt(double x, double y) const {
    if (!Valid() || std::isnan(x) || std::isnan(y)) return std::nullopt;
    // Cell i covers [e_i, e_{i+1}); the last one its outer edge too.
    const auto index = [](const std::vector<double>& edges, double v) -> std::optional<std::size_t> {
        if (v < edges.front() || v > edges.back()) return std::nullopt;
        const auto i = static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), v) - edges.begin());
        return std::min(i - 1, edges.size() - 2);
    };
    const auto ix = index(Edges(X), x), iy = index(Edges(Y), y);
    if (!ix || !iy) return std::nullopt;
    return *iy * X.size() + *ix;
}

void TColorMap::Draw() {
    if (!Valid()) return;
    const std::vector<double> ex = Edges(X), ey = Edges(Y);
    XAxis->DataMin = std::min(XAxis->DataMin, ex.front());
    XAxis->DataMax = std::max(XAxis->DataMax, ex.back());
    YAxis->DataMin = std::min(YAxis->DataMin, ey.front());
    YAxis->DataMax = std::max(YAxis->DataMax, ey.back());
}

void TColorMap::PaintCells() {
    if (!Valid()) return;
    TGraph2D& g = *Owner;
    const int w = g.PlotWidth(), h = g.Height();
    const auto [lo, hi] = Scale();
    // Neighbours share their edge pixel, so the cells tile without gaps or
    // overlaps: cell (ix, iy) fills columns [px(e_ix), px(e_ix+1)) and, the
    // vertical axis growing upwards, rows [py(e_iy+1), py(e_iy)).
    const std::vector<double> ex = Edges(X), ey = Edges(Y);
    std::vector<int> columns(ex.size()), rows(ey.size());
    for (std::size_t i = 0; i < ex.size(); ++i) columns[i] = XAxis->ValueToPixel(ex[i]);
    for (std::size_t i = 0; i < ey.size(); ++i) rows[i] = YAxis->ValueToPixel(ey[i]);
    const std::size_t nx = X.size();
    for (std::size_t iy = 0; iy < Y.size(); ++iy) {
        const int top = std::max(rows[iy + 1], 0), bottom = std::min(rows[iy], h);
        if (top >= bottom) continue;
        for (std::size_t ix = 0; ix < nx; ++ix) {
            const int left = std::max(columns[ix], 0), right = std::min(columns[ix + 1], w);
            if (left >= right) continue;
            const std::size_t cell = iy * nx + ix;
            const double v = Values[cell];
            const TColor color = std::isnan(v) ? (Marks.empty() ? DefaultMark : Marks[cell]) : ColorOf(v, lo, hi);
            g.Bitmap.FillRect(left, top, right, bottom, color);
            const TCellMarker marker = Markers.empty() ? cmNone : Markers[cell];
            if (marker == cmNone) continue;
            const TColor ink = MarkerColor.value_or(Contrasting(color));
            if (marker == cmHatch) {
                // Rising diagonals x + y ≡ 0 (mod 4) in bitmap pixels: hatched
                // neighbours join into one pattern.
                for (int y = top; y < bottom; ++y)
                    for (int x = left + ((4 - (left + y) % 4) % 4); x < right; x += 4) g.Bitmap.SetPixel(x, y, ink);
                continue;
            }
            // Dots and crosses sit on the grid point, as large as the cell
            // allows up to 3 pixels each way, none in a cell too small for one.
            // The distances in 64 bits: a grid point far off the plot (0 on a
            // logarithmic axis) saturates its pixel, and they would overflow.
            const int cx = XAxis->ValueToPixel(X[ix]), cy = YAxis->ValueToPixel(Y[iy]);
            const std::int64_t x = cx, y = cy;
            const int arm =
                static_cast<int>(std::min<std::int64_t>({3, x - left, right - 1 - x, y - top, bottom - 1 - y}));
            if (arm < 1) continue;
            if (marker == cmDot) {
                g.Bitmap.FillRect(cx - 1, cy - 1, cx + 2, cy + 2, ink);
            } else if (marker == cmCross) {
                g.Bitmap.Line(cx - arm, cy - arm, cx + arm + 1, cy + arm + 1, ink);
                g.Bitmap.Line(cx - arm, cy + arm, cx + arm + 1, cy - arm - 1, ink);
            }
        }
    }
}

int TColorMap::BarWidth() const {
    const TGraph2D& g = *Owner;
    const TBarLayout bar = Layout(*this);
    if (bar.Bottom - bar.Top < MinBarRows) return 0;
    int labels = 0;
    for (const TTick& tick : bar.Ticks) labels = std::max(labels, TextWidth(g, tick.Text));
    const int width = std::max(BarGap + BarThick + TickLength + LabelGap + labels, BarGap + TextWidth(g, bar.Title)) +
                      RightMargin;
    // A narrow plot keeps at least two thirds for its data.
    return std::min(width, g.Width() / 3);
}

void TColorMap::PaintBar(int left) {
    TGraph2D& g = *Owner;
    const int w = g.Width(), h = g.Height();
    const TBarLayout bar = Layout(*this);
    const int rows = bar.Bottom - bar.Top;
    if (rows < MinBarRows || left >= w) return;
    // The band covers what the items drew beyond the data area.
    g.Bitmap.FillRect(left, 0, w, h, clInfoBk);
    const int x0 = left + BarGap, x1 = x0 + BarThick;
    for (int r = bar.Top; r < bar.Bottom; ++r)
        g.Bitmap.FillRect(x0, r, x1, r + 1, ScaleColor(static_cast<double>(bar.Bottom - 1 - r) / (rows - 1)));
    g.Bitmap.FrameRect(x0 - 1, bar.Top - 1, x1 + 1, bar.Bottom + 1, clBlack);
    const auto write = [&](int x, int y, const std::string& text) {
        if (g.TextPainter) g.TextPainter->TextOut(g.Bitmap, x, y, text, clBlack, clInfoBk);
    };
    for (const TTick& tick : bar.Ticks) {
        g.Bitmap.Line(x1, tick.Row, x1 + TickLength, tick.Row, clBlack);
        const int y = tick.Row - LabelHalfHeight;
        if (y >= 0 && y + 2 * LabelHalfHeight <= h) write(x1 + TickLength + LabelGap, y, tick.Text);
    }
    // Over the band, moved left as far as the band allows when it is wider.
    if (!bar.Title.empty()) write(std::max(std::min(x0, w - TextWidth(g, bar.Title)), left), TitleRow, bar.Title);
}
