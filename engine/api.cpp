/*
 * Runs the engine for one request and packs what it leaves into a TResult. A search or a start-up
 * period goes through a TCall: its constructor checks the design, load and start and hands them to
 * the engine, the engine runs, and Finish reads the figures back and restores the log switch and
 * the period counter. A call that is not Valid must end in Refused instead, as the engine was not
 * set up. A sweep feeds the Next of each result into the following start, and waveforms come from
 * replaying a stored period in a fresh engine.
 */
#include "engine/api.h"

#include <algorithm>
#include <cmath>

#include "engine/call.h"
#include "engine/functions.h"

void ApplyStart(TEngine& engine, const TStart& s) {
    engine.Vcres_0 = s.VCres;
    engine.Ih_0 = s.Ih;
    engine.I2_0 = s.I2;
    engine.Vout = s.Vout;
    engine.ValuesReset = false;
}

namespace {

// What a load or a start refuses, in the words of the design's rules.
std::string LoadProblem(const TLoad& load) {
    // The finite test is needed beside the sign test: NaN < 0 is false, and infinity is not
    // negative. A load of 0 passes.
    if (!std::isfinite(load.Value) || load.Value < 0)
        return std::string(load.Kind == TLoad::Current ? "Iout" : "Vout") + " must not be negative and must be finite";
    return "";
}

std::string StartProblem(const TStart& s) {
    for (const double v : {s.VCres, s.Ih, s.I2, s.Vout})
        if (!std::isfinite(v)) return "the start values must be finite";
    return "";
}

}  // namespace

TCall::TCall(TEngine& engine, const TDesign& design, const TLoad& load, const TRunOptions& options)
    : E(engine), Options(options) {
    Result.Design = design;
    Result.Load = load;
    TStart start = options.StartOfDesign ? TStart::OfDesign(design) : options.Start;
    // The voltage a current search starts from is only a guess: none below 0.
    if (load.Kind == TLoad::Current && !(start.Vout >= 0)) start.Vout = 0;
    // Replaced before the checks, so a Vout in the options that is not finite does not refuse a
    // voltage load.
    if (load.Kind == TLoad::Voltage) start.Vout = load.Value;
    std::string problem = DesignProblem(design);
    if (problem.empty()) problem = LoadProblem(load);
    if (problem.empty()) problem = StartProblem(start);
    // The first problem found is reported, in the order design, load, start. Returning here leaves
    // the engine as it was and Valid false.
    if (!problem.empty()) {
        Result.Status = TStatus::InvalidDesign;
        Result.Message = problem;
        return;
    }
    Valid = true;
    E.SetDesign(design);
    // An output capacitor is a state of the run where the load is a current
    // (or its resistor); a voltage given holds the output, as a source
    // across the capacitor would.
    if (load.Kind == TLoad::Voltage) E.Cout = 0;
    E.LoadCurrent = load.Kind == TLoad::Current ? load.Value : 0;
    ApplyStart(E, start);
    LogWas = E.LogEnabled;
    E.LogEnabled = options.Log;
    // The log may already hold lines of earlier calls; Finish copies from this index on.
    LogFrom = E.RunLog.size();
    PeriodsBefore = E.PeriodsSimulated;
    // Counts this call alone. Finish adds PeriodsBefore back: with 40 before and 7 now, the result
    // says 7 and the engine 47.
    E.PeriodsSimulated = 0;
}

TResult TCall::Finish(TStatus failure, double vout) {
    const double periods = E.PeriodsSimulated;
    E.PeriodsSimulated = PeriodsBefore + periods;
    E.LogEnabled = LogWas;
    // Without the size test, a log shorter than LogFrom would put the begin iterator past the end.
    if (Options.Log && E.RunLog.size() > LogFrom)
        Result.Log.assign(E.RunLog.begin() + static_cast<std::ptrdiff_t>(LogFrom), E.RunLog.end());
    TPeriodFigures& f = Result.Figures;
    f.Periods = periods;
    f.Vout = vout;
    f.Frequency = 1 / SwitchingPeriod(E.Ton, E.Toff);
    f.Qout = E.Qout;
    // Mean current is charge over period: Ton 3 µs and Toff 50 ns make 6.1 µs, so 12.2 µC gives 2
    // A.
    f.Iout = E.Qout / SwitchingPeriod(E.Ton, E.Toff);
    f.IntIh = E.IntIh;
    f.VOnMax = E.VOnMax;
    f.IOnMax = E.IOnMax;
    f.IOffMax = E.IOffMax;
    Result.Next = {E.Vcres_0, E.Ih_0, E.I2_0, E.Vout};
    // Stays only when the chain is empty; otherwise the first state's values replace it below.
    Result.Start = Result.Next;
    for (const auto& state : E.StateChain) {
        if (!state) continue;
        Result.Chain.push_back(
            {KeyToStr(state->Key), state->T0, state->TEnd, state->Vcres0, state->Vq20, state->Ih0, state->I20});
    }
    if (!Result.Chain.empty()) {
        const TStateRecord& first = Result.Chain.front();
        const double vout0 = E.OutputFilter() ? E.StateChain.front()->Vout0 : E.Vout;
        Result.Start = {first.VCres0, first.Ih0, first.I20, vout0};
        // With an output capacitor the output voltage is the period's mean.
        if (E.OutputFilter() && E.LastError.empty()) {
            double integral = 0;
            for (const auto& state : E.StateChain)
                if (state) integral += state->VOutIntegral(state->Duration());
            // Replaces the vout passed in: the states' voltage integrals add up to the period's,
            // and dividing by its length gives the mean.
            f.Vout = integral / SwitchingPeriod(E.Ton, E.Toff);
        }
    }
    if (!E.LastError.empty()) {
        Result.Status = failure;
        Result.Message = E.LastError;
    }
    // Reads the period the engine still holds, so it has to run before the engine is used again.
    if (Options.Ratings && Result.Ok()) Result.Ratings = RatePeriod(E);
    // A member is not moved implicitly on return. The move empties Result, so a TCall gives its
    // result once, here or in Refused.
    return std::move(Result);
}

TResult TCall::Refused() { return std::move(Result); }

namespace {

// Asked only when the engine holds an error, so an outcome of Found still reports Failed.
TStatus SearchFailure(const TEngine& engine) {
    switch (engine.SteadyOutcome) {
    case TSteadyOutcome::BeyondReach: return TStatus::BeyondReach;
    case TSteadyOutcome::NotFound: return TStatus::NotFound;
    case TSteadyOutcome::Found: break;
    }
    return TStatus::Failed;
}

TResult SteadyState(TEngine& E, const TDesign& design, const TLoad& load, const TRunOptions& options, bool measure) {
    TCall call(E, design, load, options);
    if (!call.Valid) return call.Refused();
    double vout;
    if (E.OutputFilter()) {
        vout = E.FilterSteadyState();
    } else if (load.Kind == TLoad::Current && E.LoadResistance() > 0) {
        vout = E.HeldResistorSteadyState();
    } else if (load.Kind == TLoad::Current) {
        // A current is searched for as the charge it moves in one period: 2 A over 6.1 µs is 12.2
        // µC.
        vout = E.SteadyState(TPeriodTarget::ChargePerPeriod(SwitchingPeriod(E.Ton, E.Toff) * load.Value));
    } else {
        E.SteadyState(TPeriodTarget::OutputVoltage(load.Value));
        vout = load.Value;
    }
    const bool found = E.LastError.empty();
    // (With an output capacitor the load takes what its resistor or current
    // asks at the voltage found: no charge was wanted of the search.)
    const double wanted = E.OutputFilter() || E.LoadResistance() > 0 ? -1 : E.WantedCharge;
    const double residual = measure ? E.PeriodicityResidual() : NAN;
    TResult r = call.Finish(found ? TStatus::Ok : SearchFailure(E), vout);
    if (measure) {
        r.Figures.PeriodicityResidual = residual;
        // A negative value means no charge was asked for and leaves both charge figures NaN.
        if (wanted >= 0) r.Figures.ChargeWanted = wanted;
        // A wanted charge of 0 would divide by zero, so the relative miss stays NaN there. Passing
        // 12.078 µC where 12.2 µC was wanted gives -0.01.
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

TResult FindSteadyState(TEngine& engine, const TDesign& design, const TLoad& load, const TRunOptions& options) {
    return SteadyState(engine, design, load, options, options.Residual);
}

TResult FindSteadyState(const TDesign& design, const TLoad& load, const TRunOptions& options) {
    TEngine engine;
    return FindSteadyState(engine, design, load, options);
}

TResult StartUpPeriod(TEngine& engine, const TDesign& design, double vout, const TRunOptions& options) {
    // As a voltage load, vout gets the load's check (negative or not finite is refused) and
    // overrides the Vout in the options.
    TCall call(engine, design, TLoad::OutputVoltage(vout), options);
    if (!call.Valid) return call.Refused();
    engine.TransientStartup();
    return call.Finish(TStatus::Failed, vout);
}

TResult StartUpPeriod(const TDesign& design, double vout, const TRunOptions& options) {
    TEngine engine;
    return StartUpPeriod(engine, design, vout, options);
}

double SweepCurrent(std::int32_t i, std::int32_t steps, double iout) {
    // A single step would divide 0 by 0 below.
    if (steps == 1) return iout;
    // The fraction is formed first, so the last step is exactly 1 and lands on iout itself. Five
    // steps to 10 A give 0, 2.5, 5, 7.5 and 10.
    return (static_cast<double>(i) / (steps - 1)) * iout;
}

TSweep SweepLoad(TEngine& engine, const TDesign& design, double iout, std::int32_t steps,
                 const TRunOptions& options) {
    TSweep sweep;
    TRunOptions point = options;
    for (std::int32_t i = 0; i < steps; ++i) {
        // The false leaves the residual and charge figures NaN, whatever options.Residual says.
        TResult r = SteadyState(engine, design, TLoad::OutputCurrent(SweepCurrent(i, steps, iout)), point, false);
        // Each search starts where the one before ended, failed or not.
        point.Start = r.Next;
        point.StartOfDesign = false;
        sweep.Periods += r.Figures.Periods;
        sweep.Points.push_back(std::move(r));
    }
    return sweep;
}

TSweep SweepLoad(const TDesign& design, double iout, std::int32_t steps, const TRunOptions& options) {
    TEngine engine;
    return SweepLoad(engine, design, iout, steps, options);
}

bool ReplayPeriod(TEngine& engine, const TResult& run) {
    if (run.Chain.empty()) return false;
    engine.SetDesign(run.Design);
    ApplyStart(engine, run.Start);
    return engine.CalcPeriod();
}

TWaveforms TResult::Waveforms(int points) const {
    TWaveforms w;
    TEngine E;
    // One point would make the step's divisor points - 1 zero, so fewer than two give empty
    // vectors, as does a replay that fails.
    if (points < 2 || !ReplayPeriod(E, *this)) return w;
    const double end = E.StateChain.back()->PlotEnd;
    // The sample times only rise, so k moves forward only. An instant equal to a state's TEnd
    // still belongs to that state.
    std::size_t k = 0;
    for (int i = 0; i < points; ++i) {
        const double t = end * i / (points - 1);
        while (k + 1 < E.StateChain.size() && t > E.StateChain[k]->TEnd) ++k;
        const TSRCValues& s = *E.StateChain[k];
        // The signals take time from their state's start; the clamp keeps them within the state's
        // plotted span when t falls just outside it.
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
