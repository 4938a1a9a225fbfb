// The closed-form signals of a circuit state, and the search for the first
// instant at which one of them reaches a level.
//
// A state of the circuit is linear with constant coefficients, so each of its
// currents and voltages is a constant plus its natural modes: one real
// exponential, written e^(rt) − 1 (expm1) so that a slow mode with a large
// coefficient, as a small R2 gives, loses no digits against the constant;
// and a pair of roots σ ± √(−μ), written as
//   e^(σt)·sn(t) and e^(σt)·cs(t), with
//   μ > 0 (oscillating, ω = √μ):  sn = sin(ωt)/ω,    cs = cos(ωt)
//   μ < 0 (real pair,   δ = √−μ): sn = sinh(δt)/δ,   cs = cosh(δt)
//   μ = 0 (double root):          sn = t,            cs = 1
// In every case sn' = cs and cs' = −μ·sn, so derivatives, antiderivatives
// and the fit to start values take one form, and they stay accurate as the
// pair turns from oscillating to real (μ through 0).
// A signal may also rise linearly (L·t): the mode of a zero root, where a
// constant drive meets an inductance with no resistance in series (the
// secondary current of a lossless secondary, R2 = 0). A circuit of fourth
// order (the output capacitor a state of its own) has a second pair σ₂ ±
// √(−μ₂) in the same form; four real roots are two real pairs.
#pragma once

#include <cmath>

// f(t) = C + E·(e^(rt) − 1) + e^(σt)·(S·sn(t) + K·cs(t)) + L·t
//        + e^(σ₂t)·(S2·sn₂(t) + K2·cs₂(t));
// f(0) = C + K + K2, and f tends to C − E when every mode decays and L is 0.
struct TSignal {
    double C = 0;
    double E = 0;
    double S = 0;
    double K = 0;
    double L = 0;
    double S2 = 0;
    double K2 = 0;
};

class TModes {
public:
    // r is used only when `real` is set; without it every E must be 0.
    // Without a second pair (SetSecondPair) every S2 and K2 must be 0.
    void Set(double r, double sigma, double mu, bool real);
    void SetSecondPair(double sigma2, double mu2);

    double R = 0;
    double Sigma = 0;
    double Mu = 0;
    double Root = 0;   // √|μ|: ω or δ
    bool Real = false;
    bool Pair2 = false;
    double Sigma2 = 0, Mu2 = 0, Root2 = 0;

    // The modes at one instant: e^(rt) − 1, e^(σt)·sn, e^(σt)·cs, and an envelope
    // of the pair for bounds (e^(σt), or e^(σt)·cosh(δt) for a real pair).
    struct TBasis {
        double ExpR = 0, Sn = 0, Cs = 0, Env = 0;
        double T = 0;  // the instant itself, for the ramp
        double Sn2 = 0, Cs2 = 0, Env2 = 0;  // the second pair's
    };
    TBasis At(double t) const {
        // The same instant is asked for again and again (each signal at a
        // state's end, each refit for the derivatives).
        if (t == MemoT) return Memo;
        Memo = Compute(t);
        MemoT = t;
        return Memo;
    }

    // (The ramp and the second pair only where there are: a signal without
    // them keeps its bits.)
    static double Value(const TSignal& f, const TBasis& b) {
        double v = f.C + f.E * b.ExpR + f.S * b.Sn + f.K * b.Cs;
        if (f.L != 0) v += f.L * b.T;
        if (f.S2 != 0 || f.K2 != 0) v += f.S2 * b.Sn2 + f.K2 * b.Cs2;
        return v;
    }
    double Value(const TSignal& f, double t) const { return Value(f, At(t)); }
    TSignal Derivative(const TSignal& f) const {
        return {f.L == 0 ? f.E * R : f.E * R + f.L, f.E * R, f.S * Sigma - f.K * Mu, f.K * Sigma + f.S, 0,
                f.S2 * Sigma2 - f.K2 * Mu2, f.K2 * Sigma2 + f.S2};
    }
    // An antiderivative of f − (C − E), the modes alone: the constant that f
    // tends to has no antiderivative among them. Only differences of its
    // values mean anything. f has no ramp (its antiderivative would be a
    // parabola).
    TSignal Antiderivative(const TSignal& f) const;
    // ∫₀ᵈ f(t) dt, without the cancellation between a large constant and a
    // slow real mode; a ramp included.
    double Integral(const TSignal& f, double d) const { return Integral(f, d, At(d)); }
    // The same with the modes' values at d already at hand.
    double Integral(const TSignal& f, double d, const TBasis& atD) const;

    // An upper bound of |f(t)| over [ta, tb], 0 ≤ ta ≤ tb, from the modes at
    // both ends.
    double Bound(const TSignal& f, const TBasis& a, const TBasis& b, double tb) const;
    // An upper bound of |f(t) − (C − E)| over every t ≥ ta; infinite when a
    // mode does not decay.
    double TailBound(const TSignal& f, const TBasis& a, double ta) const;

    // The earliest local time in [0, limit] at which f reaches `level` moving
    // upwards (rising) or downwards, found so that no crossing can be missed:
    //  - at t = 0 the level counts as reached when f lies beyond it in the
    //    wanted direction by more than `passTol`, or beyond it at all, or on
    //    it and moving on (by its first derivative that is not zero within
    //    rounding);
    //  - otherwise [0, limit] is walked on a grid no coarser than an eighth of
    //    the oscillation and the time constants, and each interval is either
    //    proven free of crossings with bounds on f' and f'' (split where that
    //    fails), or holds a sign change on a monotonic piece, which is refined
    //    by safeguarded Newton steps to the resolution `timeTol`.
    // Returns NoCrossing when f does not reach the level by `limit`, and NaN
    // when the search needed more than MaxEvaluations points (a state that
    // rings many thousand times).
    double FindCrossing(const TSignal& f, double level, bool rising, double limit, double passTol,
                        double timeTol) const;

    static constexpr double NoCrossing = 1e7;  // s: an event that does not happen
    static constexpr long MaxEvaluations = 200000;

    // A step within which every mode changes by at most a factor e and every
    // oscillation turns by at most 45° (infinite without modes).
    double GridStep() const;

private:
    TBasis Compute(double t) const;
    mutable double MemoT = NAN;
    mutable TBasis Memo;
    double Refine(const TSignal& g, const TSignal& g1, double a, double b, double ga, double gb,
                  double timeTol) const;
};
