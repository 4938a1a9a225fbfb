#include "engine/api.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/functions.h"

namespace {

using E = TSRCValues;

void ApplyStart(const TStart& s) {
    E::Vcres_0 = s.VCres;
    E::Ih_0 = s.Ih;
    E::I2_0 = s.I2;
    E::Vout = s.Vout;
    E::ValuesReset = false;
}

// What a load or a start refuses, in the words of the design's rules.
std::string LoadProblem(const TLoad& load) {
    if (!std::isfinite(load.Value) || load.Value < 0)
        return std::string(load.Kind == TLoad::Current ? "Iout" : "Vout") + " must not be negative and must be finite";
    return "";
}

std::string StartProblem(const TStart& s) {
    for (const double v : {s.VCres, s.Ih, s.I2, s.Vout})
        if (!std::isfinite(v)) return "the start values must be finite";
    return "";
}

// A call's frame: the design and start handed to the engine, the log
// switched as asked, the periods counted; and the result read back.
class TCall {
public:
    TCall(const TDesign& design, const TLoad& load, const TRunOptions& options) : Options(options) {
        Result.Design = design;
        Result.Load = load;
        TStart start = options.StartOfDesign ? TStart::OfDesign(design) : options.Start;
        // The voltage a current search starts from is only a guess: none below 0.
        if (load.Kind == TLoad::Current && !(start.Vout >= 0)) start.Vout = 0;
        if (load.Kind == TLoad::Voltage) start.Vout = load.Value;
        std::string problem = DesignProblem(design);
        if (problem.empty()) problem = LoadProblem(load);
        if (problem.empty()) problem = StartProblem(start);
        if (!problem.empty()) {
            Result.Status = TStatus::InvalidDesign;
            Result.Message = problem;
            return;
        }
        Valid = true;
        E::SetDesign(design);
        ApplyStart(start);
        LogWas = E::LogEnabled;
        E::LogEnabled = options.Log;
        LogFrom = E::RunLog.size();
        PeriodsBefore = E::PeriodsSimulated;
        E::PeriodsSimulated = 0;
    }

    bool Valid = false;

    // Reads what the engine holds after the run.
    TResult Finish(TStatus failure, double vout) {
        const double periods = E::PeriodsSimulated;
        E::PeriodsSimulated = PeriodsBefore + periods;
        E::LogEnabled = LogWas;
        if (Options.Log && E::RunLog.size() > LogFrom)
            Result.Log.assign(E::RunLog.begin() + static_cast<std::ptrdiff_t>(LogFrom), E::RunLog.end());
        TPeriodFigures& f = Result.Figures;
        f.Periods = periods;
        f.Vout = vout;
        f.Frequency = 1 / SwitchingPeriod(E::Ton, E::Toff);
        f.Qout = E::Qout;
        f.Iout = E::Qout / SwitchingPeriod(E::Ton, E::Toff);
        f.IntIh = E::IntIh;
        f.VOnMax = E::VOnMax;
        f.IOnMax = E::IOnMax;
        f.IOffMax = E::IOffMax;
        Result.Next = {E::Vcres_0, E::Ih_0, E::I2_0, E::Vout};
        Result.Start = Result.Next;
        for (const auto& state : E::StateChain) {
            if (!state) continue;
            Result.Chain.push_back({KeyToStr(state->Key), state->T0, state->TEnd, state->Vcres0, state->Vq20,
                                    state->Ih0, state->I20});
        }
        if (!Result.Chain.empty()) {
            const TStateRecord& first = Result.Chain.front();
            Result.Start = {first.VCres0, first.Ih0, first.I20, E::Vout};
        }
        if (!E::LastError.empty()) {
            Result.Status = failure;
            Result.Message = E::LastError;
        }
        if (Options.Ratings && Result.Ok()) Result.Ratings = RatePeriod();
        return std::move(Result);
    }

    TResult Refused() { return std::move(Result); }

private:
    TRunOptions Options;
    TResult Result;
    bool LogWas = false;
    std::size_t LogFrom = 0;
    double PeriodsBefore = 0;
};

TStatus SearchFailure() {
    switch (E::SteadyOutcome) {
    case E::TSteadyOutcome::BeyondReach: return TStatus::BeyondReach;
    case E::TSteadyOutcome::NotFound: return TStatus::NotFound;
    case E::TSteadyOutcome::Found: break;
    }
    return TStatus::Failed;
}

TResult SteadyState(const TDesign& design, const TLoad& load, const TRunOptions& options, bool measure) {
    TCall call(design, load, options);
    if (!call.Valid) return call.Refused();
    double vout;
    if (load.Kind == TLoad::Current) {
        vout = E::SteadyState(SwitchingPeriod(E::Ton, E::Toff) * load.Value, -1);
    } else {
        E::SteadyState(-1, load.Value);
        vout = load.Value;
    }
    const bool found = E::LastError.empty();
    const double wanted = E::WantedCharge;
    const double residual = measure ? E::PeriodicityResidual() : NAN;
    TResult r = call.Finish(found ? TStatus::Ok : SearchFailure(), vout);
    if (measure) {
        r.Figures.PeriodicityResidual = residual;
        if (wanted >= 0) r.Figures.ChargeWanted = wanted;
        if (wanted > 0) r.Figures.ChargeError = (r.Figures.Qout - wanted) / wanted;
    }
    return r;
}

}  // namespace

const char* StatusName(TStatus status) {
    switch (status) {
    case TStatus::Ok: return "ok";
    case TStatus::InvalidDesign: return "invalid design";
    case TStatus::BeyondReach: return "beyond reach";
    case TStatus::NotFound: return "not found";
    case TStatus::Failed: return "failed";
    }
    return "";
}

TResult FindSteadyState(const TDesign& design, const TLoad& load, const TRunOptions& options) {
    return SteadyState(design, load, options, options.Residual);
}

TResult StartUpPeriod(const TDesign& design, double vout, const TRunOptions& options) {
    TCall call(design, TLoad::OutputVoltage(vout), options);
    if (!call.Valid) return call.Refused();
    E::TransientStartup();
    return call.Finish(TStatus::Failed, vout);
}

TStartUpRun StartUpRun(const TDesign& design, double vout, std::int32_t periods, const TSoftStart& soft,
                       const TRunOptions& options) {
    TStartUpRun run;
    TCall call(design, TLoad::OutputVoltage(vout), options);
    if (!call.Valid || periods < 1 || periods > MaxStartUpPeriods || soft.Periods < 0 ||
        (soft.Periods > 0 && !(soft.Ton0 > 0 && soft.Ton0 <= design.Ton))) {
        if (call.Valid) {
            run.Last.Status = TStatus::InvalidDesign;
            run.Last.Message = periods < 1 || periods > MaxStartUpPeriods
                                   ? "the run needs 1 to " + std::to_string(MaxStartUpPeriods) + " periods"
                                   : "a soft start needs an on-time from above 0 up to Ton and 0 or more periods";
            run.Last.Design = design;
            return run;
        }
        run.Last = call.Refused();
        return run;
    }
    E::I2_0 = E::Ih_0 = 0;
    E::Vcres_0 = E::Vin * 0.5;
    std::vector<std::array<double, 3>> starts;
    for (std::int32_t k = 0; k < periods; ++k) {
        if (soft.Periods > 0)
            E::Ton = k < soft.Periods ? soft.Ton0 + (design.Ton - soft.Ton0) * (static_cast<double>(k) / soft.Periods)
                                      : design.Ton;
        starts.push_back({E::Vcres_0, E::Ih_0, E::I2_0});
        const bool last = k + 1 == periods;
        if (!E::CalcPeriod() || !E::LastError.empty() || E::StateChain.empty()) break;
        const TPeriodPeaks peaks = PeriodPeaks();
        run.I1Peak.push_back(peaks.I1);
        run.VCresMax.push_back(peaks.VCresMax);
        run.VCresMin.push_back(peaks.VCresMin);
        run.Charge.push_back(E::Qout);
        if (last) break;
        const TSRCValues::TEndValues& end = E::StateChain.back()->End();
        E::Vcres_0 = end.VCres;
        E::Ih_0 = end.Ih;
        E::I2_0 = end.I2;
    }
    // Settled from the first period after which no period's start moves by
    // more than 1e-6 of the run's peaks.
    double peakI = 0, peakV = std::fabs(E::Vin);
    for (std::size_t k = 0; k < run.I1Peak.size(); ++k) {
        peakI = std::max(peakI, run.I1Peak[k]);
        peakV = std::max({peakV, std::fabs(run.VCresMax[k]), std::fabs(run.VCresMin[k])});
    }
    for (std::size_t k = starts.size(); k-- > 1;) {
        const auto& a = starts[k];
        const auto& b = starts[k - 1];
        const bool still = std::fabs(a[0] - b[0]) <= 1e-6 * peakV && std::fabs(a[1] - b[1]) <= 1e-6 * peakI &&
                           std::fabs(a[2] - b[2]) <= 1e-6 * peakI;
        if (!still) break;
        run.Settled = static_cast<std::int32_t>(k - 1);
    }
    run.Last = call.Finish(TStatus::Failed, vout);
    return run;
}

double SweepCurrent(std::int32_t i, std::int32_t steps, double iout) {
    if (steps == 1) return iout;
    return (static_cast<double>(i) / (steps - 1)) * iout;
}

TSweep SweepLoad(const TDesign& design, double iout, std::int32_t steps, const TRunOptions& options) {
    TSweep sweep;
    TRunOptions point = options;
    for (std::int32_t i = 0; i < steps; ++i) {
        TResult r = SteadyState(design, TLoad::OutputCurrent(SweepCurrent(i, steps, iout)), point, false);
        // Each search starts where the one before ended, failed or not.
        point.Start = r.Next;
        point.StartOfDesign = false;
        sweep.Periods += r.Figures.Periods;
        sweep.Points.push_back(std::move(r));
    }
    return sweep;
}

bool ReplayPeriod(const TResult& run) {
    if (run.Chain.empty()) return false;
    E::SetDesign(run.Design);
    ApplyStart(run.Start);
    return E::CalcPeriod();
}

TWaveforms TResult::Waveforms(int points) const {
    TWaveforms w;
    if (points < 2 || !ReplayPeriod(*this)) return w;
    const double end = E::StateChain.back()->PlotEnd;
    std::size_t k = 0;
    for (int i = 0; i < points; ++i) {
        const double t = end * i / (points - 1);
        while (k + 1 < E::StateChain.size() && t > E::StateChain[k]->TEnd) ++k;
        const TSRCValues& s = *E::StateChain[k];
        const double local = std::clamp(t - s.T0, 0.0, s.PlotEnd - s.T0);
        w.T.push_back(t);
        w.I1.push_back(s.I1(local));
        w.Ih.push_back(s.Ih(local));
        w.I2.push_back(s.I2(local));
        w.ISec.push_back(s.ISec(local));
        w.VLh.push_back(s.VLh(local));
        w.VMid.push_back(s.VMid(local));
        w.VCres.push_back(s.VCres(local));
    }
    return w;
}

void ShowPeriodCurves(bool visible) {
    for (const auto& state : E::StateChain) {
        if (!state) continue;
        for (const auto* curve : {&state->CurveI1, &state->CurveIh, &state->CurveI2, &state->CurveVLh,
                                  &state->CurveVMid, &state->CurveVCres, &state->CurveISec})
            if (*curve) (*curve)->Visible = visible;
        if (state->EndMarker) state->EndMarker->Visible = visible;
    }
}

void StyleSecondaryCurrent(std::int32_t style) {
    for (const auto& state : E::StateChain)
        if (state && state->CurveISec) state->CurveISec->Style = style;
}

void ReleasePeriod() { E::FreeStates(); }
