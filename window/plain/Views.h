// The calculator's three views on the engine and the plot, shared by the
// window and the batch tool so that both show the same numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Graph2D.h"
#include "ParameterPass.h"

enum class TView { Transient, Steady, Sweep };

// The four curves of the switching-stress sweep, drawn against the load current.
struct TSweepLines {
    TItemPtr<TLine> Vout;  // output voltage found (volts axis, dashed)
    TItemPtr<TLine> VOn;   // largest switch voltage at turn-on (volts axis)
    TItemPtr<TLine> IOn;   // largest current at turn-on
    TItemPtr<TLine> IOff;  // largest current at turn-off (dashed)
};

// Prepares a new plot for the calculator: 0 … 10 µs, a second vertical axis
// in blue at the right edge for 0 … 400 V, the sweep curves. The engine
// draws into it while a TEngineHooks connects them.
TSweepLines SetUpPlot(TGraph2D& plot);

// Hands a parameter pass to the engine, with the start values every pass
// sets (190 V on Cres, no magnetising current) and the reset flag cleared.
void TakeOverParameters(const TPassResult& pass);

struct TViewRequest {
    TView View = TView::Steady;
    bool CalcI = true;          // the output current is given (else the voltage)
    double IoutValue = 0;       // primary-referred output current, A
    std::int32_t SweepSteps = 0;
};

struct TSweepPoint {
    double I, Vout, VOn, IOn, IOff;
};

struct TViewResult {
    bool Ran = true;          // false: a sweep without steps computed nothing
    double XMax = 1;          // right end of the horizontal range for auto zoom
    bool Sweep = false;       // the sweep curves are shown, not the states' waveforms
    bool VoltageFound = false;
    double Vout = 0;          // the search's output voltage (primary-referred)
    bool CurrentFound = false;
    double Iout = 0;          // with the voltage given: Qout over the period
    std::vector<TSweepPoint> Points;
};

// Why the view cannot run on the engine's parameters as a pass left them,
// naming the settings key: a value the engine would refuse (it would
// replace the whole set by its defaults: "Elements.Cres = "-1n" is out of
// range: it must be greater than 0"), or a sweep without steps. Empty when
// the view can run. A searched output voltage is not checked: the search
// sets it before the engine checks it.
std::string ViewProblem(const TViewRequest& request, const TSettings& entries);

// Runs a view on the engine's current parameters. The steady state and the
// sweep search the voltage from the engine's start values as they stand.
TViewResult RunView(const TViewRequest& request, TSweepLines& lines);

// The output current of a sweep point: 0 … Iout over the steps; a single
// step is the entered current.
double SweepCurrent(std::int32_t i, std::int32_t steps, double iout);

// The points of a sweep as a TAB-separated table with CR LF lines: a header
// "I Vout VOn IOn IOff", then each point with 15 significant digits.
std::string SweepTable(const std::vector<TSweepPoint>& points);

// The log page's text: the last `count` lines of the run log, one a line,
// after a line "[...]" when earlier ones are left out.
std::string LogTail(const std::vector<std::string>& log, std::size_t count);

// Auto zoom: the horizontal range 0 … xmax, each vertical axis fitted to the
// data of a first redraw, then the final redraw.
void AutoZoom(TGraph2D& plot, double xmax, const void* sender);
