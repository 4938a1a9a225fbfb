// The operating map: a 41 × 41 map of the README's LLC (Lh = 5 Ls1, 360–410 V,
// no load to 1.5 A, regulated to its output at 400 V and full load) and of
// the start values' SRC, on one and two worker threads; beside it the
// on-time solve of one point alone, which the map's points are measured by.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "core/DesignCurves.h"
#include "core/OperatingMap.h"
#include "tests/common/designs.h"

namespace {

struct TMapCase {
    TDesign Design;
    TMapRequest Request;
};

TMapCase Llc() {
    TMapCase c;
    c.Design = {400, 100e-12, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 4};
    const TResult nominal = FindSteadyState(c.Design, TLoad::OutputCurrent(1.5));
    c.Request.Vout = nominal.Figures.Vout;
    c.Request.VinMin = 360;
    c.Request.VinMax = 410;
    c.Request.IoutMin = 0;
    c.Request.IoutMax = 1.5;
    c.Request.FMin = 60e3;
    c.Request.FMax = 250e3;
    return c;
}

TMapCase Src() {
    TMapCase c;
    c.Design = EngineDesign(StartDesign());
    c.Request.Vout = FindSteadyState(c.Design, TLoad::OutputCurrent(1)).Figures.Vout;
    c.Request.VinMin = 340;
    c.Request.VinMax = 420;
    c.Request.IoutMin = 0;
    c.Request.IoutMax = 1;
    c.Request.FMin = 50e3;
    c.Request.FMax = 300e3;
    return c;
}

void Map(benchmark::State& state, TMapCase (*make)()) {
    const TMapCase c = make();
    TOperatingMap map;
    for (auto _ : state) map = OperatingMap(c.Design, c.Request, static_cast<int>(state.range(0)));
    const auto points = static_cast<double>(map.Points.size());
    state.counters["points"] = points;
    state.counters["regulated"] = static_cast<double>(map.Count(TMapReason::Ok));
    if (c.Request.Looped)
        state.counters["looped"] = static_cast<double>(
            std::count_if(map.Points.begin(), map.Points.end(), [](const TMapPoint& p) { return std::isfinite(p.PhaseMargin); }));
    state.counters["periods/point"] = map.Periods / points;
    state.counters["time/point"] =
        benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(Map, Llc41x41, Llc)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The LLC with its output capacitor (20 µF) and a type-II compensator: each
// regulated point also rates the loop (its plant with the capacitor, the
// crossover and the margins).
TMapCase LlcLoop() {
    TMapCase c = Llc();
    c.Design.Cout = 20e-6;
    c.Request.Looped = true;
    const double fs = c.Design.Frequency();
    c.Request.Loop = {6.8e-5, 3 * fs / 500, fs / 4};
    return c;
}
BENCHMARK_CAPTURE(Map, LlcLoop41x41, LlcLoop)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Map, Src41x41, Src)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One point of the LLC's map (400 V, full load) solved alone on one thread.
void SolveTonAlone(benchmark::State& state) {
    const TMapCase c = Llc();
    TTonSolution s;
    for (auto _ : state) s = SolveTon(c.Design, c.Request.Vout, 1.5, c.Request.FMin, c.Request.FMax, 1);
    if (!s.Found) state.SkipWithError(s.Error.c_str());
    state.counters["periods"] = s.Periods;
}
BENCHMARK(SolveTonAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
