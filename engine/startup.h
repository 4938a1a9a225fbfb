// The converter switched on from rest and run for many periods: the envelope
// a designer reads the inrush from, and the period from which it has settled.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/api.h"

// A soft start: the on-time rises linearly from `Ton0` in the first period
// to the design's in period `Periods` (dead time kept); none when Periods is 0.
struct TSoftStart {
    double Ton0 = 0;
    std::int32_t Periods = 0;
};

// The converter switched on from rest (v_Cres at Vin/2, no current) into
// the output voltage `vout`, run for `periods` periods: the envelope per
// period, the period from which it has settled and the last period.
struct TStartUpRun {
    TResult Last;  // the last period: its chain, figures and (when asked) ratings
    // Per period: the peak of |i_1|, the extremes of v_Cres, the charge
    // passed to the output.
    std::vector<double> I1Peak, VCresMax, VCresMin, Charge;
    // The first period from which every period starts at the periodic
    // steady state of the run's final conditions (the design's on-time into
    // its output voltage), to SettledTolerance of the run's peaks; -1 when
    // the run ends before, or there is no such state.
    std::int32_t Settled = -1;
};
TStartUpRun StartUpRun(TEngine& engine, const TDesign& design, double vout, std::int32_t periods,
                       const TSoftStart& soft = {}, const TRunOptions& options = {});
TStartUpRun StartUpRun(const TDesign& design, double vout, std::int32_t periods, const TSoftStart& soft = {},
                       const TRunOptions& options = {});
constexpr std::int32_t MaxStartUpPeriods = 10000;
constexpr double SettledTolerance = 1e-6;
