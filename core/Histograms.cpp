/*
 * Sorts one figure of the tolerance samples into equal bins and draws the counts as a stepped
 * outline with a title. ToleranceHistogram does the counting; DrawHistogram and HistogramTitle
 * work from its result alone. HistogramPanels runs all three for each name in HistogramFigures.
 */
#include "core/Histograms.h"

#include <algorithm>
#include <cmath>

THistogram ToleranceHistogram(const std::vector<TSample>& samples, const std::string& figure, int bins) {
    THistogram h;
    h.Figure = figure;
    const int k = ToleranceFigure(figure);
    std::vector<double> values;
    for (const TSample& s : samples)
        if (k >= 0 && s.Figures.size() > static_cast<std::size_t>(k) && !std::isnan(s.Figures[static_cast<std::size_t>(k)]))
            values.push_back(s.Figures[static_cast<std::size_t>(k)]);
    // No usable value leaves Counts empty, which the drawing and the title both accept.
    if (values.empty()) return h;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    h.Lo = *lo;
    h.Hi = *hi;
    // Equal values would give a range of zero and a division by zero below. The range is widened
    // by 0.5 % each way, 12 becoming 11.94 to 12.06, or by a tiny fixed amount around 0.
    if (!(h.Hi > h.Lo)) {
        h.Single = true;
        const double half = h.Lo != 0 ? 0.005 * std::fabs(h.Lo) : 1e-9;
        h.Lo -= half;
        h.Hi += half;
    }
    // Square root of the number of values, kept within 10 to 60: 1000 values give 32 bins, 50 give
    // 10.
    if (bins <= 0) bins = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(values.size())))), 10, 60);
    h.Counts.assign(static_cast<std::size_t>(bins), 0);
    for (double v : values) {
        // The largest value works out to exactly bins, one past the end, so the clamp puts it in
        // the last bin.
        const auto at = static_cast<std::size_t>(std::clamp((v - h.Lo) / (h.Hi - h.Lo) * bins, 0.0, bins - 1.0));
        ++h.Counts[at];
    }
    return h;
}

const std::array<const char*, 4>& HistogramFigures() {
    static const std::array<const char*, 4> names = {"Vout", "I1Rms", "IOffMax", "Margin"};
    return names;
}

TItemPtr<TLine> DrawHistogram(TGraph2D& plot, const THistogram& h) {
    TAxis& x = *plot.XAxes[0];
    x.ViewMin = h.Lo;
    x.ViewMax = h.Hi;
    x.Unit = FigureUnit(h.Figure);
    x.Caption = h.Figure;
    // Starting at 1 keeps the axis from collapsing when there are no counts.
    std::int64_t top = 1;
    for (std::int64_t count : h.Counts) top = std::max(top, count);
    TAxis& y = *plot.YAxes[0];
    y.ViewMin = 0;
    y.ViewMax = 1.1 * static_cast<double>(top);
    y.Unit = "";
    y.Caption = "units";
    TItemPtr<TLine> line = plot.MakeItem<TLine>();
    line->Color = clBlue;
    const double width = h.Counts.empty() ? 0 : (h.Hi - h.Lo) / static_cast<double>(h.Counts.size());
    // The outline starts and ends on the zero line with two points per bin, so 10 bins make 22
    // points; neighbouring bins share an x, which draws the upright edge.
    line->Points.push_back({h.Lo, 0});
    for (std::size_t k = 0; k < h.Counts.size(); ++k) {
        const double count = static_cast<double>(h.Counts[k]);
        line->Points.push_back({h.Lo + width * static_cast<double>(k), count});
        line->Points.push_back({h.Lo + width * static_cast<double>(k + 1), count});
    }
    line->Points.push_back({h.Hi, 0});
    plot.Redraw(nullptr);
    return line;
}

std::string HistogramTitle(const THistogram& h) {
    // Samples without a value were never counted, so this can be less than the number of samples.
    std::int64_t units = 0;
    for (std::int64_t count : h.Counts) units += count;
    const auto value = [&](double v) { return TGraph2D::FormatSI(v, 4) + FigureUnit(h.Figure); };
    // The midpoint undoes the symmetric widening of a single value.
    return h.Figure + ": " + std::to_string(units) + " units " +
           (h.Single ? "all at " + value((h.Lo + h.Hi) / 2) : "from " + value(h.Lo) + " to " + value(h.Hi));
}

// The pointers stay owned by Plots and must not outlive it.
std::vector<TGraph2D*> THistogramPanels::Views() const {
    std::vector<TGraph2D*> views;
    for (const auto& plot : Plots) views.push_back(plot.get());
    return views;
}

THistogramPanels HistogramPanels(const std::vector<TSample>& samples, int width, int height,
                                 const std::function<std::unique_ptr<ITextPainter>()>& painter) {
    // Lines, Titles and Plots are filled together, so one index means the same figure in all
    // three. The painter function is called once per plot, as each plot takes over its own
    // painter.
    THistogramPanels panels;
    for (const char* name : HistogramFigures()) {
        const THistogram h = ToleranceHistogram(samples, name);
        auto plot = std::make_unique<TGraph2D>(width, height);
        plot->TextPainter = painter();
        panels.Lines.push_back(DrawHistogram(*plot, h));
        panels.Titles.push_back(HistogramTitle(h));
        panels.Plots.push_back(std::move(plot));
    }
    return panels;
}
