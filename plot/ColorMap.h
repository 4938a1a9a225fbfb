// A colour map: one figure over a rectilinear grid (say the efficiency over
// input voltage × output current), drawn as filled cells against its axes,
// with its colour scale as a bar at the plot's right edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot/Graph2D.h"

// What a cell may carry over its colour (a point that switches hard, say).
enum TCellMarker : std::uint8_t { cmNone = 0, cmDot = 1, cmCross = 2, cmHatch = 3 };

constexpr TColor clMarkGrey = 0xD3D3D3;  // a cell without a value, unless told otherwise

// The sequential scale: t in [0, 1] to a colour of viridis, from dark violet
// at 0 through blue and green to yellow at 1 (perceptually uniform, readable
// in grey and by the colour-blind). t is clamped; NaN reads as 0.
TColor ScaleColor(double t);

class TColorMap : public TRenderObj {
public:
    explicit TColorMap(TGraph2D& owner) : TRenderObj(owner) {}
    // Reports the grid's extent to its axes' data ranges (for FitToData). The
    // cells themselves are painted by Redraw before the axes (PaintCells), so
    // that axis lines and labels stay on top and every other item draws over
    // the map.
    void Draw() override;

    // The grid: column centres X and row centres Y, both increasing, and
    // Values[iy * X.size() + ix]. Each cell reaches halfway to its
    // neighbours; an outer cell reaches as far outwards as inwards.
    std::vector<double> X;
    std::vector<double> Y;
    std::vector<double> Values;  // NaN: no value there, the cell shows its mark
    // Per cell, the colour of a cell without a value (the reason a point
    // failed); empty: DefaultMark for all.
    std::vector<TColor> Marks;
    TColor DefaultMark = clMarkGrey;
    // Per cell, a marker drawn over its colour; empty: none.
    std::vector<TCellMarker> Markers;
    // The markers' colour; without one, black or white, whichever stands out
    // from the cell.
    std::optional<TColor> MarkerColor;
    // The values at the scale's ends; without them the finite values' range.
    std::optional<double> ScaleMin, ScaleMax;
    // The bar's title, "η [%]", and its labels' style (as an axis').
    std::string Caption;
    std::string Unit;
    bool PlainNumbers = false;

    // The grid holds together: centres finite and increasing, one value per
    // cell, Marks and Markers empty or one per cell. A map that does not is
    // neither drawn nor exported, and has no cells to read.
    bool Valid() const;
    // The values the scale's ends stand for. A flat field (or a range given
    // empty) spreads a tenth of its value each way (±1 at zero); a range given
    // inverted is taken the right way round; no values at all give 0 … 1.
    std::pair<double, double> Scale() const;
    // The colour a cell is painted in (its scale colour, or its mark).
    TColor CellColor(std::size_t cell) const;
    // The cell under a data position: Values' index, none outside the grid
    // (or for NaN). A position on the line between two cells belongs to the
    // upper one; the grid's own outer edges belong to it.
    std::optional<std::size_t> CellAt(double x, double y) const;
    // The cells' edges along one direction: centres.size() + 1 values.
    static std::vector<double> Edges(const std::vector<double>& centres);

    // Painting, called by Redraw: the cells with their markers, and the bar
    // into the band from column `left` to the bitmap's right edge.
    void PaintCells();
    void PaintBar(int left);
    // The columns the bar needs: its band, tick labels and title.
    int BarWidth() const;
};
