// Contour lines of a field over a rectilinear grid (marching squares), and
// the plot line that draws one level with its label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plot/Graph2D.h"

class TColorMap;

// Where the field crosses `level`: polylines through the grid of centres x
// (columns) and y (rows), both increasing, with values[iy * x.size() + ix]
// (a TColorMap's layout). Each square of four neighbouring points adds the
// piece of the line inside it; a square with a corner without a finite value
// adds none, so a hole breaks the lines around it. A closed line ends on its
// first point. Empty when the sizes do not fit.
std::vector<TFunctionBuff> ContourLines(const std::vector<double>& x, const std::vector<double>& y,
                                        const std::vector<double>& values, double level);

// Round levels for a field: multiples of a 1, 2, 5 × 10^k step (TickStep)
// strictly inside the finite values' range, about maxLevels of them at most.
std::vector<double> ContourLevels(const std::vector<double>& values, std::uint16_t maxLevels);

// One level's lines as one plot line (its polylines apart by NaN points),
// each stretch long enough on screen labelled at its middle. Unnamed, it is
// left out of the readout and the legend.
class TContour : public TLine {
public:
    explicit TContour(TGraph2D& owner) : TLine(owner) {}
    void Draw() override;

    double Level = 0;
    std::string Label;  // "120kHz"; empty: the line alone
};

// A contour line per level of `field` (laid out as the map's Values) over
// the map's grid, against the map's axes, drawn in `color` and labelled with
// the level and `unit` when `labelled`. Added after the map, they draw over it.
std::vector<TItemPtr<TContour>> MakeContours(const TColorMap& map, const std::vector<double>& field,
                                             const std::vector<double>& levels, TColor color, const std::string& unit,
                                             bool labelled = true);
