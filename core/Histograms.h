// The tolerance analysis drawn: a histogram of a figure over the samples, in
// a plot of its own, and the panels a picture of the analysis shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Tolerance.h"
#include "plot/Graph2D.h"

// Equal bins from the lowest to the highest value of a figure over the
// samples that have it (one value alone: a bin around it); `bins` 0 takes
// the square root of the count, from 10 to 60.
struct THistogram {
    std::string Figure;
    double Lo = 0, Hi = 0;
    std::vector<std::int64_t> Counts;
    bool Single = false;  // every unit has the same value (the bins lie around it)
};
THistogram ToleranceHistogram(const std::vector<TSample>& samples, const std::string& figure, int bins = 0);
// The histograms a picture of the analysis shows: the output voltage, the
// primary RMS current, the turn-off current and the dead time left.
const std::array<const char*, 4>& HistogramFigures();

// The histogram drawn into a plot: the bins' outline over the figure's
// range, the count of units up the side. The line lives as long as the plot
// shows it.
TItemPtr<TLine> DrawHistogram(TGraph2D& plot, const THistogram& h);
// Its title: "Vout: 1000 units from 180.2V to 199.6V".
std::string HistogramTitle(const THistogram& h);

// The histograms of HistogramFigures() over the samples, each drawn into a
// plot of its own (width × height, labels by `painter`), with its title: the
// panels a picture of the analysis shows.
struct THistogramPanels {
    std::vector<std::unique_ptr<TGraph2D>> Plots;
    std::vector<TItemPtr<TLine>> Lines;  // declared after Plots: gone before them
    std::vector<std::string> Titles;
    std::vector<TGraph2D*> Views() const;
};
THistogramPanels HistogramPanels(const std::vector<TSample>& samples, int width, int height,
                                 const std::function<std::unique_ptr<ITextPainter>()>& painter);

