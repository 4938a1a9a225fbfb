// Design curves at the calculator's start values: a gain family of four
// loads × 100 points on worker threads, and one on-time solve.
#include <benchmark/benchmark.h>

#include "core/DesignCurves.h"
#include "tests/common/designs.h"

namespace {

TDesign StartParameters() {
    const TTestDesign d = StartDesign();
    return EngineDesign(d);
}

void GainFamily4x100(benchmark::State& state) {
    const TDesign p = StartParameters();
    TGainRequest request;
    // The grid spans two octaves around the series resonance, half to twice that frequency, so
    // points on both sides of it are timed.
    request.FMin = 0.5 * SeriesResonance(p);
    request.FMax = 2 * SeriesResonance(p);
    request.Points = 100;
    request.Loads = GainLoads(StartDesign().Iout);
    int failed = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter gives the failed points of one family, not a sum that
        // grows with the iteration count.
        failed = 0;
        for (const TGainCurve& c : GainCurves(p, request, static_cast<int>(state.range(0)))) failed += c.Failed;
    }
    state.counters["points failed"] = failed;
}
// The argument is the thread count handed to GainCurves; wall time is measured because the main
// thread's CPU time would miss work done on other threads.
BENCHMARK(GainFamily4x100)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void SolveTonOnce(benchmark::State& state) {
    const TDesign p = StartParameters();
    // Computed before the loop, so only the solve is timed.
    const double fr = SeriesResonance(p);
    for (auto _ : state) {
        const TTonSolution s = SolveTon(p, 180, StartDesign().Iout, 0.5 * fr, 2 * fr, 2);
        if (!s.Found) state.SkipWithError(s.Error.c_str());
        benchmark::DoNotOptimize(s.Ton);
    }
}
BENCHMARK(SolveTonOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
