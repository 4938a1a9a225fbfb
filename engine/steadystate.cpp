// The periodic steady state, found by shooting: Newton's method on the period
// map, whose fixed point is a period that ends where it starts. With the
// output current given, the output voltage is searched around it so that the
// rectifier passes the wanted charge per period.
//
// Plain period-by-period settling is not enough: an LLC tank has slow modes
// (Floquet multipliers near 1) and a tank without load none that decay at
// all, so a fixed number of periods leaves a period that is not periodic.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/functions.h"
#include "engine/periodmap.h"
#include "numeric/bracket.h"

namespace {

using namespace SteadySearch;

// Voltage-given periodic states met on the way: the highest voltage known to
// pass more charge than wanted (Lo) and the lowest known to pass less (Hi).
struct TBracket {
    TEval Lo, Hi;
    bool HaveLo = false, HaveHi = false;
    void Add(const TEval& e, double q) {
        const bool inside = (!HaveLo || e.V > Lo.V) && (!HaveHi || e.V < Hi.V);
        if (!inside || e.Q == q) return;
        if (e.Q > q)
            Lo = e, HaveLo = true;
        else
            Hi = e, HaveHi = true;
    }
};

enum class TSearch { Found, BeyondReach, Stalled };

// The search on one engine: the periodic state at a fixed voltage, without
// load, and the voltage at which it passes a wanted charge.
class TVoltageSearch {
public:
    explicit TVoltageSearch(TEngine& engine) : E(engine) {}
    double PeakVLh();
    double NoLoadVout();
    TEval StartPoint(double v);
    double BoundaryResidual(const TSRCValues::TEndValues& end);
    void CheckShownPeriod();
    void ShowPeriod(TEval& e);
    void FixedVoltage(double v);
    double NoLoad();
    void BeyondReach(TEval& e, double q);
    TSearch NewtonOnVoltage(TPeriodMap& map, double q, TEval& e, TBracket& bracket);
    bool NoLoadState(TEval& e);
    double BracketVoltage(TPeriodMap& map, double q, TBracket& b, TEval& shown);
    double FirstGuess(double q);
    double SearchVoltage(double q);
    std::string Unsettled();

private:
    TEngine& E;
};

// The largest |v_Lh| over the chain: the output voltage at which the
// rectifier of this period would just start to conduct.
double TVoltageSearch::PeakVLh() {
    double peak = 0;
    for (const auto& state : E.StateChain) {
        const double d = state->Duration();
        peak = std::max({peak, std::fabs(state->VLh(0)), std::fabs(state->VLh(d))});
        const auto* open = dynamic_cast<const TDOpen*>(state.get());
        if (open != nullptr && open->Damped && open->Omega > 0) {
            // v_Lh = Lh·e^(σt)·(S·sin ωt/ω + K·cos ωt) = Lh·a·e^(σt)·cos(ωt − θ),
            // extreme where tan(ωt − θ) = σ/ω; with σ < 0 the first of them is
            // the largest, |cos| = ω/√(ω² + σ²) there.
            const TSignal slope = open->Slope();
            const TModes& m = open->StateModes();
            const double w = m.Root;
            const double theta = std::atan2(slope.S / w, slope.K);
            const double x0 = std::atan(m.Sigma / w);
            const double x = x0 + std::ceil((-theta - x0) / std::numbers::pi) * std::numbers::pi;
            const double t = (x + theta) / w;
            if (t >= 0 && t <= d)
                peak = std::max(peak, E.Lh * std::hypot(slope.S / w, slope.K) * std::exp(m.Sigma * t) * w /
                                          std::hypot(w, m.Sigma));
        } else if (open != nullptr && !open->Damped) {
            // v_Lh = Lh·ω·(B·cos ωt − A·sin ωt) = Lh·ω·hypot(A, B)·cos(ωt + φ),
            // φ = atan2(A, B): a peak where ωt + φ is a multiple of π.
            const double w = open->Omega;
            const double phi = std::atan2(open->CosCoef, open->SinCoef);
            const double first = std::ceil(phi / std::numbers::pi) * std::numbers::pi;
            if (first - phi <= w * d) peak = std::max(peak, E.Lh * w * std::hypot(open->CosCoef, open->SinCoef));
        } else {
            for (int k = 1; k < 64; ++k) peak = std::max(peak, std::fabs(state->VLh(d * k / 64)));
        }
    }
    return peak;
}

// The output voltage that the tank's v_Lh just reaches through the diodes:
// the peak less their drop (0 when the drop is beyond the peak, where no
// voltage lets the rectifier conduct).
double TVoltageSearch::NoLoadVout() {
    const double peak = PeakVLh();
    if (E.Vf == 0) return peak;
    return std::max(peak - 2 * E.U * E.Vf, 0.0);
}

// Start values for the search: the engine's, where they are numbers.
TEval TVoltageSearch::StartPoint(double v) {
    TEval e;
    e.X[0] = std::isfinite(E.Vcres_0) ? E.Vcres_0 : E.Vin / 2;
    e.X[1] = std::isfinite(E.Ih_0) ? E.Ih_0 : 0;
    e.X[2] = std::isfinite(E.I2_0) ? E.I2_0 : 0;
    e.V = v;
    return e;
}

// The period's change measured as the periodicity residual does, against
// the peaks at the state boundaries only: these are no larger than the
// sampled peaks, so a change that passes here passes there, for a fraction
// of the work.
double TVoltageSearch::BoundaryResidual(const TSRCValues::TEndValues& end) {
    double peakV = std::fabs(end.VCres), peakI = std::max(std::fabs(end.Ih), std::fabs(end.I2));
    for (const auto& state : E.StateChain) {
        peakV = std::max(peakV, std::fabs(state->Vcres0));
        peakI = std::max({peakI, std::fabs(state->Ih0), std::fabs(state->I20)});
    }
    const TSRCValues& first = *E.StateChain.front();
    const auto relative = [](double change, double peak) {
        if (change == 0) return 0.0;
        return peak > 0 ? std::fabs(change) / peak : HUGE_VAL;
    };
    return std::max({relative(end.VCres - first.Vcres0, peakV), relative(end.Ih - first.Ih0, peakI),
                     relative(end.I2 - first.I20, peakI)});
}

// A found state whose whole period does not end where it starts is no
// steady state (the half-wave map can close where the circuit, degenerate,
// does not keep its symmetry): the search says so instead.
// The change over the period is also held against the drive (Vin, and the
// current Vin drives through the tank's largest impedance): a lossless tank
// rung up at its resonance has no periodic state, yet far enough out its
// change per period is small against its own swing.
void TVoltageSearch::CheckShownPeriod() {
    if (!E.LastError.empty() || E.StateChain.empty()) return;
    const TSRCValues& first = *E.StateChain.front();
    const TSRCValues::TEndValues& end = E.StateChain.back()->End();
    // (Not Vout: without load it is the tank's own peak.)
    const double v = E.Vin > 0 ? E.Vin : std::fabs(E.Vout);
    const double i = v * std::sqrt(E.Cres / (E.Ls1 + E.Lh));
    const bool drifts = std::fabs(end.VCres - first.Vcres0) > DriveTolerance * v ||
                        std::max(std::fabs(end.Ih - first.Ih0), std::fabs(end.I2 - first.I20)) > DriveTolerance * i;
    if (drifts || !(BoundaryResidual(end) <= NotPeriodic || E.PeriodicityResidual() <= NotPeriodic))
        E.LastError = "No periodic steady state found (the period found does not end where it starts)";
}

// Leaves the engine with the whole period of e in its chain and its end
// values as the next start values.
void TVoltageSearch::ShowPeriod(TEval& e) {
    E.Vcres_0 = e.X[0];
    E.Ih_0 = e.X[1];
    E.I2_0 = e.X[2];
    E.Vout = e.V;
    if (!E.CalcPeriod() || E.StateChain.empty()) return;
    const TSRCValues& last = *E.StateChain.back();
    const double d = last.Duration();
    E.I2_0 = last.I2(d);
    E.Ih_0 = last.Ih(d);
    E.Vcres_0 = last.VCres(d);
}

std::string NoSteadyState(const TPeriodMap& map) {
    return "No periodic steady state found (" + (map.Failure.empty() ? std::string("no convergence") : map.Failure) +
           ")";
}

// With the voltage fixed.
void TVoltageSearch::FixedVoltage(double v) {
    TPeriodMap map(E);
    TEval e = StartPoint(v);
    const bool found = map.SolveFixed(e);
    ShowPeriod(e);
    if (!found) E.LastError = NoSteadyState(map);
    CheckShownPeriod();
}

// No load: the tank without conduction, and the voltage that its v_Lh just
// reaches.
double TVoltageSearch::NoLoad() {
    TPeriodMap map(E);
    map.I2Fixed = true;
    TEval e = StartPoint(NoLoadVoltage);
    e.X[2] = 0;
    if (!map.SolveFixed(e)) {
        ShowPeriod(e);
        E.LastError = NoSteadyState(map);
        return NAN;  // the rectifier never conducts: no voltage to show
    }
    if (!map.ShowsPeriodOf(e)) map.Eval(e);
    e.V = NoLoadVout();
    const bool found = map.SolveFixed(e);
    ShowPeriod(e);
    if (!found) E.LastError = NoSteadyState(map);
    CheckShownPeriod();
    return E.LastError.empty() ? e.V : NAN;
}

// Leaves the short circuit's period of e shown, and says the load is beyond reach.
void TVoltageSearch::BeyondReach(TEval& e, double q) {
    ShowPeriod(e);
    const double period = SwitchingPeriod(E.Ton, E.Toff);
    E.SteadyOutcome = TSteadyOutcome::BeyondReach;
    E.LastError = "Load beyond reach at these settings: even at Vout = 0 the rectifier passes only " +
                   MessageNum(e.Q / period, "A") + " (primary-referred), " + MessageNum(q / period, "A") +
                   " wanted";
}

// Newton on the voltage along the voltage-given periodic states, each found
// by shooting from the one before: quick where the states move smoothly with
// the voltage. Stalls (and leaves what it met in `bracket`) where a state
// cannot be found or the budget is spent.
TSearch TVoltageSearch::NewtonOnVoltage(TPeriodMap& map, double q, TEval& e, TBracket& bracket) {
    double v = e.V;
    double lo = -1, hi = -1;
    double lastWidth = HUGE_VAL;
    int sinceBisection = 0;
    bool havePrevious = false;
    double previousV = 0, previousQ = 0;
    for (int iteration = 0; iteration < MaxVoltageSteps; ++iteration) {
        if (map.Periods > NewtonBudget) return TSearch::Stalled;
        e.V = v;
        if (!map.SolveFixed(e)) return TSearch::Stalled;
        bracket.Add(e, q);
        const double error = (e.Q - q) / q;
        if (std::fabs(error) <= Tolerance) return TSearch::Found;
        if (std::fabs(error) < JointFrom && map.Joint(e, q)) return TSearch::Found;
        if (e.Q > q)
            lo = v;
        else
            hi = v;
        if (v == 0 && e.Q < q) return TSearch::BeyondReach;

        // Newton on the voltage, kept inside the bracket. Its slope along the
        // periodic states comes from the last two of them (a secant), or at
        // first from the Jacobian.
        double dxdv[3] = {0, 0, 0}, dqdv = NAN;
        double next = NAN;
        if (e.Q > 0) {
            if (!map.HaveJacobian()) map.Jacobian(e);
            if (!map.VoltageSensitivity(dxdv, dqdv)) dxdv[0] = dxdv[1] = dxdv[2] = 0;
            if (havePrevious && v != previousV && previousQ > 0) dqdv = (e.Q - previousQ) / (v - previousV);
            if (dqdv < 0) next = v - (e.Q - q) / dqdv;
        } else {
            // No conduction at all: this is the tank without load, which
            // conducts only below the peak of its v_Lh.
            hi = std::min(hi, NoLoadVout());
        }
        havePrevious = true;
        previousV = v;
        previousQ = e.Q;
        const double width = lo >= 0 && hi >= 0 ? hi - lo : HUGE_VAL;
        const bool slow = ++sinceBisection > 3 && width > 0.5 * lastWidth;
        if (lo >= 0 && hi >= 0) {
            if (!(next > lo && next < hi) || slow) {
                next = (lo + hi) / 2;
                sinceBisection = 0;
                lastWidth = width;
            }
        } else if (hi >= 0) {
            // Too little charge so far: lower the voltage, at most halving it;
            // where Newton's step falls below 0 V, 0 V itself decides at once
            // whether the load is beyond reach.
            if (e.Q > 0 && dqdv < 0 && !(next > 0)) next = 0;
            else if (!(next < hi && next >= hi / 2)) next = e.Q > 0 ? hi / 2 : 0.9 * hi;
        } else {
            // Too much charge so far: raise it, at most doubling it.
            const double up = std::max(2 * lo, E.Vin / 8);
            if (!(next > lo && next <= up)) next = up;
        }
        if (hi >= 0 && hi < 1e-12 * E.Vin) next = 0;  // the bracket closes on 0 V
        next = std::max(next, 0.0);
        if (lastWidth == HUGE_VAL && lo >= 0 && hi >= 0) lastWidth = width;
        // The periodic start values move with the voltage; a prediction
        // beyond the states' own size is no guide.
        bool predict = true;
        for (int i = 0; i < 3; ++i)
            predict = predict && std::isfinite(dxdv[i]) && std::fabs(dxdv[i] * (next - v)) < 0.5 * map.Scale[i];
        if (predict)
            for (int i = 0; i < 3; ++i) e.X[i] += dxdv[i] * (next - v);
        if (next == v) return TSearch::Stalled;  // the bracket is as narrow as the numbers
        v = next;
    }
    return TSearch::Stalled;
}

// The voltage-given state at e.V, shooting from e.X and, where that fails,
// from the given other starts in turn.
bool SolveFrom(TPeriodMap& map, TEval& e, std::initializer_list<const TEval*> others) {
    const TEval first = e;
    if (map.SolveFixed(e)) return true;
    for (const TEval* other : others) {
        if (other == nullptr) continue;
        e = *other;
        e.V = first.V;
        if (map.SolveFixed(e)) return true;
    }
    e = first;
    return false;
}

// The tank without load at the voltage its v_Lh just reaches: no charge.
bool TVoltageSearch::NoLoadState(TEval& e) {
    TPeriodMap map(E);
    map.I2Fixed = true;
    e.V = NoLoadVoltage;
    e.X[2] = 0;
    if (!map.SolveFixed(e)) return false;
    if (!map.ShowsPeriodOf(e)) map.Eval(e);
    e.V = NoLoadVout();
    e.Q = 0;
    return std::isfinite(e.V);
}

// The bracketed search: the charge of the voltage-given periodic states falls
// with the voltage, from the short circuit (0 V) to none at the no-load
// voltage, so the wanted charge lies between. Regula falsi (Illinois) with
// bisection, each state shot from the one interpolated between the ends.
// Where the Newton search stalled, this one still finds every state that
// exists, whatever the road to it.
double TVoltageSearch::BracketVoltage(TPeriodMap& map, double q, TBracket& b, TEval& shown) {
    const auto fail = [&](const std::string& why) {
        E.LastError = "No periodic steady state found (" + why + ")";
        return shown.V;
    };
    if (!b.HaveLo) {
        TEval zero = b.HaveHi ? b.Hi : StartPoint(0);
        zero.V = 0;
        TEval cold = StartPoint(0);
        cold.X[0] = E.Vin / 2, cold.X[1] = cold.X[2] = 0;
        if (!SolveFrom(map, zero, {&cold})) return fail("none at Vout = 0: " + map.Failure);
        shown = zero;
        if (zero.Q < q) {
            BeyondReach(zero, q);
            return 0;
        }
        b.Lo = zero, b.HaveLo = true;
    }
    if (!b.HaveHi) {
        TEval tank = b.Lo;
        if (!NoLoadState(tank)) return fail("the tank without load has none");
        b.Hi = tank, b.HaveHi = true;
    }
    // Each state is shot from the one interpolated between the bracket's
    // ends, where that fails from the nearer end and then the farther; the
    // ends are the last states on either side.
    TEval tried;
    const auto charge = [&](double v, double lo, double hi) -> double {
        const TEval& a = b.Lo;  // at lo: the solver's bracket is the states'
        const TEval& z = b.Hi;
        const double t = (v - lo) / (hi - lo);
        TEval e;
        for (int i = 0; i < 3; ++i) e.X[i] = a.X[i] + t * (z.X[i] - a.X[i]);
        e.V = v;
        if (!SolveFrom(map, e, {t < 0.5 ? &a : &z, t < 0.5 ? &z : &a})) return NAN;
        tried = e;
        (e.Q > q ? b.Lo : b.Hi) = e;
        return e.Q - q;
    };
    const auto met = [&](double, double error) {
        return std::fabs(error) <= Tolerance * q ||
               (std::fabs(error) < PolishFrom * q && map.Joint(tried, q));
    };
    const TRootSearch search =
        RegulaFalsi(charge, b.Lo.V, b.Hi.V, b.Lo.Q - q, b.Hi.Q - q, met, MaxBracketSteps, 1e-15 * b.Hi.V);
    if (search.Outcome == TRootSearch::Converged) {
        shown = tried;
        return tried.V;
    }
    if (search.Outcome == TRootSearch::NoValue)
        return fail("none at Vout = " + MessageNum(search.Root, "V") + ": " + map.Failure);
    // The bracket is as narrow as the numbers: the nearer end.
    shown = std::fabs(b.Lo.Q - q) < std::fabs(b.Hi.Q - q) ? b.Lo : b.Hi;
    if (std::fabs(shown.Q - q) > Acceptable * q) return fail("the output voltage search did not converge");
    return shown.V;
}

// The voltage at which the periodic state passes the charge q > 0.
// Without a guess of the caller's, the search starts from the first-harmonic
// approximation's output voltage for the load (or Vin/2 where it has none).
double TVoltageSearch::FirstGuess(double q) {
    const TDesign d = E.CurrentDesign();
    const double period = SwitchingPeriod(E.Ton, E.Toff);
    const double v = FirstHarmonicVout(d, 1 / period, q / period);
    return v > 0 && std::isfinite(v) ? v : E.Vin / 2;
}

double TVoltageSearch::SearchVoltage(double q) {
    TPeriodMap map(E);
    map.QScale = q;
    TEval e = StartPoint(std::isfinite(E.Vout) && E.Vout > 0 ? E.Vout : FirstGuess(q));
    TBracket bracket;
    double found = e.V;
    // First Newton on the joint system straight from the guesses; where its
    // first steps make no progress, the voltage search.
    const TEval start = e;
    const bool joint = map.Joint(e, q);
    if (!joint) e = start;
    switch (joint ? TSearch::Found : NewtonOnVoltage(map, q, e, bracket)) {
    case TSearch::Found:
        found = e.V;
        break;
    case TSearch::BeyondReach:
        BeyondReach(e, q);
        return 0;
    case TSearch::Stalled:
        E.Log([] { return std::string("steady state: the Newton search on the voltage stalled; bracketing it"); });
        found = BracketVoltage(map, q, bracket, e);
        if (!E.LastError.empty()) {
            const std::string error = E.LastError;
            ShowPeriod(e);
            if (E.LastError.empty()) E.LastError = error;
            return found;
        }
        break;
    }
    ShowPeriod(e);
    // The period shown, both halves, must pass the charge too.
    if (E.LastError.empty() &&
        (std::max(std::fabs(e.Q - q), std::fabs(E.Qout - q)) > Acceptable * q || map.Norm(e) > Acceptable))
        E.LastError = "No periodic steady state found (the output voltage search did not converge)";
    CheckShownPeriod();
    return found;
}

// Where no periodic state is found, the circuit is run on plainly from the
// search's last period, as it would behave by itself, and the message says
// what it does: it settles after all (slowly), falls into a cycle of 2 or 3
// switching periods, or keeps moving, with the spread of its period starts.
// (With the output voltage held the circuit is passive and damped, so a
// cycle of several periods is not to be expected; what is seen is a tank
// rung up at its resonance without load, whose swing grows period after
// period.)
std::string TVoltageSearch::Unsettled() {
    constexpr int Periods = 96, Last = 32;
    // A search that wandered off to swings far beyond the drive left no place
    // the circuit reaches by itself: it runs from rest then.
    if (!(std::fabs(E.Vcres_0 - E.Vin / 2) <= 1 / DriveTolerance * E.Vin)) {
        E.Vcres_0 = E.Vin / 2;
        E.Ih_0 = E.I2_0 = 0;
    }
    std::vector<std::array<double, 3>> starts;
    for (int k = 0; k < Periods; ++k) {
        if (!E.CalcPeriod() || E.StateChain.empty()) break;
        const TSRCValues& last = *E.StateChain.back();
        const double d = last.Duration();
        starts.push_back({E.StateChain.front()->Vcres0, E.StateChain.front()->Ih0, E.StateChain.front()->I20});
        E.Vcres_0 = last.VCres(d);
        E.Ih_0 = last.Ih(d);
        E.I2_0 = last.I2(d);
    }
    if (starts.size() < static_cast<std::size_t>(Last)) return "";
    double peakV = std::fabs(E.Vin), peakI = 0, lowV = HUGE_VAL, highV = -HUGE_VAL;
    for (std::size_t k = starts.size() - Last; k < starts.size(); ++k) {
        peakV = std::max(peakV, std::fabs(starts[k][0]));
        peakI = std::max({peakI, std::fabs(starts[k][1]), std::fabs(starts[k][2])});
        lowV = std::min(lowV, starts[k][0]);
        highV = std::max(highV, starts[k][0]);
    }
    // The smallest cycle that the last periods repeat.
    for (std::size_t cycle = 1; cycle <= 3; ++cycle) {
        bool repeats = true;
        for (std::size_t k = starts.size() - 2 * cycle; k < starts.size() && repeats; ++k) {
            const auto& a = starts[k];
            const auto& b = starts[k - cycle];
            repeats = std::fabs(a[0] - b[0]) <= Acceptable * peakV && std::fabs(a[1] - b[1]) <= Acceptable * peakI &&
                      std::fabs(a[2] - b[2]) <= Acceptable * peakI;
        }
        if (!repeats) continue;
        if (cycle == 1) return "; run on from there, the circuit settles to one period only slowly";
        return "; run on from there, the circuit settles to a cycle of " + std::to_string(cycle) +
               " switching periods (subharmonic)";
    }
    return "; run on from there for " + std::to_string(starts.size()) +
           " periods, the circuit does not settle to a cycle of up to 3 switching periods: over the last " +
           std::to_string(Last) + " v_Cres at the period start spans " + MessageNum(lowV, "V") + " to " +
           MessageNum(highV, "V");
}

}  // namespace

double TEngine::SteadyState(const TPeriodTarget& target) {
    Log([] { return std::string("goto steady state"); });
    const bool voltageGiven = target.Kind == TPeriodTarget::Voltage;
    WantedCharge = voltageGiven ? -1 : target.Value;
    TVoltageSearch search(*this);
    const auto solve = [&] {
        LastError.clear();
        SteadyOutcome = TSteadyOutcome::Found;
        if (voltageGiven) {
            search.FixedVoltage(target.Value);
            return Vin * 0.5;
        }
        if (target.Value == 0) return search.NoLoad();
        return search.SearchVoltage(target.Value);
    };
    const auto settle = [&](double result) {
        if (!LastError.empty() && SteadyOutcome == TSteadyOutcome::Found) SteadyOutcome = TSteadyOutcome::NotFound;
        return result;
    };
    const double found = settle(solve());
    if (SteadyOutcome != TSteadyOutcome::NotFound) return found;
    // The search starts from the last run's values, which can lie where
    // Newton's method does not reach the solution; the same design must not
    // give a different answer after a different history, so try once more
    // from values that depend on the design alone.
    Vcres_0 = Vin * 0.5;
    Ih_0 = 0;
    I2_0 = 0;
    if (!voltageGiven) Vout = 0;
    const double again = settle(solve());
    if (SteadyOutcome == TSteadyOutcome::NotFound) {
        const std::string error = LastError;
        LastError = error + search.Unsettled();
    }
    return again;
}

double TEngine::PeriodicityResidual() const {
    if (StateChain.empty()) return HUGE_VAL;
    // The period's peaks, from the closed forms sampled in every state: the
    // change of v_Cres is measured against its own, the change of either
    // current against the larger current's (a current that hardly flows is
    // not "periodic" only to the size of its own rounding).
    double peakV = 0, peakI = 0;
    for (const auto& state : StateChain) {
        const double d = state->Duration();
        for (int k = 0; k <= 32; ++k) {
            const double t = d * k / 32;
            peakV = std::max(peakV, std::fabs(state->VCres(t)));
            peakI = std::max({peakI, std::fabs(state->Ih(t)), std::fabs(state->I2(t))});
        }
    }
    const TSRCValues& first = *StateChain.front();
    const TSRCValues& last = *StateChain.back();
    const double d = last.Duration();
    const auto relative = [](double change, double peak) {
        if (change == 0) return 0.0;
        return peak > 0 ? std::fabs(change) / peak : HUGE_VAL;
    };
    return std::max({relative(last.VCres(d) - first.Vcres0, peakV), relative(last.Ih(d) - first.Ih0, peakI),
                     relative(last.I2(d) - first.I20, peakI)});
}
