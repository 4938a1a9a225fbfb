#include "engine/modes.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <new>
#include <numbers>
#include <type_traits>
#include <utility>
#include <vector>

#include "numeric/bracket.h"

namespace {

// √(x² + y²), rounded up so that it stays an upper bound: the bounds of the
// event search are taken every grid step, and hypot's care against overflow
// costs more than the rest of a bound (it is kept where the squares could
// overflow).
inline double Amplitude(double x, double y) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (!(ax < 1e150 && ay < 1e150)) return std::hypot(x, y);
    return std::sqrt(ax * ax + ay * ay) * (1 + 4 * std::numeric_limits<double>::epsilon());
}

// Newton steps that refine a crossing on its monotonic piece: each gains
// digits quadratically, so far fewer than this reach the time resolution.
constexpr int MaxRefineSteps = 200;
// Rounding noise of a sum of a few terms, relative to the terms' magnitudes.
constexpr double Noise = 64 * DBL_EPSILON;

// sup over t ≥ a of t·e^(rate·t), rate < 0: the peak at −1/rate, or the
// value at a once a is past it.
double TailOfTExp(double rate, double a) {
    if (!(rate < 0)) return HUGE_VAL;
    const double peak = -1 / rate;
    if (a >= peak) return a * std::exp(rate * a);
    return peak * std::exp(-1.0);
}

}  // namespace

void TModes::Set(double r, double sigma, double mu, bool real) {
    R = real ? r : 0;
    Real = real;
    Sigma = sigma;
    Mu = mu;
    Root = std::sqrt(std::fabs(mu));
    Pair2 = false;
    Sigma2 = Mu2 = Root2 = 0;
    MemoT = NAN;
}

void TModes::SetSecondPair(double sigma2, double mu2) {
    Pair2 = true;
    Sigma2 = sigma2;
    Mu2 = mu2;
    Root2 = std::sqrt(std::fabs(mu2));
    MemoT = NAN;
}

namespace {

// A pair's e^(σt)·sn, e^(σt)·cs and envelope at t.
void PairAt(double sigma, double mu, double root, double t, double& sn, double& cs, double& env) {
    if (mu > 0) {
        const double e = sigma == 0 ? 1 : std::exp(sigma * t);
        const double wt = root * t;
        sn = e * std::sin(wt) / root;
        cs = e * std::cos(wt);
        env = e;
    } else if (mu < 0) {
        const double x = root * t;
        if (std::fabs(x) < 0.5) {
            // sinh(x)/δ keeps its precision for small x this way
            const double e = std::exp(sigma * t);
            sn = e * std::sinh(x) / root;
            cs = e * std::cosh(x);
        } else {
            // As two decaying exponentials: e^(σt) alone would underflow
            // while cosh(δt) overflows.
            const double up = std::exp((sigma + root) * t);
            const double down = std::exp((sigma - root) * t);
            sn = (up - down) / (2 * root);
            cs = (up + down) / 2;
        }
        env = cs;
    } else {
        const double e = std::exp(sigma * t);
        sn = e * t;
        cs = e;
        env = e;
    }
}

}  // namespace

TModes::TBasis TModes::Compute(double t) const {
    TBasis b;
    b.T = t;
    b.ExpR = Real ? std::expm1(R * t) : 0;
    PairAt(Sigma, Mu, Root, t, b.Sn, b.Cs, b.Env);
    if (Pair2) PairAt(Sigma2, Mu2, Root2, t, b.Sn2, b.Cs2, b.Env2);
    return b;
}

TSignal TModes::Antiderivative(const TSignal& f) const {
    // (S'·σ − K'·μ, S' + K'·σ) = (S, K) solved for the pair; W = σ² + μ is the
    // product of the pair's roots.
    const double w = Sigma * Sigma + Mu;
    TSignal a{0, f.E == 0 ? 0 : f.E / R, (f.K * Mu + Sigma * f.S) / w, (f.K * Sigma - f.S) / w};
    if (f.S2 != 0 || f.K2 != 0) {
        const double w2 = Sigma2 * Sigma2 + Mu2;
        a.S2 = (f.K2 * Mu2 + Sigma2 * f.S2) / w2;
        a.K2 = (f.K2 * Sigma2 - f.S2) / w2;
    }
    return a;
}

namespace {

// (e^x − 1 − x)/x, by its series where the difference would cancel.
double ExpRemainder(double x) {
    if (std::fabs(x) > 0.05) return std::expm1(x) / x - 1;
    // x/2 + x²/6 + x³/24 + ... ; the terms beyond x⁷ are below 1e-16 relative
    double term = x / 2, sum = term;
    for (int k = 3; k <= 9; ++k) {
        term *= x / k;
        sum += term;
    }
    return sum;
}

}  // namespace

double TModes::Integral(const TSignal& f, double d, const TBasis& atD) const {
    // ∫₀ᵈ C + E·(e^(rt) − 1) dt = C·d + E·d·(e^(rd) − 1 − rd)/(rd)
    double sum = f.C * d;
    if (f.E != 0) sum += f.E * d * ExpRemainder(R * d);
    if (f.L != 0) sum += f.L * d * d / 2;
    if (f.S != 0 || f.K != 0) {
        const TSignal pair = Antiderivative({0, 0, f.S, f.K});
        sum += Value(pair, atD) - pair.K;
    }
    if (f.S2 != 0 || f.K2 != 0) {
        const TSignal pair = Antiderivative({0, 0, 0, 0, 0, f.S2, f.K2});
        sum += Value(pair, atD) - pair.K2;
    }
    return sum;
}

namespace {

// A bound of |e^(σt)·(S·sn + K·cs)| over every t ≥ ta (infinite where the
// pair does not decay), from its envelope at ta.
double PairTail(double s, double k, double sigma, double mu, double root, double env, double ta) {
    if (mu > 0) {
        if (sigma > 0) return HUGE_VAL;
        return env * Amplitude(s / root, k);
    }
    const double slow = sigma + root;
    if (!(slow < 0)) return HUGE_VAL;
    double sn = TailOfTExp(slow, ta);
    if (root > 0) sn = std::min(sn, std::exp(slow * ta) / (2 * root));
    return std::fabs(s) * sn + std::fabs(k) * env;
}

// A bound of |e^(σt)·(S·sn + K·cs)| over [ta, tb] from the envelope's
// larger end value.
double PairBound(double s, double k, double mu, double root, double env, double tb) {
    if (mu > 0) {
        // |S·sin(ωt)/ω + K·cos(ωt)| ≤ hypot(S/ω, K), and ≤ |S|·t + |K|
        return env * std::min(Amplitude(s / root, k), std::fabs(s) * tb + std::fabs(k));
    }
    // sinh(δt)/δ ≤ t·cosh(δt) and ≤ cosh(δt)/δ; for μ = 0, sn = t
    const double sn = root > 0 ? std::min(tb, 1 / root) : tb;
    return env * (std::fabs(s) * sn + std::fabs(k));
}

}  // namespace

double TModes::Bound(const TSignal& f, const TBasis& a, const TBasis& b, double tb) const {
    // The real part is monotonic, and so is the envelope (e^(σt), or a sum of
    // two exponentials for a real pair, which is convex): both peak at an end.
    double bound = std::max(std::fabs(f.C + f.E * a.ExpR), std::fabs(f.C + f.E * b.ExpR));
    bound += PairBound(f.S, f.K, Mu, Root, std::max(a.Env, b.Env), tb);
    // |L·t| ≤ |L|·tb on [ta, tb] within [0, ∞)
    if (f.L != 0) bound += std::fabs(f.L) * tb;
    if (f.S2 != 0 || f.K2 != 0) bound += PairBound(f.S2, f.K2, Mu2, Root2, std::max(a.Env2, b.Env2), tb);
    return bound;
}

double TModes::TailBound(const TSignal& f, const TBasis& a, double ta) const {
    if (f.L != 0 || (f.E != 0 && !(R < 0))) return HUGE_VAL;
    double bound = std::fabs(f.E) * (a.ExpR + 1);
    if (f.S2 != 0 || f.K2 != 0) bound += PairTail(f.S2, f.K2, Sigma2, Mu2, Root2, a.Env2, ta);
    if (f.S == 0 && f.K == 0) return bound;
    if (Mu > 0) {
        if (Sigma > 0) return HUGE_VAL;
        return bound + a.Env * Amplitude(f.S / Root, f.K);
    }
    const double slow = Sigma + Root;  // the slower of the pair's rates
    if (!(slow < 0)) return HUGE_VAL;
    // e^(σt)·sinh(δt)/δ ≤ e^((σ+δ)t)/(2δ), and ≤ t·e^((σ+δ)t)
    double sn = TailOfTExp(slow, ta);
    if (Root > 0) sn = std::min(sn, std::exp(slow * ta) / (2 * Root));
    return bound + std::fabs(f.S) * sn + std::fabs(f.K) * a.Env;
}

double TModes::GridStep() const {
    // Within a step every mode changes by at most a factor e, and an
    // oscillation turns by at most 45°, so the bounds stay close to the
    // signal and few intervals need splitting.
    double rate = std::max(Real ? std::fabs(R) : 0.0, std::fabs(Sigma) + (Mu < 0 ? Root : 0.0));
    if (Pair2) rate = std::max(rate, std::fabs(Sigma2) + (Mu2 < 0 ? Root2 : 0.0));
    double step = rate > 0 ? 1 / rate : HUGE_VAL;
    if (Mu > 0) step = std::min(step, std::numbers::pi / (4 * Root));
    if (Pair2 && Mu2 > 0) step = std::min(step, std::numbers::pi / (4 * Root2));
    return step;
}

namespace {

// The largest value of c0 + c1·s + c2·s² + c3·s³ over 0 ≤ s ≤ w.
double CubicMax(double c0, double c1, double c2, double c3, double w) {
    const auto at = [&](double s) { return ((c3 * s + c2) * s + c1) * s + c0; };
    double best = std::max(c0, at(w));
    // Stationary points: c1 + 2·c2·s + 3·c3·s² = 0
    const auto consider = [&](double s) {
        if (s > 0 && s < w) best = std::max(best, at(s));
    };
    if (c3 == 0) {
        if (c2 != 0) consider(-c1 / (2 * c2));
    } else {
        const double disc = c2 * c2 - 3 * c3 * c1;
        if (disc >= 0) {
            const double root = std::sqrt(disc);
            consider((-c2 + root) / (3 * c3));
            consider((-c2 - root) / (3 * c3));
        }
    }
    return best;
}

}  // namespace

double TModes::FindCrossing(const TSignal& f, double level, bool rising, double limit, double passTol,
                            double timeTol) const {
    // g = ±(f − level) turns positive at the wanted crossing.
    const double dir = rising ? 1 : -1;
    const TSignal g{dir * (f.C - level), dir * f.E, dir * f.S, dir * f.K, dir * f.L, dir * f.S2, dir * f.K2};
    const TSignal g1 = Derivative(g);
    const TSignal g2 = Derivative(g1);
    const TSignal g3 = Derivative(g2);

    TBasis ba = At(0);
    double ga = Value(g, ba);
    double g1a = Value(g1, ba);
    double g2a = Value(g2, ba);
    if (!(ga <= passTol)) return std::isnan(ga) ? ga : 0;  // passed already

    // Beyond the level, or on it within rounding and moving on: the level
    // counts as reached at once. Moving on means that the Taylor polynomial
    // at 0 leaves the level by more than its rounding within a short while
    // (a billionth of the period); a signal that only grazes the level, as
    // v_Lh at the peak that just reaches Vout, or whose first derivatives
    // are rounding noise at a hand-over, has not passed it.
    const double noise0 = Noise * (std::fabs(f.C) + std::fabs(level) + std::fabs(f.K) + std::fabs(f.K2));
    if (ga > noise0) return 0;
    if (ga >= -noise0) {
        const double soon = 1e4 * timeTol;
        if (CubicMax(ga, g1a, g2a / 2, Value(g3, ba) / 6, soon) > noise0) return 0;
        ga = std::min(ga, 0.0);
    }

    double horizon = limit;
    if (Mu > 0 && Sigma == 0 && g.E == 0 && g.L == 0 && g.S2 == 0 && g.K2 == 0) {
        // A pure oscillation repeats: what it does not reach in one period
        // from the start, it never reaches.
        if (g.C + Amplitude(g.S / Root, g.K) <= 0) return NoCrossing;
        horizon = std::min(horizon, 2 * std::numbers::pi / Root * (1 + 1e-9));
    }
    const double step = GridStep();
    const double settled = g.C - g.E;  // what g tends to
    long evaluations = 1;

    struct TNode {
        double A, B;
        TBasis Ba, Bb;
        double Ga, Gb, G1a, G1b, G2a, G2b;
    };
    // Depth first, so at most one node waits per level of halving: a few
    // dozen fit on the stack. The search runs for every state of every
    // period, where an allocation (or a thread-local buffer, a lookup each
    // time in a shared object) would cost more than its nodes; deeper
    // searches spill to the heap.
    class TPending {
    public:
        bool empty() const { return Size == 0; }
        void assign(const TNode& n) {
            Size = 0;
            Spill.clear();
            push_back(n);
        }
        void push_back(const TNode& n) {
            if (Size < Capacity)
                new (Raw + Size * sizeof(TNode)) TNode(n);
            else
                Spill.push_back(n);
            ++Size;
        }
        TNode pop() {
            --Size;
            if (Size < Capacity) return *std::launder(reinterpret_cast<const TNode*>(Raw + Size * sizeof(TNode)));
            const TNode n = Spill.back();
            Spill.pop_back();
            return n;
        }

    private:
        enum : std::size_t { Capacity = 64 };
        alignas(TNode) unsigned char Raw[Capacity * sizeof(TNode)];
        std::vector<TNode> Spill;
        std::size_t Size = 0;
    };
    static_assert(std::is_trivially_copyable_v<TNode> && std::is_trivially_destructible_v<TNode>);
    TPending pending;

    // The rounding of g at a point: an excursion beyond the level smaller
    // than this is a graze, not a crossing.
    const auto noiseAt = [&](const TBasis& b) {
        return Noise * (std::fabs(f.C) + std::fabs(level) + std::fabs(f.E * b.ExpR) + std::fabs(f.S * b.Sn) +
                        std::fabs(f.K * b.Cs) + std::fabs(f.L * b.T) + std::fabs(f.S2 * b.Sn2) +
                        std::fabs(f.K2 * b.Cs2));
    };
    // No crossing on a node whose g stays below the noise, shown by a bound
    // M1 on g', or by the Taylor polynomial at either end with a bound M3 on
    // the third derivative.
    const auto staysBelow = [&](const TNode& n, double w, double tol) {
        if (n.Ga + n.Gb + Bound(g1, n.Ba, n.Bb, n.B) * w <= 2 * tol) return true;
        const double m3 = Bound(g3, n.Ba, n.Bb, n.B) / 6;
        return CubicMax(n.Ga, n.G1a, n.G2a / 2, m3, w) <= tol || CubicMax(n.Gb, -n.G1b, n.G2b / 2, m3, w) <= tol;
    };
    // The slope keeps its sign on a node: by a bound M2 on the second
    // derivative, or by the Taylor polynomial of the slope at either end with
    // the bound M3.
    const auto monotonic = [&](const TNode& n, double w) {
        if (!((n.G1a > 0 && n.G1b > 0) || (n.G1a < 0 && n.G1b < 0))) return false;
        if (std::fabs(n.G1a) + std::fabs(n.G1b) > Bound(g2, n.Ba, n.Bb, n.B) * w) return true;
        const double m3 = Bound(g3, n.Ba, n.Bb, n.B) / 2;
        const double s = n.G1a > 0 ? 1 : -1;
        return CubicMax(-s * n.G1a, -s * n.G2a, m3, 0, w) < 0 || CubicMax(-s * n.G1b, s * n.G2b, m3, 0, w) < 0;
    };

    double a = 0;
    while (a < horizon) {
        if (settled < 0 && TailBound(g, ba, a) <= -settled) return NoCrossing;  // g stays below 0 for good
        const double b = std::min(a + step, horizon);
        if (!(b > a)) break;
        const TBasis bb = At(b);
        const double gb = Value(g, bb);
        const double g1b = Value(g1, bb);
        const double g2b = Value(g2, bb);
        if (std::isnan(gb)) return gb;
        if (++evaluations > MaxEvaluations) return std::numeric_limits<double>::quiet_NaN();

        // Depth first, left half first: the first sign change found is the earliest.
        pending.assign({a, b, ba, bb, ga, gb, g1a, g1b, g2a, g2b});
        while (!pending.empty()) {
            const TNode n = pending.pop();
            const double w = n.B - n.A;
            const double tol = std::max(noiseAt(n.Ba), noiseAt(n.Bb));
            if (n.Gb > tol) {
                if (w <= timeTol || monotonic(n, w)) return Refine(g, g1, n.A, n.B, n.Ga, n.Gb, timeTol);
            } else {
                if (w <= timeTol || monotonic(n, w) || staysBelow(n, w, tol)) continue;
            }
            if (++evaluations > MaxEvaluations) return std::numeric_limits<double>::quiet_NaN();
            const double m = n.A + w / 2;
            const TBasis bm = At(m);
            const double gm = Value(g, bm);
            if (std::isnan(gm)) return gm;
            const double g1m = Value(g1, bm);
            const double g2m = Value(g2, bm);
            pending.push_back({m, n.B, bm, n.Bb, gm, n.Gb, g1m, n.G1b, g2m, n.G2b});
            pending.push_back({n.A, m, n.Ba, bm, n.Ga, gm, n.G1a, g1m, n.G2a, g2m});
        }
        a = b;
        ba = bb;
        ga = gb;
        g1a = g1b;
        g2a = g2b;
    }
    return NoCrossing;
}

double TModes::Refine(const TSignal& g, const TSignal& g1, double a, double b, double ga, double gb,
                      double timeTol) const {
    // g rises through 0 on [a, b].
    return NewtonInBracket(
        [&](double t) {
            const TBasis bt = At(t);
            return std::pair{Value(g, bt), Value(g1, bt)};
        },
        a, b, ga, gb, timeTol, MaxRefineSteps);
}
