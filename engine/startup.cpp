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

// Settled from the first period after which no period's start moves by
// more than 1e-6 of the run's peaks.
std::int32_t SettledPeriod(const TStartUpRun& run, const std::vector<std::array<double, 3>>& starts, double vin) {
    double peakI = 0, peakV = std::fabs(vin);
    for (std::size_t k = 0; k < run.I1Peak.size(); ++k) {
        peakI = std::max(peakI, run.I1Peak[k]);
        peakV = std::max({peakV, std::fabs(run.VCresMax[k]), std::fabs(run.VCresMin[k])});
    }
    std::int32_t settled = -1;
    for (std::size_t k = starts.size(); k-- > 1;) {
        const auto& a = starts[k];
        const auto& b = starts[k - 1];
        const bool still = std::fabs(a[0] - b[0]) <= 1e-6 * peakV && std::fabs(a[1] - b[1]) <= 1e-6 * peakI &&
                           std::fabs(a[2] - b[2]) <= 1e-6 * peakI;
        if (!still) break;
        settled = static_cast<std::int32_t>(k - 1);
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
    run.Settled = SettledPeriod(run, starts, E.Vin);
    run.Last = call.Finish(TStatus::Failed, vout);
    return run;
}

TStartUpRun StartUpRun(const TDesign& design, double vout, std::int32_t periods, const TSoftStart& soft,
                       const TRunOptions& options) {
    TEngine engine;
    return StartUpRun(engine, design, vout, periods, soft, options);
}
