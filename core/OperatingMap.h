// The operating map: the converter under regulation over its input voltage
// and load range. At each point the on-time (dead time kept) is the one at
// which the exact steady state gives the regulated output voltage, on the
// branch above the gain peak as the on-time solve takes it; the point's
// figures are that state's. Points that cannot be regulated say why.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/SolveTon.h"
#include "engine/api.h"
#include "engine/smallsignal.h"

struct TMapRequest {
    double Vout = 0;                  // the regulated output voltage, primary-referred, V
    double VinMin = 0, VinMax = 0;    // V
    std::int32_t VinPoints = 41;
    double IoutMin = 0, IoutMax = 0;  // primary-referred, A (0 is the no-load point)
    std::int32_t IoutPoints = 41;
    double FMin = 0, FMax = 0;        // the controller's frequency limits, Hz
    // Axes of any values instead of the equal steps above, where given
    // (Python's arrays).
    std::vector<double> VinValues, IoutValues;
    // A compensator whose loop each regulated point rates (the design with
    // its output capacitor, at the point's load current).
    bool Looped = false;
    TCompensator Loop;
};

// What is wrong with a request ("the input range needs VinMin ≤ VinMax"),
// in words the front ends put after the field's name; empty when nothing.
std::string MapRequestProblem(const TMapRequest& request);

// The axes' values: Min … Max in Points equal steps (Min alone for one
// point), or the values the request gives.
std::vector<double> MapAxis(double min, double max, std::int32_t points);
std::vector<double> MapVinAxis(const TMapRequest& request);
std::vector<double> MapIoutAxis(const TMapRequest& request);

enum class TMapReason {
    Ok,
    GainTooLow,     // even the gain peak within the range gives less than the target
    AboveFMax,      // even the highest frequency gives more (a controller bursts or skips here)
    NoSteadyState,  // no steady state at the target: the engine's words in Message
    NotRun,         // cancelled before the point was reached
};
// "ok", "gain too low", "above f_max", "no steady state", "not run".
const char* MapReasonName(TMapReason reason);

struct TMapPoint {
    TMapReason Reason = TMapReason::NotRun;
    std::string Message;  // why not Ok, in words
    double Vin = 0, Iout = 0;
    double Ton = NAN;     // the regulated on-time (Ok only)
    // The regulated point's steady state with its ratings (Ok only): its
    // design holds the point's Vin and Ton, its load the point's current.
    TResult State;
    double Periods = 0;   // periods simulated for the point, all its searches together (a half period counts one half)
    double Slope = NAN;   // dV'out/df there at the load, V/Hz (Ok only): the controller's plant gain
    double PeakFrequency = NAN;  // where the output peaked below the target (gain too low)
    // The request's loop at the point (Looped, Ok only): crossover in Hz,
    // phase margin in degrees, gain margin in dB (+inf: the phase never
    // reaches −180°).
    double Crossover = NAN, PhaseMargin = NAN, GainMargin = NAN;
    bool Ok() const { return Reason == TMapReason::Ok; }
};

// Where a row's walk starts: its first point as the walk down the first
// column (the lowest input, the load rising) left it.
struct TMapSeed {
    TMapReason Reason = TMapReason::NotRun;
    double Frequency = NAN, Slope = NAN, PeakFrequency = NAN;
    TStart Start;       // the walk's state after the point
    bool Warm = false;  // Start is a steady state of the design
};

// The largest (or smallest) value of a figure over the map and where.
struct TMapWorst {
    std::size_t Figure = 0;  // index into MapFigures() (core/Figures.h)
    bool Largest = true;
    double Value = NAN;
    std::int64_t Point = -1;  // index into the map's points; -1: no point has a value
};

struct TOperatingMap {
    TDesign Design;
    TMapRequest Request;
    std::vector<double> Vin, Iout;  // the axes
    // Row-major over (Iout, Vin): point (iv, ii) at ii * Vin.size() + iv.
    std::vector<TMapPoint> Points;
    std::vector<TMapWorst> Worst;  // the figures with a worst case, in table order
    bool Cancelled = false;
    double Periods = 0;            // all points together

    const TMapPoint& At(std::size_t iv, std::size_t ii) const { return Points[ii * Vin.size() + iv]; }
    std::int64_t Count(TMapReason reason) const;
    // The frequency range the controller needs: the lowest and highest
    // regulated frequency (NaN when no point is regulated).
    double FrequencyMin() const;
    double FrequencyMax() const;
};

// Called from worker threads with the points done so far.
using TMapProgress = std::function<void(std::int64_t done, std::int64_t all)>;

// The rows' seeds: the first column walked up the loads, one seed a load.
std::vector<TMapSeed> MapSeeds(const TDesign& design, const TMapRequest& request,
                               const std::atomic<bool>* cancel = nullptr);
// One row of the map: every input voltage at one load, each point searched
// from the one before it, the first from its seed. The same row and seed
// give the same bits on any thread, alone or within a map, so rows may be
// computed anywhere (a Dask worker).
std::vector<TMapPoint> MapRow(const TDesign& design, const TMapRequest& request, double iout, const TMapSeed& seed,
                              const std::atomic<bool>* cancel = nullptr);

// The whole map, its rows on worker threads, with its worst cases.
TOperatingMap OperatingMap(const TDesign& design, const TMapRequest& request, int threads = 0,
                           const std::atomic<bool>* cancel = nullptr, const TMapProgress& progress = {});

// The worst cases of a map's points (filled in by OperatingMap; for maps
// assembled from rows computed elsewhere).
std::vector<TMapWorst> MapWorstCases(const std::vector<TMapPoint>& points);

// The map as a TAB-separated table with CR LF lines: a row per point (Vin
// fastest), "Vin Iout Reason" then every figure, 15 significant digits, an
// empty cell where the point has no value; the reason's words in its column.
std::string MapTable(const TOperatingMap& map);

// The worst cases in words, a line each: "i_1 RMS: largest 2.3456A at Vin =
// 360V, I'out = 1.5A".
std::vector<std::string> MapWorstLines(const TOperatingMap& map);
