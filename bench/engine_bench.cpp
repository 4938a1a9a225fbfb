// The engine at the calculator's start-up values: one period, one
// steady-state search with the output current given, and the 20-point sweep
// of the switching-stress view; and the steady state over a grid of SRC and
// LLC designs. Run: build/release/bench/engine_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "engine/api.h"
#include "engine/functions.h"
#include "engine/smallsignal.h"
#include "engine/startup.h"

namespace {

struct Setup {
    Setup() {
        E.Init();
        ApplyDesign(E, StartDesign());
    }
    // What every parameter pass of the window does before it runs a view
    // (the output voltage and I2 of the last run stay).
    static void Restart() {
        E.Vcres_0 = 190;
        E.Ih_0 = 0;
    }
    static double Charge(double current) { return SwitchingPeriod(E.Ton, E.Toff) * current; }
};

void PeriodsPerRun(benchmark::State& state, long runs) {
    state.counters["periods/search"] = static_cast<double>(E.PeriodsSimulated) / static_cast<double>(runs);
}

void CalcPeriod(benchmark::State& state) {
    Setup setup;
    E.SteadyState(TPeriodTarget::ChargePerPeriod(StartDesign().Charge()));  // the chain of the steady state
    for (auto _ : state) benchmark::DoNotOptimize(E.CalcPeriod());
}
BENCHMARK(CalcPeriod)->Unit(benchmark::kMicrosecond);

// The same period with the losses R1 and Vf: damped blocking states and the
// conducting states' extra terms.
void CalcPeriodLossy(benchmark::State& state) {
    Setup setup;
    TTestDesign lossy = StartDesign();
    lossy.R1 = 0.3;
    lossy.Vf = 0.7;
    ApplyDesign(E, lossy);
    E.SteadyState(TPeriodTarget::ChargePerPeriod(lossy.Charge()));
    for (auto _ : state) benchmark::DoNotOptimize(E.CalcPeriod());
}
BENCHMARK(CalcPeriodLossy)->Unit(benchmark::kMicrosecond);

// The start-up run over N periods from rest through the value API (the
// envelope of every period), without and with the losses; the counter is
// the time per period.
void StartUpRunPeriods(benchmark::State& state) {
    TTestDesign d = StartDesign();
    if (state.range(1) != 0) {
        d.R1 = 0.3;
        d.Vf = 0.7;
    }
    const auto periods = static_cast<std::int32_t>(state.range(0));
    long runs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StartUpRun(EngineDesign(d), 180, periods).Settled);
        ++runs;
    }
    state.counters["time/period"] = benchmark::Counter(static_cast<double>(runs * periods),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(StartUpRunPeriods)->Args({1000, 0})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// The output capacitor: the LLC (Lh = 5 Ls1) into 40 Ω behind 20 µF, one
// period of its steady state, against the same period with the output held
// at that state's voltage (arg 0: held, 1: with the capacitor).
TDesign FilteredLlc() {
    TDesign d{400, 100e-12, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 4, 0, 0};
    d.Cout = 20e-6;
    d.Rload = 40;
    return d;
}
void CalcPeriodOutputCapacitor(benchmark::State& state) {
    TEngine engine;
    const TResult steady = FindSteadyState(engine, FilteredLlc(), TLoad::OutputCurrent(0));
    if (!steady.Ok()) state.SkipWithError(steady.Message.c_str());
    if (state.range(0) == 0) {
        TDesign held = FilteredLlc().HeldOutput();
        FindSteadyState(engine, held, TLoad::OutputVoltage(steady.Start.Vout));
    }
    for (auto _ : state) benchmark::DoNotOptimize(engine.CalcPeriod());
}
BENCHMARK(CalcPeriodOutputCapacitor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same LLC switched on into an empty output over N periods (arg 1: with
// a load step and an input step on the way).
void StartUpFromEmptyOutput(benchmark::State& state) {
    const auto periods = static_cast<std::int32_t>(state.range(0));
    TRunSteps steps;
    if (state.range(1) != 0) {
        steps.LoadPeriod = periods / 3, steps.Load = 20;
        steps.VinPeriod = 2 * periods / 3, steps.Vin = 360;
    }
    long runs = 0;
    for (auto _ : state) {
        TEngine engine;
        benchmark::DoNotOptimize(
            StartUpRun(engine, FilteredLlc(), TLoad::OutputCurrent(0), periods, {}, {}, steps).Settled);
        ++runs;
    }
    state.counters["time/period"] = benchmark::Counter(static_cast<double>(runs * periods),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(StartUpFromEmptyOutput)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// The small-signal model at that LLC's steady state and its control-to-output
// response at 200 frequencies up to half the switching frequency.
void FrequencyResponse200(benchmark::State& state) {
    const TDesign d = FilteredLlc();
    for (auto _ : state) {
        const TSmallSignal m = SmallSignalModel(d, TLoad::OutputCurrent(0));
        double sum = 0;
        for (int i = 0; i < 200; ++i) sum += std::abs(ControlToOutput(m, 0.5 * d.Frequency() * (i + 1) / 200));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(FrequencyResponse200)->Unit(benchmark::kMillisecond);

void SteadyStateSearch(benchmark::State& state) {
    Setup setup;
    E.PeriodsSimulated = 0;
    long runs = 0;
    for (auto _ : state) {
        Setup::Restart();
        benchmark::DoNotOptimize(E.SteadyState(TPeriodTarget::ChargePerPeriod(StartDesign().Charge())));
        ++runs;
    }
    PeriodsPerRun(state, runs);
}
BENCHMARK(SteadyStateSearch)->Unit(benchmark::kMillisecond);

// The same search from the window's entries as they are at start: 180 V
// and no secondary current as the first guesses, nothing carried over.
void SteadyStateSearchCold(benchmark::State& state) {
    Setup setup;
    E.PeriodsSimulated = 0;
    long runs = 0;
    for (auto _ : state) {
        ApplyDesign(E, StartDesign());
        benchmark::DoNotOptimize(E.SteadyState(TPeriodTarget::ChargePerPeriod(StartDesign().Charge())));
        ++runs;
    }
    PeriodsPerRun(state, runs);
}
BENCHMARK(SteadyStateSearchCold)->Unit(benchmark::kMillisecond);

void Sweep20Points(benchmark::State& state) {
    Setup setup;
    constexpr int Steps = 20;
    E.PeriodsSimulated = 0;
    long runs = 0;
    for (auto _ : state) {
        Setup::Restart();
        E.FreeStates();
        for (int i = 0; i < Steps; ++i) {
            const double current = (static_cast<double>(i) / (Steps - 1)) * StartDesign().Iout;
            benchmark::DoNotOptimize(E.SteadyState(TPeriodTarget::ChargePerPeriod(Setup::Charge(current))));
            ++runs;
        }
    }
    PeriodsPerRun(state, runs);
}
BENCHMARK(Sweep20Points)->Unit(benchmark::kMillisecond);

// Every design of the grid, from the window's start values (v_Cres 190 V,
// argument 0) or from the design's own start as the value API begins a
// design (v_Cres at Vin/2, argument 1); the time is per steady state (mean
// over the grid).
void DesignGridMean(benchmark::State& state) {
    Setup setup;
    const std::vector<TTestDesign> grid = DesignGrid();
    const bool ownStart = state.range(0) == 1;
    E.PeriodsSimulated = 0;
    long runs = 0;
    for (auto _ : state) {
        for (const TTestDesign& d : grid) {
            ApplyDesign(E, d);
            if (ownStart) E.Vcres_0 = TStart::OfDesign(EngineDesign(d)).VCres;
            benchmark::DoNotOptimize(RunSteadyState(E, d));
            ++runs;
        }
    }
    PeriodsPerRun(state, runs);
    state.counters["time/search"] =
        benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DesignGridMean)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same grid through the value API as the Python module calls it: no
// plot, the figures and the periodicity measure of each state, no ratings,
// from the start of DesignGridMean/0.
void DesignGridApi(benchmark::State& state) {
    const std::vector<TTestDesign> grid = DesignGrid();
    TRunOptions options;
    options.Start = {190, 0, 0, 0};
    options.StartOfDesign = false;
    double periods = 0;
    long runs = 0;
    for (auto _ : state) {
        for (const TTestDesign& d : grid) {
            const TResult r = FindSteadyState(EngineDesign(d), LoadOf(d), options);
            periods += r.Figures.Periods;
            ++runs;
        }
    }
    state.counters["periods/search"] = periods / static_cast<double>(runs);
    state.counters["time/search"] =
        benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DesignGridApi)->Unit(benchmark::kMillisecond);

// The anchor designs, each searched with its current given from the first
// guesses Vout = v_Cres = Vin/2 and no current. The counters are the
// periods of each search.
void AnchorsFromHalfVin(benchmark::State& state) {
    Setup setup;
    const std::vector<TTestDesign> anchors = AnchorDesigns();
    std::vector<double> periods(anchors.size(), 0);
    long runs = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < anchors.size(); ++k) {
            const TTestDesign& d = anchors[k];
            ApplyDesign(E, d);
            E.Vcres_0 = E.Vout = d.Vin / 2;
            E.PeriodsSimulated = 0;
            benchmark::DoNotOptimize(E.SteadyState(TPeriodTarget::ChargePerPeriod(d.Charge())));
            periods[k] = E.PeriodsSimulated;
        }
        ++runs;
    }
    for (std::size_t k = 0; k < anchors.size(); ++k) state.counters[anchors[k].Name] = periods[k];
    state.counters["time/search"] = benchmark::Counter(static_cast<double>(runs * anchors.size()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(AnchorsFromHalfVin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
