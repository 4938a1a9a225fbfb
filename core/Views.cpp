/*
 * Runs the calculation a view asks for, draws its result with the lines, marks and axes of one
 * shared plot, and words the same results as tables, rating rows and messages. SetUpPlot makes the
 * curves once. RunView then hides what the view does not use, runs the engine and fills the
 * curves; for the gain, map and response views it only sets a flag, and ShowGain, ShowMap and
 * ShowResponse draw results computed elsewhere. The views share the x axis and two y axes, so each
 * has to undo the units, captions and positions another may have left. AutoZoom follows, since it
 * takes its ranges from the TViewResult.
 */
#include "core/Views.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "core/DesignRows.h"
#include "core/Figures.h"
#include "core/SIValue.h"
#include "numeric/numberformat.h"
#include "numeric/siformat.h"

namespace {

// The one table behind ViewName, ParseView and ViewNames: a view missing here has an empty name
// and cannot be parsed. The order is the order of the list in messages.
constexpr std::pair<TView, const char*> ViewNameTable[] = {
    {TView::Steady, "steady"}, {TView::Transient, "transient"}, {TView::Sweep, "sweep"},
    {TView::Gain, "gain"},     {TView::StartUp, "startup"}, {TView::Map, "map"},
    {TView::Response, "response"},
};

}  // namespace

const char* ViewName(TView view) {
    for (const auto& [v, name] : ViewNameTable)
        if (v == view) return name;
    return "";
}

// Matches the whole name, case included. `view` keeps its value when the name is unknown.
bool ParseView(std::string_view name, TView& view) {
    for (const auto& [v, n] : ViewNameTable)
        if (name == n) {
            view = v;
            return true;
        }
    return false;
}

std::string ViewNames() {
    std::string names;
    // Puts " or " before the last name and ", " before the others: "steady, transient, …, map or
    // response".
    for (std::size_t k = 0; k < std::size(ViewNameTable); ++k)
        names += std::string(k == 0 ? "" : k + 1 == std::size(ViewNameTable) ? " or " : ", ") + ViewNameTable[k].second;
    return names;
}

// Makes every curve and mark except the map, which ShowMap makes when first needed. Later
// functions rely on the layout set here: YAxes[0] on the left, YAxes[1] the volts axis, which the
// frequency response reuses for degrees.
TViewLines SetUpPlot(TGraph2D& plot) {
    plot.XAxes[0]->ViewMin = 0;
    plot.XAxes[0]->ViewMax = 1e-5;
    TAxis* volts = plot.AddAxis(1);
    volts->Color = clBlue;
    volts->Position = 1e10;  // beyond any time or current: drawn at the right edge
    volts->ViewMin = 0;
    volts->ViewMax = 400;
    plot.XAxes[0]->Unit = "s";
    plot.YAxes[0]->Unit = "A";
    volts->Unit = "V";

    TViewLines lines;
    lines.Vout = plot.MakeItem<TLine>();
    lines.VOn = plot.MakeItem<TLine>();
    lines.IOn = plot.MakeItem<TLine>();
    lines.IOff = plot.MakeItem<TLine>();
    // Named as the legend and the readout show them.
    lines.Vout->Name = "V'out";
    lines.VOn->Name = "V on";
    lines.IOn->Name = "I on";
    lines.IOff->Name = "I off";
    lines.Vout->YAxis = volts;
    lines.Vout->Style = StyleDashed;
    lines.VOn->YAxis = volts;
    lines.IOff->Style = StyleDashed;
    for (TLine* line : {lines.Vout.get(), lines.VOn.get(), lines.IOn.get(), lines.IOff.get()}) line->AutoRange = true;
    // The two families are filled alike, one line for each colour, so that the same index in both
    // means the same load. ShowGain pairs them by it: solid for the exact curve, dashed for FHA in
    // the same colour.
    for (auto* family : {&lines.GainExact, &lines.GainFha})
        for (const TColor color : GainColors) {
            TItemPtr<TLine> line = plot.MakeItem<TLine>();
            line->YAxis = volts;
            line->Color = color;
            line->Style = family == &lines.GainFha ? StyleDashed : StyleSolid;
            line->AutoRange = true;
            line->Visible = false;
            family->push_back(std::move(line));
        }
    for (auto* mark : {&lines.MarkR1, &lines.MarkR2}) {
        *mark = plot.MakeItem<TBar>(1);
        (*mark)->Color = ResonanceMarkColor;
        (*mark)->Style = StyleDotted;
        (*mark)->Visible = false;
    }
    // The envelope's lines as a table. A line without a colour of its own is left unset;
    // HoldCurves reads that as the colour of its y axis.
    const struct {
        TItemPtr<TLine>* Line;
        const char* Name;
        TAxis* Axis;
        std::int32_t Style;
        std::optional<TColor> Color;
    } envelope[] = {
        {&lines.EnvelopeI1, "|i_1| peak", plot.YAxes[0].get(), StyleSolid, std::nullopt},
        {&lines.EnvelopeCharge, "Q_out / T", plot.YAxes[0].get(), StyleSolid, EnvelopeChargeColor},
        {&lines.EnvelopeVMax, "v_Cres max", volts, StyleSolid, std::nullopt},
        {&lines.EnvelopeVMin, "v_Cres min", volts, StyleDashed, std::nullopt},
        {&lines.EnvelopeVout, "v_out", volts, StyleSolid, EnvelopeVoutColor},
        {&lines.EnvelopeHard, "hard turn-on", plot.YAxes[0].get(), StyleSolid, EnvelopeHardColor},
    };
    for (const auto& e : envelope) {
        *e.Line = plot.MakeItem<TLine>();
        (*e.Line)->Name = e.Name;
        (*e.Line)->YAxis = e.Axis;
        (*e.Line)->Style = e.Style;
        (*e.Line)->Color = e.Color;
        (*e.Line)->AutoRange = true;
        (*e.Line)->Visible = false;
    }
    // In the order in which ShowResponse lists its curves. There must be at least as many names as
    // ResponseColors has colours, since the loop runs over the colours.
    const char* responseNames[] = {"plant", "compensator", "loop"};
    for (std::size_t k = 0; k < std::size(ResponseColors); ++k)
        for (auto* family : {&lines.ResponseMag, &lines.ResponsePhase}) {
            TItemPtr<TLine> line = plot.MakeItem<TLine>();
            const bool phase = family == &lines.ResponsePhase;
            line->Name = std::string(responseNames[k]) + (phase ? " phase" : " dB");
            if (phase) line->YAxis = volts;
            line->Color = ResponseColors[k];
            line->Style = phase ? StyleDashed : StyleSolid;
            line->AutoRange = true;
            line->Visible = false;
            family->push_back(std::move(line));
        }
    for (auto* mark : {&lines.MarkCrossover, &lines.MarkPhaseCrossover}) {
        *mark = plot.MakeItem<TBar>(1);
        (*mark)->Color = ResonanceMarkColor;
        (*mark)->Style = StyleDotted;
        (*mark)->Visible = false;
    }
    // Built with 0 where the frequency marks above are built with 1: these two stand at a value on
    // a y axis, those at a value on the x axis.
    for (auto* mark : {&lines.MarkZeroDB, &lines.MarkMinus180}) {
        *mark = plot.MakeItem<TBar>(0);
        (*mark)->Color = ResonanceMarkColor;
        (*mark)->Style = StyleDotted;
        (*mark)->Visible = false;
    }
    // The phase curves are drawn on this axis, so -180 is in degrees. The value is fixed here;
    // ShowResponse only switches the mark on.
    lines.MarkMinus180->YAxis = volts;
    lines.MarkMinus180->Value = -180;
    return lines;
}

namespace {

// Half way from a colour to the plot's background (0x00BBGGRR).
TColor Faded(TColor color) {
    // Averages one colour channel. The mask takes the channel out first, so no carry reaches its
    // neighbour, and the sum is halved before it is shifted back: 0x40 and 0xC0 give 0x80.
    const auto mix = [](TColor a, TColor b, int shift) {
        return (((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2 << shift;
    };
    return mix(color, clInfoBk, 0) | mix(color, clInfoBk, 8) | mix(color, clInfoBk, 16);
}

}  // namespace

// Freezes the visible curves as lines of their own, in a paler colour and named "name: curve", so
// that they outlast the next run. Lines are copied point by point; functions are sampled at
// samples + 1 places across the present x range and hold nothing beyond it. The caller owns the
// returned lines.
std::vector<TItemPtr<TLine>> HoldCurves(TGraph2D& plot, const std::string& name, int samples) {
    std::vector<TItemPtr<TLine>> held;
    const TAxis& x = *plot.XAxes[0];
    const auto hold = [&](const TRenderObj& from, const std::string& curve, TColor color, std::int32_t style,
                          TFunctionBuff points) {
        TItemPtr<TLine> line = plot.MakeItem<TLine>();
        line->Name = curve.empty() ? "" : name + ": " + curve;
        line->XAxis = from.XAxis;
        line->YAxis = from.YAxis;
        line->Color = Faded(color);
        line->Style = style;
        line->Points = std::move(points);
        held.push_back(std::move(line));
    };
    // The state curves come in pieces, one per state: a name is one curve.
    std::vector<std::vector<const TFunction*>> curves;
    for (const TRenderObj* item : plot.Items) {
        if (!item->Visible) continue;
        if (const auto* f = dynamic_cast<const TFunction*>(item)) {
            // Pieces with the same name are collected into one curve. Unnamed functions are never
            // merged, each stays a curve by itself.
            auto it = std::find_if(curves.begin(), curves.end(),
                                   [&](const auto& c) { return !f->Name.empty() && c.front()->Name == f->Name; });
            if (it == curves.end())
                curves.push_back({f});
            else
                it->push_back(f);
        } else if (const auto* l = dynamic_cast<const TLine*>(item)) {
            if (!l->Points.empty()) hold(*l, l->Name, l->Color.value_or(l->YAxis->Color), l->Style, l->Points);
        }
    }
    for (const auto& pieces : curves) {
        TFunctionBuff points;
        for (int k = 0; k <= samples; ++k) {
            // The last sample is taken at ViewMax itself, not computed, so that rounding cannot
            // put it beside the range's end.
            const double at = k == samples ? x.ViewMax : x.ViewMin + (x.ViewMax - x.ViewMin) * k / samples;
            // The first piece with a value here supplies it. Where none has one, the point becomes
            // NaN and the line breaks instead of bridging the gap.
            double v = Undefined;
            for (const TFunction* f : pieces)
                if (f->Fn && !IsUndefined(v = f->Fn->Eval(at))) break;
            points.push_back({at, IsUndefined(v) ? NAN : v});
        }
        hold(*pieces.front(), pieces.front()->Name, pieces.front()->YAxis->Color, pieces.front()->Style,
             std::move(points));
    }
    // Under what comes: first in the drawing order.
    std::vector<TRenderObj*>& items = plot.Items;
    // Stable, so the held curves keep their order among themselves, and so do all the others.
    std::stable_partition(items.begin(), items.end(), [&](const TRenderObj* item) {
        return std::any_of(held.begin(), held.end(), [&](const TItemPtr<TLine>& h) { return h.get() == item; });
    });
    return held;
}

// `secondary` changes only the label of the exact curve. The current is printed as given, so the
// caller has to convert it beforehand, as ShowGain does.
std::string GainLineName(bool exact, double iout, bool secondary) {
    return std::string(exact ? (secondary ? "Vout " : "V'out ") : "FHA ") + TGraph2D::FormatSI(iout, 4) + "A";
}

namespace {

void SetGainLinesVisible(TViewLines& lines, bool visible) {
    for (auto* family : {&lines.GainFha, &lines.GainExact})
        for (auto& line : *family)
            if (line) line->Visible = visible;
    for (auto* mark : {&lines.MarkR1, &lines.MarkR2})
        if (*mark) (*mark)->Visible = visible;
}

void SetResponseLinesVisible(TViewLines& lines, bool visible) {
    for (auto* family : {&lines.ResponseMag, &lines.ResponsePhase})
        for (auto& line : *family)
            if (line) line->Visible = visible;
    for (auto* mark : {&lines.MarkCrossover, &lines.MarkPhaseCrossover, &lines.MarkZeroDB, &lines.MarkMinus180})
        if (*mark) (*mark)->Visible = visible;
}

// The plot as the views other than the map draw it: the map hidden, the
// axes where the calculator has always had them.
void HideMap(TViewLines& lines) {
    // The map itself is kept for reuse and only hidden, while the contours and legend keys are
    // dropped, since ShowMap makes them anew.
    if (lines.Map) lines.Map->Visible = false;
    lines.MapContours.clear();
    lines.MapKeys.clear();
    if (!lines.Vout) return;
    // The plot is reached through a line's owner, hence the return above when there is no line.
    // ShowMap and ShowResponse move the axes to the edges and ShowMap hides the second y axis; all
    // that is undone here.
    TGraph2D& plot = *lines.Vout->Owner;
    plot.XAxes[0]->Position = 0;
    plot.YAxes[0]->Position = 0;
    for (auto& axis : plot.YAxes) axis->Visible = true;
}


}  // namespace

// Puts one load's exact and FHA curves into the pair of lines with the same index. Lines beyond
// the family's curves are emptied and hidden; curves beyond the lines are not drawn.
TViewResult ShowGain(const TGainFamily& family, TViewLines& lines, bool secondary) {
    TViewResult result;
    result.Gain = true;
    // Seen from the secondary, currents are multiplied by U and voltages divided by it: with U =
    // 2, 5 A and 400 V become 10 A and 200 V.
    const double u = secondary ? family.Parameters.U : 1;
    for (std::size_t c = 0; c < lines.GainExact.size(); ++c) {
        TLine* exact = lines.GainExact[c].get();
        TLine* fha = lines.GainFha[c].get();
        if (exact == nullptr || fha == nullptr) continue;
        exact->Points.clear();
        fha->Points.clear();
        exact->Visible = fha->Visible = c < family.Curves.size();
        if (c >= family.Curves.size()) continue;
        exact->Name = GainLineName(true, family.Curves[c].Iout * u, secondary);
        fha->Name = GainLineName(false, family.Curves[c].Iout * u, secondary);
        const TGainSeries series = AlignedSeries(family, c);
        for (std::size_t k = 0; k < family.Frequencies.size(); ++k) {
            exact->Points.push_back({family.Frequencies[k], series.Exact[k] / u});
            fha->Points.push_back({family.Frequencies[k], series.Fha[k] / u});
        }
    }
    if (lines.MarkR1) {
        lines.MarkR1->Value = family.SeriesResonance;
        // A resonance that is not finite has no place on the axis, so its mark is hidden.
        lines.MarkR1->Visible = std::isfinite(family.SeriesResonance);
    }
    if (lines.MarkR2) {
        lines.MarkR2->Value = family.MagnetisingResonance;
        lines.MarkR2->Visible = std::isfinite(family.MagnetisingResonance);
    }
    result.XMin = family.Frequencies.empty() ? 0 : family.Frequencies.front();
    result.XMax = family.Frequencies.empty() ? 1 : family.Frequencies.back();
    // Widens an empty range so that the axis has a length: 100000 Hz alone gives 100000 to 101001.
    if (!(result.XMax > result.XMin)) result.XMax = result.XMin * 1.01 + 1;  // a single frequency
    // The volts that make M = 1. It is divided by u like the curves, so M reads the same on either
    // side: Vin = 400 V gives 200 V, or 100 V with u = 2.
    result.GainScale = family.Parameters.Vin / 2 / u;
    return result;
}

void TCalculation::Take(const TResult& run) {
    Log.insert(Log.end(), run.Log.begin(), run.Log.end());
}

// The start goes back to EntryStart together with the design, so that the next search does not
// begin from a state left by the former parameters.
void TakeOverParameters(const TPassResult& pass, TCalculation& calc) {
    calc.Design = pass.Design();
    calc.Start = EntryStart();
}

namespace {

// Leaves out lines that do not exist, so that callers can go through the result without testing.
std::vector<TLine*> EnvelopeLines(const TViewLines& lines) {
    std::vector<TLine*> all;
    for (TLine* line : {lines.EnvelopeI1.get(), lines.EnvelopeCharge.get(), lines.EnvelopeVMax.get(),
                        lines.EnvelopeVMin.get(), lines.EnvelopeVout.get(), lines.EnvelopeHard.get()})
        if (line != nullptr) all.push_back(line);
    return all;
}

// The envelope shown or hidden; the output's line only where the output
// is the capacitor's (held, it is a constant).
void ShowEnvelope(const TViewLines& lines, bool shown, const TStartUpRun& run) {
    // All lines first, then the two with conditions of their own: the order matters, since the
    // later settings override this one.
    for (TLine* line : EnvelopeLines(lines)) line->Visible = shown;
    if (lines.EnvelopeVout) lines.EnvelopeVout->Visible = shown && run.OutputFilter;
    if (lines.EnvelopeHard) lines.EnvelopeHard->Visible = shown && HardPeriods(run).Count > 0;
}

std::vector<TLine*> SweepLinesOf(const TViewLines& lines) {
    std::vector<TLine*> all;
    for (TLine* line : {lines.Vout.get(), lines.VOn.get(), lines.IOn.get(), lines.IOff.get()})
        if (line != nullptr) all.push_back(line);
    return all;
}

// A sweep's points in its lines; a point without a steady state (its
// figures NaN) breaks them.
void DrawSweep(const std::vector<TSweepPoint>& points, const TViewLines& lines) {
    // Every line gets as many points as the sweep has, so that one index means the same load in
    // all four and no points of a longer sweep remain.
    for (TLine* line : SweepLinesOf(lines)) line->Points.resize(points.size());
    for (std::size_t at = 0; at < points.size(); ++at) {
        const TSweepPoint& p = points[at];
        if (lines.Vout) lines.Vout->Points[at] = {p.I, p.Vout};
        if (lines.VOn) lines.VOn->Points[at] = {p.I, p.VOn};
        if (lines.IOn) lines.IOn->Points[at] = {p.I, p.IOn};
        if (lines.IOff) lines.IOff->Points[at] = {p.I, p.IOff};
    }
}

// Each period's charge over the period is the current it passed:
// comparable with the load's current on the same axis.
void DrawEnvelope(const TStartUpRun& run, double period, const TViewLines& lines) {
    const std::pair<TLine*, const std::vector<double>*> series[] = {
        {lines.EnvelopeI1.get(), &run.I1Peak},
        {lines.EnvelopeCharge.get(), &run.Charge},
        {lines.EnvelopeVMax.get(), &run.VCresMax},
        {lines.EnvelopeVMin.get(), &run.VCresMin},
        {lines.EnvelopeVout.get(), &run.VoutEnd},
    };
    for (const auto& [line, values] : series) {
        if (line == nullptr) continue;
        // The charge is the only series that is scaled, recognised by its address: 50 µC in a
        // period of 10 µs is drawn as 5 A.
        const double scale = values == &run.Charge ? 1 / period : 1;
        line->Points.resize(values->size());
        for (std::size_t k = 0; k < values->size(); ++k)
            line->Points[k] = {static_cast<double>(k + 1), (*values)[k] * scale};
    }
    if (TLine* hard = lines.EnvelopeHard.get()) {
        hard->Points.clear();
        // The shortest list sets the end, so a run that recorded no switching data draws no
        // strokes.
        const std::size_t n = std::min({run.HardQ1.size(), run.HardQ2.size(), run.I1Peak.size()});
        for (std::size_t k = 0; k < n; ++k) {
            if (!run.HardQ1[k] && !run.HardQ2[k]) continue;
            // A stroke from 0 up to the period's peak: runs of hard periods
            // read as a red band under the |i_1| envelope.
            const double at = static_cast<double>(k + 1);
            hard->Points.push_back({at, 0});
            hard->Points.push_back({at, run.I1Peak[k]});
            // The NaN point ends the stroke; without it the line would run on from this period's
            // peak to the next stroke's foot.
            hard->Points.push_back({NAN, NAN});
        }
    }
}

}  // namespace

// Switches a finished start-up run between its envelope over the periods and the waveforms of its
// last period, without running anything. A run that recorded no period shows the waveforms
// whatever is asked. The x axis changes its meaning with the choice, so unit, caption and range
// are set here together.
void ShowStartUpPart(TViewLines& lines, TViewResult& view, bool lastPeriod) {
    const bool envelope = !lastPeriod && !view.StartUp.I1Peak.empty();
    ShowEnvelope(lines, envelope, view.StartUp);
    lines.Period.SetVisible(!envelope);
    view.Envelope = envelope;
    if (lines.EnvelopeI1) {
        TGraph2D& plot = *lines.EnvelopeI1->Owner;
        plot.XAxes[0]->Unit = envelope ? "" : "s";
        plot.XAxes[0]->Caption = envelope ? "period" : "t";
    }
    if (envelope) {
        const auto n = static_cast<double>(view.StartUp.I1Peak.size());
        // A single period lies at 1 itself: the view centres it.
        view.XMin = n > 1 ? 1 : 0.5;
        view.XMax = n > 1 ? n : 1.5;
    } else {
        view.XMin = 0;
        view.XMax = view.Run.Design.Period();
    }
}

// Carries out a request on calc's engine and design. In order: hide the other views' curves, name
// the axes, find the output voltage to start into if one is needed, run the view, show the
// engine's states and name the axes again. The result keeps the run, so that ShowViewAgain and
// ShowStartUpPart can draw it without a new calculation.
TViewResult RunView(const TViewRequest& request, TViewLines& lines, TCalculation& calc) {
    TViewResult result;
    const TDesign& design = calc.Design;
    const double period = design.Period();
    for (TLine* line : {lines.Vout.get(), lines.VOn.get(), lines.IOn.get(), lines.IOff.get()}) line->Visible = false;
    for (TLine* line : EnvelopeLines(lines)) line->Visible = false;

    // A gain family being computed afresh keeps the old curves in sight
    // until the new ones replace them; the other views hide them.
    if (request.View != TView::Gain) SetGainLinesVisible(lines, false);
    if (request.View != TView::Response) SetResponseLinesVisible(lines, false);

    // The sweep draws against the load current, the gain view against the
    // switching frequency with the gain M on the left axis, the other views
    // against time (set after the run too: every new state names the time axis).
    const auto nameAxes = [&request, &lines] {
        TLine* line = lines.Vout.get();
        if (line == nullptr) return;
        TGraph2D& plot = *line->Owner;
        const bool gain = request.View == TView::Gain, response = request.View == TView::Response;
        plot.XAxes[0]->Unit = request.View == TView::Sweep ? "A" : gain || response ? "Hz" : "s";
        plot.XAxes[0]->Caption = gain || response ? "f" : request.View == TView::Sweep ? "I'out" : "t";
        // Set for every view, not only switched on for the response: otherwise the next view would
        // inherit the logarithmic axis.
        plot.XAxes[0]->Logarithmic = response;
        plot.YAxes[0]->Unit = gain ? "" : response ? "dB" : "A";
        plot.YAxes[0]->Caption = gain ? "M" : "";
        plot.YAxes[0]->PlainNumbers = gain || response;
        if (plot.YAxes.size() > 1) {
            plot.YAxes[1]->Unit = response ? "\u00B0" : "V";
            plot.YAxes[1]->PlainNumbers = response;
        }
    };
    nameAxes();
    TRunOptions options;
    options.Start = calc.Start;
    options.StartOfDesign = false;
    options.Log = calc.LogEnabled;
    // The ratings are asked for only in the two views named here.
    options.Ratings = request.View == TView::Steady || request.View == TView::StartUp;
    // Takes the run by value: the log and the period count are read first, then the run is moved
    // into the result.
    const auto keep = [&](TResult run) {
        calc.Take(run);
        result.Periods += run.Figures.Periods;
        result.Run = std::move(run);
        result.RunMade = true;
    };
    // With the current given, a run from rest goes into the output voltage
    // the steady state of these entries gives at that current, whatever the
    // V'out entry showed before; without a steady state it does not run.
    double intoVout = request.VoutValue;
    bool startable = true;
    // With the output capacitor and its load the run starts from the
    // capacitor's own voltage: there is none to search for.
    const bool filtered = design.Cout > 0 && request.CalcI;
    if ((request.View == TView::Transient || request.View == TView::StartUp) && request.CalcI && !filtered) {
        TRunOptions steadyOptions = options;
        // This search only supplies a voltage, so it does without the ratings.
        steadyOptions.Ratings = false;
        TResult steady = FindSteadyState(calc.Engine, design, TLoad::OutputCurrent(request.IoutValue), steadyOptions);
        if (steady.Ok()) {
            calc.Take(steady);  // its log; its periods are not the run's
            intoVout = result.Vout = steady.Figures.Vout;
            result.VoltageFound = true;
        } else {
            // The failed search is kept as the view's run, so that ViewFailed and the message tell
            // the user why nothing was started.
            steady.Message = "No output voltage to start into: " + steady.Message;
            keep(std::move(steady));
            startable = false;
        }
    }
    switch (request.View) {
    case TView::Transient:
        if (filtered) {
            // With the capacitor a single period is a start-up run of length 1. Only its last, and
            // only, period is kept.
            TStartUpRun run = StartUpRun(calc.Engine, design, TLoad::OutputCurrent(request.IoutValue), 1, {}, options,
                                         {}, request.StartVout);
            keep(run.Last);
        } else if (startable) {
            keep(StartUpPeriod(calc.Engine, design, intoVout, options));
        }
        result.XMax = period;
        break;
    case TView::Steady:
        if (request.CalcI) {
            keep(FindSteadyState(calc.Engine, design, TLoad::OutputCurrent(request.IoutValue), options));
            result.Vout = result.Run.Figures.Vout;
            result.VoltageFound = true;
            // A load resistor sets the current: shown as found.
            if (design.Rload > 0 && result.Run.Ok()) {
                result.Iout = result.Run.Figures.Iout;
                result.CurrentFound = true;
            }
        } else {
            keep(FindSteadyState(calc.Engine, design, TLoad::OutputVoltage(request.VoutValue), options));
            // The charge the rectifier passes per period is the output current's.
            result.Iout = result.Run.Figures.Iout;
            result.CurrentFound = true;
        }
        result.XMax = period;
        break;
    case TView::Sweep: {
        // The drawn period was filled from this engine's states, so it is cleared before the
        // states are freed.
        lines.Period.Clear();
        calc.Engine.FreeStates();
        // The log then holds the messages of this sweep alone, added point by point below.
        calc.Log.clear();
        // Returns with Ran false and no run made, which ViewFailed does not count as a failure.
        if (request.SweepSteps <= 0) {
            result.Ran = false;
            return result;
        }
        const std::int32_t steps = request.SweepSteps;
        // Swept over the current: a load resistor would fix it.
        TDesign swept = design;
        // Only the copy loses the resistor; calc's design keeps it.
        swept.Rload = 0;
        TSweep sweep = SweepLoad(calc.Engine, swept, request.IoutValue, steps, options);
        for (const TResult& point : sweep.Points) {
            const double current = point.Load.Value;
            const TPeriodFigures& f = point.Figures;
            // The figures of a search that failed are those of its last
            // attempt, none of a steady state.
            if (point.Ok())
                result.Points.push_back({current, f.Vout, f.VOnMax, f.IOnMax, f.IOffMax, ""});
            else
                result.Points.push_back({current, NAN, NAN, NAN, NAN, point.Message});
            calc.Take(point);
        }
        DrawSweep(result.Points, lines);
        result.Periods = sweep.Periods;
        // The last point becomes the view's run. It may be moved out only now, after its figures
        // and log have been taken.
        if (!sweep.Points.empty()) {
            result.Run = std::move(sweep.Points.back());
            result.RunMade = true;
        }
        for (TLine* line : {lines.Vout.get(), lines.VOn.get(), lines.IOn.get(), lines.IOff.get()})
            line->Visible = true;
        result.XMax = request.IoutValue;
        // One point alone would give no range to draw in: 10 A is shown from 5 to 15 A, 0 A from
        // -1 to 1 A.
        if (steps == 1) {
            // A single point lies at the load itself: the view centres it.
            const double half = request.IoutValue > 0 ? 0.5 * request.IoutValue : 1;
            result.XMin = request.IoutValue - half;
            result.XMax = request.IoutValue + half;
        }
        result.Sweep = true;
        break;
    }
    case TView::Gain:
        result.Gain = true;
        result.Ran = false;  // the curves come from GainFamily
        break;
    case TView::Map:
        result.Map = true;
        result.Ran = false;  // the map comes from OperatingMap
        break;
    case TView::Response:
        result.Response = true;
        result.Ran = false;  // the response comes from LoopResponse
        break;
    case TView::StartUp: {
        // The failed search for a voltage is already kept as the run; the start-up data stay
        // empty, so ShowStartUpPart falls back to the waveforms.
        if (!startable) break;
        const TLoad load = filtered ? TLoad::OutputCurrent(request.IoutValue) : TLoad::OutputVoltage(intoVout);
        TStartUpRun run = StartUpRun(calc.Engine, design, load, request.StartUpPeriods, request.SoftStart, options,
                                     request.Steps, request.StartVout, request.LoopClosed ? &request.Loop : nullptr);
        // Hands over a copy of the last period: `run` is needed whole for the envelope and is
        // moved into the result afterwards.
        keep(run.Last);
        if (filtered && result.Run.Ok()) {
            // The output the run ends at: its last period's mean.
            result.Vout = result.Run.Figures.Vout;
            result.VoltageFound = true;
        }
        DrawEnvelope(run, period, lines);
        result.StartUp = std::move(run);
        break;
    }
    }
    // The states of a sweep's last search would crowd the current axis near
    // zero and its auto zoom: hidden there, shown in the waveform views.
    if (lines.Vout) lines.Period.Show(*lines.Vout->Owner, calc.Engine);
    lines.Period.SetVisible(!result.Sweep && !result.Gain && !result.Map && !result.Response);
    // The map keeps its place while a new one is computed, as the gain curves do.
    if (request.View != TView::Map) HideMap(lines);
    nameAxes();
    // Has to follow nameAxes, which names the x axis "t" in seconds. With the envelope shown, this
    // renames it to "period".
    if (request.View == TView::StartUp) ShowStartUpPart(lines, result, request.LastPeriodShown);
    return result;
}

// A sweep has failed only when not one of its points has a steady state; SweepFailureText reports
// the single gaps. The test of RunMade comes first because none_of is true for an empty list.
bool ViewFailed(const TViewResult& view) {
    if (!view.RunMade) return false;
    if (view.Sweep)
        return std::none_of(view.Points.begin(), view.Points.end(), [](const TSweepPoint& p) { return p.Error.empty(); });
    return !view.Run.Ok();
}

// Counts the failed points and quotes the reason of the first one only. Empty when every point
// succeeded.
std::string SweepFailureText(const TViewResult& view) {
    std::size_t failed = 0;
    const TSweepPoint* first = nullptr;
    for (const TSweepPoint& p : view.Points)
        if (!p.Error.empty()) {
            ++failed;
            if (first == nullptr) first = &p;
        }
    if (failed == 0) return "";
    return std::to_string(failed) + " of " + std::to_string(view.Points.size()) +
           " sweep points have no steady state and are left out (the first at I'out = " +
           TGraph2D::FormatSI(first->I, 4) + "A: " + first->Error + ")";
}

// Draws a kept view again, for instance after the engine has been used for something else.
// Everything is hidden first, then only what the view's flags name is filled and shown.
void ShowViewAgain(const TViewResult& view, TViewLines& lines, TCalculation& calc) {
    for (TLine* line : SweepLinesOf(lines)) line->Visible = false;
    for (TLine* line : EnvelopeLines(lines)) line->Visible = false;
    SetGainLinesVisible(lines, false);
    SetResponseLinesVisible(lines, false);
    // Rebuilds the engine's states from the kept run; Period.Show below reads them, so this comes
    // before it.
    if (view.RunMade) ReplayPeriod(calc.Engine, view.Run);
    if (lines.Vout) lines.Period.Show(*lines.Vout->Owner, calc.Engine);
    if (view.Sweep) {
        DrawSweep(view.Points, lines);
        for (TLine* line : SweepLinesOf(lines)) line->Visible = true;
    }
    if (view.Envelope) {
        // The period length comes from the kept run's design, not from calc.Design, whose entries
        // may have changed since.
        DrawEnvelope(view.StartUp, view.Run.Design.Period(), lines);
        ShowEnvelope(lines, true, view.StartUp);
    }
    lines.Period.SetVisible(!view.Sweep && !view.Gain && !view.Envelope && !view.Response);
    // Used for its effect on the lines and axes. The TViewResult it returns is dropped, since
    // `view` already has the ranges.
    if (view.Response) ShowResponse(view.Loop, lines);
}

// Lists the x axes first, then the y axes. RestoreAxes hands the entries out by position alone, so
// both must go through the axes in the same order. Position and visibility are not part of the
// state.
std::vector<TAxisState> AxesState(const TGraph2D& plot) {
    std::vector<TAxisState> state;
    for (const auto* axes : {&plot.XAxes, &plot.YAxes})
        for (const auto& axis : *axes)
            state.push_back({axis->ViewMin, axis->ViewMax, axis->Caption, axis->Unit, axis->PlainNumbers,
                             axis->Logarithmic});
    return state;
}

void RestoreAxes(TGraph2D& plot, const std::vector<TAxisState>& state) {
    std::size_t k = 0;
    for (auto* axes : {&plot.XAxes, &plot.YAxes})
        for (auto& axis : *axes) {
            // With fewer entries than axes, the remaining axes keep what they have.
            if (k >= state.size()) return;
            const TAxisState& s = state[k++];
            axis->ViewMin = s.ViewMin;
            axis->ViewMax = s.ViewMax;
            axis->Caption = s.Caption;
            axis->Unit = s.Unit;
            axis->PlainNumbers = s.PlainNumbers;
            axis->Logarithmic = s.Logarithmic;
        }
}

// The current that counts as full load: the given one, or the one found at the given output
// voltage. NaN with the reason in `error` when there is no steady state. The search is not handed
// calc.Engine, but its log is taken into calc.
double GainFullLoad(const TViewRequest& request, TCalculation& calc, std::string& error) {
    if (request.CalcI) return request.IoutValue;
    // From start values of the design alone, so that the loads are the same
    // bit for bit whatever ran before.
    TRunOptions options;
    // Half the input voltage comes first: Vin = 380 V starts at 190. calc.Start is left out on
    // purpose, since it may depend on earlier runs.
    options.Start = {calc.Design.Vin / 2, 0, 0, request.VoutValue};
    options.StartOfDesign = false;
    options.Log = calc.LogEnabled;
    const TResult run = FindSteadyState(calc.Design, TLoad::OutputVoltage(request.VoutValue), options);
    calc.Take(run);
    error = run.Message;
    if (!run.Ok()) return NAN;
    return run.Figures.Iout;
}

// True where the output voltage is a result and not the entry. Sweep, gain and map search for it
// even when the request gives a voltage.
bool VoltageSearched(const TViewRequest& request) {
    return request.View == TView::Sweep || request.View == TView::Gain || request.View == TView::Map || request.CalcI;
}

// Finds the pair of output voltage and current that the entries describe: one is given, the other
// comes from a steady state search. When that search fails, Why holds its message.
TMapNominal MapNominal(const TViewRequest& request, TCalculation& calc) {
    TMapNominal nominal;
    nominal.Vin = calc.Design.Vin;
    nominal.U = calc.Design.U;
    if (!request.CalcI) {
        nominal.Vout = request.VoutValue;
        nominal.Iout = GainFullLoad(request, calc, nominal.Why);
        return nominal;
    }
    nominal.Iout = request.IoutValue;
    TRunOptions options;
    options.Start = EntryStart();
    options.StartOfDesign = false;
    options.Log = calc.LogEnabled;
    const TResult run = FindSteadyState(calc.Design, TLoad::OutputCurrent(request.IoutValue), options);
    calc.Take(run);
    if (run.Ok()) nominal.Vout = run.Figures.Vout;
    else nominal.Why = run.Message;
    return nominal;
}

// Reads the two optional steps and the start voltage, and returns the first problem or an empty
// text. Texts read before the faulty one have already been stored.
std::string ReadRunSteps(const std::string& loadStep, const std::string& vinStep, const std::string& startVout,
                         TRunSteps& steps, double& vout0) {
    const auto step = [](const char* what, const std::string& text, std::int32_t& period, double& value) {
        // Period 0 stands for no step. It is set before anything is read, so a blank or faulty
        // text cannot leave an old step behind.
        period = 0;
        value = 0;
        if (text.find_first_not_of(" \t") == std::string::npos) return std::string();
        const std::size_t colon = text.find(':');
        const std::string wrong = std::string("the ") + what + " \"" + EscapedForMessage(text) +
                                  "\" needs PERIOD:VALUE, e.g. 800:20";
        if (colon == std::string::npos) return wrong;
        // "800:20" splits into period 800 and value 20. The period must be a whole number within
        // the limits of a start-up run, while the value may be written with an SI prefix.
        const TIntConversion k = ConvertIntValue(text.substr(0, colon));
        const TSIConversion v = ConvertSIValue(text.substr(colon + 1));
        if (!k.Ok || !v.Ok || !Within(TQuantity::StartUpPeriods, k.Value)) return wrong;
        period = k.Value;
        value = v.Value;
        return std::string();
    };
    if (std::string p = step("load step", loadStep, steps.LoadPeriod, steps.Load); !p.empty()) return p;
    if (std::string p = step("input step", vinStep, steps.VinPeriod, steps.Vin); !p.empty()) return p;
    vout0 = 0;
    if (startVout.find_first_not_of(" \t") != std::string::npos) {
        const TSIConversion v = ConvertSIValue(startVout);
        if (!v.Ok) return "the output's start voltage \"" + EscapedForMessage(startVout) + "\" " + SIFailureText(v.Failure);
        vout0 = v.Value;
    }
    return "";
}

// Tells what is wrong with a request before it is run, empty when nothing is. Apart from the
// sweep's steps, only the start-up view has anything to check.
std::string ViewProblem(const TViewRequest& request, const TSettings& entries, const TDesign& design) {
    if (request.View == TView::Sweep && request.SweepSteps <= 0)
        return "Show.Steps = \"" + entries.Steps + "\": the sweep needs at least one step";
    if (request.View != TView::StartUp) return "";
    const std::int32_t n = request.StartUpPeriods;
    // Checked first, since the limits on the steps and on the soft start below are measured
    // against n.
    if (!Within(TQuantity::StartUpPeriods, n))
        return "the start-up run takes " + RangeText(TQuantity::StartUpPeriods) + " periods, not " + std::to_string(n);
    const bool filtered = design.Cout > 0 && request.CalcI;
    if (std::string problem = StepProblem(design, filtered, n, request.Steps); !problem.empty()) {
        if (request.Steps.LoadPeriod > 0 && !filtered && design.Cout > 0)
            problem += ", the output current given (a voltage given holds the output)";
        return problem;
    }
    // Written as a negation so that NaN is refused along with negative and infinite voltages.
    if (!(request.StartVout >= 0 && std::isfinite(request.StartVout)))
        return "the output's start voltage must be 0 or more";
    const TSoftStart& soft = request.SoftStart;
    // 0 periods means no soft start, so its on-time is not looked at.
    if (soft.Periods == 0) return "";
    // The ramp has to end before the run does: a run of 100 periods allows 1 to 99.
    if (soft.Periods < 0 || soft.Periods >= n)
        return "the soft start takes 1 to " + std::to_string(n - 1) + " periods of the run's " + std::to_string(n) +
               " (the on-time reaches Ton in the period after them), not " + std::to_string(soft.Periods);
    if (!(soft.Ton0 > 0 && soft.Ton0 <= design.Ton))
        return "the soft start's on-time " + TGraph2D::FormatSI(soft.Ton0, 6) + "s must be above 0 and at most Ton = " +
               TGraph2D::FormatSI(design.Ton, 6) + "s";
    return "";
}

// One row per point, failed ones included, so the rows match the sweep's steps. The reasons of the
// failures are not written.
std::string SweepTable(const std::vector<TSweepPoint>& points) {
    const auto cell = [](double value) { return FormatGeneral(value, 15); };
    std::string table = "I\tVout\tVOn\tIOn\tIOff\r\n";
    for (const TSweepPoint& p : points)
        table += cell(p.I) + "\t" + cell(p.Vout) + "\t" + cell(p.VOn) + "\t" + cell(p.IOn) + "\t" + cell(p.IOff) + "\r\n";
    return table;
}

// One row per period, counted from 1. The other lists are read at the index of I1Peak and so must
// be at least as long.
std::string StartUpTable(const TStartUpRun& run) {
    const auto cell = [](double value) { return FormatGeneral(value, 15); };
    // (The output's columns where it is the capacitor's.)
    const bool out = run.OutputFilter && run.VoutEnd.size() == run.I1Peak.size();
    // `out` decides the header here and the cells below, so the columns and the rows agree.
    std::string table = std::string("period\tI1Peak\tVCresMax\tVCresMin\tCharge") +
                        (out ? "\tVoutEnd\tVoutMean\tHardQ1\tHardQ2" : "") + "\r\n";
    for (std::size_t k = 0; k < run.I1Peak.size(); ++k) {
        table += std::to_string(k + 1) + "\t" + cell(run.I1Peak[k]) + "\t" + cell(run.VCresMax[k]) + "\t" +
                 cell(run.VCresMin[k]) + "\t" + cell(run.Charge[k]);
        if (out)
            table += "\t" + cell(run.VoutEnd[k]) + "\t" + cell(run.VoutMean[k]) + "\t" +
                     std::to_string(static_cast<int>(run.HardQ1[k])) + "\t" +
                     std::to_string(static_cast<int>(run.HardQ2[k]));
        table += "\r\n";
    }
    return table;
}

// Finds the run's largest and smallest values and the periods, counted from 1, in which they are
// met. A run without periods returns the defaults, which StartUpRatingRows recognises by the
// period.
TStartUpExtremes StartUpExtremes(const TStartUpRun& run) {
    TStartUpExtremes e;
    const std::size_t n = run.I1Peak.size();
    if (n == 0) return e;
    e.I1Peak = *std::max_element(run.I1Peak.begin(), run.I1Peak.end());
    e.VCresMax = *std::max_element(run.VCresMax.begin(), run.VCresMax.end());
    e.VCresMin = *std::min_element(run.VCresMin.begin(), run.VCresMin.end());
    // Once settled, the periods differ in their last digits only: an
    // extreme is met at the first period that comes within the settling
    // tolerance of it, not where the rounding happens to put it.
    const double volts = std::max({std::fabs(e.VCresMax), std::fabs(e.VCresMin), std::fabs(run.Last.Design.Vin)});
    // The first period whose value is within the tolerance of the extreme. Both voltages share one
    // scale, so a minimum near 0 V does not get a tolerance near 0: with 400 V the tolerance is
    // 0.4 mV.
    const auto first = [n](const std::vector<double>& values, double extreme, double within) {
        for (std::size_t k = 0; k < n; ++k)
            if (std::fabs(values[k] - extreme) <= within) return static_cast<std::int32_t>(k + 1);
        return static_cast<std::int32_t>(n);
    };
    // From the settled period on the periods count as one: an extreme met
    // only while the run creeps towards its end is the settled period's.
    const std::int32_t settled = run.Settled >= 0 ? run.Settled + 1 : static_cast<std::int32_t>(n);
    // With Settled = 40 the run counts as settled from period 41, so an extreme first met in
    // period 57 is reported for period 41.
    e.I1PeakPeriod = std::min(settled, first(run.I1Peak, e.I1Peak, 1e-6 * e.I1Peak));
    e.VCresMaxPeriod = std::min(settled, first(run.VCresMax, e.VCresMax, 1e-6 * volts));
    e.VCresMinPeriod = std::min(settled, first(run.VCresMin, e.VCresMin, 1e-6 * volts));
    return e;
}

// The rows for a start-up run, in this order: the extremes of the run, the hard turn-ons, the
// output's answers, and the ratings of the last period. The first three groups appear only where
// the run has data for them.
std::vector<TRatingRow> StartUpRatingRows(const TStartUpRun& run, const TRatings& last) {
    std::vector<TRatingRow> rows;
    const TStartUpExtremes e = StartUpExtremes(run);
    if (e.I1PeakPeriod > 0) {
        const auto add = [&](const char* name, const char* key, double value, std::int32_t period, const char* unit) {
            rows.push_back({std::string(name) + " (period " + std::to_string(period) + ")", key, value, unit,
                            FormatSI(value, 5) + unit});
        };
        add("i_1 peak of the run", "RunI1Peak", e.I1Peak, e.I1PeakPeriod, "A");
        add("v_Cres max of the run", "RunVCresMax", e.VCresMax, e.VCresMaxPeriod, "V");
        add("v_Cres min of the run", "RunVCresMin", e.VCresMin, e.VCresMinPeriod, "V");
    }
    const THardPeriods hard = HardPeriods(run);
    if (hard.Count > 0) {
        rows.push_back({"first hard turn-on of the run (" + hard.Switches + ")", "RunFirstHardPeriod",
                        static_cast<double>(hard.First), "", "period " + std::to_string(hard.First)});
        rows.push_back({"periods with a hard turn-on", "RunHardPeriods", static_cast<double>(hard.Count), "",
                        std::to_string(hard.Count) + " (" + hard.Ranges + ")"});
    }
    // The output's answer to the start and each step (secondary side).
    const double u = run.Last.Design.U > 0 ? run.Last.Design.U : 1;
    for (const TOutputResponse& r : run.Responses) {
        // The keys are joined from cause and quantity, such as "LoadStepOvershoot". A cause other
        // than "start" and "load step" is keyed as the input step.
        const std::string key = r.Cause == "start" ? "Start" : r.Cause == "load step" ? "LoadStep" : "InputStep";
        const std::string what = r.Cause == "start" ? "start" : r.Cause + " (period " + std::to_string(r.Period) + ")";
        const auto volts = [&](const std::string& name, const std::string& k, double v) {
            rows.push_back({"V_out " + name + " after the " + what, key + k, v / u, "V", FormatSI(v / u, 5) + "V"});
        };
        volts("final", "Final", r.Final);
        volts("undershoot", "Undershoot", r.Undershoot);
        volts("overshoot", "Overshoot", r.Overshoot);
        // Settled counts periods from 1 here; 0 means that the output did not come within 1 %
        // before the end.
        rows.push_back({"within 1 % after the " + what + " from period", key + "Settled",
                        static_cast<double>(r.Settled), "",
                        r.Settled > 0 ? std::to_string(r.Settled) : std::string("not within the run")});
    }
    const std::vector<TRatingRow> lastRows = RatingRows(last);
    rows.insert(rows.end(), lastRows.begin(), lastRows.end());
    return rows;
}

// The whole run's verdict takes precedence over the last period's: one hard turn-on anywhere sets
// `hard`. Only a run without any is judged by its last period.
std::string StartUpSwitchingNote(const TStartUpRun& run, const TRatings& last, bool& hard) {
    const THardPeriods h = HardPeriods(run);
    if (h.Count == 0) return SwitchingNote(last, hard);
    hard = true;
    const bool one = h.Count == 1;
    // A few ranges as they are, more by their count.
    const bool few = std::count(h.Ranges.begin(), h.Ranges.end(), ',') < 2;
    // The verb follows the number of switches: "Q1 turns", "Q1 and Q2 turn".
    const std::string verb = h.Switches == "Q1 and Q2" ? " turn" : " turns";
    std::string note = h.Switches + verb + " on hard in " +
                       (few ? (one ? "period " : "periods ") + h.Ranges + " of the start-up"
                            : std::to_string(h.Count) + " periods of the start-up from period " +
                                  std::to_string(h.First)) +
                       (h.Capacitive ? " (capacitive mode)" : " (the swing is incomplete)");
    // Still hard at the end: how, in the last period.
    const std::size_t n = run.HardQ1.size();
    if (n > 0 && (run.HardQ1[n - 1] || run.HardQ2[n - 1])) {
        // Only receives SwitchingNote's answer; `hard` is already true and must not be
        // overwritten.
        bool lastHard = false;
        note += "; in the last period " + SwitchingNote(last, lastHard);
    }
    return note;
}

// One line for an output response, its voltages divided by u, so u must not be 0.
// StartUpRatingRows replaces such a value by 1 before dividing.
std::string ResponseText(const TOutputResponse& r, double u) {
    const auto volts = [u](double v) { return FormatSI(v / u, 4) + "V"; };
    std::string text = r.Cause + (r.Cause == "start" ? "" : " at period " + std::to_string(r.Period)) + ": ";
    // Without a finite end value the deviations have nothing to be measured from, so the text
    // stops here.
    if (!std::isfinite(r.Final)) return text + "no steady state to settle on";
    text += "to " + volts(r.Final) + ", ";
    // A start is reported without an undershoot when it has none; a step shows the value even at
    // 0.
    if (r.Cause != "start" || r.Undershoot > 0) text += volts(r.Undershoot) + " under, ";
    text += volts(r.Overshoot) + " over, ";
    text += r.Settled > 0 ? "within 1 % from period " + std::to_string(r.Settled) : "not within 1 % before the run ends";
    return text;
}

// Settled counts from 0 and is negative when the run never settled; the text counts from 1.
std::string SettledText(const TStartUpRun& run) {
    return run.Settled >= 0 ? "period " + std::to_string(run.Settled + 1) : "not within the run";
}

std::string LogTail(const std::vector<std::string>& log, std::size_t count) {
    // With 5 entries and count = 2 the text starts at index 3 and reads "[...]" followed by the
    // last two lines. A log no longer than count is given whole, without the mark.
    const std::size_t first = log.size() > count ? log.size() - count : 0;
    std::string text = first > 0 ? "[...]" : "";
    for (std::size_t i = first; i < log.size(); ++i) {
        if (i > 0) text += '\n';  // after "[...]" or the line before
        text += log[i];
    }
    return text;
}

// Sets the ranges in steps that build on each other: the x range, the y axes fitted to the data,
// the cut of the gain view, the M axis derived from it, and last the ranges the view gives itself,
// which override the fitted ones.
void AutoZoom(TGraph2D& plot, const TViewResult& view, const void* sender) {
    plot.XAxes[0]->ViewMin = view.XMin;
    plot.XAxes[0]->ViewMax = view.XMax;
    plot.Redraw(sender);
    for (auto& axis : plot.YAxes) {
        axis->FitToData();
        // A waveform that is zero but for the rounding of its arithmetic (no
        // input voltage, say) is drawn flat at 0, not blown up to its noise.
        constexpr double Noise = 1e-9;
        // The test on DataMin < DataMax leaves axes without any spread to what FitToData made of
        // them.
        if (axis->DataMin < axis->DataMax && std::max(std::fabs(axis->DataMin), std::fabs(axis->DataMax)) < Noise) {
            axis->ViewMin = -1;
            axis->ViewMax = 1;
        }
    }
    // With the load drawing a fixed current nothing damps the magnetising
    // resonance at light load: its peak (M in the hundreds) would flatten
    // every other part of the curves. The view stops at M = 3, where design
    // work ends; zooming out shows the rest.
    if (view.GainScale > 0 && plot.YAxes.size() > 1) {
        // Cuts the upper end and then keeps the lower one at most 90 % of it and not below 0, so
        // the range cannot close up. With an upper end of 600 V, a lower end of 580 V moves to 540
        // V and one of -30 V to 0.
        TAxis& volts = *plot.YAxes[1];
        volts.ViewMax = std::min(volts.ViewMax, GainViewMaxM * view.GainScale);
        volts.ViewMin = std::max(std::min(volts.ViewMin, 0.9 * volts.ViewMax), 0.0);
    }
    // After the cut above, since the M axis is computed from the volts axis. Without a gain scale
    // it does nothing.
    MatchGainAxis(plot, view.GainScale);
    // The map's grid exactly, without the curves' margins.
    if (std::isfinite(view.YMin) && std::isfinite(view.YMax) && view.YMin < view.YMax) {
        plot.YAxes[0]->ViewMin = view.YMin;
        plot.YAxes[0]->ViewMax = view.YMax;
    }
    // ShowResponse sets this second range for the phase; ShowMap sets only the first one.
    if (std::isfinite(view.Y2Min) && std::isfinite(view.Y2Max) && view.Y2Min < view.Y2Max && plot.YAxes.size() > 1) {
        plot.YAxes[1]->ViewMin = view.Y2Min;
        plot.YAxes[1]->ViewMax = view.Y2Max;
    }
    plot.Redraw(sender);
}

// Makes M on the left and volts on the right two scales of the same height: 0 to 600 V at 200 V
// per unit of M gives 0 to 3. To be called again whenever the volts axis changes.
void MatchGainAxis(TGraph2D& plot, double gainScale) {
    if (!(gainScale > 0) || plot.YAxes.size() < 2) return;
    plot.YAxes[0]->ViewMin = plot.YAxes[1]->ViewMin / gainScale;
    plot.YAxes[0]->ViewMax = plot.YAxes[1]->ViewMax / gainScale;
}


// Draws one figure of an operating map as coloured cells over input voltage and load current, with
// contours of the switching frequency and a legend. The other views' curves are hidden even when
// the map is empty, so nothing outdated stays beside the new axis names.
TViewResult ShowMap(const TOperatingMap& map, int figure, TViewLines& lines) {
    TViewResult view;
    view.Map = true;
    view.Ran = !map.Points.empty();
    view.Vout = map.Request.Vout;
    if (!lines.Vout) return view;
    TGraph2D& plot = *lines.Vout->Owner;
    // Comes before the axis settings below, since it also puts the axes back to their usual
    // positions.
    HideMap(lines);
    lines.Period.SetVisible(false);
    SetGainLinesVisible(lines, false);
    SetResponseLinesVisible(lines, false);
    plot.XAxes[0]->Logarithmic = false;
    for (TLine* line : {lines.Vout.get(), lines.VOn.get(), lines.IOn.get(), lines.IOff.get()}) line->Visible = false;
    for (TLine* line : EnvelopeLines(lines)) line->Visible = false;
    // The axes at the plot's left and bottom edges, clear of the cells; the
    // volts axis has nothing to show.
    plot.XAxes[0]->Position = -1e300;
    plot.YAxes[0]->Position = -1e300;
    for (std::size_t k = 1; k < plot.YAxes.size(); ++k) plot.YAxes[k]->Visible = false;
    plot.XAxes[0]->Caption = "Vin";
    plot.XAxes[0]->Unit = "V";
    plot.YAxes[0]->Caption = "I'out";
    plot.YAxes[0]->Unit = "A";
    plot.YAxes[0]->PlainNumbers = false;
    if (map.Points.empty()) return view;

    const auto figures = MapFigures();
    // An index out of range shows the nearest figure instead of reading past the list.
    const TMapFigure& shown = figures[static_cast<std::size_t>(std::clamp(figure, 0, static_cast<int>(figures.size()) - 1))];
    if (!lines.Map) lines.Map = plot.MakeItem<TColorMap>();
    TColorMap& cells = *lines.Map;
    cells.Visible = true;
    cells.X = map.Vin;
    cells.Y = map.Iout;
    // Emptied together and then filled with one entry for each point, so that values, marks and
    // markers stay aligned with the grid.
    cells.Values.clear();
    cells.Marks.clear();
    cells.Markers.clear();
    std::vector<double> frequency;
    bool reasons[3] = {false, false, false}, hard = false;
    for (const TMapPoint& p : map.Points) {
        cells.Values.push_back(shown.Of(p));
        frequency.push_back(p.Ok() ? p.State.Figures.Frequency : NAN);
        // Grey stays for points without a reason of their own, such as those not run.
        TColor mark = clMarkGrey;
        switch (p.Reason) {
        case TMapReason::GainTooLow: mark = MapGainTooLowColor, reasons[0] = true; break;
        case TMapReason::AboveFMax: mark = MapAboveFMaxColor, reasons[1] = true; break;
        case TMapReason::NoSteadyState: mark = MapNoStateColor, reasons[2] = true; break;
        case TMapReason::Ok:
        case TMapReason::NotRun: break;
        }
        cells.Marks.push_back(mark);
        // One switch that does not turn on softly is enough. Points without valid ratings are not
        // marked, since nothing is known of their turn-on.
        const bool switchesHard = p.Ok() && p.State.Ratings.Valid &&
                                  !(p.State.Ratings.Q1.TurnOn.Soft && p.State.Ratings.Q2.TurnOn.Soft);
        hard = hard || switchesHard;
        cells.Markers.push_back(switchesHard ? cmCross : cmNone);
    }
    cells.MarkerColor = MapHardColor;
    cells.ScaleMin.reset();
    cells.ScaleMax.reset();
    cells.Caption = shown.Caption;
    cells.Unit = shown.Unit;
    cells.PlainNumbers = *shown.Unit == '\0';
    // Contours need at least two values in each direction to run between.
    if (map.Vin.size() > 1 && map.Iout.size() > 1)
        lines.MapContours = MakeContours(cells, frequency, ContourLevels(frequency, 6), MapContourColor, "Hz");
    const char* reasonNames[] = {"gain too low", "above f_max", "no steady state"};
    const TColor reasonColors[] = {MapGainTooLowColor, MapAboveFMaxColor, MapNoStateColor};
    // The legend names only the reasons that occur in this map.
    for (int k = 0; k < 3; ++k)
        if (reasons[k]) lines.MapKeys.push_back({reasonNames[k], reasonColors[k], true});
    if (hard) lines.MapKeys.push_back({"hard turn-on (x)", MapHardColor, true});
    // (The contours are white over the map; a white line on the legend's paper would not show.)
    if (!lines.MapContours.empty()) lines.MapKeys.push_back({"white lines: switching frequency", 0x808080, false});
    // The range goes to the outer edges of the cells, not to the grid's values, so that the border
    // cells are not cut off.
    const std::vector<double> x = TColorMap::Edges(map.Vin), y = TColorMap::Edges(map.Iout);
    view.XMin = x.front();
    view.XMax = x.back();
    view.YMin = y.front();
    view.YMax = y.back();
    return view;
}

// Draws plant, compensator and loop as magnitude and phase over a logarithmic frequency axis. The
// response is copied into the result, from which ShowViewAgain draws it again.
TViewResult ShowResponse(const TLoopResponse& response, TViewLines& lines) {
    TViewResult view;
    view.Response = true;
    view.Ran = response.Ok;
    view.Loop = response;
    if (!lines.Vout) return view;
    TGraph2D& plot = *lines.Vout->Owner;
    HideMap(lines);
    lines.Period.SetVisible(false);
    SetGainLinesVisible(lines, false);
    for (TLine* line : {lines.Vout.get(), lines.VOn.get(), lines.IOn.get(), lines.IOff.get()}) line->Visible = false;
    for (TLine* line : EnvelopeLines(lines)) line->Visible = false;
    // Hidden before the early return below, so that a failed response leaves no former curves in
    // sight.
    SetResponseLinesVisible(lines, false);
    plot.XAxes[0]->Caption = "f";
    plot.XAxes[0]->Unit = "Hz";
    plot.XAxes[0]->Logarithmic = true;
    plot.YAxes[0]->Caption = "";
    plot.YAxes[0]->Unit = "dB";
    plot.YAxes[0]->PlainNumbers = true;
    if (plot.YAxes.size() > 1) {
        plot.YAxes[1]->Unit = "\u00B0";
        plot.YAxes[1]->PlainNumbers = true;
    }
    if (!response.Ok || response.F.empty()) return view;
    // The plant and the compensator normalised ((δV/V)/(δTon/Ton) and its
    // inverse's units), so that all three read on one dB axis and add up.
    std::vector<std::complex<double>> plant, compensator;
    for (std::size_t k = 0; k < response.F.size(); ++k) {
        plant.push_back(response.ControlNormalised(k));
        // Stays empty without a compensator; the loop further down then clears and hides the curve
        // instead of leaving old points.
        if (response.Compensated) compensator.push_back(response.CompensatorNormalised(k));
    }
    // In the order of ResponseMag and ResponsePhase as SetUpPlot made them.
    const std::vector<const std::vector<std::complex<double>>*> curves = {&plant, &compensator, &response.Loop};
    std::vector<double> dBs, degrees;
    for (std::size_t c = 0; c < curves.size() && c < lines.ResponseMag.size(); ++c) {
        const auto& h = *curves[c];
        const std::vector<double> phase = UnwrappedDegrees(h);
        TLine& mag = *lines.ResponseMag[c];
        TLine& deg = *lines.ResponsePhase[c];
        mag.Points.clear();
        deg.Points.clear();
        for (std::size_t k = 0; k < h.size(); ++k) {
            // A magnitude of 10 gives 20 dB. One of 0 gives minus infinity, which the test below
            // keeps out of the zoom.
            mag.Points.push_back({response.F[k], 20 * std::log10(std::abs(h[k]))});
            deg.Points.push_back({response.F[k], phase[k]});
            if (std::isfinite(mag.Points.back().Y)) dBs.push_back(mag.Points.back().Y);
            if (std::isfinite(phase[k])) degrees.push_back(phase[k]);
        }
        mag.Visible = deg.Visible = !h.empty();
    }
    // Auto zoom without the last points' plunge, where the sampled
    // compensator's pole meets half the switching frequency: the values'
    // 1st to 99th percentile, with a margin.
    const auto range = [](std::vector<double> v, double pad, double& lo, double& hi) {
        // Without values the ends stay untouched, and AutoZoom then leaves the axis alone if they
        // are not finite.
        if (v.empty()) return;
        std::sort(v.begin(), v.end());
        // Of 300 values three are passed over at each end, leaving v[3] to v[296]. Below 100
        // values the division gives 0 and nothing is cut.
        lo = v[v.size() / 100] - pad;
        hi = v[v.size() - 1 - v.size() / 100] + pad;
    };
    range(dBs, 10, view.YMin, view.YMax);
    range(degrees, 20, view.Y2Min, view.Y2Max);
    // The axes at the plot's edges: 0 dB and 0 Hz lie anywhere or nowhere.
    plot.XAxes[0]->Position = -1e300;
    plot.YAxes[0]->Position = -1e300;
    if (response.Compensated) {
        const TLoopMargins& m = response.Margins;
        lines.MarkCrossover->Value = m.Crossover;
        // A loop that never crosses the level has no finite crossover, and so no mark.
        lines.MarkCrossover->Visible = std::isfinite(m.Crossover);
        lines.MarkPhaseCrossover->Value = m.PhaseCrossover;
        lines.MarkPhaseCrossover->Visible = std::isfinite(m.PhaseCrossover);
        lines.MarkZeroDB->Value = 0;
        lines.MarkZeroDB->Visible = true;
        lines.MarkMinus180->Visible = true;
    }
    view.XMin = response.F.front();
    view.XMax = response.F.back();
    return view;
}

// With a load resistor the current source is set to 0: the resistor alone is the load, and adding
// the entered current would count it twice.
TLoad LoopLoad(const TViewRequest& request, const TDesign& design) {
    return TLoad::OutputCurrent(design.Rload > 0 ? 0 : request.IoutValue);
}

// The response needs a capacitor whose voltage can move, and a load beside it. Empty when both are
// there.
std::string ResponseProblem(const TViewRequest& request, const TDesign& design) {
    if (!(design.Cout > 0))
        return "the frequency response needs the output capacitor (Elements.Cout) and its load";
    if (!(design.Rload > 0) && !request.CalcI)
        return "the frequency response needs the load: the current given (Elements.CalcI = 1) or Elements.Rload";
    return "";
}

// Uses the compensator as entered unless a crossover is asked for. Only then is the plant
// computed, since CompensatorOf needs it to place the crossover. Returns the problem, or empty
// text.
std::string ResolveCompensator(const TDesign& design, const TLoad& load, const TLoopSettings& loop,
                               TCompensator& compensator) {
    compensator = loop.Compensator;
    if (!(loop.Crossover > 0)) return "";
    const TSmallSignal model = SmallSignalModel(design, load);
    if (!model.Ok) return "no plant for the compensator's crossover: " + model.Message;
    return CompensatorOf(model, loop, compensator);
}

// Prepares a closed-loop start-up run: reads the entries, models the plant at the steady state,
// settles the compensator and derives reference and on-time limits. A returned text means the run
// cannot be made; `warning` is for a loop that can be run but is unstable. `loop` may be partly
// filled when a problem is returned.
std::string ClosedLoopOf(const TSettings& settings, const TDesign& design, const TLoad& load,
                         const TGainRequest& limits, TLoopControl& loop, std::string& warning) {
    warning.clear();
    const TLoopEntries entries = ReadLoopEntries(settings);
    if (!entries.Problems.empty()) return entries.Problems.front();
    if (!entries.Loop.Compensated) return "the closed loop needs a compensator: Loop.Gain or Loop.Crossover";
    if (!(design.Cout > 0)) return "the closed loop needs the output capacitor (Elements.Cout) and its load";
    const TIntConversion ramp = ConvertIntValue(settings.LoopRamp);
    if (!ramp.Ok || ramp.Value < 0 || ramp.Value > MaxStartUpPeriods)
        return "Loop.Ramp = \"" + EscapedForMessage(settings.LoopRamp) + "\" is out of range: 0 to " +
               std::to_string(MaxStartUpPeriods) + " periods";
    const TSmallSignal model = SmallSignalModel(design, load);
    if (!model.Ok) return "no steady state to regulate to: " + model.Message;
    if (const std::string problem = CompensatorOf(model, entries.Loop, loop.Compensator); !problem.empty())
        return problem;
    // The output regulates to the voltage that the design reaches at this load with its own Ton.
    loop.Reference = model.Steady.Figures.Vout;
    loop.RampPeriods = ramp.Value;
    // Half a period is Ton + Toff, so the highest frequency gives the shortest on-time: 200 kHz
    // with Toff = 200 ns gives 2.5 - 0.2 = 2.3 µs, and 50 kHz gives 9.8 µs as the longest.
    loop.TonMin = 1 / (2 * limits.FMax) - design.Toff;
    loop.TonMax = 1 / (2 * limits.FMin) - design.Toff;
    // The steady state's own on-time must be reachable, or the controller could not hold the
    // reference. The negated form also refuses limits that are NaN.
    if (!(loop.TonMin > 0 && loop.TonMax >= design.Ton && design.Ton >= loop.TonMin))
        return "the on-time " + FormatSI(design.Ton, 5) + "s lies outside the controller's range (Gain.FMin .. Gain.FMax)";
    // A sampled loop is stable while its spectral radius is below 1. The negation warns for NaN
    // too.
    if (!(ClosedLoopSpectralRadius(model, loop.Compensator) < 1)) {
        // Made only to pass the margins and the radius to MarginsText.
        TLoopResponse r;
        r.Compensated = true;
        r.Margins = LoopMargins(model, loop.Compensator);
        r.SpectralRadius = ClosedLoopSpectralRadius(model, loop.Compensator);
        warning = "the loop is unstable at the steady state: " + MarginsText(r);
    }
    return "";
}

// The loop is optional for a map: without a compensator or an output capacitor the map is made
// without it and no problem is returned, unlike in ClosedLoopOf.
std::string MapLoopOf(const TSettings& settings, const TDesign& design, const TLoad& load, TMapRequest& request) {
    // Off from the start, so that each early return leaves the request without a loop, whatever it
    // held before.
    request.Looped = false;
    const TLoopEntries entries = ReadLoopEntries(settings);
    if (!entries.Problems.empty()) return entries.Problems.front();
    if (!entries.Loop.Compensated || !(design.Cout > 0)) return "";
    if (const std::string problem = ResolveCompensator(design, load, entries.Loop, request.Loop); !problem.empty())
        return "Loop: " + problem;
    request.Looped = true;
    return "";
}
