/*
 * Words a finished operating map for display: a summary line, the reading of a single point, and
 * the worst cases as table rows. All of it only reads the map, and takes the figures' captions,
 * units and values from MapFigures(), so a figure added there appears in the readings without a
 * change here. The helpers at the top keep number and unit formatting the same throughout.
 */
#include "core/MapText.h"

#include <cmath>

#include "core/Figures.h"
#include "numeric/numberformat.h"
#include "numeric/siformat.h"

namespace {

std::string SI(double value, const char* unit, int digits) {
    return FormatSI(value, static_cast<std::uint8_t>(digits)) + unit;
}

// A figure's value as the readout and the rows show it: SI prefix and unit,
// or a plain number for ratios and flags.
std::string FigureText(const TMapFigure& figure, double value, int digits) {
    // A figure with a Yes text is a flag, and this has to be asked before the unit is looked at.
    // Any value other than 0 counts as yes.
    if (figure.Yes != nullptr) return value != 0 ? figure.Yes : figure.No;
    return *figure.Unit == '\0' ? FormatGeneral(value, digits) : SI(value, figure.Unit, digits);
}

std::string Place(const TMapPoint& p) { return "Vin = " + SI(p.Vin, "V", 5) + ", I'out = " + SI(p.Iout, "A", 5); }

}  // namespace

std::int64_t MapHardPoints(const TOperatingMap& map) {
    std::int64_t hard = 0;
    // One switch turning on hard is enough to count the point. Points without valid ratings are
    // left out, since their Soft flags say nothing.
    for (const TMapPoint& p : map.Points)
        if (p.Ok() && p.State.Ratings.Valid && !(p.State.Ratings.Q1.TurnOn.Soft && p.State.Ratings.Q2.TurnOn.Soft))
            ++hard;
    return hard;
}

std::string MapSummaryLine(const TOperatingMap& map) {
    const std::int64_t ok = map.Count(TMapReason::Ok);
    std::string line = std::to_string(ok) + " of " + std::to_string(map.Points.size()) + " points regulated";
    std::string failed;
    // The order of this list is the order of the reasons in the line. Ok is absent because it is
    // the count the line begins with.
    for (const TMapReason reason :
         {TMapReason::GainTooLow, TMapReason::AboveFMax, TMapReason::NoSteadyState, TMapReason::NotRun})
        if (const std::int64_t n = map.Count(reason); n > 0)
            failed += (failed.empty() ? "" : ", ") + std::to_string(n) + " " + MapReasonName(reason);
    if (!failed.empty()) line += "; " + failed;
    // The hard points are among the regulated ones already counted, not a further group of
    // failures.
    if (const std::int64_t hard = MapHardPoints(map); hard > 0)
        line += "; " + std::to_string(hard) + (hard == 1 ? " switches" : " switch") + " hard";
    // Without a regulated point both frequencies would be NaN.
    if (ok > 0) line += "; f " + SI(map.FrequencyMin(), "Hz", 4) + " .. " + SI(map.FrequencyMax(), "Hz", 4);
    return line;
}

std::string MapPointReading(const TOperatingMap& map, std::size_t point) {
    // at() throws std::out_of_range for an index beyond the map's points.
    const TMapPoint& p = map.Points.at(point);
    std::string text = "Vin = " + SI(p.Vin, "V", 5) + "   I'out = " + SI(p.Iout, "A", 5) + "   ";
    if (!p.Ok()) {
        text += MapReasonName(p.Reason);
        return p.Message.empty() ? text : text + ": " + p.Message;
    }
    text += "ok";
    for (const TMapFigure& figure : MapFigures()) {
        const double value = figure.Of(p);
        // NaN marks a figure this point does not have, and it is skipped rather than shown.
        if (!std::isnan(value)) text += std::string("   ") + figure.Caption + " = " + FigureText(figure, value, 4);
    }
    return text;
}

std::vector<TMapWorstRow> MapWorstRows(const TOperatingMap& map) {
    std::vector<TMapWorstRow> rows;
    const auto figures = MapFigures();
    for (const TMapWorst& w : map.Worst) {
        // w.Figure is an index into MapFigures(), the same list MapWorstCases went through when it
        // stored it.
        const TMapFigure& f = figures[w.Figure];
        TMapWorstRow row;
        const char* side = w.Largest ? "largest" : "smallest";
        row.Row.Name = std::string(f.Caption) + ", " + side;
        row.Row.Key = std::string(f.Name) + (w.Largest ? ".Largest" : ".Smallest");
        row.Row.Value = w.Value;
        row.Row.Unit = f.Unit;
        // A negative index means no point supplied a value, so it must be caught before map.Points
        // is indexed with it.
        if (w.Point < 0) {
            row.Row.Unit.clear();  // no number to carry one
            row.Row.Text = "none";
            row.Where = "no point is regulated";
        } else {
            row.Row.Text = FigureText(f, w.Value, 5);
            row.Where = "at " + Place(map.Points[static_cast<std::size_t>(w.Point)]);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
