// Newton on the start values and the output voltage together: the periodic
// state that passes the wanted charge, in one system.
#include <algorithm>
#include <cmath>

#include "engine/periodmap.h"
#include "numeric/linear.h"

namespace SteadySearch {

bool TPeriodMap::Joint(TEval& e, double q, int halvings) {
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

}  // namespace SteadySearch
