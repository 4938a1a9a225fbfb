// Steady states on worker threads: a walk along a curve of operating points
// (each search starting where the one before ended), and a pool that runs
// independent items.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/api.h"

// Steady states of one design at switching frequencies one after another.
class TCurveWalk {
public:
    explicit TCurveWalk(const TDesign& design) : Design(design), Start(TStart::OfDesign(design)) {}
    // The steady state at frequency f (Ton = 1/(2f) − Toff) for the output
    // current `iout`, searched from where the walk stands: Ok with the
    // voltage, or why not (a frequency without an on-time is NotFound).
    TStatus At(double f, double iout, double& vout);
    // Back to the design's own start values: a failed search leaves no good
    // start for the next.
    void Restart() { Start = TStart::OfDesign(Design); }
    double Periods = 0;  // simulated by the walk's searches so far

private:
    TDesign Design;
    TStart Start;
    TEngine Engine;  // its states serve every point of the walk
};

// Threads asked for: `threads`, or one per core when 0.
int ThreadCount(int threads);

// Runs work(i) for i in [0, count) on `threads` new threads.
template <class TWork>
void RunParallel(int count, int threads, TWork work) {
    std::atomic<int> next{0};
    const auto worker = [&] {
        for (int i = next++; i < count; i = next++) work(i);
    };
    const int n = std::clamp(ThreadCount(threads), 1, std::max(1, count));
    if (n == 1) {
        worker();  // no thread to start for one
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t) pool.emplace_back(worker);
    for (auto& thread : pool) thread.join();
}
