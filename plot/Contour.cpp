#include "plot/Contour.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "plot/ColorMap.h"

namespace {

bool Increasing(const std::vector<double>& centres) {
    for (std::size_t i = 0; i < centres.size(); ++i) {
        if (!std::isfinite(centres[i])) return false;
        if (i > 0 && !(centres[i - 1] < centres[i])) return false;
    }
    return true;
}

constexpr int LabelHalfHeight = 8;  // a label's middle lies on its line

}  // namespace

std::vector<TFunctionBuff> ContourLines(const std::vector<double>& x, const std::vector<double>& y,
                                        const std::vector<double>& values, double level) {
    const std::size_t nx = x.size(), ny = y.size();
    if (nx < 2 || ny < 2 || values.size() != nx * ny || !Increasing(x) || !Increasing(y) || !std::isfinite(level))
        return {};

    // The grid's edges, each holding at most one crossing: the horizontal
    // edge from (ix, iy) to (ix+1, iy) is number iy·(nx-1) + ix, the vertical
    // one from (ix, iy) to (ix, iy+1) is number H + iy·nx + ix, H = ny·(nx-1).
    const std::size_t horizontal = ny * (nx - 1);
    const std::size_t edgeCount = horizontal + (ny - 1) * nx;
    std::vector<TFloatPoint> crossing(edgeCount);
    std::vector<std::array<int, 2>> touching(edgeCount, {-1, -1});  // the (at most two) segments ending there
    std::vector<std::array<std::size_t, 2>> segments;                // each from one edge's crossing to another's
    const auto add = [&](std::size_t from, std::size_t to) {
        const int s = static_cast<int>(segments.size());
        segments.push_back({from, to});
        for (std::size_t e : {from, to}) touching[e][touching[e][0] < 0 ? 0 : 1] = s;
    };
    // A point counts as above the level when v ≥ level, so a line through
    // grid points passes them once instead of twice.
    const auto above = [level](double v) { return v >= level; };
    // Between points a and b with values va and vb, linearly:
    //   t = (level - va) / (vb - va),  p = a + t·(b - a).
    const auto cross = [level](double a, double b, double va, double vb) {
        return a + (level - va) / (vb - va) * (b - a);
    };

    for (std::size_t iy = 0; iy + 1 < ny; ++iy)
        for (std::size_t ix = 0; ix + 1 < nx; ++ix) {
            const double bl = values[iy * nx + ix], br = values[iy * nx + ix + 1];
            const double tl = values[(iy + 1) * nx + ix], tr = values[(iy + 1) * nx + ix + 1];
            if (!std::isfinite(bl) || !std::isfinite(br) || !std::isfinite(tl) || !std::isfinite(tr)) continue;
            const bool aBl = above(bl), aBr = above(br), aTl = above(tl), aTr = above(tr);
            const std::size_t bottom = iy * (nx - 1) + ix, top = bottom + (nx - 1);
            const std::size_t left = horizontal + iy * nx + ix, right = left + 1;
            // A shared edge's crossing comes out the same from both squares:
            // the same two points in the same order.
            if (aBl != aBr) crossing[bottom] = {cross(x[ix], x[ix + 1], bl, br), y[iy]};
            if (aTl != aTr) crossing[top] = {cross(x[ix], x[ix + 1], tl, tr), y[iy + 1]};
            if (aBl != aTl) crossing[left] = {x[ix], cross(y[iy], y[iy + 1], bl, tl)};
            if (aBr != aTr) crossing[right] = {x[ix + 1], cross(y[iy], y[iy + 1], br, tr)};
            if (aBl == aTr && aBr == aTl && aBl != aBr) {
                // A saddle: the square's mean decides which pair of opposite
                // corners joins through the middle; the other two are cut
                // off each by a segment of its own.
                const bool middle = above(bl / 4 + br / 4 + tl / 4 + tr / 4);
                if (aBl != middle) {
                    add(bottom, left);
                    add(top, right);
                } else {
                    add(bottom, right);
                    add(top, left);
                }
                continue;
            }
            std::size_t ends[4];
            int n = 0;
            if (aBl != aBr) ends[n++] = bottom;
            if (aBr != aTr) ends[n++] = right;
            if (aTl != aTr) ends[n++] = top;
            if (aBl != aTl) ends[n++] = left;
            if (n == 2) add(ends[0], ends[1]);
        }

    // Segments joined at their shared crossings: open lines from an end that
    // only one segment touches (the grid's border, a hole), then the loops.
    std::vector<bool> used(segments.size(), false);
    std::vector<TFunctionBuff> lines;
    const auto walk = [&](std::size_t edge, int s) {
        TFunctionBuff line{crossing[edge]};
        while (s >= 0 && !used[static_cast<std::size_t>(s)]) {
            used[static_cast<std::size_t>(s)] = true;
            const auto& ends = segments[static_cast<std::size_t>(s)];
            edge = ends[0] == edge ? ends[1] : ends[0];
            line.push_back(crossing[edge]);
            const auto& next = touching[edge];
            s = next[0] == s ? next[1] : next[0];
        }
        lines.push_back(std::move(line));
    };
    for (std::size_t e = 0; e < edgeCount; ++e)
        if (touching[e][0] >= 0 && touching[e][1] < 0 && !used[static_cast<std::size_t>(touching[e][0])])
            walk(e, touching[e][0]);
    for (std::size_t s = 0; s < segments.size(); ++s)
        if (!used[s]) walk(segments[s][0], static_cast<int>(s));
    return lines;
}

std::vector<double> ContourLevels(const std::vector<double>& values, std::uint16_t maxLevels) {
    double lo = 0, hi = 0;
    bool any = false;
    for (double v : values)
        if (std::isfinite(v)) {
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    double first = 0, step = 0;
    if (!any || !TGraph2D::TickStep(lo, hi, maxLevels, first, step)) return {};
    std::vector<double> levels;
    for (int k = 0; k <= maxLevels + 1; ++k) {
        double v = first + k * step;
        if (std::fabs(v) < step * 1e-9) v = 0;  // not 1e-17 for the zero line
        if (v >= hi) break;
        // A level at the lowest value would only touch the field's lowest points.
        if (v > lo) levels.push_back(v);
    }
    return levels;
}

void TContour::Draw() {
    TLine::Draw();
    TGraph2D& g = *Owner;
    if (Label.empty() || !g.TextPainter) return;
    const int width = g.TextPainter->TextWidth(Label);
    const int w = g.PlotWidth(), h = g.Height();
    // Each stretch of the line on screen (between gaps, inside the data area)
    // gets its label at half its length, when it is three labels long.
    std::vector<std::pair<double, double>> stretch;  // pixels
    const auto label = [&] {
        double length = 0;
        for (std::size_t i = 1; i < stretch.size(); ++i)
            length += std::hypot(stretch[i].first - stretch[i - 1].first, stretch[i].second - stretch[i - 1].second);
        if (length < 3.0 * width) return;
        // The point at half the length, between the two points around it:
        //   p = p_i + (p_{i+1} - p_i)·(half - s_i) / |p_{i+1} - p_i|.
        double walked = 0;
        for (std::size_t i = 1; i < stretch.size(); ++i) {
            const double dx = stretch[i].first - stretch[i - 1].first, dy = stretch[i].second - stretch[i - 1].second;
            const double d = std::hypot(dx, dy);
            if (walked + d < length / 2 || d == 0) {
                walked += d;
                continue;
            }
            const double f = (length / 2 - walked) / d;
            const int x = TGraph2D::SafeRound(stretch[i - 1].first + dx * f);
            const int y = TGraph2D::SafeRound(stretch[i - 1].second + dy * f);
            const int x0 = x - width / 2, y0 = y - LabelHalfHeight;
            if (x0 >= 0 && x0 + width <= w && y0 >= 0 && y0 + 2 * LabelHalfHeight <= h)
                g.TextPainter->TextOut(g.Bitmap, x0, y0, Label, clBlack, clInfoBk);
            return;
        }
    };
    for (const TFloatPoint& p : Points) {
        const bool gap = std::isnan(p.X) || std::isnan(p.Y);
        const int x = gap ? -1 : XAxis->ValueToPixel(p.X), y = gap ? -1 : YAxis->ValueToPixel(p.Y);
        if (gap || x < 0 || x >= w || y < 0 || y >= h) {
            label();
            stretch.clear();
            continue;
        }
        stretch.push_back({x, y});
    }
    label();
}

std::vector<TItemPtr<TContour>> MakeContours(const TColorMap& map, const std::vector<double>& field,
                                             const std::vector<double>& levels, TColor color, const std::string& unit,
                                             bool labelled) {
    std::vector<TItemPtr<TContour>> items;
    for (double level : levels) {
        auto item = map.Owner->MakeItem<TContour>();
        item->XAxis = map.XAxis;
        item->YAxis = map.YAxis;
        item->Color = color;
        item->Level = level;
        if (labelled) item->Label = TGraph2D::FormatSI(level, 4) + unit;
        for (const TFunctionBuff& line : ContourLines(map.X, map.Y, field, level)) {
            if (!item->Points.empty()) item->Points.push_back({Undefined, Undefined});
            item->Points.insert(item->Points.end(), line.begin(), line.end());
        }
        items.push_back(std::move(item));
    }
    return items;
}
