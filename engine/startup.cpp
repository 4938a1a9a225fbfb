#include "engine/startup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/call.h"

namespace {

// Why the run cannot start although the design passed; empty when it can.
std::string RunProblem(const TDesign& design, std::int32_t periods, const TSoftStart& soft) {
    if (periods < 1 || periods > MaxStartUpPeriods)
        return "the run needs 1 to " + std::to_string(MaxStartUpPeriods) + " periods";
    if (soft.Periods < 0 || (soft.Periods > 0 && !(soft.Ton0 > 0 && soft.Ton0 <= design.Ton)))
        return "a soft start needs an on-time from above 0 up to Ton and 0 or more periods";
    return "";
}

// Settled from the first period after which every period starts within
// 1e-6 of the run's peaks of the periodic steady state of its final
// conditions (`periodic`, the design's own on-time into the run's output
// voltage). A period that merely starts where the one before did is not
// enough: a slowly decaying mode (0.999 a period) moves the start by less
// than that while it is still far from the steady state.
std::int32_t SettledPeriod(const TStartUpRun& run, const std::vector<std::array<double, 3>>& starts, double vin,
                           const std::array<double, 3>& periodic) {
    double peakI = 0, peakV = std::fabs(vin);
    for (std::size_t k = 0; k < run.I1Peak.size(); ++k) {
        peakI = std::max(peakI, run.I1Peak[k]);
        peakV = std::max({peakV, std::fabs(run.VCresMax[k]), std::fabs(run.VCresMin[k])});
    }
    std::int32_t settled = -1;
    // (Only periods that ran: a start after the last one is not a period's.)
    for (std::size_t k = std::min(starts.size(), run.I1Peak.size()); k-- > 0;) {
        const auto& a = starts[k];
        const bool there = std::fabs(a[0] - periodic[0]) <= SettledTolerance * peakV &&
                           std::fabs(a[1] - periodic[1]) <= SettledTolerance * peakI &&
                           std::fabs(a[2] - periodic[2]) <= SettledTolerance * peakI;
        if (!there) break;
        settled = static_cast<std::int32_t>(k);
    }
    return settled;
}

}  // namespace

TStartUpRun StartUpRun(TEngine& E, const TDesign& design, double vout, std::int32_t periods,
                       const TSoftStart& soft, const TRunOptions& options) {
    TStartUpRun run;
    TCall call(E, design, TLoad::OutputVoltage(vout), options);
    if (!call.Valid) {
        run.Last = call.Refused();
        return run;
    }
    if (const std::string problem = RunProblem(design, periods, soft); !problem.empty()) {
        run.Last.Status = TStatus::InvalidDesign;
        run.Last.Message = problem;
        run.Last.Design = design;
        return run;
    }
    E.I2_0 = E.Ih_0 = 0;
    E.Vcres_0 = E.Vin * 0.5;
    std::vector<std::array<double, 3>> starts;
    for (std::int32_t k = 0; k < periods; ++k) {
        if (soft.Periods > 0)
            E.Ton = k < soft.Periods ? soft.Ton0 + (design.Ton - soft.Ton0) * (static_cast<double>(k) / soft.Periods)
                                     : design.Ton;
        starts.push_back({E.Vcres_0, E.Ih_0, E.I2_0});
        const bool last = k + 1 == periods;
        if (!E.CalcPeriod() || !E.LastError.empty() || E.StateChain.empty()) break;
        const TPeriodPeaks peaks = PeriodPeaks(E);
        run.I1Peak.push_back(peaks.I1);
        run.VCresMax.push_back(peaks.VCresMax);
        run.VCresMin.push_back(peaks.VCresMin);
        run.Charge.push_back(E.Qout);
        if (last) break;
        const TSRCValues::TEndValues& end = E.StateChain.back()->End();
        E.Vcres_0 = end.VCres;
        E.Ih_0 = end.Ih;
        E.I2_0 = end.I2;
    }
    run.Last = call.Finish(TStatus::Failed, vout);
    // The state the run settles onto, shot for from where it ended; a run
    // without one (a tank that rings up) does not settle.
    if (run.Last.Ok()) {
        TEngine steady;
        TRunOptions from;
        from.StartOfDesign = false;
        from.Start = run.Last.Next;
        from.Residual = false;
        const TResult periodic = FindSteadyState(steady, design, TLoad::OutputVoltage(vout), from);
        if (periodic.Ok())
            run.Settled = SettledPeriod(run, starts, design.Vin,
                                        {periodic.Start.VCres, periodic.Start.Ih, periodic.Start.I2});
    }
    return run;
}

TStartUpRun StartUpRun(const TDesign& design, double vout, std::int32_t periods, const TSoftStart& soft,
                       const TRunOptions& options) {
    TEngine engine;
    return StartUpRun(engine, design, vout, periods, soft, options);
}
