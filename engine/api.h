// The engine as a library: a design and a load in, a result out. A call runs
// on an engine of its own, or on one the caller owns and passes (whose state
// objects it reuses, and which holds the call's period afterwards, for a plot
// to draw, until the next call on it). Engines share nothing: calls on
// different threads, each with its own engine, are independent.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/design.h"
#include "engine/engine.h"
#include "engine/ratings.h"

// The load: the output current or the output voltage, primary-referred.
struct TLoad {
    enum TKind { Current, Voltage };
    TKind Kind = Current;
    double Value = 0;  // A or V
    static TLoad OutputCurrent(double a) { return {Current, a}; }
    static TLoad OutputVoltage(double v) { return {Voltage, v}; }
};

// Where a period, or a search for the periodic one, starts: the tank's
// state as Q1 turns on and, for a search, the first guess of the output
// voltage.
struct TStart {
    double VCres = 0, Ih = 0, I2 = 0;
    double Vout = 0;
    // Values of the design alone: v_Cres at Vin/2, no current, and no guess
    // of the voltage (0: a search starts from the first-harmonic
    // approximation's).
    static TStart OfDesign(const TDesign& d) { return {d.Vin / 2, 0, 0, 0}; }
};

enum class TStatus {
    Ok,
    InvalidDesign,  // a value a rule refuses; nothing ran
    BeyondReach,    // the load asks for more than the design passes at 0 V
    NotFound,       // no periodic steady state found
    Failed,         // the period could not be simulated (a state without a closed form)
};
const char* StatusName(TStatus status);  // "ok", "invalid design", ...

// One state of the period.
struct TStateRecord {
    std::string Key;   // "Q1_D", "Qd1", ...
    double T0 = 0, TEnd = 0;
    double VCres0 = 0, VMid0 = 0, Ih0 = 0, I20 = 0;  // its start values
};

// The figures of the period a call leaves.
struct TPeriodFigures {
    double Vout = 0;       // the output voltage (found or given)
    double Iout = 0;       // the output current: Qout over the period
    double Frequency = 0;
    double Qout = 0;       // charge through the rectifier per period, A·s
    double IntIh = 0;      // integral of the magnetising current, A·s
    double VOnMax = 0, IOnMax = 0, IOffMax = 0;  // switching stresses
    double Periods = 0;    // periods simulated for the answer
    // How far the period is from periodic (steady state only; NaN otherwise),
    // and the charge the load asked for and its relative miss (NaN when the
    // voltage was given).
    double PeriodicityResidual = NAN, ChargeWanted = NAN, ChargeError = NAN;
};

struct TRunOptions {
    TStart Start;                 // where the search starts
    bool StartOfDesign = true;    // ignore Start: the design's own start values
    bool Ratings = false;         // rate the period (RMS, peaks, switching)
    bool Log = false;             // keep the engine's log lines of the call
    // Measure how periodic the state is and how well it meets its charge
    // (PeriodicityResidual samples the whole period): a curve of many points
    // has no use for them, and leaves them NaN.
    bool Residual = true;
};

struct TWaveforms {
    std::vector<double> T, I1, Ih, I2, ISec, VLh, VMid, VCres;
};

struct TResult {
    TStatus Status = TStatus::Ok;
    std::string Message;  // why not Ok, in words; empty when Ok
    TDesign Design;
    TLoad Load;
    TStart Start;  // the period's start values (and the output voltage)
    TStart Next;   // where the next search along a curve starts: the period's end
    TPeriodFigures Figures;
    std::vector<TStateRecord> Chain;
    TRatings Ratings;  // when asked for
    std::vector<std::string> Log;  // when asked for
    bool Ok() const { return Status == TStatus::Ok; }
    // The period sampled at `points` instants from 0 to its end, computed
    // again from its start values.
    TWaveforms Waveforms(int points) const;
};

// The periodic steady state at the load.
TResult FindSteadyState(const TDesign& design, const TLoad& load, const TRunOptions& options = {});
TResult FindSteadyState(TEngine& engine, const TDesign& design, const TLoad& load, const TRunOptions& options = {});
// The first period of the converter switched on from rest (v_Cres at Vin/2,
// no current) into the output voltage `vout`.
TResult StartUpPeriod(const TDesign& design, double vout, const TRunOptions& options = {});
TResult StartUpPeriod(TEngine& engine, const TDesign& design, double vout, const TRunOptions& options = {});

// A load sweep: the steady state at `steps` output currents from 0 to `iout`
// (one step: `iout` alone), each search starting where the one before ended.
struct TSweep {
    std::vector<TResult> Points;
    double Periods = 0;  // all the searches together
};
TSweep SweepLoad(const TDesign& design, double iout, std::int32_t steps, const TRunOptions& options = {});
TSweep SweepLoad(TEngine& engine, const TDesign& design, double iout, std::int32_t steps,
                 const TRunOptions& options = {});
double SweepCurrent(std::int32_t i, std::int32_t steps, double iout);

// The period of a result computed again from its start values in the
// engine, as the call that made it left it; false when it has none.
bool ReplayPeriod(TEngine& engine, const TResult& run);
