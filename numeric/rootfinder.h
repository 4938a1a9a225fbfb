// Small numeric toolkit shared by the engine and the plot: the marker for a
// missing number, the real-function interface and a damped Newton root finder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

template <typename T>
class Polynom {
    static_assert(std::is_floating_point_v<T>, "Polynom is defined for floating-point types only");

    // Bytes that carry the value: 4 for single, 8 for double, 10 for x87 extended
    // precision (whose sizeof includes padding that must not take part).
    static constexpr std::size_t ValueBytes =
        std::numeric_limits<T>::digits == 24 ? 4 : std::numeric_limits<T>::digits == 53 ? 8 : 10;

    static T MakeUndefined() {
        T value{};
        std::memset(&value, 0xFF, ValueBytes);
        return value;
    }

public:
    Polynom() = delete;

    // All value bits set: a negative quiet NaN that no computation produces by
    // itself, so it can mark "no number" unambiguously.
    static inline const T Undefined = MakeUndefined();

    // A bit-pattern test: a NaN from 0/0 is not Undefined, and no float comparison
    // could tell them apart anyway.
    static bool IsUndefined(T x) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &x, sizeof(T));
        for (std::size_t i = 0; i < ValueBytes; ++i)
            if (bytes[i] != 0xFF) return false;
        return true;
    }

    class IFunction {
    public:
        virtual ~IFunction() = default;
        virtual T Eval(T /*x*/) const { return Undefined; }
    };

    // Finds x in the window [lo, hi] (lo == hi: no window) with F(x) = y and the
    // slope sign dir (+1, -1, 0 = either). x is the start value on entry and the
    // last accepted or jumped-to value on return. Succeeds when the final squared
    // residual is below SquaredResidualTolerance.
    //
    // Newton steps t = -r/F'(x), each damped by halving m until the squared
    // residual shrinks by the factor (1 - SufficientDecrease·m); trial points
    // outside the window or with the wrong slope count as refused. A wrong
    // slope before the first accepted step allows one jump of half the window
    // width. Once r² is below a tenth of its start, the search stops when k
    // reaches StepsNearRoot, four accepted steps later.
    static bool FindRoot(const IFunction& F, T y, const IFunction& dF, T& x, T lo, T hi, T dir) {
        T r = F.Eval(x) - y;
        const T r0 = r * r;
        T g = dF.Eval(x);
        if (r == 0 && g * dir <= 0 && dir != 0) return false;

        int k = 0;
        T marker = 0;
        // F and dF are deterministic, so values already known at x are not
        // asked for again: r is F(x) - y except right after a jump, and g is
        // dF(x) while gAtX holds. Near convergence a step can fall below the
        // resolution of x; its trials then all land on x itself.
        bool rAtX = true;
        bool gAtX = true;
        // Each accepted step lowers |r|, so this bound is never reached by a sound
        // function; it only keeps a pathological one from running forever.
        for (int steps = 0; k < StepsNearRoot && r != 0 && steps < MaxNewtonSteps; ++steps) {
            if (!gAtX) g = dF.Eval(x);
            gAtX = true;
            if (g == 0 || g * dir < 0) {
                if (marker != 0 || lo == hi) return false;
                if ((hi + lo) / 2 < x)
                    x = x - (hi - lo) / 2;
                else
                    x = x + (hi - lo) / 2;
                marker = 1;
                rAtX = false;
                gAtX = false;
                continue;
            }

            const T t = -r / g;
            T m = 1;
            T q;
            T slopeAtTrial = 0;
            bool slopeKnown = false;
            for (;;) {
                const T step = m * t;
                // A NaN step (NaN residual, infinite t halved down to m = 0) would
                // never pass the decrease test: give up like an underflowed step.
                if (step == 0 || std::isnan(step)) return false;
                T u = x + step;
                slopeKnown = false;
                if (lo != hi && (u < lo || u > hi) && SkipToWindow(x, t, lo, hi, r, m)) {
                    // Halvings skipped, m is the first one whose step lands inside.
                    const T inside = m * t;
                    if (inside == 0) return false;
                    u = x + inside;
                }
                if (lo != hi && (u < lo || u > hi)) {
                    q = 2 * r;
                } else if (u == x && rAtX) {
                    q = r;  // F(u) - y is r, and dF(u)·dir = g·dir >= 0
                    slopeAtTrial = g;
                    slopeKnown = true;
                } else {
                    if (dir != 0) {
                        slopeAtTrial = dF.Eval(u);
                        slopeKnown = true;
                    }
                    if (dir != 0 && slopeAtTrial * dir < 0)
                        q = 2 * r;
                    else
                        q = F.Eval(u) - y;
                }
                if ((1 - SufficientDecrease * m) * (r * r) >= q * q) break;
                m = m / 2;
            }

            if (q == r) break;
            r = q;
            x = x + m * t;
            marker = q;
            rAtX = true;
            g = slopeAtTrial;
            gAtX = slopeKnown;

            if (k != 0)
                ++k;
            else if (r * r < r0 / 10)
                k = 1;
        }
        return r * r < SquaredResidualTolerance;
    }

private:
    // k counts from 1 at the step that brings r² below a tenth of its start.
    // Newton converges quadratically from there: four more steps take the
    // residual past the resolution of a double, so more would only repeat it.
    static constexpr int StepsNearRoot = 5;
    // The least decrease a damped step must bring, relative to r² and to m
    // (dimensionless): small, so that full Newton steps pass near the root and
    // halving only tames the steps that overshoot.
    static constexpr T SufficientDecrease = T(0.001);
    // Success: |F(x) - y| below 1e-10 in F's own unit. An absolute bound, so
    // F is meant to be scaled to values of order one, where 1e-10 lies far
    // below any figure the calculator shows.
    static constexpr T SquaredResidualTolerance = T(1e-20);
    static constexpr int MaxNewtonSteps = 10000;

    // A trial outside the window is refused (residual 2r), and a refused
    // trial never passes the decrease test while r² is a normal number. So
    // the halvings up to the first step that lands inside [lo, hi] can be
    // skipped: finds that m (exactly the one repeated halving reaches, since
    // halving a power of two is exact) and returns true. Returns false when
    // the shortcut does not apply and the trials must run one by one.
    static bool SkipToWindow(T x, T t, T lo, T hi, T r, T& m) {
        const T r2 = r * r;
        if (!(lo <= x && x <= hi) || !std::isfinite(t) || !std::isnormal(r2) || !std::isfinite(4 * r2)) return false;
        const T room = t > 0 ? hi - x : x - lo;
        if (!(room > 0)) return false;
        const auto inside = [&](int j) {
            const T u = x + Halved(m, j) * t;
            return lo <= u && u <= hi;
        };
        // Steps shrink towards x with every halving, so once inside, a trial
        // stays inside: the first inside halving is found from an estimate.
        int j = std::max(1, std::ilogb(std::fabs(m * t) / room));
        while (j > 1 && inside(j - 1)) --j;
        while (!inside(j)) ++j;
        m = Halved(m, j);
        return true;
    }

    // m halved j times. m is a power of two, so scaling by 2^-j is exact (or
    // rounds to zero exactly as the halvings would).
    static T Halved(T m, int j) { return std::ldexp(m, -j); }
};

using IFunction = Polynom<double>::IFunction;

inline const double Undefined = Polynom<double>::Undefined;

inline bool IsUndefined(double x) { return Polynom<double>::IsUndefined(x); }
