// The periodic steady state, found by shooting: Newton's method on the period
// map, whose fixed point is a period that ends where it starts. With the
// output current given, the output voltage is searched around it so that the
// rectifier passes the wanted charge per period.
//
// Plain period-by-period settling is not enough: an LLC tank has slow modes
// (Floquet multipliers near 1) and a tank without load none that decay at
// all, so a fixed number of periods leaves a period that is not periodic.
#include <algorithm>
#include <cmath>
#include <string>

#include "functions.h"
#include "linear.h"

namespace {

using E = TSRCValues;

// Change over a period, relative to each quantity's scale, below which the
// period counts as periodic; the wanted charge is met to the same relative
// tolerance. Rounding in a period is near 1e-13, so this is reachable.
constexpr double Tolerance = 1e-11;
// Where the Newton steps stall on rounding, this is still accepted.
constexpr double Acceptable = 1e-9;
constexpr long PeriodBudget = 800;
// The period map bends where an event appears or vanishes (above resonance:
// whether the rectifier still conducts as a half period ends). Where the
// trust region has shrunk to a tenth of the residual, the linear models no
// longer lead to the solution: the search lets the circuit run
// EscapePeriods half periods and starts Newton again, at most MaxEscapes
// times.
constexpr double StallRadius = 0.1;
constexpr int MaxEscapes = 8;
constexpr int EscapePeriods = 4;
// Relative step of the finite-difference Jacobian.
constexpr double Differencing = 1e-7;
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
        if (Periods >= PeriodBudget) {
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
        const TSRCValues& last = *E::StateChain.back();
        const double d = last.Duration();
        const double mirrored[3] = {E::Vin - last.VCres(d), -last.Ih(d), -last.I2(d)};
        for (int i = 0; i < 3; ++i) e.F[i] = mirrored[i] - e.X[i];
        e.Q = 2 * E::Qout;
        for (double value : {e.F[0], e.F[1], e.F[2], e.Q})
            if (!std::isfinite(value)) {
                Failure = "a period has no finite end values";
                return false;
            }
        if (!ScalesSet) SetScales(e);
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

    // Jacobian of (F, Q) over (X, V) by forward differences, in scaled units.
    bool Jacobian(const TEval& at) {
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
                if (Periods >= PeriodBudget || (j == 3 && at.V + h < 0) || !step(h)) return false;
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
        if (!Eval(e)) return false;
        double radius = -1;  // set from the first Newton step
        int failures = 0;
        int escapes = 0;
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
                Broyden(e, trial);
            } else if (Periods >= PeriodBudget) {
                return false;
            }
            const double stepLength = std::sqrt(Dot(p, p));
            if (ratio < 0.25)
                radius = 0.5 * stepLength;
            else if (ratio > 0.75)
                radius = std::max(radius, 2 * stepLength);
            if (ratio > 1e-4) {
                e = trial;
                failures = 0;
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
                ++escapes;
                E::Log([norm] { return "steady state: left a bend of the period map (change " + E::LogNum(norm) + ")"; });
                for (int k = 0; k < EscapePeriods; ++k) {
                    TEval next = e;
                    for (int i = 0; i < 3; ++i) next.X[i] = e.X[i] + e.F[i];
                    if (!Eval(next)) return false;
                    e = next;
                }
                HaveJ = false;
                radius = -1;
                failures = 0;
                continue;
            }
            if (radius < 1e-14) {
                if (norm <= Acceptable) return SnapI2(e);
                Failure = "no periodic state near the start (change over a period " + E::LogNum(norm) +
                          " of its scale)";
                return false;
            }
        }
    }

    // Newton on X and V together at the end of the voltage search: the
    // charge can depend so strongly on the start values that a periodic
    // state found to the tolerance still misses the charge by more, while
    // the joint step meets both. e is the state reached; false leaves it.
    bool Polish(TEval& e, double q) {
        const auto residual = [&](const TEval& t) { return std::max(Norm(t), std::fabs(t.Q - q) / q); };
        TEval best = e;
        if (!Jacobian(best)) return false;
        for (int k = 0; k < 8; ++k) {
            const double now = residual(best);
            if (now <= Tolerance) break;
            double m[4][4], v[4], step[4];
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) m[i][j] = J[i][j];
            for (int i = 0; i < 3; ++i) v[i] = -best.F[i] / Scale[i];
            v[3] = -(best.Q - q) / QScale;
            if (!SolveLinear(m, v, step)) return false;
            TEval trial = best;
            for (int i = 0; i < 3; ++i) trial.X[i] += step[i] * Scale[i];
            trial.V = std::max(0.0, trial.V + step[3] * VScale);
            if (!Eval(trial)) return false;
            if (residual(trial) < now) {
                Broyden(best, trial);
                best = trial;
            } else if (!FreshJ) {
                if (!Jacobian(best)) return false;
            } else {
                break;  // rounding
            }
        }
        if (residual(best) > Acceptable) return false;
        e = best;
        return true;
    }

    // A secondary current at the period start that is rounding noise makes
    // a conducting state of no length and an I2 that is "periodic" only
    // against a peak of that size: where the rectifier blocks at the period
    // start, the start is taken with no current at all.
    bool SnapI2(TEval& e) {
        if (e.X[2] == 0 || std::fabs(e.X[2]) > 1e3 * Tolerance * Scale[2]) return true;
        TEval snapped = e;
        snapped.X[2] = 0;
        if (Eval(snapped) && Norm(snapped) <= std::max(Tolerance, Norm(e))) {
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

    void SetScales(const TEval& e) {
        // Peaks at the state boundaries of the first period: enough to weigh
        // the quantities against each other.
        double v = std::fabs(E::Vin), i = 0;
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
        Scale[0] = v;
        Scale[1] = Scale[2] = i;
        VScale = std::max(v, 1e-3);
        ScalesSet = true;
    }
};

// The largest |v_Lh| over the chain: the output voltage at which the
// rectifier of this period would just start to conduct.
double PeakVLh() {
    double peak = 0;
    for (const auto& state : E::StateChain) {
        const double d = state->Duration();
        peak = std::max({peak, std::fabs(state->VLh(0)), std::fabs(state->VLh(d))});
        if (const auto* open = dynamic_cast<const TDOpen*>(state.get())) {
            // v_Lh = Lh·ω·(B·cos ωt − A·sin ωt) = Lh·ω·hypot(A, B)·cos(ωt + φ),
            // φ = atan2(A, B): a peak where ωt + φ is a multiple of π.
            const double w = open->Omega;
            const double phi = std::atan2(open->CosCoef, open->SinCoef);
            const double first = std::ceil(phi / M_PI) * M_PI;
            if (first - phi <= w * d) peak = std::max(peak, E::Lh * w * std::hypot(open->CosCoef, open->SinCoef));
        } else {
            for (int k = 1; k < 64; ++k) peak = std::max(peak, std::fabs(state->VLh(d * k / 64)));
        }
    }
    return peak;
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
        return E::Vout;
    }
    if (!map.ShowsPeriodOf(e)) map.Eval(e);
    e.V = PeakVLh();
    const bool found = map.SolveFixed(e);
    ShowPeriod(e);
    if (!found) E::LastError = NoSteadyState(map);
    return e.V;
}

// The voltage at which the periodic state passes the charge q > 0.
double SearchVoltage(double q) {
    TPeriodMap map;
    map.QScale = q;
    double v = std::isfinite(E::Vout) && E::Vout > 0 ? E::Vout : E::Vin / 2;
    TEval e = StartPoint(v);
    // Bracket: at lo more charge than wanted (the voltage is too low), at hi less.
    double lo = -1, hi = -1;
    double lastWidth = HUGE_VAL;
    int sinceBisection = 0;
    bool havePrevious = false;
    double previousV = 0, previousQ = 0;
    for (int iteration = 0; iteration < 100; ++iteration) {
        e.V = v;
        if (!map.SolveFixed(e)) {
            ShowPeriod(e);
            E::LastError = NoSteadyState(map);
            return v;
        }
        const double error = (e.Q - q) / q;
        if (std::fabs(error) <= Tolerance) break;
        if (std::fabs(error) < 1e-3 && map.Polish(e, q)) break;
        if (e.Q > q)
            lo = v;
        else
            hi = v;
        if (v == 0 && e.Q < q) {
            ShowPeriod(e);
            E::LastError = "Load beyond reach at these settings: even at Vout = 0 the rectifier passes only " +
                           E::LogNum(e.Q / SwitchingPeriod(E::Ton, E::Toff)) + " A (primary-referred), " +
                           E::LogNum(q / SwitchingPeriod(E::Ton, E::Toff)) + " A wanted";
            return 0;
        }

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
            hi = std::min(hi, PeakVLh());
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
            // Too little charge so far: lower the voltage, at most halving it.
            if (!(next < hi && next >= hi / 2)) next = e.Q > 0 ? hi / 2 : 0.9 * hi;
        } else {
            // Too much charge so far: raise it, at most doubling it.
            const double up = std::max(2 * lo, E::Vin / 8);
            if (!(next > lo && next <= up)) next = up;
        }
        if (hi >= 0 && hi < 1e-12 * E::Vin) next = 0;  // the bracket closes on 0 V
        next = std::max(next, 0.0);
        if (lastWidth == HUGE_VAL && lo >= 0 && hi >= 0) lastWidth = width;
        // The periodic start values move with the voltage.
        for (int i = 0; i < 3; ++i)
            if (std::isfinite(dxdv[i])) e.X[i] += dxdv[i] * (next - v);
        if (next == v) break;  // the bracket is as narrow as the numbers
        v = next;
    }
    ShowPeriod(e);
    if (std::fabs(e.Q - q) > Acceptable * q || map.Norm(e) > Acceptable)
        E::LastError = "No periodic steady state found (the output voltage search did not converge)";
    return e.V;
}

}  // namespace

double TSRCValues::SteadyState(double q, double v) {
    Log([] { return std::string("goto steady state"); });
    if (q >= 0 && v >= 0 && ShowMessage) ShowMessage("Not Implemented");
    WantedCharge = v >= 0 ? -1 : q;
    const auto solve = [&] {
        LastError.clear();
        if (v >= 0) {
            FixedVoltage(v);
            return Vin * 0.5;
        }
        if (q == 0) return NoLoad();
        return SearchVoltage(q);
    };
    const double found = solve();
    if (LastError.rfind("No periodic steady state found", 0) != 0) return found;
    // The search starts from the last run's values, which can lie where
    // Newton's method does not reach the solution; the same design must not
    // give a different answer after a different history, so try once more
    // from values that depend on the design alone.
    Vcres_0 = Vin * 0.5;
    Ih_0 = 0;
    I2_0 = 0;
    if (v < 0) Vout = 0;
    const double again = solve();
    return again;
}

double TSRCValues::PeriodicityResidual() {
    if (StateChain.empty()) return HUGE_VAL;
    // Peaks over the period, from the closed forms sampled in every state.
    double peakV = 0, peakIh = 0, peakI2 = 0;
    for (const auto& state : StateChain) {
        const double d = state->Duration();
        for (int k = 0; k <= 32; ++k) {
            const double t = d * k / 32;
            peakV = std::max(peakV, std::fabs(state->VCres(t)));
            peakIh = std::max(peakIh, std::fabs(state->Ih(t)));
            peakI2 = std::max(peakI2, std::fabs(state->I2(t)));
        }
    }
    const TSRCValues& first = *StateChain.front();
    const TSRCValues& last = *StateChain.back();
    const double d = last.Duration();
    // A current that never flows must end where it starts exactly; against
    // the other current's peak it is measured then.
    const double currentFloor = 1e-12 * std::max(peakIh, peakI2);
    const auto relative = [](double change, double peak) {
        if (change == 0) return 0.0;
        return peak > 0 ? std::fabs(change) / peak : HUGE_VAL;
    };
    return std::max({relative(last.VCres(d) - first.Vcres0, peakV),
                     relative(last.Ih(d) - first.Ih0, std::max(peakIh, currentFloor)),
                     relative(last.I2(d) - first.I20, std::max(peakI2, currentFloor))});
}
