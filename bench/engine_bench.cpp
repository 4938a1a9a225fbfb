// The engine at the calculator's start-up values: one period, one
// steady-state search with the output current given, and the 20-point sweep
// of the switching-stress view. Run: build/release/bench/engine_bench
#include <benchmark/benchmark.h>

#include "Graph2D.h"
#include "functions.h"

namespace {

using E = TSRCValues;

constexpr double OutputCurrent = 1.0;  // A, primary-referred

// A plot like the window's, so that state creation costs what it costs there.
struct Setup {
    TGraph2D Graph{1249, 400};
    Setup() {
        Graph.AddAxis(1);
        E::Graph = &Graph;
        E::Init();
        E::Vin = 380;
        E::Cq1 = E::Cq2 = 40e-12;
        E::Cres = 100e-9;
        E::Ls1 = E::Ls2 = 5e-6;
        E::Lh = 700e-6;
        E::R2 = 2;
        E::Ton = 3e-6;
        E::Toff = 50e-9;
        E::U = 10;
        E::Vout = 180;
        E::I2_0 = 0;
        Restart();
        E::LogEnabled = false;
    }
    ~Setup() {
        E::FreeStates();
        E::Graph = nullptr;
    }
    // What every parameter pass of the window does before it runs a view.
    static void Restart() {
        E::Vcres_0 = 190;
        E::Ih_0 = 0;
    }
    static double Charge(double current) { return (E::Ton + E::Toff) * (current * 2); }
};

void CalcPeriod(benchmark::State& state) {
    Setup setup;
    E::SteadyState(Setup::Charge(OutputCurrent), -1);  // the chain of the steady state
    for (auto _ : state) benchmark::DoNotOptimize(E::CalcPeriod());
}
BENCHMARK(CalcPeriod)->Unit(benchmark::kMicrosecond);

void SteadyStateSearch(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        Setup::Restart();
        benchmark::DoNotOptimize(E::SteadyState(Setup::Charge(OutputCurrent), -1));
    }
}
BENCHMARK(SteadyStateSearch)->Unit(benchmark::kMillisecond);

void Sweep20Points(benchmark::State& state) {
    Setup setup;
    constexpr int Steps = 20;
    for (auto _ : state) {
        Setup::Restart();
        E::FreeStates();
        for (int i = 0; i < Steps; ++i) {
            const double current = (static_cast<double>(i) / (Steps - 1)) * OutputCurrent;
            benchmark::DoNotOptimize(E::SteadyState(Setup::Charge(current), -1));
        }
    }
}
BENCHMARK(Sweep20Points)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
