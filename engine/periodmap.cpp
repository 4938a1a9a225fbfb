// The period map and Newton's method on it at a fixed output voltage.
#include "engine/periodmap.h"

#include <algorithm>
#include <cmath>

#include "numeric/linear.h"

namespace SteadySearch {

// Runs one half period from e.X at output voltage e.V and leaves in e.F how far the mirrored end
// lies from the start, so F = 0 means that the second half repeats the first with opposite sign.
// Each real run counts against Limit. On failure Failure is set and LastOk stays false, so the run
// is not reused.
bool TPeriodMap::Eval(TEval& e) {
    // The search often asks again for the period it has just run (a
    // state found, then the polish or Jacobian starting from it).
    if (LastOk && ShowsPeriodOf(e) && E.PeriodsSimulated == LastStamp) {
        // The stamp shows that no other caller has run the engine since, so its chain still
        // belongs to this period and only F and Q need copying.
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
    E.Vcres_0 = e.X[0];
    E.Ih_0 = e.X[1];
    E.I2_0 = e.X[2];
    E.Vout = e.V;
    // The start is noted before the run: ClosedFormJacobian and Rescale ask through ShowsPeriodOf
    // whose chain the engine holds, and the chain changes even if the run fails.
    LastRun = e;
    if (!E.CalcPeriod(true) || !E.LastError.empty() || E.StateChain.empty()) {
        Failure = E.LastError;
        return false;
    }
    const TSRCValues::TEndValues& end = E.StateChain.back()->End();
    // By half-wave symmetry the capacitor voltage mirrors about Vin/2 and the currents change
    // sign. With Vin = 400 and an end at 250 the mirrored value is 150, so a start at 150 gives
    // F[0] = 0.
    const double mirrored[3] = {E.Vin - end.VCres, -end.Ih, -end.I2};
    for (int i = 0; i < 3; ++i) e.F[i] = mirrored[i] - e.X[i];
    e.Q = 2 * E.Qout;
    for (double value : {e.F[0], e.F[1], e.F[2], e.Q})
        if (!std::isfinite(value)) {
            Failure = "a period has no finite end values";
            return false;
        }
    if (!ScalesSet) SetScales(e);
    LastRun = e;
    LastOk = true;
    LastStamp = E.PeriodsSimulated;
    return true;
}

// Exact comparison is intended: the smallest change of a start value gives another chain.
bool TPeriodMap::ShowsPeriodOf(const TEval& e) const {
    return LastRun.V == e.V && LastRun.X[0] == e.X[0] && LastRun.X[1] == e.X[1] && LastRun.X[2] == e.X[2];
}

double TPeriodMap::Norm(const TEval& e) const {
    double norm = 0;
    for (int i = 0; i < 3; ++i) norm = std::max(norm, std::fabs(e.F[i]) / Scale[i]);
    return norm;
}

// A run that broke off early also leaves a chain for this start, but its last state ends before
// Ton + Toff. The relative tolerance only allows for rounding of the summed durations.
bool TPeriodMap::HoldsHalfPeriodOf(const TEval& at) const {
    const double half = E.Ton + E.Toff;
    return ShowsPeriodOf(at) && !E.StateChain.empty() && E.StateChain.back() &&
           std::fabs(E.StateChain.back()->TEnd - half) <= 1e-12 * half;
}

// Fills the matrix in scaled units: entry (i, j) is the change of residual i, in its own scale,
// per one scale of unknown j. Columns 0 to 2 are the start values and column 3 the output voltage;
// row 3 is the charge.
bool TPeriodMap::ClosedFormJacobian(const TEval& at, double (&jacobian)[4][4]) const {
    double d[4][4];
    if (!HoldsHalfPeriodOf(at) || !ChainDerivatives(E, d)) return false;
    for (int j = 0; j < 4; ++j) {
        const double scale = j < 3 ? Scale[j] : VScale;
        if (j == 2 && I2Fixed) {
            // With i_2 held, the end is taken as independent of its start value, which leaves only
            // the −1 from the "less X" in F.
            for (int i = 0; i < 4; ++i) jacobian[i][j] = i == 2 ? -1 : 0;
            continue;
        }
        // F = (Vin − v_Cres, −i_h, −i_2) at the end, less X; Q = 2·Qout.
        for (int i = 0; i < 3; ++i) jacobian[i][j] = (-d[i][j] - (i == j ? 1 : 0)) * scale / Scale[i];
        jacobian[3][j] = 2 * d[3][j] * scale / QScale;
    }
    return true;
}

// Without the closed forms, the columns are differenced at the cost of at least one half period
// each, so the period limit can end this early. The engine then holds a displaced period, no
// longer that of `at`.
bool TPeriodMap::Jacobian(const TEval& at) {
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
        // Dividing by h/scale keeps the sign of h, so a backward step needs no special case. With
        // scale 400, h = 0.04 and a change of F[0] of −0.02, J[0][0] is (−0.02/400)/0.0001 = −0.5.
        for (int i = 0; i < 3; ++i) J[i][j] = (p.F[i] - at.F[i]) / Scale[i] / (h / scale);
        J[3][j] = (p.Q - at.Q) / QScale / (h / scale);
    }
    HaveJ = true;
    FreshJ = true;
    return true;
}

// Secant update of rank one: afterwards J·s equals the observed change y, while directions
// orthogonal to s keep their old slopes. For s = (0.1, 0, 0, 0), y[0] = −0.05 and a first row (−1,
// 0, 0, 0), the factor is 5 and J[0][0] becomes −0.5. Steps at a fixed voltage have s[3] = 0 and
// leave the voltage column alone.
void TPeriodMap::Broyden(const TEval& from, const TEval& to) {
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

// How the periodic state and its charge move with the output voltage. Keeping F at 0 while V
// changes requires J_x·dx = −J_V; the charge then changes directly through J[3][3] and indirectly
// through dx. It relies on J belonging to the solved state.
bool TPeriodMap::VoltageSensitivity(double (&dxdv)[3], double& dqdv) const {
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

// Caps this solve at SolveBudget more periods without exceeding the outer limit, which is put back
// whatever the result.
bool TPeriodMap::SolveFixed(TEval& e) {
    const long limit = Limit;
    Limit = std::min(limit, Periods + SolveBudget);
    const bool found = SolveFixedWithin(e);
    Limit = limit;
    return found;
}

// Trust-region Newton on the three start values, with e.V fixed. A Jacobian left from an earlier
// solve is used as long as HaveJ holds; e only ever moves to a trial that was accepted or to where
// Escape leads.
bool TPeriodMap::SolveFixedWithin(TEval& e) {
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
            // An updated matrix may be singular where the true one is not, so a new one is tried
            // once; FreshJ then stops a second round.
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
        // The gain in |r|² that the linear model promises, against which the real gain is
        // measured. From |r| = 1 with 0.2 predicted and 0.5 reached, the ratio is 0.75/0.96 ≈
        // 0.78.
        const double reductionPredicted = f2 - Dot(predicted, predicted);

        TEval trial = e;
        for (int i = 0; i < 3; ++i) trial.X[i] = e.X[i] + p[i] * Scale[i];
        // −1 remains if the trial period fails, so that a broken period is treated as a very bad
        // step.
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
        // The radius shrinks from the length actually stepped: a full Newton step of 0.2 within a
        // radius of 1 goes to 0.1, whereas halving the radius would allow the same step again.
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

// Follows the circuit itself for some half periods, each starting from the mirrored end of the
// last (X + F). The count doubles with every escape, up to 64 times EscapePeriods from the seventh
// on.
bool TPeriodMap::Escape(TEval& e, int& escapes) {
    const double norm = Norm(e);
    E.Log([norm] { return "steady state: left a bend of the period map (change " + LogNum(norm) + ")"; });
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

// A start current within noise of zero still makes CalcPeriod begin in the state for a nonzero
// i_2. The solve is repeated from exactly 0 and kept only if its residual is no worse.
bool TPeriodMap::SnapI2(TEval& e) {
    if (e.X[2] == 0 || I2Fixed || std::fabs(e.X[2]) > I2Noise * Scale[2]) return true;
    TEval snapped = e;
    snapped.X[2] = 0;
    // This also makes the nested solve's own call of SnapI2 return at once. The Jacobian is
    // dropped on both sides because its i_2 column differs between the two modes.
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

// Picks the step within the radius: the full Newton step if it fits, otherwise one along the
// descent direction or on the line from the Cauchy point to the Newton step. A negative radius
// means not yet set.
bool TPeriodMap::DoglegStep(const double (&r)[3], double& radius, double (&p)[3]) const {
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
    // Solves |cauchy + tau·d| = radius. The Cauchy point lies inside, so c < 0 and the positive
    // root is wanted: from 1 towards 3 with radius 2, a = 4, b = 4, c = −3 and tau = 0.5.
    const double a = Dot(d, d), b = 2 * Dot(cauchy, d), c = cc - radius * radius;
    const double tau = (-b + std::sqrt(b * b - 4 * a * c)) / (2 * a);
    for (int i = 0; i < 3; ++i) p[i] = cauchy[i] + tau * d[i];
    return true;
}

void TPeriodMap::SetScales(const TEval& e) {
    double v, i;
    Peaks(e, v, i);
    Scale[0] = v;
    Scale[1] = Scale[2] = i;
    VScale = std::max(v, 1e-3);
    ScalesSet = true;
}

// Takes the largest magnitudes at the states' starts and at the mirrored end X + F, so the chain
// has to be that of e. Both results come out positive, since they are used as divisors.
void TPeriodMap::Peaks(const TEval& e, double& v, double& i) const {
    v = std::fabs(E.Vin), i = 0;
    for (const auto& state : E.StateChain) {
        v = std::max(v, std::fabs(state->Vcres0));
        i = std::max({i, std::fabs(state->Ih0), std::fabs(state->I20)});
    }
    v = std::max(v, std::fabs(e.X[0] + e.F[0]));
    i = std::max({i, std::fabs(e.X[1] + e.F[1]), std::fabs(e.X[2] + e.F[2])});
    if (!(v > 0)) v = 1;
    // A tank at rest still has the current its voltage could drive.
    if (!(i > 0)) i = v * std::sqrt(E.Cres / (E.Ls1 + E.Ls2 + E.Lh));
    if (!(i > 0)) i = 1;
}

// Adopts new scales only when one is off by more than the factor `by`, so that norms stay
// comparable between small changes.
void TPeriodMap::Rescale(const TEval& e, double by) {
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
    // Converts J to the new units instead of discarding it. If Scale[0] goes from 100 to 400,
    // J[0][0] keeps its value and J[3][0] grows fourfold; the charge row has no row factor because
    // QScale stays.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) J[r][c] *= (r < 3 ? old[r] / now[r] : 1) * (now[c] / old[c]);
    for (int k = 0; k < 3; ++k) Scale[k] = next[k];
    VScale = nextV;
}

}  // namespace SteadySearch
