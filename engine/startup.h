// The converter switched on from rest and run for many periods: the envelope
// a designer reads the inrush from, and the period from which it has settled.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/smallsignal.h"

// A soft start: the on-time rises linearly from `Ton0` in the first period
// to the design's in period `Periods` (dead time kept); none when Periods is 0.
struct TSoftStart {
    double Ton0 = 0;
    std::int32_t Periods = 0;
};

// Steps in the run: from period `LoadPeriod` (1 = the first) the load is
// `Load`, from period `VinPeriod` the input voltage is `Vin`; 0: no step.
// The load's value is in its own kind: the resistor's Ω (secondary side, as
// Rload) where the design has one, else the current, A (primary-referred).
struct TRunSteps {
    std::int32_t LoadPeriod = 0;
    double Load = 0;
    std::int32_t VinPeriod = 0;
    double Vin = 0;
    bool Any() const { return LoadPeriod > 0 || VinPeriod > 0; }
};

// The loop closed over the run: each period's mean output against the
// reference (primary-referred, rising linearly from 0 over `RampPeriods`
// where given), the error through the compensator, its result the on-time
// offset from the design's Ton in the next period, kept within TonMin …
// TonMax (the dead time kept); the first period runs at TonMin, the
// shortest on-time, as a controller switches on at its highest frequency.
struct TLoopControl {
    TCompensator Compensator;
    double Reference = 0;
    std::int32_t RampPeriods = 0;
    double TonMin = 0, TonMax = 0;
};

// How the output answered the start or a step: the periodic steady state
// the conditions after it lead to (`Final`, primary-referred, the period's
// mean; NaN without one), how far the periods' mean output went below and
// above the span from the value before (the period before the step's mean,
// or the start voltage) to the final one, in V, and the first period from
// which every period's mean stays within 1 % of the final value (-1: not
// within the run or before the next step).
struct TOutputResponse {
    std::string Cause;  // "start", "load step", "input step"
    std::int32_t Period = 1;
    double Final = NAN, Undershoot = 0, Overshoot = 0;
    std::int32_t Settled = -1;
};

// The converter switched on from rest (v_Cres at Vin/2, no current) and run
// for `periods` periods. Into an output held at a voltage (a voltage load,
// or a design without Cout), as the held-output model runs it; with the
// output capacitor, into its load (the current, or the design's resistor)
// from the output's voltage `vout0` (primary-referred: empty at 0 V, or a
// pre-bias). The envelope per period, the period from which it has settled
// and the last period.
struct TStartUpRun {
    TResult Last;  // the last period: its chain, figures and (when asked) ratings
    // Per period: the peak of |i_1|, the extremes of v_Cres, the charge
    // passed to the output, the output voltage at its end and its mean
    // (primary-referred; the held voltage without a capacitor), and whether
    // each switch turned on hard (Q2 after the period's first dead time, Q1
    // at its end).
    std::vector<double> I1Peak, VCresMax, VCresMin, Charge, VoutEnd, VoutMean;
    std::vector<char> HardQ1, HardQ2;
    bool OutputFilter = false;  // the output is the capacitor's state
    // The first period from which every period starts at the periodic
    // steady state of the run's final conditions (the design's on-time into
    // its output voltage, or its load after the steps), to SettledTolerance
    // of the run's peaks; -1 when the run ends before, or there is no such
    // state.
    std::int32_t Settled = -1;
    // With the output capacitor: the start's response, then each step's.
    std::vector<TOutputResponse> Responses;
    // With the loop closed: each period's on-time.
    std::vector<double> Ton;
};
TStartUpRun StartUpRun(TEngine& engine, const TDesign& design, const TLoad& load, std::int32_t periods,
                       const TSoftStart& soft = {}, const TRunOptions& options = {}, const TRunSteps& steps = {},
                       double vout0 = 0, const TLoopControl* loop = nullptr);
TStartUpRun StartUpRun(TEngine& engine, const TDesign& design, double vout, std::int32_t periods,
                       const TSoftStart& soft = {}, const TRunOptions& options = {});
TStartUpRun StartUpRun(const TDesign& design, double vout, std::int32_t periods, const TSoftStart& soft = {},
                       const TRunOptions& options = {});
constexpr std::int32_t MaxStartUpPeriods = 10000;
constexpr double SettledTolerance = 1e-6;
// Within 1 % of its new value the output counts as settled after a step.
constexpr double ResponseBand = 0.01;

// Why a run of `periods` periods cannot take these steps (`filter`: the
// output is the capacitor's); empty when it can.
std::string StepProblem(const TDesign& design, bool filter, std::int32_t periods, const TRunSteps& steps);

// The periods in which a switch turned on hard, as ranges of consecutive
// periods ("1–14, 20"), and their count; empty when none did.
struct THardPeriods {
    std::string Switches;  // "Q1 and Q2", "Q1", "Q2"
    std::string Ranges;
    std::int32_t First = 0, Count = 0;
    bool Capacitive = false;
};
THardPeriods HardPeriods(const TStartUpRun& run);
