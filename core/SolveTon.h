// The on-time (dead time kept) that gives a wanted output voltage at a load.
#pragma once

#include <atomic>
#include <string>

#include "core/Workers.h"

struct TTonSolution {
    bool Found = false;
    double Ton = 0;        // s
    double Frequency = 0;  // Hz
    double Vout = 0;       // the output voltage of the steady state at Ton, V
    std::string Error;     // why there is no solution
};

// The on-time (dead time kept) at which the steady state passes `iout` at
// output voltage `vout`, on the branch above the gain peak, searched between
// fMin and fMax. A cancelled solve finds nothing and says so.
TTonSolution SolveTon(const TDesign& p, double vout, double iout, double fMin, double fMax,
                      int threads = 0, const std::atomic<bool>* cancel = nullptr);
