// Steady states on worker threads: the parameter set handed to a thread's
// engine, one steady state at a switching frequency, and a pool that runs
// independent items, each thread with an engine of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/functions.h"

using TSteadyOutcome = TSRCValues::TSteadyOutcome;

// The engine's parameter set, to hand to a worker thread's engine.
struct TEngineParameters {
    double Vin = 0, Cq1 = 0, Cq2 = 0, Cres = 0, Ls1 = 0, Lh = 0, Ls2 = 0, R2 = 0, Ton = 0, Toff = 0, U = 1;
};
TEngineParameters EngineParameters();  // of the calling thread's engine
// Sets the calling thread's engine to the set (not its start values).
void ApplyEngineParameters(const TEngineParameters& p);
// The set with the start guesses a first search uses (Vout and v_Cres at
// Vin/2, no currents).
void ApplyWithStartGuesses(const TEngineParameters& p);

// The steady state at frequency f (Ton = 1/(2f) − Toff) on this thread's
// engine, searched from its present start values (the previous point's when
// the caller walks along a curve): Found with the voltage, or why not.
TSteadyOutcome SteadyOutcomeAt(const TEngineParameters& p, double f, double iout, double& vout);
bool SteadyAt(const TEngineParameters& p, double f, double iout, double& vout);

// Threads asked for: `threads`, or one per core when 0.
int ThreadCount(int threads);
// A worker thread's engine, fresh and set up from `p`; and its end.
void StartWorkerEngine(const TEngineParameters& p);
void StopWorkerEngine();

// Runs work(i) for i in [0, count) on `threads` new threads, each with an
// engine of its own set up from `p`; the calling thread's engine (the
// window's, with its plot) is left as it is.
template <class TWork>
void RunParallel(const TEngineParameters& p, int count, int threads, TWork work) {
    std::atomic<int> next{0};
    const auto worker = [&] {
        StartWorkerEngine(p);
        for (int i = next++; i < count; i = next++) work(i);
        StopWorkerEngine();
    };
    const int n = std::clamp(ThreadCount(threads), 1, std::max(1, count));
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t) pool.emplace_back(worker);
    for (auto& thread : pool) thread.join();
}

