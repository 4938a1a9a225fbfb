// The periodic steady state with an output capacitor: the output voltage is
// a fourth start value, and the load (a resistor or a constant current)
// sets it, so the state is a fixed point of the half period and its mirror
// in (v_Cres, i_h, i_2, v_out); no voltage is searched for. Newton's method
// with a Jacobian by differences, each step halved while it does not bring
// the change over the half period down, from the held-output steady state
// the load would have.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/functions.h"
#include "engine/periodmap.h"
#include "numeric/bracket.h"
#include "numeric/linear.h"

namespace {

using SteadySearch::NotPeriodic;
using SteadySearch::Tolerance;

constexpr int MaxSteps = 60;
constexpr int MaxHalvings = 12;
// Relative steps of the differences: the output voltage moves a large
// capacitor's period by little (its mode decays by a millionth a period),
// so its column takes a larger step to stand above the rounding.
constexpr double Differencing = 1e-7, OutputDifferencing = 1e-5;

struct TFilterPoint {
    double X[4] = {0, 0, 0, 0};  // v_Cres, i_h, i_2, v_out at Q1's turn-on
    double F[4] = {0, 0, 0, 0};  // the half period and its mirror, less X
};

}  // namespace

// The half period from p.X and its mirror: the second half of a period of
// the half bridge is its first mirrored at Vin/2, the output unchanged.
static bool HalfPeriod(TEngine& E, TFilterPoint& p) {
    E.Vcres_0 = p.X[0];
    E.Ih_0 = p.X[1];
    E.I2_0 = p.X[2];
    E.Vout = p.X[3];
    if (!E.CalcPeriod(true) || !E.LastError.empty() || E.StateChain.empty()) return false;
    const TSRCValues::TEndValues& end = E.StateChain.back()->End();
    const double mirrored[4] = {E.Vin - end.VCres, -end.Ih, -end.I2, end.Vout};
    for (int i = 0; i < 4; ++i) p.F[i] = mirrored[i] - p.X[i];
    for (const double f : p.F)
        if (!std::isfinite(f)) return false;
    return true;
}

double TEngine::HeldResistorSteadyState() {
    // h(V) = V_held(V/R) − V falls as V rises: bracketed from 0 V to the
    // no-load voltage.
    const double rLoad = LoadResistance();
    const double period = SwitchingPeriod(Ton, Toff);
    const double cout = Cout;
    Cout = 0;
    const auto held = [&](double current) {
        Vout = 0;
        const double v = SteadyState(TPeriodTarget::ChargePerPeriod(period * current));
        return LastError.empty() ? v : NAN;
    };
    double found = NAN;
    const double noLoad = held(0);
    if (std::isfinite(noLoad) && noLoad > 0) {
        const auto h = [&](double v, double, double) {
            const double at = held(v / rLoad);
            return std::isnan(at) ? -v : at - v;
        };
        const TRootSearch r = RegulaFalsi(h, 0.0, noLoad, noLoad, h(noLoad, 0, 0),
                                          [&](double, double g) { return std::fabs(g) <= 1e-9 * noLoad; }, 100,
                                          1e-12 * noLoad);
        found = held(r.Root / rLoad);
    } else if (LastError.empty()) {
        // Nothing passes even at no load: the resistor sees nothing.
        found = held(0);
    }
    Cout = cout;
    return found;
}

double TEngine::FilterSteadyState() {
    LastError.clear();
    SteadyOutcome = TSteadyOutcome::Found;
    // The first guess: the held output's steady state at the load's current;
    // for a resistor, at the voltage where the held state passes the
    // resistor's current (a large capacitor's state is that one, and its
    // slow mode would take Newton's steps long to find it from elsewhere).
    const double cout = Cout;
    const double period = SwitchingPeriod(Ton, Toff);
    bool haveHeld = false;
    if (LoadResistance() > 0) {
        const double v = HeldResistorSteadyState();
        haveHeld = std::isfinite(v) && v > 0;
    } else {
        Cout = 0;
        Vout = 0;
        SteadyState(TPeriodTarget::ChargePerPeriod(period * LoadCurrent));
        haveHeld = LastError.empty();
    }
    Cout = cout;
    TFilterPoint p;
    if (haveHeld) {
        p.X[0] = Vcres_0, p.X[1] = Ih_0, p.X[2] = I2_0, p.X[3] = Vout;
    } else {
        // Beyond reach held: the capacitor's own voltage decides.
        p.X[0] = Vin / 2, p.X[1] = 0, p.X[2] = 0, p.X[3] = 0;
    }
    LastError.clear();

    const double iScale = Vin * std::sqrt(Cres / (Ls1 + Ls2)) + 1e-300;
    const auto scaleOf = [&](int i, const TFilterPoint& at) {
        return i == 1 || i == 2 ? std::max({iScale, std::fabs(at.X[1]), std::fabs(at.X[2])})
                                : std::max({std::fabs(Vin), std::fabs(at.X[0]), std::fabs(at.X[3])});
    };
    const auto norm = [&](const TFilterPoint& at) {
        double n = 0;
        for (int i = 0; i < 4; ++i) n = std::max(n, std::fabs(at.F[i]) / scaleOf(i, at));
        return n;
    };
    std::string failure;
    bool found = false;
    // With nothing to take its charge the capacitor stays at the voltage
    // where the rectifier just stops conducting: the held output's no-load
    // state, and every higher voltage too (the output's column of the map
    // vanishes, so Newton has no step to take).
    const bool unloaded = LoadResistance() == 0 && LoadCurrent == 0;
    if (!HalfPeriod(*this, p)) {
        failure = LastError;
    } else if (unloaded && haveHeld && norm(p) <= SteadySearch::Acceptable) {
        found = true;
    } else {
        // A slow mode (a large capacitor's) changes little over a half
        // period even far from its steady value: the state counts as found
        // when the change is at the tolerance and the steps have come to
        // the tolerance too, or stopped shrinking (the slow mode magnifies
        // the period's rounding: its voltage is known to that alone).
        double lastStep = HUGE_VAL, stepBefore = HUGE_VAL;
        for (int step = 0; step < MaxSteps; ++step) {
            const double now = norm(p);
            if (now <= Tolerance && (lastStep <= Tolerance || lastStep > stepBefore / 2)) {
                found = true;
                break;
            }
            stepBefore = lastStep;
            // A period that starts and ends with the rectifier blocking has no
            // secondary current to solve for: a trial one would make its
            // first state conduct, a bend the differences cannot cross.
            const bool i2Fixed = p.X[2] == 0 && p.F[2] == 0;
            int index[4], n = 0;
            for (int j = 0; j < 4; ++j)
                if (!(i2Fixed && j == 2)) index[n++] = j;
            // The Jacobian of F by forward differences.
            double jacobian[4][4] = {};
            bool ok = true;
            for (int c = 0; c < n && ok; ++c) {
                const int j = index[c];
                TFilterPoint moved = p;
                const double h = (j == 3 ? OutputDifferencing : Differencing) * scaleOf(j, p);
                moved.X[j] += h;
                ok = HalfPeriod(*this, moved);
                for (int i = 0; i < 4 && ok; ++i) jacobian[i][j] = (moved.F[i] - p.F[i]) / h;
            }
            double dx[4] = {0, 0, 0, 0};
            bool solved = false;
            if (ok && n == 4) {
                double m[4][4], rhs[4], x[4];
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 4; ++j) m[i][j] = jacobian[i][j];
                    rhs[i] = -p.F[i];
                }
                solved = SolveLinear(m, rhs, x);
                for (int i = 0; i < 4; ++i) dx[i] = x[i];
            } else if (ok) {
                double m[3][3], rhs[3], x[3];
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) m[r][c] = jacobian[index[r]][index[c]];
                    rhs[r] = -p.F[index[r]];
                }
                solved = SolveLinear(m, rhs, x);
                for (int c = 0; c < 3; ++c) dx[index[c]] = x[c];
            }
            if (!ok || !solved) {
                failure = ok ? "no Newton step" : LastError;
                break;
            }
            bool improved = false;
            double factor = 1;
            for (int h = 0; h <= MaxHalvings; ++h, factor /= 2) {
                TFilterPoint trial = p;
                for (int i = 0; i < 4; ++i) trial.X[i] += factor * dx[i];
                trial.X[3] = std::max(trial.X[3], 0.0);  // a rectified output stays at 0 V or above
                // (At the tolerance a step only has to keep it there.)
                if (HalfPeriod(*this, trial) && (norm(trial) < now || norm(trial) <= Tolerance)) {
                    lastStep = 0;
                    for (int i = 0; i < 4; ++i)
                        lastStep = std::max(lastStep, std::fabs(trial.X[i] - p.X[i]) / scaleOf(i, p));
                    p = trial;
                    improved = true;
                    break;
                }
            }
            if (!improved) {
                // Stalled on the rounding of the period: accepted where that is small.
                found = now <= SteadySearch::Acceptable;
                if (!found) failure = "Newton's method makes no progress";
                break;
            }
        }
        if (!found && failure.empty()) failure = "no convergence";
    }
    // The whole period from the state found (or from the last tried).
    Vcres_0 = p.X[0];
    Ih_0 = p.X[1];
    I2_0 = p.X[2];
    Vout = p.X[3];
    const double start = Vout;
    if (!CalcPeriod() || StateChain.empty()) {
        if (LastError.empty()) LastError = "No periodic steady state found (the period could not be simulated)";
        SteadyOutcome = TSteadyOutcome::NotFound;
        return NAN;
    }
    const TSRCValues& last = *StateChain.back();
    const TSRCValues::TEndValues& end = last.End();
    const double vScale = std::max(std::fabs(Vin), std::fabs(start));
    if (found && !(PeriodicityResidual() <= NotPeriodic && std::fabs(end.Vout - start) <= NotPeriodic * vScale)) {
        found = false;
        failure = "the period found does not end where it starts";
    }
    Vcres_0 = end.VCres;
    Ih_0 = end.Ih;
    I2_0 = end.I2;
    Vout = end.Vout;
    if (!found) {
        LastError = "No periodic steady state found (" + failure + ")";
        SteadyOutcome = TSteadyOutcome::NotFound;
        return NAN;
    }
    return start;
}
