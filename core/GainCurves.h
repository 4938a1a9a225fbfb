// The gain view's curves: the exact output voltage over the switching
// frequency for a few loads, beside the first-harmonic approximation. Every
// point is an independent steady state, run on worker threads.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/Workers.h"

struct TGainPoint {
    double F = 0;     // switching frequency, Hz
    double Vout = 0;  // primary-referred output voltage, V
    double Gain = 0;  // Vout / (Vin / 2)
};

struct TGainCurve {
    double Iout = 0;                // primary-referred load current, A
    std::vector<TGainPoint> Exact;  // converged points only, in frequency order
    std::vector<TGainPoint> Fha;    // first-harmonic approximation at the same frequencies
    int Failed = 0;                 // points without a steady state (or without Ton > 0)
};

struct TGainRequest {
    double FMin = 50e3, FMax = 300e3;  // Hz
    int Points = 100;
    std::vector<double> Loads;  // load currents, A (primary-referred)
};

// Progress (points done, points in all); called from worker threads.
using TProgress = std::function<void(int, int)>;

// The request's frequencies: FMin … FMax in Points equal steps (FMin alone for one point).
std::vector<double> GainFrequencies(const TGainRequest& request);

// The exact curves: each point is the steady state at Ton = 1/(2f) − Toff.
// Stops early (returning what it has) when `cancel` becomes true.
std::vector<TGainCurve> GainCurves(const TDesign& p, const TGainRequest& request, int threads = 0,
                                   const std::atomic<bool>* cancel = nullptr, const TProgress& progress = {});

// A gain family as the gain view shows it: the curves at the request's
// frequencies with the tank's two resonances.
struct TGainFamily {
    TDesign Parameters;
    TGainRequest Request;
    std::vector<double> Frequencies;
    std::vector<TGainCurve> Curves;
    double SeriesResonance = 0, MagnetisingResonance = 0;  // f_r1, f_r2, Hz
    bool Cancelled = false;
    int Failed() const;  // points of all curves without a steady state
    int AllPoints() const { return static_cast<int>(Frequencies.size() * Curves.size()); }
};
TGainFamily GainFamily(const TDesign& p, const TGainRequest& request, int threads = 0,
                       const std::atomic<bool>* cancel = nullptr, const TProgress& progress = {});

// Each curve's exact and first-harmonic output voltage at every frequency of
// the family, NaN where there is none.
struct TGainSeries {
    std::vector<double> Exact, Fha;
};
TGainSeries AlignedSeries(const TGainFamily& family, std::size_t curve);

// The family as a TAB-separated table with CR LF lines: "f", then for each
// load "Vout(<I>A)" and "FHA(<I>A)", 15 significant digits, an empty cell
// where a point has no value.
std::string GainTable(const TGainFamily& family);

// "3 of 400 points without a steady state (left out)"; empty when none failed.
std::string GainFailureText(const TGainFamily& family);

// The loads of the gain view: no load, 25 %, 50 % and 100 % of the entered current.
std::vector<double> GainLoads(double iout);

// (The first-harmonic approximation and the resonances are the engine's:
// engine/design.h.)

