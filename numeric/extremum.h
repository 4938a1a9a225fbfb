// The largest value of a function of one variable on an interval, by
// Brent's method: golden sections where the function is not yet near its
// top, parabolas through the three best points once it is (R. P. Brent,
// "Algorithms for Minimization without Derivatives", 1973, ch. 5). Used to
// find a converter's gain peak between the points of a coarse scan.
#pragma once

#include <cmath>

struct TMaximumSearch {
    double X = NAN;      // where the largest value found lies
    double Value = NAN;  // f there
    bool Stopped = false;  // `stop` held at X before the interval was narrowed down
    int Evaluations = 0;
};

// The maximum of f on [a, b], narrowed until the bracket around it is no
// wider than `resolution` (or after `maxEvaluations`). f may return NaN
// where it has no value, which counts as lower than any value. Stops early,
// with Stopped, as soon as stop(f(x)) holds.
template <class TFunction, class TStop>
TMaximumSearch MaximumOnInterval(TFunction f, double a, double b, double resolution, int maxEvaluations,
                                 TStop stop) {
    // Minimises g = -f; NaN is +infinity there.
    const auto g = [&](double x) {
        const double v = f(x);
        return std::isnan(v) ? HUGE_VAL : -v;
    };
    constexpr double golden = 0.3819660112501051;  // (3 - sqrt 5) / 2
    TMaximumSearch r;
    double x = a + golden * (b - a), w = x, v = x;
    double gx = g(x), gw = gx, gv = gx;
    r.Evaluations = 1;
    double d = 0, e = 0;  // the last step, and the one before it
    // Parabolic steps of no more than the resolution that found nothing
    // higher: the top is within the resolution of x, and its value then
    // exact to rounding (it moves with the square of the position's error),
    // though the bracket has not closed around it yet.
    int confirmed = 0;
    // Points in a row whose values equal the best found to rounding: the
    // top is flat there to the last bits, and no later point can add one.
    int level = 0;
    const auto found = [&](double at, double value) {
        if (!(-value <= r.Value) || std::isnan(r.Value)) {
            r.X = at;
            r.Value = -value;
        }
    };
    found(x, gx);
    if (stop(-gx)) {
        r.Stopped = true;
        return r;
    }
    while (r.Evaluations < maxEvaluations) {
        const double middle = (a + b) / 2;
        const double tolerance = resolution / 2;
        if (std::fabs(x - middle) <= 2 * tolerance - (b - a) / 2) break;
        bool parabolic = false, tiny = false;
        if (std::fabs(e) > tolerance) {
            // The parabola through (v, gv), (w, gw), (x, gx): its vertex at x + p/q.
            double r1 = (x - w) * (gx - gv), q = (x - v) * (gx - gw);
            double p = (x - v) * q - (x - w) * r1;
            q = 2 * (q - r1);
            if (q > 0) p = -p;
            q = std::fabs(q);
            const double before = e;
            // Taken only inside the bracket and at less than half the step
            // before last: otherwise the parabola is no guide.
            if (std::isfinite(p) && std::isfinite(q) && std::fabs(p) < std::fabs(0.5 * q * before) &&
                p > q * (a - x) && p < q * (b - x)) {
                e = d;
                d = p / q;
                const double u = x + d;
                if (u - a < 2 * tolerance || b - u < 2 * tolerance) d = x < middle ? tolerance : -tolerance;
                parabolic = true;
                tiny = std::fabs(d) <= tolerance;
            }
        }
        if (!parabolic) {
            e = x < middle ? b - x : a - x;
            d = golden * e;
        }
        const double u = std::fabs(d) >= tolerance ? x + d : x + (d > 0 ? tolerance : -tolerance);
        const double gu = g(u);
        ++r.Evaluations;
        const double bestBefore = r.Value;
        found(u, gu);
        if (stop(-gu)) {
            r.Stopped = true;
            return r;
        }
        confirmed = tiny && gu >= gx ? confirmed + 1 : 0;
        level = std::fabs(-gu - bestBefore) <= 4e-16 * std::fabs(bestBefore) ? level + 1 : 0;
        if (confirmed >= 2 || level >= 3) break;
        if (gu <= gx) {
            if (u < x) b = x;
            else a = x;
            v = w, gv = gw;
            w = x, gw = gx;
            x = u, gx = gu;
        } else {
            if (u < x) a = u;
            else b = u;
            if (gu <= gw || w == x) {
                v = w, gv = gw;
                w = u, gw = gu;
            } else if (gu <= gv || v == x || v == w) {
                v = u, gv = gu;
            }
        }
    }
    return r;
}
