// Roots of a function of one variable on a bracket, in the shape of
// Boost.Math's toms748_solve: the function, the bracket with its values, a
// stopping rule and an iteration limit go in; the root, the last bracket and
// the count come out. Used by the output-voltage search, the on-time solve
// and the search for each state's end.
#pragma once

#include <cmath>

struct TRootSearch {
    enum TOutcome { Converged, NoValue, Exhausted };
    TOutcome Outcome = Exhausted;
    double Root = NAN;   // the last point tried (the root when Converged)
    double Value = NAN;  // f there
    double Lo = NAN, Hi = NAN;  // the bracket at the end
    int Iterations = 0;
};

// Regula falsi with the Illinois halving of a stale end's value, and a
// bisection every fourth step and wherever the secant leaves the bracket.
// f(lo) and f(hi) must have opposite signs. f(x, lo, hi) is told the bracket
// it is tried in and may return NaN where it has no value: the quarter points
// of the bracket are then tried instead (NoValue when neither has one).
// Stops, Converged, as soon as done(x, f(x)); Exhausted when the bracket is
// no wider than `narrowest` or after `maxIterations` steps.
template <class TFunction, class TDone>
TRootSearch RegulaFalsi(TFunction f, double lo, double hi, double fLo, double fHi, TDone done, int maxIterations,
                        double narrowest) {
    TRootSearch r;
    int side = 0;  // which end moved last: +1 lo, -1 hi
    const bool rising = fLo < fHi;
    for (r.Iterations = 0; r.Iterations < maxIterations; ++r.Iterations) {
        const double width = hi - lo;
        if (!(width > narrowest)) break;
        double x = lo - fLo * width / (fHi - fLo);
        if (!(x > lo && x < hi) || r.Iterations % 4 == 3) x = lo + width / 2;
        double fx = f(x, lo, hi);
        for (const double at : {0.25, 0.75}) {
            if (!std::isnan(fx)) break;
            const double aside = lo + at * width;
            if (aside != x) fx = f(x = aside, lo, hi);
        }
        r.Root = x;
        r.Value = fx;
        if (std::isnan(fx)) {
            r.Outcome = TRootSearch::NoValue;
            r.Lo = lo, r.Hi = hi;
            return r;
        }
        if (done(x, fx)) {
            r.Outcome = TRootSearch::Converged;
            r.Lo = lo, r.Hi = hi;
            return r;
        }
        if ((fx < 0) == rising) {
            lo = x, fLo = fx;
            if (side == 1) fHi /= 2;
            side = 1;
        } else {
            hi = x, fHi = fx;
            if (side == -1) fLo /= 2;
            side = -1;
        }
    }
    r.Outcome = TRootSearch::Exhausted;
    r.Lo = lo, r.Hi = hi;
    return r;
}

// Newton's method kept inside a bracket [a, b] on which g rises through 0
// (g(a) < 0 < g(b)): from the secant point, with a bisection wherever a step
// would leave the bracket, until a step or the bracket is no larger than
// `resolution`. valueAndSlope(t) gives g(t) and g'(t) together (they share
// their expensive parts).
template <class TValueAndSlope>
double NewtonInBracket(TValueAndSlope valueAndSlope, double a, double b, double ga, double gb, double resolution,
                       int maxIterations) {
    if (ga >= 0) return a;
    double lo = a, hi = b;
    double t = a + (b - a) * (-ga / (gb - ga));
    if (!(t > lo && t < hi)) t = lo + (hi - lo) / 2;
    for (int i = 0; i < maxIterations; ++i) {
        const auto [gt, slope] = valueAndSlope(t);
        if (gt == 0) return t;
        if (gt < 0)
            lo = t;
        else
            hi = t;
        double next = t - gt / slope;
        if (!(next > lo && next < hi)) next = lo + (hi - lo) / 2;
        if (std::fabs(next - t) <= resolution || hi - lo <= resolution) return next;
        t = next;
    }
    return t;
}
