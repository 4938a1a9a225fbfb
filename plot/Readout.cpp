/*
 * Turns horizontal positions into the readout's text. TReadout::Text asks CurveValuesAt for the
 * values at the hover and pinned positions, and ReadingLine or DifferenceLine joins them into a
 * line through FormatReading. Undefined is passed along as the mark for no value and drops that
 * curve from the line. TReadout keeps just the pinned positions between calls, so pinned readings
 * follow the plot's current items.
 */
#include "plot/Readout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A polyline's value at x, between the two points around it; Undefined
// outside its points or across a gap (a point without a number, or without
// a place on a logarithmic axis). Between two points it reads what is drawn
// there: a straight line in the axes' scales, in decades on a logarithmic one.
double LineValueAt(const TLine& line, double x) {
    const TAxis& ax = *line.XAxis;
    const TAxis& ay = *line.YAxis;
    const TFunctionBuff& p = line.Points;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const double x0 = p[i].X, x1 = p[i + 1].X;
        if (!ax.Placeable(x0) || !ax.Placeable(x1) || !ay.Placeable(p[i].Y) || !ay.Placeable(p[i + 1].Y)) continue;
        // Either point may be the left one, so a line running back over itself works too; the
        // first piece in list order that holds x wins.
        if (x < std::min(x0, x1) || x > std::max(x0, x1)) continue;
        if (x1 == x0) return p[i].Y;
        if (!ax.Logarithmic && !ay.Logarithmic) return p[i].Y + (p[i + 1].Y - p[i].Y) * (x - x0) / (x1 - x0);
        // With x logarithmic from 1 to 100 and y linear from 0 to 10, x = 10 lies at (1 - 0) / (2
        // - 0) = 0.5 and reads 5, where the linear formula above would give about 0.91.
        const double y0 = ay.ToScale(p[i].Y), y1 = ay.ToScale(p[i + 1].Y);
        const double s0 = ax.ToScale(x0);
        return ay.FromScale(y0 + (y1 - y0) * (ax.ToScale(x) - s0) / (ax.ToScale(x1) - s0));
    }
    // A lone point makes no piece for the loop, so it reads only at exactly its own x.
    if (p.size() == 1 && p[0].X == x) return p[0].Y;
    return Undefined;
}

}  // namespace

std::vector<TCurveValue> CurveValuesAt(const TGraph2D& plot, double x) {
    std::vector<TCurveValue> values;
    for (const TRenderObj* item : plot.Items) {
        if (!item->Visible) continue;
        const auto* function = dynamic_cast<const TFunction*>(item);
        const auto* line = dynamic_cast<const TLine*>(item);
        if (line != nullptr && line->Name.empty()) line = nullptr;
        if (function == nullptr && line == nullptr) continue;
        const std::string& name = function != nullptr ? function->Name : line->Name;
        // Looked up afresh for each item, since push_back may move the entries and leave an older
        // pointer dangling.
        TCurveValue* entry = nullptr;
        for (TCurveValue& v : values)
            if (v.Name == name) entry = &v;
        if (entry == nullptr) {
            values.push_back({name, item->YAxis != nullptr ? item->YAxis->Unit : "", Undefined});
            entry = &values.back();
        }
        // A later piece is asked only while the entry is still Undefined: where pieces over 0 to 1
        // and 1 to 2 both have a value at 1, the first supplies it.
        if (!IsUndefined(entry->Value)) continue;
        if (function != nullptr && function->Fn) entry->Value = function->Fn->Eval(x);
        if (line != nullptr) entry->Value = LineValueAt(*line, x);
    }
    return values;
}

std::string FormatReading(double value, const std::string& unit) {
    if (IsUndefined(value) || !std::isfinite(value)) return "-";
    return TGraph2D::FormatSI(value, 5) + unit;
}

std::string ReadingLine(const std::string& xName, const std::string& xUnit, double x,
                        const std::vector<TCurveValue>& values) {
    std::string line = xName + " = " + FormatReading(x, xUnit);
    for (const TCurveValue& v : values)
        if (!IsUndefined(v.Value)) line += "   " + v.Name + " = " + FormatReading(v.Value, v.Unit);
    return line;
}

std::string DifferenceLine(const std::string& xName, const std::string& xUnit, double x1,
                           const std::vector<TCurveValue>& at1, double x2, const std::vector<TCurveValue>& at2) {
    std::string line = "\u0394" + xName + " = " + FormatReading(x2 - x1, xUnit);
    for (const TCurveValue& a : at1) {
        if (IsUndefined(a.Value)) continue;
        // Names are unique in a list from CurveValuesAt, so a curve adds one difference at most,
        // second minus first: 2 then -1 gives -3.
        for (const TCurveValue& b : at2)
            if (b.Name == a.Name && !IsUndefined(b.Value))
                line += "   \u0394" + a.Name + " = " + FormatReading(b.Value - a.Value, a.Unit);
    }
    return line;
}

bool TReadout::IsClick(int pressX, int pressY, int releaseX, int releaseY) {
    return std::abs(releaseX - pressX) <= ClickSlop && std::abs(releaseY - pressY) <= ClickSlop;
}

void TReadout::Click(double x) {
    // The third click's own position is dropped, not pinned, so Pins holds two at most, which Text
    // relies on.
    if (Pins.size() >= 2)
        Pins.clear();
    else
        Pins.push_back(x);
}

std::string TReadout::Text(const TGraph2D& plot, std::optional<double> hoverX) const {
    if (plot.XAxes.empty()) return {};
    const TAxis& axis = *plot.XAxes[0];
    const std::string name = axis.Caption.empty() ? "x" : axis.Caption;
    std::string text;
    if (hoverX) text = ReadingLine(name, axis.Unit, *hoverX, CurveValuesAt(plot, *hoverX));
    std::string pinned;
    if (Pins.size() == 1)
        pinned = "cursor: " + ReadingLine(name, axis.Unit, Pins[0], CurveValuesAt(plot, Pins[0]));
    else if (Pins.size() == 2)
        pinned = DifferenceLine(name, axis.Unit, Pins[0], CurveValuesAt(plot, Pins[0]), Pins[1],
                                CurveValuesAt(plot, Pins[1]));
    // The line break goes in only when a hover reading stands before the pinned text.
    if (!pinned.empty()) text += (text.empty() ? "" : "\n") + pinned;
    return text;
}
