// The on-time (dead time kept) that gives a wanted output voltage at a load.
#pragma once

#include <atomic>
#include <cmath>
#include <functional>
#include <string>

#include "core/Workers.h"
#include "numeric/extremum.h"

struct TTonSolution {
    // Why there is no solution, as a kind: the output stays below the target
    // at every frequency of the range (the gain peak is too low, or the load
    // is beyond reach throughout), even the highest frequency gives more, or
    // no steady state at the target.
    enum TOutcome { Solved, BadRequest, Cancelled, GainTooLow, AboveFMax, NoSteadyState };
    TOutcome Outcome = BadRequest;
    bool Found = false;
    double Ton = 0;        // s
    double Frequency = 0;  // Hz
    double Vout = 0;       // the output voltage of the steady state at Ton, V
    double Periods = 0;    // simulated by all its searches
    // The highest output of the scan over the range and its frequency (NaN
    // where no point of the scan has a steady state).
    double PeakFrequency = NAN, PeakVout = NAN;
    std::string Error;     // why there is no solution
};

// Points of the solve's scan over its frequency range, in equal steps.
constexpr int SolveTonScanPoints = 24;

// The gain peak near a frequency f of the range fMin … fMax: the largest
// output within a step of the solve's scan on either side (the scan's grid
// may straddle the true peak), or the first frequency found at which the
// output reaches `vout` (Stopped). `level(f)` is the output at f, NaN where
// there is no steady state.
TMaximumSearch GainPeakNear(const std::function<double(double)>& level, double f, double fMin, double fMax,
                            double vout);

// The on-time (dead time kept) at which the steady state passes `iout` at
// output voltage `vout`, on the branch above the gain peak, searched between
// fMin and fMax. A cancelled solve finds nothing and says so.
TTonSolution SolveTon(const TDesign& p, double vout, double iout, double fMin, double fMax,
                      int threads = 0, const std::atomic<bool>* cancel = nullptr);
