// Reading values off the plot: the value of every visible curve at a
// horizontal position, and the status text of the hover and pinned cursors.
// Plain C++; the Qt shell only shows the text and draws the cursor lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plot/Graph2D.h"

// One curve's value at a position; Value is Undefined where no piece of the
// curve covers it.
struct TCurveValue {
    std::string Name;
    std::string Unit;  // its vertical axis's unit
    double Value = 0;
};

// Every visible function item and named line at `x` of the first horizontal
// axis (a line between its points), one entry per curve name in drawing order: the pieces of one name (each state draws
// its own piece of "i_1") form one curve, the earlier piece wins at a shared
// boundary, as in the exported table.
std::vector<TCurveValue> CurveValuesAt(const TGraph2D& plot, double x);

// A value with SI prefix and unit, 5 significant digits: "163.93KHz".
std::string FormatReading(double value, const std::string& unit);

// "t = 1.5µs   i_1 = 2.25A   v_mid = 380V": the position and each curve
// that has a value there.
std::string ReadingLine(const std::string& xName, const std::string& xUnit, double x,
                        const std::vector<TCurveValue>& values);

// "Δt = 1µs   Δi_1 = -3A": from the readings at x1 to those at x2, for the
// curves with a value at both.
std::string DifferenceLine(const std::string& xName, const std::string& xUnit, double x1,
                           const std::vector<TCurveValue>& at1, double x2, const std::vector<TCurveValue>& at2);

// The cursors of the readout: a click pins one, a second click a second one,
// a third click (or Esc) removes both.
class TReadout {
public:
    // A press and release this many pixels apart or less is a click, not a drag.
    static constexpr int ClickSlop = 3;
    static bool IsClick(int pressX, int pressY, int releaseX, int releaseY);

    void Click(double x);
    void Clear() { Pins.clear(); }
    const std::vector<double>& Pinned() const { return Pins; }

    // The status text: the hover reading (when the mouse is over the plot),
    // then the pinned cursor's reading, or with two pinned the differences
    // from the first to the second. Empty when there is nothing to show.
    std::string Text(const TGraph2D& plot, std::optional<double> hoverX) const;

private:
    std::vector<double> Pins;
};
