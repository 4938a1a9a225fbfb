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
#include "numeric/bracket.h"
#include "numeric/linear.h"

namespace {

using E = TSRCValues;

// Change over a period, relative to each quantity's scale, below which the
// period counts as periodic; the wanted charge is met to the same relative
// tolerance. Rounding in a period is near 1e-13, so this is reachable.
constexpr double Tolerance = 1e-11;
// Where the Newton steps stall on rounding, this is still accepted.
constexpr double Acceptable = 1e-9;
// The largest change over a found period against the drive's scale: far
// above what a state periodic to Acceptable of its own swing can show (a
// swing of a million times the drive), far below a tank that rings up.
constexpr double DriveTolerance = 1e-3;
// A found period whose end misses its start by more than this (of its peaks)
// is plainly not periodic; one within Acceptable of the half-period map can
// show a little more over the whole period in a lightly damped tank.
constexpr double NotPeriodic = 1e-6;
// Budgets in half periods: one voltage-given solve, the Newton search on
// the voltage before the bracketed search takes over, and a whole search (a
// net that a sound search never meets).
constexpr long SolveBudget = 600;
constexpr long NewtonBudget = 1200;
constexpr long SearchBudget = 40000;
// The period map bends where an event appears or vanishes (above resonance:
// whether the rectifier still conducts as a half period ends). Where the
// trust region has shrunk to a tenth of the residual, the linear models no
// longer lead to the solution: the search lets the circuit run
// EscapePeriods half periods and starts Newton again, at most MaxEscapes
// times.
constexpr double StallRadius = 0.1;
constexpr int MaxEscapes = 8;
constexpr int EscapePeriods = 4;
// Accepted steps after which the change over a period must have halved.
constexpr int CrawlSteps = 8;
// Relative step of the finite-difference Jacobian.
constexpr double Differencing = 1e-7;
// The trust region: a step whose reduction of the change over a period is
// below ShrinkBelow of the model's prediction halves the region, above
// GrowAbove lets it grow; one above AcceptAbove is taken at all. A region
// below SmallestRadius (in units of the state's peaks) is rounding.
constexpr double ShrinkBelow = 0.25, GrowAbove = 0.75, AcceptAbove = 1e-4;
constexpr double SmallestRadius = 1e-14;
// A charge within this of the wanted one is met by Newton on the start values
// and the voltage together (the joint Newton).
constexpr double PolishFrom = 1e-3;
// Along the voltage search, the joint Newton is tried from every periodic
// state whose charge is within this of the wanted (relative).
constexpr double JointFrom = 1;
// Newton on the joint system from the first step: at most this many half
// periods before the voltage search takes over, each step halved at most
// JointHalvings times while it does not reduce the residual.
constexpr int JointEvaluations = 12;
constexpr int JointHalvings = 3;
// A joint Newton whose residual is below JointNear may take JointFinish more.
constexpr double JointNear = 1e-3;
constexpr int JointFinish = 3;
constexpr double JointVoltageChange = 0.5;
// A secondary current at the period start below this many times the
// tolerance of the state's current scale is rounding noise.
constexpr double I2Noise = 1e3 * Tolerance;
// Steps of the Newton search on the voltage, and of the bracketed search
// (each halves the bracket at least every fourth step: 200 pass the number
// range).
constexpr int MaxVoltageSteps = 100;
constexpr int MaxBracketSteps = 200;
// An output voltage far above anything a tank can reach: the rectifier never
// conducts (the no-load tank).
constexpr double NoLoadVoltage = 1e30;

// The half bridge is symmetric: mirrored at Vin/2 (v_mid → Vin − v_mid,
// v_Cres → Vin − v_Cres, every current negated), its second half period is
// its first. So the periodic state is sought as a fixed point of the half
// period followed by that mirror, K(X) = X. This also conditions the problem
// well where the full period map has a slow mode: a mode that flips sign
// every half period (a DC offset of v_Cres and Ih, which nothing but R2 damps)
// is a multiplier near +1 of the full map, but near −1 of K.
//
// One evaluation: the half period from start values X (v_Cres, Ih, I2) at
// output voltage V, F = K(X) − X, and the charge Q the rectifier passes in
// a whole period (twice that of the half).
struct TEval {
    double X[3] = {0, 0, 0};
    double V = 0;
    double F[3] = {0, 0, 0};
    double Q = 0;
};

class TPeriodMap {
public:
    long Periods = 0;
    long Limit = SearchBudget;  // Eval fails from this count on
    double Scale[3] = {1, 1, 1};  // v_Cres, Ih, I2
    double VScale = 1;
    double QScale = 1;
    std::string Failure;  // why the last Eval failed
    // Without load the rectifier never conducts: I2 stays 0 and is no
    // unknown (a trial current would meet an output voltage of 1e30 V).
    bool I2Fixed = false;

    // Simulates the period; false when it failed (LastError says why) or the
    // budget is spent.
    bool Eval(TEval& e) {
        // The search often asks again for the period it has just run (a
        // state found, then the polish or Jacobian starting from it).
        if (LastOk && ShowsPeriodOf(e) && E::PeriodsSimulated == LastStamp) {
            std::copy(LastRun.F, LastRun.F + 3, e.F);
            e.Q = LastRun.Q;
            return true;
        }
        LastOk = false;
        if (Periods >= Limit) {
            Failure = "after " + std::to_string(Periods) + " periods";
            return false;
        }
        ++Periods;
        E::Vcres_0 = e.X[0];
        E::Ih_0 = e.X[1];
        E::I2_0 = e.X[2];
        E::Vout = e.V;
        LastRun = e;
        if (!E::CalcPeriod(true) || !E::LastError.empty() || E::StateChain.empty()) {
            Failure = E::LastError;
            return false;
        }
        const TSRCValues::TEndValues& end = E::StateChain.back()->End();
        const double mirrored[3] = {E::Vin - end.VCres, -end.Ih, -end.I2};
        for (int i = 0; i < 3; ++i) e.F[i] = mirrored[i] - e.X[i];
        e.Q = 2 * E::Qout;
        for (double value : {e.F[0], e.F[1], e.F[2], e.Q})
            if (!std::isfinite(value)) {
                Failure = "a period has no finite end values";
                return false;
            }
        if (!ScalesSet) SetScales(e);
        LastRun = e;
        LastOk = true;
        LastStamp = E::PeriodsSimulated;
        return true;
    }

    // Whether the engine's chain is the period of e as it stands.
    bool ShowsPeriodOf(const TEval& e) const {
        return LastRun.V == e.V && LastRun.X[0] == e.X[0] && LastRun.X[1] == e.X[1] && LastRun.X[2] == e.X[2];
    }

    double Norm(const TEval& e) const {
        double norm = 0;
        for (int i = 0; i < 3; ++i) norm = std::max(norm, std::fabs(e.F[i]) / Scale[i]);
        return norm;
    }

    // Whether the chain holds the half period of `at`.
    bool HoldsHalfPeriodOf(const TEval& at) const {
        const double half = E::Ton + E::Toff;
        return ShowsPeriodOf(at) && !E::StateChain.empty() && E::StateChain.back() &&
               std::fabs(E::StateChain.back()->TEnd - half) <= 1e-12 * half;
    }
    // Jacobian of (F, Q) over (X, V) in scaled units, from the closed forms
    // of the chain, which must hold the half period of `at` (not a whole
    // period shown since). False where it does not or has no derivatives.
    bool ClosedFormJacobian(const TEval& at, double (&jacobian)[4][4]) const {
        double d[4][4];
        if (!HoldsHalfPeriodOf(at) || !ChainDerivatives(d)) return false;
        for (int j = 0; j < 4; ++j) {
            const double scale = j < 3 ? Scale[j] : VScale;
            if (j == 2 && I2Fixed) {
                for (int i = 0; i < 4; ++i) jacobian[i][j] = i == 2 ? -1 : 0;
                continue;
            }
            // F = (Vin − v_Cres, −i_h, −i_2) at the end, less X; Q = 2·Qout.
            for (int i = 0; i < 3; ++i) jacobian[i][j] = (-d[i][j] - (i == j ? 1 : 0)) * scale / Scale[i];
            jacobian[3][j] = 2 * d[3][j] * scale / QScale;
        }
        return true;
    }

    // The Jacobian at `at`: from the closed forms, else by forward
    // differences.
    bool Jacobian(const TEval& at) {
        if (ClosedFormJacobian(at, J)) {
            HaveJ = true;
            FreshJ = true;
            return true;
        }
        for (int j = 0; j < 4; ++j) {
            if (j == 2 && I2Fixed) {
                for (int i = 0; i < 4; ++i) J[i][j] = i == 2 ? -1 : 0;
                continue;
            }
            const double scale = j < 3 ? Scale[j] : VScale;
            double h = Differencing * scale;
            TEval p = at;
            const auto step = [&](double by) {
                if (j < 3)
                    p.X[j] = at.X[j] + by;
                else
                    p.V = at.V + by;
                return Eval(p);
            };
            // A period that breaks on one side may not on the other (the
            // voltage stays positive).
            if (!step(h)) {
                h = -h;
                if (Periods >= Limit || (j == 3 && at.V + h < 0) || !step(h)) return false;
            }
            for (int i = 0; i < 3; ++i) J[i][j] = (p.F[i] - at.F[i]) / Scale[i] / (h / scale);
            J[3][j] = (p.Q - at.Q) / QScale / (h / scale);
        }
        HaveJ = true;
        FreshJ = true;
        return true;
    }

    // Broyden's update of the Jacobian with the step from `from` to `to`.
    void Broyden(const TEval& from, const TEval& to) {
        double s[4], y[4];
        for (int i = 0; i < 3; ++i) {
            s[i] = (to.X[i] - from.X[i]) / Scale[i];
            y[i] = (to.F[i] - from.F[i]) / Scale[i];
        }
        s[3] = (to.V - from.V) / VScale;
        y[3] = (to.Q - from.Q) / QScale;
        double ss = 0;
        for (double v : s) ss += v * v;
        if (!(ss > 0)) return;
        for (int i = 0; i < 4; ++i) {
            double js = 0;
            for (int j = 0; j < 4; ++j) js += J[i][j] * s[j];
            const double factor = (y[i] - js) / ss;
            for (int j = 0; j < 4; ++j) J[i][j] += factor * s[j];
        }
        FreshJ = false;
    }

    bool HaveJacobian() const { return HaveJ; }

    // At a periodic X(V): dX/dV and the total dQ/dV along the periodic states.
    bool VoltageSensitivity(double (&dxdv)[3], double& dqdv) const {
        double m[3][3], v[3], x[3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] = J[i][j];
            v[i] = -J[i][3];
        }
        if (!SolveLinear(m, v, x)) return false;
        double dq = J[3][3];
        for (int j = 0; j < 3; ++j) {
            dq += J[3][j] * x[j];
            dxdv[j] = x[j] * Scale[j] / VScale;
        }
        dqdv = dq * QScale / VScale;
        return std::isfinite(dqdv);
    }

    // Powell's dogleg in a trust region on K(X) − X = 0 at fixed voltage
    // e.V, from e.X; e holds the periodic period on success. The period map
    // is only piecewise smooth (an event that appears or vanishes bends it)
    // and may have a nearly neutral direction, where plain Newton steps
    // overshoot: the trust region keeps each step where the linear model
    // was found to hold.
    bool SolveFixed(TEval& e) {
        const long limit = Limit;
        Limit = std::min(limit, Periods + SolveBudget);
        const bool found = SolveFixedWithin(e);
        Limit = limit;
        return found;
    }

    bool SolveFixedWithin(TEval& e) {
        if (!Eval(e)) return false;
        Rescale(e, 2);
        double radius = -1;  // set from the first Newton step
        int failures = 0;
        int escapes = 0;
        long accepted = 0;
        double checkpoint = Norm(e);
        for (;;) {
            const double norm = Norm(e);
            if (norm <= Tolerance) return SnapI2(e);
            if (!HaveJ && !Jacobian(e)) return false;

            double r[3], p[3];
            for (int i = 0; i < 3; ++i) r[i] = e.F[i] / Scale[i];
            if (!DoglegStep(r, radius, p)) {
                if (!FreshJ && Jacobian(e)) continue;
                Failure = "the period map's Jacobian is singular";
                return false;
            }
            double predicted[3];
            for (int i = 0; i < 3; ++i) {
                predicted[i] = r[i];
                for (int j = 0; j < 3; ++j) predicted[i] += J[i][j] * p[j];
            }
            const double f2 = Dot(r, r);
            const double reductionPredicted = f2 - Dot(predicted, predicted);

            TEval trial = e;
            for (int i = 0; i < 3; ++i) trial.X[i] = e.X[i] + p[i] * Scale[i];
            double ratio = -1;
            if (Eval(trial)) {
                double rt[3];
                for (int i = 0; i < 3; ++i) rt[i] = trial.F[i] / Scale[i];
                ratio = reductionPredicted > 0 ? (f2 - Dot(rt, rt)) / reductionPredicted : -1;
                // A step taken brings its own Jacobian with its half period; a
                // step refused keeps the Jacobian it was made with. Without the
                // closed forms, the secant update either way.
                if (ratio > AcceptAbove) {
                    if (ClosedFormJacobian(trial, J))
                        HaveJ = FreshJ = true;
                    else
                        Broyden(e, trial);
                } else if (!HoldsHalfPeriodOf(trial)) {
                    Broyden(e, trial);
                }
            } else if (Periods >= Limit) {
                return false;
            }
            const double stepLength = std::sqrt(Dot(p, p));
            if (ratio < ShrinkBelow)
                radius = 0.5 * stepLength;
            else if (ratio > GrowAbove)
                radius = std::max(radius, 2 * stepLength);
            if (ratio > AcceptAbove) {
                e = trial;
                failures = 0;
                // Progress so slow that a few steps do not halve the change
                // over a period: the linear models lead along a valley of the
                // map (a slow mode, events that move with every step). The
                // circuit itself moves towards its state in every direction.
                if (++accepted % CrawlSteps == 0) {
                    const double now = Norm(e);
                    if (now > 0.5 * checkpoint && now > Acceptable && escapes < MaxEscapes) {
                        if (!Escape(e, escapes)) return false;
                        radius = -1;
                        failures = 0;
                    }
                    checkpoint = Norm(e);
                }
                continue;
            }
            // No progress: first with a fresh Jacobian, then accept rounding
            // or give up.
            if (!FreshJ && ++failures >= 2) {
                if (!Jacobian(e)) return false;
                failures = 0;
            }
            if (norm > Acceptable && radius < StallRadius * std::sqrt(f2) && escapes < MaxEscapes) {
                // Stuck on a bend of the map, where each side's linear model
                // points across it: the circuit itself, run for a few half
                // periods, leaves the bend, and Newton starts afresh there.
                if (!Escape(e, escapes)) return false;
                radius = -1;
                failures = 0;
                checkpoint = Norm(e);
                continue;
            }
            if (radius < SmallestRadius) {
                if (norm <= Acceptable) return SnapI2(e);
                Failure = "no periodic state near the start (change over a period " + FormatGeneral(norm, 3) +
                          " of its scale)";
                return false;
            }
        }
    }

    // Lets the circuit run on from e for a number of half periods that
    // doubles with every escape, and drops the Jacobian of the old place.
    bool Escape(TEval& e, int& escapes) {
        const double norm = Norm(e);
        E::Log([norm] { return "steady state: left a bend of the period map (change " + E::LogNum(norm) + ")"; });
        const int halfPeriods = EscapePeriods << std::min(escapes, 6);
        ++escapes;
        for (int k = 0; k < halfPeriods; ++k) {
            TEval next = e;
            for (int i = 0; i < 3; ++i) next.X[i] = e.X[i] + e.F[i];
            if (!Eval(next)) return false;
            e = next;
        }
        Rescale(e, 2);
        HaveJ = false;
        return true;
    }

    // Newton on X and V together at the end of the voltage search: the
    // charge can depend so strongly on the start values that a periodic
    // state found to the tolerance still misses the charge by more, while
    // the joint step meets both. e is the state reached; false leaves it.
    // Newton on the joint system (start values and voltage) from the first
    // step, each step with the Jacobian of its own half period's closed
    // forms. False where it does not converge within a few half periods (or
    // ends where the rectifier's start current is rounding noise, which
    // SnapI2 handles): the voltage search then takes over from `e` as it was.
    bool Joint(TEval& e, double q, int halvings = JointHalvings) {
        const long stop = Periods + JointEvaluations;
        const auto residual = [&](const TEval& t) { return std::max(Norm(t), std::fabs(t.Q - q) / q); };
        TEval best = e;
        double jacobian[4][4];
        if (!Eval(best) || !ClosedFormJacobian(best, jacobian)) return false;
        // Near the state the steps converge quadratically: one that has come
        // that far may finish beyond the budget.
        const auto finish = [&](double now) { return now < JointNear && Periods < stop + JointFinish; };
        while (Periods < stop || finish(residual(best))) {
            const double now = residual(best);
            const bool finishing = Periods >= stop;
            if (now <= Tolerance) break;
            double m[4][4], v[4], step[4];
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) m[i][j] = jacobian[i][j];
            for (int i = 0; i < 3; ++i) v[i] = -best.F[i] / Scale[i];
            v[3] = -(best.Q - q) / QScale;
            if (!SolveLinear(m, v, step)) return false;
            bool improved = false;
            // A step that would more than halve or double the voltage is cut
            // to that: far from the state the map bends before it gets there.
            double factor = 1;
            const double dv = step[3] * VScale;
            if (best.V > 0 && std::fabs(dv) > JointVoltageChange * best.V) factor = JointVoltageChange * best.V / std::fabs(dv);
            for (int h = 0; h <= halvings && (Periods < stop || (finishing && h == 0)); ++h, factor /= 2) {
                TEval trial = best;
                for (int i = 0; i < 3; ++i) trial.X[i] += factor * step[i] * Scale[i];
                trial.V = std::max(0.0, trial.V + factor * step[3] * VScale);
                if (Eval(trial) && residual(trial) < now) {
                    // Measured against the state's own peaks as it comes
                    // nearer (the guesses' scales can be far off).
                    Rescale(trial, 2);
                    if (!ClosedFormJacobian(trial, jacobian)) return false;
                    best = trial;
                    improved = true;
                    break;
                }
            }
            if (!improved) return false;
        }
        if (!(residual(best) <= Tolerance)) return false;
        if (best.X[2] != 0 && std::fabs(best.X[2]) <= I2Noise * Scale[2]) return false;
        e = best;
        std::copy(&jacobian[0][0], &jacobian[0][0] + 16, &J[0][0]);
        HaveJ = true;
        FreshJ = true;
        return true;
    }

    // A secondary current at the period start that is rounding noise makes
    // a conducting state of no length and an I2 that is "periodic" only
    // against a peak of that size: where the rectifier blocks at the period
    // start, the start is taken with no current at all, and the other start
    // values are solved again for it.
    bool SnapI2(TEval& e) {
        if (e.X[2] == 0 || I2Fixed || std::fabs(e.X[2]) > I2Noise * Scale[2]) return true;
        TEval snapped = e;
        snapped.X[2] = 0;
        I2Fixed = true;
        HaveJ = false;
        const bool found = SolveFixedWithin(snapped) && Norm(snapped) <= std::max(Tolerance, Norm(e));
        I2Fixed = false;
        HaveJ = false;
        if (found) {
            e = snapped;
            return true;
        }
        return Eval(e);  // the chain shows e again
    }

    static double Dot(const double (&a)[3], const double (&b)[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

    // The dogleg step p for the scaled residual r inside `radius` (set to
    // the Newton step's length when negative). False when J gives no step.
    bool DoglegStep(const double (&r)[3], double& radius, double (&p)[3]) const {
        double m[3][3], v[3], newton[3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] = J[i][j];
            v[i] = -r[i];
        }
        const bool haveNewton = SolveLinear(m, v, newton);
        if (haveNewton && radius < 0) radius = std::sqrt(Dot(newton, newton));
        if (haveNewton && Dot(newton, newton) <= radius * radius) {
            for (int i = 0; i < 3; ++i) p[i] = newton[i];
            return true;
        }
        // Steepest descent of |r|²: g = −Jᵀr, to its minimum along g (Cauchy point).
        double g[3], jg[3];
        for (int j = 0; j < 3; ++j) {
            g[j] = 0;
            for (int i = 0; i < 3; ++i) g[j] -= J[i][j] * r[i];
        }
        for (int i = 0; i < 3; ++i) {
            jg[i] = 0;
            for (int j = 0; j < 3; ++j) jg[i] += J[i][j] * g[j];
        }
        const double gg = Dot(g, g), jgjg = Dot(jg, jg);
        if (!(gg > 0) || !(jgjg > 0)) return false;
        if (radius < 0) radius = std::sqrt(gg * gg / jgjg);
        double cauchy[3];
        for (int i = 0; i < 3; ++i) cauchy[i] = gg / jgjg * g[i];
        const double cc = Dot(cauchy, cauchy);
        if (!haveNewton || cc >= radius * radius) {
            const double scale = radius / std::sqrt(gg);
            for (int i = 0; i < 3; ++i) p[i] = scale * g[i];
            return true;
        }
        // From the Cauchy point towards the Newton step, to the boundary.
        double d[3];
        for (int i = 0; i < 3; ++i) d[i] = newton[i] - cauchy[i];
        const double a = Dot(d, d), b = 2 * Dot(cauchy, d), c = cc - radius * radius;
        const double tau = (-b + std::sqrt(b * b - 4 * a * c)) / (2 * a);
        for (int i = 0; i < 3; ++i) p[i] = cauchy[i] + tau * d[i];
        return true;
    }

private:
    double J[4][4] = {};
    bool HaveJ = false;
    bool FreshJ = false;
    bool ScalesSet = false;
    TEval LastRun{{NAN, NAN, NAN}, NAN};  // the period in the engine's chain
    bool LastOk = false;                  // LastRun's F and Q are its own
    double LastStamp = -1;                // the engine's period count after it

    void SetScales(const TEval& e) {
        double v, i;
        Peaks(e, v, i);
        Scale[0] = v;
        Scale[1] = Scale[2] = i;
        VScale = std::max(v, 1e-3);
        ScalesSet = true;
    }

    // Peaks at the state boundaries of the period in the chain (that of e):
    // enough to weigh the quantities against each other.
    static void Peaks(const TEval& e, double& v, double& i) {
        v = std::fabs(E::Vin), i = 0;
        for (const auto& state : E::StateChain) {
            v = std::max(v, std::fabs(state->Vcres0));
            i = std::max({i, std::fabs(state->Ih0), std::fabs(state->I20)});
        }
        v = std::max(v, std::fabs(e.X[0] + e.F[0]));
        i = std::max({i, std::fabs(e.X[1] + e.F[1]), std::fabs(e.X[2] + e.F[2])});
        if (!(v > 0)) v = 1;
        // A tank at rest still has the current its voltage could drive.
        if (!(i > 0)) i = v * std::sqrt(E::Cres / (E::Ls1 + E::Ls2 + E::Lh));
        if (!(i > 0)) i = 1;
    }

public:
    // Takes the scales from the period of e (the one in the chain) where
    // they differ from it by more than a factor `by`: a state found far from
    // the first guess (a tank that rings up to a hundred times its input)
    // would otherwise be weighed, and its change measured, against the
    // guess. The Jacobian is carried over to the new units.
    void Rescale(const TEval& e, double by) {
        if (!ShowsPeriodOf(e)) return;
        double v, i;
        Peaks(e, v, i);
        const double next[3] = {v, i, i};
        const double nextV = std::max(v, 1e-3);
        bool change = false;
        for (int k = 0; k < 3; ++k) change = change || next[k] > by * Scale[k] || Scale[k] > by * next[k];
        if (!change) return;
        const double old[4] = {Scale[0], Scale[1], Scale[2], VScale};
        const double now[4] = {next[0], next[1], next[2], nextV};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) J[r][c] *= (r < 3 ? old[r] / now[r] : 1) * (now[c] / old[c]);
        for (int k = 0; k < 3; ++k) Scale[k] = next[k];
        VScale = nextV;
    }
};

// The largest |v_Lh| over the chain: the output voltage at which the
// rectifier of this period would just start to conduct.
double PeakVLh() {
    double peak = 0;
    for (const auto& state : E::StateChain) {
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
                peak = std::max(peak, E::Lh * std::hypot(slope.S / w, slope.K) * std::exp(m.Sigma * t) * w /
                                          std::hypot(w, m.Sigma));
        } else if (open != nullptr && !open->Damped) {
            // v_Lh = Lh·ω·(B·cos ωt − A·sin ωt) = Lh·ω·hypot(A, B)·cos(ωt + φ),
            // φ = atan2(A, B): a peak where ωt + φ is a multiple of π.
            const double w = open->Omega;
            const double phi = std::atan2(open->CosCoef, open->SinCoef);
            const double first = std::ceil(phi / std::numbers::pi) * std::numbers::pi;
            if (first - phi <= w * d) peak = std::max(peak, E::Lh * w * std::hypot(open->CosCoef, open->SinCoef));
        } else {
            for (int k = 1; k < 64; ++k) peak = std::max(peak, std::fabs(state->VLh(d * k / 64)));
        }
    }
    return peak;
}

// The output voltage that the tank's v_Lh just reaches through the diodes:
// the peak less their drop (0 when the drop is beyond the peak, where no
// voltage lets the rectifier conduct).
double NoLoadVout() {
    const double peak = PeakVLh();
    if (E::Vf == 0) return peak;
    return std::max(peak - 2 * E::U * E::Vf, 0.0);
}

// Start values for the search: the engine's, where they are numbers.
TEval StartPoint(double v) {
    TEval e;
    e.X[0] = std::isfinite(E::Vcres_0) ? E::Vcres_0 : E::Vin / 2;
    e.X[1] = std::isfinite(E::Ih_0) ? E::Ih_0 : 0;
    e.X[2] = std::isfinite(E::I2_0) ? E::I2_0 : 0;
    e.V = v;
    return e;
}

// The period's change measured as the periodicity residual does, against
// the peaks at the state boundaries only: these are no larger than the
// sampled peaks, so a change that passes here passes there, for a fraction
// of the work.
double BoundaryResidual(const TSRCValues::TEndValues& end) {
    double peakV = std::fabs(end.VCres), peakI = std::max(std::fabs(end.Ih), std::fabs(end.I2));
    for (const auto& state : E::StateChain) {
        peakV = std::max(peakV, std::fabs(state->Vcres0));
        peakI = std::max({peakI, std::fabs(state->Ih0), std::fabs(state->I20)});
    }
    const TSRCValues& first = *E::StateChain.front();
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
void CheckShownPeriod() {
    if (!E::LastError.empty() || E::StateChain.empty()) return;
    const TSRCValues& first = *E::StateChain.front();
    const TSRCValues::TEndValues& end = E::StateChain.back()->End();
    // (Not Vout: without load it is the tank's own peak.)
    const double v = E::Vin > 0 ? E::Vin : std::fabs(E::Vout);
    const double i = v * std::sqrt(E::Cres / (E::Ls1 + E::Lh));
    const bool drifts = std::fabs(end.VCres - first.Vcres0) > DriveTolerance * v ||
                        std::max(std::fabs(end.Ih - first.Ih0), std::fabs(end.I2 - first.I20)) > DriveTolerance * i;
    if (drifts || !(BoundaryResidual(end) <= NotPeriodic || E::PeriodicityResidual() <= NotPeriodic))
        E::LastError = "No periodic steady state found (the period found does not end where it starts)";
}

// Leaves the engine with the whole period of e in its chain and its end
// values as the next start values.
void ShowPeriod(TEval& e) {
    E::Vcres_0 = e.X[0];
    E::Ih_0 = e.X[1];
    E::I2_0 = e.X[2];
    E::Vout = e.V;
    if (!E::CalcPeriod() || E::StateChain.empty()) return;
    const TSRCValues& last = *E::StateChain.back();
    const double d = last.Duration();
    E::I2_0 = last.I2(d);
    E::Ih_0 = last.Ih(d);
    E::Vcres_0 = last.VCres(d);
}

std::string NoSteadyState(const TPeriodMap& map) {
    return "No periodic steady state found (" + (map.Failure.empty() ? std::string("no convergence") : map.Failure) +
           ")";
}

// With the voltage fixed.
void FixedVoltage(double v) {
    TPeriodMap map;
    TEval e = StartPoint(v);
    const bool found = map.SolveFixed(e);
    ShowPeriod(e);
    if (!found) E::LastError = NoSteadyState(map);
    CheckShownPeriod();
}

// No load: the tank without conduction, and the voltage that its v_Lh just
// reaches.
double NoLoad() {
    TPeriodMap map;
    map.I2Fixed = true;
    TEval e = StartPoint(NoLoadVoltage);
    e.X[2] = 0;
    if (!map.SolveFixed(e)) {
        ShowPeriod(e);
        E::LastError = NoSteadyState(map);
        return NAN;  // the rectifier never conducts: no voltage to show
    }
    if (!map.ShowsPeriodOf(e)) map.Eval(e);
    e.V = NoLoadVout();
    const bool found = map.SolveFixed(e);
    ShowPeriod(e);
    if (!found) E::LastError = NoSteadyState(map);
    CheckShownPeriod();
    return E::LastError.empty() ? e.V : NAN;
}

// Leaves the short circuit's period of e shown, and says the load is beyond reach.
void BeyondReach(TEval& e, double q) {
    ShowPeriod(e);
    const double period = SwitchingPeriod(E::Ton, E::Toff);
    E::SteadyOutcome = E::TSteadyOutcome::BeyondReach;
    E::LastError = "Load beyond reach at these settings: even at Vout = 0 the rectifier passes only " +
                   E::MessageNum(e.Q / period, "A") + " (primary-referred), " + E::MessageNum(q / period, "A") +
                   " wanted";
}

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

// Newton on the voltage along the voltage-given periodic states, each found
// by shooting from the one before: quick where the states move smoothly with
// the voltage. Stalls (and leaves what it met in `bracket`) where a state
// cannot be found or the budget is spent.
TSearch NewtonOnVoltage(TPeriodMap& map, double q, TEval& e, TBracket& bracket) {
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
            const double up = std::max(2 * lo, E::Vin / 8);
            if (!(next > lo && next <= up)) next = up;
        }
        if (hi >= 0 && hi < 1e-12 * E::Vin) next = 0;  // the bracket closes on 0 V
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
bool NoLoadState(TEval& e) {
    TPeriodMap map;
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
double BracketVoltage(TPeriodMap& map, double q, TBracket& b, TEval& shown) {
    const auto fail = [&](const std::string& why) {
        E::LastError = "No periodic steady state found (" + why + ")";
        return shown.V;
    };
    if (!b.HaveLo) {
        TEval zero = b.HaveHi ? b.Hi : StartPoint(0);
        zero.V = 0;
        TEval cold = StartPoint(0);
        cold.X[0] = E::Vin / 2, cold.X[1] = cold.X[2] = 0;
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
        return fail("none at Vout = " + E::MessageNum(search.Root, "V") + ": " + map.Failure);
    // The bracket is as narrow as the numbers: the nearer end.
    shown = std::fabs(b.Lo.Q - q) < std::fabs(b.Hi.Q - q) ? b.Lo : b.Hi;
    if (std::fabs(shown.Q - q) > Acceptable * q) return fail("the output voltage search did not converge");
    return shown.V;
}

// The voltage at which the periodic state passes the charge q > 0.
// Without a guess of the caller's, the search starts from the first-harmonic
// approximation's output voltage for the load (or Vin/2 where it has none).
double FirstGuess(double q) {
    const TDesign d = E::CurrentDesign();
    const double period = SwitchingPeriod(E::Ton, E::Toff);
    const double v = FirstHarmonicVout(d, 1 / period, q / period);
    return v > 0 && std::isfinite(v) ? v : E::Vin / 2;
}

double SearchVoltage(double q) {
    TPeriodMap map;
    map.QScale = q;
    TEval e = StartPoint(std::isfinite(E::Vout) && E::Vout > 0 ? E::Vout : FirstGuess(q));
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
        E::Log([] { return std::string("steady state: the Newton search on the voltage stalled; bracketing it"); });
        found = BracketVoltage(map, q, bracket, e);
        if (!E::LastError.empty()) {
            const std::string error = E::LastError;
            ShowPeriod(e);
            if (E::LastError.empty()) E::LastError = error;
            return found;
        }
        break;
    }
    ShowPeriod(e);
    // The period shown, both halves, must pass the charge too.
    if (E::LastError.empty() &&
        (std::max(std::fabs(e.Q - q), std::fabs(E::Qout - q)) > Acceptable * q || map.Norm(e) > Acceptable))
        E::LastError = "No periodic steady state found (the output voltage search did not converge)";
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
std::string Unsettled() {
    constexpr int Periods = 96, Last = 32;
    // A search that wandered off to swings far beyond the drive left no place
    // the circuit reaches by itself: it runs from rest then.
    if (!(std::fabs(E::Vcres_0 - E::Vin / 2) <= 1 / DriveTolerance * E::Vin)) {
        E::Vcres_0 = E::Vin / 2;
        E::Ih_0 = E::I2_0 = 0;
    }
    std::vector<std::array<double, 3>> starts;
    for (int k = 0; k < Periods; ++k) {
        if (!E::CalcPeriod() || E::StateChain.empty()) break;
        const TSRCValues& last = *E::StateChain.back();
        const double d = last.Duration();
        starts.push_back({E::StateChain.front()->Vcres0, E::StateChain.front()->Ih0, E::StateChain.front()->I20});
        E::Vcres_0 = last.VCres(d);
        E::Ih_0 = last.Ih(d);
        E::I2_0 = last.I2(d);
    }
    if (starts.size() < static_cast<std::size_t>(Last)) return "";
    double peakV = std::fabs(E::Vin), peakI = 0, lowV = HUGE_VAL, highV = -HUGE_VAL;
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
           std::to_string(Last) + " v_Cres at the period start spans " + E::MessageNum(lowV, "V") + " to " +
           E::MessageNum(highV, "V");
}

}  // namespace

double TSRCValues::SteadyState(double q, double v) {
    Log([] { return std::string("goto steady state"); });
    if (q >= 0 && v >= 0 && ShowMessage) ShowMessage("Not Implemented");
    WantedCharge = v >= 0 ? -1 : q;
    const auto solve = [&] {
        LastError.clear();
        SteadyOutcome = TSteadyOutcome::Found;
        if (v >= 0) {
            FixedVoltage(v);
            return Vin * 0.5;
        }
        if (q == 0) return NoLoad();
        return SearchVoltage(q);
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
    if (v < 0) Vout = 0;
    const double again = settle(solve());
    if (SteadyOutcome == TSteadyOutcome::NotFound) {
        const std::string error = LastError;
        LastError = error + Unsettled();
    }
    return again;
}

double TSRCValues::PeriodicityResidual() {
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
