// Small numeric toolkit shared by the engine and the plot: the marker for a
// missing number, the real-function interface and a damped Newton root finder.
#pragma once

#include <cmath>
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
    // residual is below 1e-20.
    //
    // Newton steps t = -r/F'(x), each damped by halving m until the residual
    // shrinks by the factor (1 - 0.001 m); trial points outside the window or
    // with the wrong slope count as refused. A wrong slope before the first
    // accepted step allows one jump of half the window width.
    static bool FindRoot(const IFunction& F, T y, const IFunction& dF, T& x, T lo, T hi, T dir) {
        T r = F.Eval(x) - y;
        const T r0 = r * r;
        const T g0 = dF.Eval(x);
        if (r == 0 && g0 * dir <= 0 && dir != 0) return false;

        int k = 0;
        T marker = 0;
        // Each accepted step lowers |r|, so this bound is never reached by a sound
        // function; it only keeps a pathological one from running forever.
        for (int steps = 0; k < 5 && r != 0 && steps < MaxNewtonSteps; ++steps) {
            const T g = dF.Eval(x);
            if (g == 0 || g * dir < 0) {
                if (marker != 0 || lo == hi) return false;
                if ((hi + lo) / 2 < x)
                    x = x - (hi - lo) / 2;
                else
                    x = x + (hi - lo) / 2;
                marker = 1;
                continue;
            }

            const T t = -r / g;
            T m = 1;
            T q;
            for (;;) {
                const T step = m * t;
                // A NaN step (NaN residual, infinite t halved down to m = 0) would
                // never pass the decrease test: give up like an underflowed step.
                if (step == 0 || std::isnan(step)) return false;
                const T u = x + step;
                if (lo != hi && (u < lo || u > hi))
                    q = 2 * r;
                else if (dir != 0 && dF.Eval(u) * dir < 0)
                    q = 2 * r;
                else
                    q = F.Eval(u) - y;
                if ((1 - T(0.001) * m) * (r * r) >= q * q) break;
                m = m / 2;
            }

            if (q == r) break;
            r = q;
            x = x + m * t;
            marker = q;

            if (k != 0)
                ++k;
            else if (r * r < r0 / 10)
                k = 1;
        }
        return r * r < T(1e-20);
    }

private:
    static constexpr int MaxNewtonSteps = 10000;
};

using IFunction = Polynom<double>::IFunction;

inline const double Undefined = Polynom<double>::Undefined;

inline bool IsUndefined(double x) { return Polynom<double>::IsUndefined(x); }
