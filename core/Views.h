// The calculator's views on the engine and the plot, shared by the
// window and the batch tool so that both show the same numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/DesignCurves.h"
#include "core/LoopResponse.h"
#include "core/MapEntries.h"
#include "core/ParameterPass.h"
#include "core/PeriodCurves.h"
#include "core/Ratings.h"
#include "engine/api.h"
#include "engine/startup.h"
#include "plot/ColorMap.h"
#include "plot/Contour.h"
#include "plot/Graph2D.h"

enum class TView { Transient, Steady, Sweep, Gain, StartUp, Map, Response };
// The views by the names the batch tool, the screenshot command and the JSON
// use: "steady", "transient", "sweep", "gain", "startup", "map", "response".
const char* ViewName(TView view);
bool ParseView(std::string_view name, TView& view);  // false for no view's name
std::string ViewNames();  // "steady, transient, sweep, gain, startup, map or response"

// What the views draw: the period of the calculation's engine and the lines.
struct TViewLines {
    TPeriodCurves Period;
    // The switching-stress sweep, drawn against the load current.
    TItemPtr<TLine> Vout;  // output voltage found (volts axis, dashed)
    TItemPtr<TLine> VOn;   // largest switch voltage at turn-on (volts axis)
    TItemPtr<TLine> IOn;   // largest current at turn-on
    TItemPtr<TLine> IOff;  // largest current at turn-off (dashed)
    // The gain view, against the switching frequency: for each load the
    // exact output voltage (solid) and its first-harmonic approximation
    // (dashed) in the load's colour, and dotted marks at f_r1 and f_r2.
    std::vector<TItemPtr<TLine>> GainExact, GainFha;
    TItemPtr<TBar> MarkR1, MarkR2;
    // The start-up run's envelope, against the period number: the peak of
    // |i_1| and the charge per period over T (current axis), v_Cres's
    // highest and lowest (volts axis).
    TItemPtr<TLine> EnvelopeI1, EnvelopeCharge, EnvelopeVMax, EnvelopeVMin;
    // With the output capacitor, its voltage at each period's end (volts axis).
    TItemPtr<TLine> EnvelopeVout;
    // The periods in which a switch turned on hard, marked under the |i_1|
    // peak (a stroke from 0 up to it at each).
    TItemPtr<TLine> EnvelopeHard;
    // The operating map, against the input voltage and the load: a figure's
    // colour map (made by its first showing), contours of the switching
    // frequency, and what the legend names besides them (the failing points'
    // colours, the hard turn-ons' marker, the contours).
    TItemPtr<TColorMap> Map;
    std::vector<TItemPtr<TContour>> MapContours;
    struct TMapKey {
        std::string Name;
        TColor Color;
        bool Swatch;  // a filled patch, else a line
    };
    std::vector<TMapKey> MapKeys;
    // The frequency response, against the frequency on a logarithmic axis:
    // the plant (control to output, normalised), the compensator (to match)
    // and the loop gain, each in dB (left axis, solid) and degrees (right
    // axis, dashed); dotted marks at the crossover and where the loop's
    // phase reaches −180°, and at 0 dB and −180°.
    std::vector<TItemPtr<TLine>> ResponseMag, ResponsePhase;
    TItemPtr<TBar> MarkCrossover, MarkPhaseCrossover, MarkZeroDB, MarkMinus180;
};

// The operating map's colours: the points that cannot be regulated by
// reason, the marker of a hard turn-on, the frequency's contours.
constexpr TColor MapGainTooLowColor = 0xA0A0A0, MapAboveFMaxColor = 0xE0E0E0, MapNoStateColor = 0x9090FF;
constexpr TColor MapHardColor = 0x0000FF, MapContourColor = clWhite;
// A map's picture has its legend in a strip of this height above the plot
// (two rows): the batch tool gives the plot the rest of the picture's height.
constexpr int MapLegendStrip = 40;

// The colours of the gain view's loads: no load, 25 %, 50 %, 100 %.
constexpr TColor GainColors[] = {0xC00000, 0x008000, 0x0080E0, 0x0000D0};
constexpr TColor ResonanceMarkColor = 0x808080;
constexpr TColor EnvelopeChargeColor = 0x008000;
constexpr TColor EnvelopeVoutColor = 0x0060D0;
constexpr TColor EnvelopeHardColor = 0x0000FF;
// The response view's curves: plant, compensator, loop gain.
constexpr TColor ResponseColors[] = {0x000000, 0x008000, 0x0000D0};

// Prepares a new plot for the calculator: 0 … 10 µs, a second vertical axis
// in blue at the right edge for 0 … 400 V, the sweep and gain lines.
TViewLines SetUpPlot(TGraph2D& plot);

// What the views run on: the design the last pass handed over, where every
// search of a view starts (the start values a pass sets: never a run's end,
// so that a view gives the same figures whichever view ran before it), the
// engine that holds the period shown, and the run log since a view last
// started afresh.
struct TCalculation {
    TDesign Design;
    TStart Start;
    TEngine Engine;
    bool LogEnabled = false;
    std::vector<std::string> Log;
    // Keeps a run's log lines.
    void Take(const TResult& run);
};

// Hands a parameter pass to the calculation, with the start values every
// pass sets (EntryStart).
void TakeOverParameters(const TPassResult& pass, TCalculation& calc);

struct TViewRequest {
    TView View = TView::Steady;
    bool CalcI = true;          // the output current is given (else the voltage)
    double IoutValue = 0;       // primary-referred output current, A
    double VoutValue = 0;       // primary-referred output voltage, V (when given)
    std::int32_t SweepSteps = 0;
    // The start-up run: periods from rest, the soft start, and whether the
    // plot shows the last period's waveforms rather than the envelope.
    std::int32_t StartUpPeriods = 0;
    TSoftStart SoftStart;
    bool LastPeriodShown = false;
    // With the output capacitor: steps of the load and the input, and the
    // output's voltage at switching on (primary-referred; 0: empty).
    TRunSteps Steps;
    double StartVout = 0;
    // With the output capacitor: the loop closed over the run (ClosedLoopOf).
    bool LoopClosed = false;
    TLoopControl Loop;
};

// The start-up run's periods unless asked otherwise: enough for the start
// values' designs to settle.
constexpr std::int32_t DefaultStartUpPeriods = 500;

// A point of the load sweep; one without a steady state has NaN figures and
// says why.
struct TSweepPoint {
    double I, Vout, VOn, IOn, IOff;
    std::string Error;
};

struct TViewResult {
    bool Ran = true;          // false: a sweep without steps computed nothing
    double XMin = 0;          // the horizontal range for auto zoom
    double XMax = 1;
    double YMin = NAN, YMax = NAN;  // the vertical range for auto zoom where given (the map's grid)
    double Y2Min = NAN, Y2Max = NAN;  // the right axis' range for auto zoom where given
    double GainScale = 0;     // gain view: Vin/2, the left axis shows V'out over it as the gain M
    bool Sweep = false;       // the sweep curves are shown, not the states' waveforms
    bool Gain = false;        // the gain lines are shown, not the states' waveforms
    bool Envelope = false;    // the start-up envelope is shown, not the states' waveforms
    bool Map = false;         // the operating map is shown, not the states' waveforms
    bool Response = false;    // the frequency response is shown, not the states' waveforms
    bool VoltageFound = false;
    double Vout = 0;          // the search's output voltage (primary-referred)
    bool CurrentFound = false;
    double Iout = 0;          // with the voltage given: Qout over the period
    std::vector<TSweepPoint> Points;
    // The period the calculation's engine holds after the view: the steady
    // state, the start-up period or the sweep's last point (none for the gain
    // view).
    TResult Run;
    bool RunMade = false;
    double Periods = 0;  // periods simulated for the view
    // The start-up run: its envelope, settling and last period (also Run).
    TStartUpRun StartUp;
    // The frequency response and the loop (response view).
    TLoopResponse Loop;
};

// The load of the gain view's full-load curve: the entered current, or,
// with the output voltage given, the current the steady state passes at
// that voltage (the steady-state view's own figure); NaN when there is no
// steady state.
double GainFullLoad(const TViewRequest& request, TCalculation& calc, std::string& error);

// Whether the view searches the output voltage (the sweep, the gain view,
// every view with the current given: the runs from rest go into the steady
// state's voltage) rather than taking it as given.
bool VoltageSearched(const TViewRequest& request);

// What the operating map's empty entries stand for: the entries' input,
// their output voltage (the steady state at their load, with the current
// given) and their load (the current the steady state passes, with the
// voltage given), each from the design's own start values.
TMapNominal MapNominal(const TViewRequest& request, TCalculation& calc);

// Why the view cannot run although its entries passed: a sweep without
// steps ("Show.Steps = "0": the sweep needs at least one step"), a start-up
// run of no periods or a soft start beyond the design's on-time. Empty when
// it can. (The values the engine would refuse are the pass's RuleProblems.)
std::string ViewProblem(const TViewRequest& request, const TSettings& entries, const TDesign& design);

// The steps of a start-up run and its output's start voltage as the entries
// and the batch tool's options give them: a step "PERIOD:VALUE" ("800:20",
// SI prefixes allowed; empty: none), the start voltage a value (empty: 0).
// Empty on success, else what is wrong ("the load step "x" needs
// PERIOD:VALUE, e.g. 800:20").
std::string ReadRunSteps(const std::string& loadStep, const std::string& vinStep, const std::string& startVout,
                         TRunSteps& steps, double& vout0);

// Runs a view on the calculation's design. The steady state and the sweep
// search the voltage from the calculation's start values as they stand.
// The gain view's curves take a while: here the plot is only made ready for
// them (the other views' curves hidden, the axes' units), GainFamily
// computes them (on worker threads) and ShowGain draws them.
TViewResult RunView(const TViewRequest& request, TViewLines& lines, TCalculation& calc);

// Whether a view's run found nothing to show: its period failed, or no point
// of its sweep has a steady state. (A gain family counts its own.)
bool ViewFailed(const TViewResult& view);

// "3 of 20 sweep points have no steady state and are left out (the first at
// I'out = 1.5A: Load beyond reach …)"; empty when every point has one.
std::string SweepFailureText(const TViewResult& view);

// Draws a view's result again as it was drawn, after a run that failed has
// drawn over it: its period computed again, its sweep or envelope lines.
// The axes are the caller's (AxesState before the run, RestoreAxes after).
void ShowViewAgain(const TViewResult& view, TViewLines& lines, TCalculation& calc);

struct TAxisState {
    double ViewMin, ViewMax;
    std::string Caption, Unit;
    bool PlainNumbers;
    bool Logarithmic;
};
std::vector<TAxisState> AxesState(const TGraph2D& plot);
void RestoreAxes(TGraph2D& plot, const std::vector<TAxisState>& state);

// Faded copies of the curves the plot shows now, kept under the next runs as
// a reference: each visible curve sampled over the visible horizontal range
// (its pieces joined by name), each visible line copied, in a colour half way
// to the background, drawn before everything else and left out of the auto
// zoom. Each is named "<name>: <curve>" ("14:32:05: i_1"), so that the
// legend and the readout tell the held sets apart.
std::vector<TItemPtr<TLine>> HoldCurves(TGraph2D& plot, const std::string& name, int samples = 2000);

// Puts a gain family into the gain lines (a point without a value breaks
// its line) and returns the view's range: the family's frequencies.
// With `secondary` the lines are the secondary side's, Vout = V'out / ü
// against the load's secondary current (the left axis still reads M).
TViewResult ShowGain(const TGainFamily& family, TViewLines& lines, bool secondary = false);

// Puts an operating map into the plot: the colour map of one of its figures
// (an index into MapFigures()) over the input voltage (horizontal) and the
// load (vertical), the points that cannot be regulated in their reason's
// colour, a cross where a switch turns on hard, contours of the switching
// frequency; returns the view's range (the grid). The other views' curves
// are hidden, as the other views hide the map.
TViewResult ShowMap(const TOperatingMap& map, int figure, TViewLines& lines);

// Puts a frequency response into the plot (the other views' curves hidden)
// and returns the view's range: its frequencies; the result holds it.
TViewResult ShowResponse(const TLoopResponse& response, TViewLines& lines);

// The load a response, a closed loop or the map's loop is taken at: the
// design's resistor where it has one, else the entered current.
TLoad LoopLoad(const TViewRequest& request, const TDesign& design);
// Why there is no response ("the frequency response needs the output
// capacitor (Elements.Cout) and its load"); empty where there is.
std::string ResponseProblem(const TViewRequest& request, const TDesign& design);

// The compensator with its gain: as entered, or the one that puts the
// crossover where entered at the design's steady state into `load`. Empty
// on success, else why not.
std::string ResolveCompensator(const TDesign& design, const TLoad& load, const TLoopSettings& loop,
                               TCompensator& compensator);

// The start-up's closed loop from [Loop]: the compensator (with the gain
// for its crossover at the design's steady state into `load`), the
// reference (that steady state's mean output, the on-time's own), its ramp
// over Loop.Ramp periods, and the on-time limits of `limits`' frequency
// range (the controller's). Empty on success, else why not; `warning`
// says where the loop is unstable at that steady state (the margins).
std::string ClosedLoopOf(const TSettings& settings, const TDesign& design, const TLoad& load,
                         const TGainRequest& limits, TLoopControl& loop, std::string& warning);

// The map's loop from [Loop]: where the design has its output capacitor and
// [Loop] a compensator, the map rates it at every point (its gain set for
// the crossover at the design's steady state into `load`). Empty on
// success (also where there is nothing to rate), else why not.
std::string MapLoopOf(const TSettings& settings, const TDesign& design, const TLoad& load, TMapRequest& request);

// The names of the gain lines, as the readout and the legends show them:
// "V'out 250mA", "FHA 250mA"; on the secondary side "Vout 2.5A" (the load's
// secondary current).
std::string GainLineName(bool exact, double iout, bool secondary = false);

// The points of a sweep as a TAB-separated table with CR LF lines: a header
// "I Vout VOn IOn IOff", then each point with 15 significant digits.
std::string SweepTable(const std::vector<TSweepPoint>& points);

// A start-up run's envelope as a TAB-separated table with CR LF lines: a
// header "period I1Peak VCresMax VCresMin Charge", then a row per period
// from 1, with 15 significant digits.
std::string StartUpTable(const TStartUpRun& run);

// The extremes of a start-up run and the periods (counted from 1) they fall
// in; NaN and 0 for a run without periods.
struct TStartUpExtremes {
    double I1Peak = NAN, VCresMax = NAN, VCresMin = NAN;
    std::int32_t I1PeakPeriod = 0, VCresMaxPeriod = 0, VCresMinPeriod = 0;
};
TStartUpExtremes StartUpExtremes(const TStartUpRun& run);

// A start-up run's ratings: the run's largest |i_1| peak and v_Cres
// extremes, then the last period's ratings.
std::vector<TRatingRow> StartUpRatingRows(const TStartUpRun& run, const TRatings& last);

// How the run's switches turned on, in one line: "Q1 and Q2 turn on hard in
// periods 1–14 of the start-up (capacitive mode)", else the last period's
// note (SwitchingNote); `hard` tells whether any turned on hard.
std::string StartUpSwitchingNote(const TStartUpRun& run, const TRatings& last, bool& hard);

// How the output answered the start or a step, in one line: "load step at
// period 800: to 181.2 V, 4.1 V under, 0 V over, within 1 % from period 857"
// (secondary-side volts: `u` is the turns ratio).
std::string ResponseText(const TOutputResponse& r, double u);

// The settled period in words: "period 412" (counted from 1), or "not
// within the run".
std::string SettledText(const TStartUpRun& run);

// Shows the start-up run's envelope against the period number, or its last
// period's waveforms against time, and sets the view's range to match.
void ShowStartUpPart(TViewLines& lines, TViewResult& view, bool lastPeriod);

// The log page's text: the last `count` lines of the run log, one a line,
// after a line "[...]" when earlier ones are left out.
std::string LogTail(const std::vector<std::string>& log, std::size_t count);

// Auto zoom: the view's horizontal range, each vertical axis fitted to the
// data of a first redraw (in the gain view the left axis then follows the
// volts as the gain M), then the final redraw.
// The gain view's auto zoom shows at most M = GainViewMaxM.
void AutoZoom(TGraph2D& plot, const TViewResult& view, const void* sender);
constexpr double GainViewMaxM = 3;

// The gain view's left axis: the volts axis' range divided by Vin/2, so
// both read the same line (and stay together under pan and zoom, which
// move every axis by the same pixels).
void MatchGainAxis(TGraph2D& plot, double gainScale);
