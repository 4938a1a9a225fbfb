#include "engine/startup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "engine/call.h"
#include "engine/functions.h"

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
// conditions (`periodic`). A period that merely starts where the one before
// did is not enough: a slowly decaying mode (0.999 a period) moves the start
// by less than that while it is still far from the steady state.
std::int32_t SettledPeriod(const TStartUpRun& run, const std::vector<std::array<double, 4>>& starts, double vin,
                           const std::array<double, 4>& periodic) {
    double peakI = 0, peakV = std::fabs(vin);
    for (std::size_t k = 0; k < run.I1Peak.size(); ++k) {
        peakI = std::max(peakI, run.I1Peak[k]);
        peakV = std::max({peakV, std::fabs(run.VCresMax[k]), std::fabs(run.VCresMin[k])});
    }
    double peakOut = 0;
    for (const double v : run.VoutEnd) peakOut = std::max(peakOut, std::fabs(v));
    std::int32_t settled = -1;
    // (Only periods that ran: a start after the last one is not a period's.)
    for (std::size_t k = std::min(starts.size(), run.I1Peak.size()); k-- > 0;) {
        const auto& a = starts[k];
        const bool there = std::fabs(a[0] - periodic[0]) <= SettledTolerance * peakV &&
                           std::fabs(a[1] - periodic[1]) <= SettledTolerance * peakI &&
                           std::fabs(a[2] - periodic[2]) <= SettledTolerance * peakI &&
                           std::fabs(a[3] - periodic[3]) <= SettledTolerance * std::max(peakV, peakOut);
        if (!there) break;
        settled = static_cast<std::int32_t>(k);
    }
    return settled;
}

}  // namespace

std::string StepProblem(const TDesign& design, bool filter, std::int32_t periods, const TRunSteps& steps) {
    if (steps.LoadPeriod < 0 || steps.LoadPeriod > periods || steps.VinPeriod < 0 || steps.VinPeriod > periods)
        return "a step needs a period of the run (1 to " + std::to_string(periods) + ")";
    if (steps.LoadPeriod > 0) {
        if (!filter) return "a load step needs the output capacitor (Cout) and its load";
        if (design.Rload > 0 ? !(steps.Load > 0 && std::isfinite(steps.Load))
                             : !(steps.Load >= 0 && std::isfinite(steps.Load)))
            return design.Rload > 0 ? "the load step's resistance must be greater than 0"
                                    : "the load step's current must be 0 or more";
    }
    if (steps.VinPeriod > 0 && !(steps.Vin > 0 && std::isfinite(steps.Vin)))
        return "the input step's voltage must be greater than 0";
    return "";
}

namespace {

// The design and load after the steps taken up to `period` (1-based).
struct TConditions {
    TDesign Design;
    TLoad Load;
};
TConditions ConditionsAt(const TDesign& design, const TLoad& load, const TRunSteps& steps, std::int32_t period) {
    TConditions c{design, load};
    if (steps.LoadPeriod > 0 && period >= steps.LoadPeriod) {
        if (design.Rload > 0)
            c.Design.Rload = steps.Load;
        else
            c.Load.Value = steps.Load;
    }
    if (steps.VinPeriod > 0 && period >= steps.VinPeriod) c.Design.Vin = steps.Vin;
    return c;
}

// How the periods' mean output answered from `from` to `to` (1-based,
// inclusive), from `before` towards `final`: how far it went outside the
// span of the two (below the lower, above the higher), and when it came
// within the band of the final value to stay.
void Measure(TOutputResponse& r, const std::vector<double>& mean, std::int32_t from, std::int32_t to, double before) {
    if (!std::isfinite(r.Final)) return;
    double low = INFINITY, high = -INFINITY;
    for (std::int32_t k = from; k <= to; ++k) {
        low = std::min(low, mean[k - 1]);
        high = std::max(high, mean[k - 1]);
    }
    r.Undershoot = std::max(0.0, std::min(before, r.Final) - low);
    r.Overshoot = std::max(0.0, high - std::max(before, r.Final));
    const double band = ResponseBand * std::fabs(r.Final);
    r.Settled = -1;
    for (std::int32_t k = to; k >= from && std::fabs(mean[k - 1] - r.Final) <= band; --k) r.Settled = k;
}

// The output's answers to the start and each step, in the order of their
// periods, each measured until the next towards the value `finalOf(period,
// last)` gives.
template <typename TFinal>
void AddResponses(TStartUpRun& run, const TRunSteps& steps, double vout0, TFinal finalOf) {
    run.Responses.push_back({"start", 1});
    if (steps.LoadPeriod > 0) run.Responses.push_back({"load step", steps.LoadPeriod});
    if (steps.VinPeriod > 0) run.Responses.push_back({"input step", steps.VinPeriod});
    std::stable_sort(run.Responses.begin(), run.Responses.end(),
                     [](const TOutputResponse& a, const TOutputResponse& b) { return a.Period < b.Period; });
    const auto ran = static_cast<std::int32_t>(run.VoutMean.size());
    for (std::size_t i = 0; i < run.Responses.size(); ++i) {
        TOutputResponse& r = run.Responses[i];
        if (r.Period > ran) continue;
        const bool last = i + 1 == run.Responses.size();
        const std::int32_t to = last ? ran : std::max(r.Period, run.Responses[i + 1].Period - 1);
        r.Final = finalOf(r.Period, last);
        Measure(r, run.VoutMean, r.Period, to, r.Period > 1 ? run.VoutMean[r.Period - 2] : vout0);
    }
}

}  // namespace

TStartUpRun StartUpRun(TEngine& E, const TDesign& design, const TLoad& load, std::int32_t periods,
                       const TSoftStart& soft, const TRunOptions& options, const TRunSteps& steps, double vout0,
                       const TLoopControl* loop) {
    TStartUpRun run;
    TCall call(E, design, load, options);
    if (!call.Valid) {
        run.Last = call.Refused();
        return run;
    }
    const bool filter = E.OutputFilter();
    std::string problem = RunProblem(design, periods, soft);
    if (problem.empty() && !filter && load.Kind != TLoad::Voltage)
        problem = "a run from rest without an output capacitor needs the output voltage it works into";
    if (problem.empty() && filter && !(vout0 >= 0 && std::isfinite(vout0)))
        problem = "the output's start voltage must be 0 or more";
    if (problem.empty()) problem = StepProblem(design, filter, periods, steps);
    if (problem.empty() && loop != nullptr) {
        if (!filter) problem = "a closed loop needs the output capacitor (Cout) and its load";
        else if (soft.Periods > 0) problem = "a closed loop starts by its reference's ramp, not a soft start";
        else if (!(loop->TonMin > 0 && loop->TonMax >= loop->TonMin && std::isfinite(loop->TonMax)))
            problem = "a closed loop needs its on-time limits, 0 < TonMin <= TonMax";
    }
    if (!problem.empty()) {
        run.Last.Status = TStatus::InvalidDesign;
        run.Last.Message = problem;
        run.Last.Design = design;
        return run;
    }
    run.OutputFilter = filter;
    E.I2_0 = E.Ih_0 = 0;
    E.Vcres_0 = E.Vin * 0.5;
    if (filter) E.Vout = vout0;
    const auto reserve = static_cast<std::size_t>(periods);
    for (auto* v : {&run.I1Peak, &run.VCresMax, &run.VCresMin, &run.Charge, &run.VoutEnd, &run.VoutMean})
        v->reserve(reserve);
    std::vector<std::array<double, 4>> starts;
    starts.reserve(reserve);
    std::optional<TCompensatorRun> compensator;
    double offset = 0;  // the loop's on-time offset for this period
    if (loop != nullptr) {
        // A controller switches on at its highest frequency, the shortest
        // on-time, and lets the loop take the output up from there.
        compensator.emplace(loop->Compensator, design.Period());
        offset = loop->TonMin - design.Ton;
        compensator->Preset(offset);
    }
    for (std::int32_t k = 0; k < periods; ++k) {
        if (compensator) {
            E.Ton = std::clamp(design.Ton + offset, loop->TonMin, loop->TonMax);
            run.Ton.push_back(E.Ton);
        }
        if (soft.Periods > 0)
            E.Ton = k < soft.Periods ? soft.Ton0 + (design.Ton - soft.Ton0) * (static_cast<double>(k) / soft.Periods)
                                     : design.Ton;
        if (k + 1 == steps.LoadPeriod) {
            if (design.Rload > 0)
                E.Rload = steps.Load;
            else
                E.LoadCurrent = steps.Load;
        }
        if (k + 1 == steps.VinPeriod) E.Vin = steps.Vin;
        starts.push_back({E.Vcres_0, E.Ih_0, E.I2_0, E.Vout});
        const bool last = k + 1 == periods;
        if (!E.CalcPeriod() || !E.LastError.empty() || E.StateChain.empty()) break;
        const TPeriodPeaks peaks = PeriodPeaks(E);
        run.I1Peak.push_back(peaks.I1);
        run.VCresMax.push_back(peaks.VCresMax);
        run.VCresMin.push_back(peaks.VCresMin);
        run.Charge.push_back(E.Qout);
        const TSRCValues::TEndValues& end = E.StateChain.back()->End();
        if (filter) {
            double integral = 0;
            for (const auto& state : E.StateChain) integral += state->VOutIntegral(state->Duration());
            run.VoutEnd.push_back(end.Vout);
            run.VoutMean.push_back(integral / SwitchingPeriod(E.Ton, E.Toff));
        } else {
            run.VoutEnd.push_back(E.Vout);
            run.VoutMean.push_back(E.Vout);
        }
        if (compensator) {
            const double reference =
                loop->RampPeriods > 0
                    ? loop->Reference * std::min(1.0, static_cast<double>(k + 1) / loop->RampPeriods)
                    : loop->Reference;
            const double error = reference - run.VoutMean.back();
            offset = compensator->Step(error);
            // At a limit the error that pushes on into it is not integrated.
            const double wanted = design.Ton + offset;
            if ((wanted > loop->TonMax && error > 0) || (wanted < loop->TonMin && error < 0)) compensator->Hold();
        }
        const TTurnOns turnOns = TurnOns(E);
        run.HardQ1.push_back(turnOns.Q1);
        run.HardQ2.push_back(turnOns.Q2);
        if (last) break;
        E.Vcres_0 = end.VCres;
        E.Ih_0 = end.Ih;
        E.I2_0 = end.I2;
        if (filter) E.Vout = end.Vout;
    }
    run.Last = call.Finish(TStatus::Failed, E.Vout);
    if (!run.Last.Ok()) return run;
    if (loop != nullptr) {
        // Regulated: the output heads for the reference; settled where every
        // period's mean stays within 1e-6 of it.
        const auto n = static_cast<std::int32_t>(run.VoutMean.size());
        for (std::int32_t k = n; k-- > 0 && std::fabs(run.VoutMean[k] - loop->Reference) <=
                                                SettledTolerance * std::fabs(loop->Reference);)
            run.Settled = k;
        AddResponses(run, steps, vout0, [&](std::int32_t, bool) { return loop->Reference; });
        return run;
    }
    // The periodic steady state of given conditions, shot for from where the
    // run ended; a run without one (a tank that rings up) does not settle.
    const auto periodicOf = [&](std::int32_t period) {
        const TConditions c = ConditionsAt(design, load, steps, period);
        TEngine steady;
        TRunOptions from;
        from.StartOfDesign = false;
        from.Start = run.Last.Next;
        from.Residual = false;
        return FindSteadyState(steady, c.Design, c.Load, from);
    };
    const TResult final = periodicOf(periods);
    if (final.Ok())
        run.Settled = SettledPeriod(run, starts, E.Vin,
                                    {final.Start.VCres, final.Start.Ih, final.Start.I2, final.Start.Vout});
    if (!filter) return run;
    // The output's answer to the start and to each step, each towards the
    // steady state of the conditions it made, until the next step.
    AddResponses(run, steps, vout0, [&](std::int32_t period, bool last) {
        const TResult periodic = last ? final : periodicOf(period);
        return periodic.Ok() ? periodic.Figures.Vout : NAN;
    });
    return run;
}

TStartUpRun StartUpRun(TEngine& E, const TDesign& design, double vout, std::int32_t periods, const TSoftStart& soft,
                       const TRunOptions& options) {
    return StartUpRun(E, design, TLoad::OutputVoltage(vout), periods, soft, options);
}

THardPeriods HardPeriods(const TStartUpRun& run) {
    THardPeriods h;
    bool q1 = false, q2 = false;
    std::string ranges;
    int shown = 0;
    constexpr int MostRanges = 5;
    const auto n = static_cast<std::int32_t>(std::min(run.HardQ1.size(), run.HardQ2.size()));
    for (std::int32_t k = 0; k < n;) {
        if (!run.HardQ1[k] && !run.HardQ2[k]) {
            ++k;
            continue;
        }
        std::int32_t j = k;
        for (; j < n && (run.HardQ1[j] || run.HardQ2[j]); ++j) {
            q1 = q1 || run.HardQ1[j];
            q2 = q2 || run.HardQ2[j];
            h.Capacitive = h.Capacitive || run.HardQ1[j] == 2 || run.HardQ2[j] == 2;
            ++h.Count;
        }
        if (h.First == 0) h.First = k + 1;
        if (shown < MostRanges) {
            if (!ranges.empty()) ranges += ", ";
            ranges += std::to_string(k + 1);
            if (j - 1 > k) ranges += "\u2013" + std::to_string(j);
        } else if (shown == MostRanges) {
            ranges += ", \u2026";
        }
        ++shown;
        k = j;
    }
    h.Ranges = ranges;
    h.Switches = q1 && q2 ? "Q1 and Q2" : q1 ? "Q1" : q2 ? "Q2" : "";
    return h;
}

TStartUpRun StartUpRun(const TDesign& design, double vout, std::int32_t periods, const TSoftStart& soft,
                       const TRunOptions& options) {
    TEngine engine;
    return StartUpRun(engine, design, vout, periods, soft, options);
}
