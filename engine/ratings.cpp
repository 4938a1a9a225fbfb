#include "engine/ratings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/functions.h"

namespace {

using TSignalOf = double (*)(const TSRCValues&, double);

// 8-point Gauss-Legendre on [-1, 1]. A state's signals are sums of
// exponentials and sinusoids; on pieces no longer than a step of the state's
// fastest mode (each exponential changes by at most a factor e, each
// oscillation turns by at most 45°) the rule is exact to rounding, also for
// the squares, which turn twice as fast.
constexpr std::array<double, 8> Node = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                        -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                        0.7966664774136267,  0.9602898564975363};
constexpr std::array<double, 8> Weight = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                          0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                          0.2223810344533745, 0.1012285362903763};
// Pieces of at most 1/PiecesPerPeriod of the period all the same, so that a
// slow state is not rated by one piece over half the period.
constexpr int PiecesPerPeriod = 16;
constexpr double MaxPieces = 1 << 16;

int Pieces(const TSRCValues& s, double period) {
    const double d = s.Duration();
    const double step = s.StateModes().GridStep();
    double n = std::ceil(d / period * PiecesPerPeriod);
    if (step > 0 && std::isfinite(step)) n = std::max(n, std::ceil(d / step));
    return static_cast<int>(std::clamp(n, 1.0, MaxPieces));
}

// ∫ f over a state, and ∫ f² when `square`.
double Integral(const TSRCValues& s, TSignalOf f, bool square, double period) {
    const int n = Pieces(s, period);
    const double h = s.Duration() / n;
    double sum = 0;
    for (int k = 0; k < n; ++k)
        for (std::size_t j = 0; j < Node.size(); ++j) {
            const double v = f(s, h * (k + 0.5 + 0.5 * Node[j]));
            sum += Weight[j] * 0.5 * h * (square ? v * v : v);
        }
    return sum;
}

// The largest value of f on [lo, hi] around a sampled maximum, by golden
// sections down to a billionth of the state (the value is then exact to
// rounding: it moves with the square of the position's error).
double Narrowed(const TSRCValues& s, TSignalOf f, double lo, double hi, double d) {
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = f(s, a), fb = f(s, b);
    for (int i = 0; i < 80 && hi - lo > d * 1e-9; ++i) {
        if (fa > fb) {
            hi = b, b = a, fb = fa;
            a = hi - g * (hi - lo), fa = f(s, a);
        } else {
            lo = a, a = b, fa = fb;
            b = lo + g * (hi - lo), fb = f(s, b);
        }
    }
    return std::max(fa, fb);
}

// The largest value of f over a state: sampled eight times per piece, then
// every sampled local maximum narrowed (two humps of nearly the same height
// may swap between the samples and the truth).
double Largest(const TSRCValues& s, TSignalOf f, double period) {
    const int n = Pieces(s, period) * 8;
    const double d = s.Duration();
    double best = f(s, 0);
    if (!(d > 0)) return best;
    double before = best, at = f(s, d / n);
    const double first = best;
    best = std::max(best, at);
    // A signal that falls away from the state's start (or rises to its
    // end) has its largest value there, already sampled: within a sample's
    // step no mode turns far enough to rise again and fall back.
    const double inside = d * 1e-9;
    if (first > at && !(f(s, inside) <= first)) best = std::max(best, Narrowed(s, f, 0, d / n, d));
    for (int k = 1; k <= n; ++k) {
        const double next = k < n ? f(s, d * (k + 1) / n) : -INFINITY;
        best = std::max(best, at);
        if (k == n && at > before && f(s, d - inside) <= at) break;
        if (at > before && at >= next) best = std::max(best, Narrowed(s, f, d * (k - 1) / n, std::min(d, d * (k + 1) / n), d));
        before = at;
        at = next;
    }
    return best;
}

double I1(const TSRCValues& s, double t) { return s.I1(t); }
double I1Abs(const TSRCValues& s, double t) { return std::abs(s.I1(t)); }
double Ih(const TSRCValues& s, double t) { return s.Ih(t); }
double IhAbs(const TSRCValues& s, double t) { return std::abs(s.Ih(t)); }
double I2Abs(const TSRCValues& s, double t) { return std::abs(s.I2(t)); }
double Out(const TSRCValues& s, double t) { return s.VOut(t); }
double MinusOut(const TSRCValues& s, double t) { return -s.VOut(t); }
// The power into the output: v_out·|i_2| (the diodes' drop is theirs).
double OutputPowerAt(const TSRCValues& s, double t) { return s.VOut(t) * std::abs(s.I2(t)); }
// The output capacitor's current: the rectified current less the load's
// (a resistor's v_out/R, or the constant current).
double CapacitorCurrent(const TSRCValues& s, double t) {
    const TEngine& e = s.Engine;
    const double r = e.LoadResistance();
    return std::abs(s.I2(t)) - (r > 0 ? s.VOut(t) / r : e.LoadCurrent);
}
double VCres(const TSRCValues& s, double t) { return s.VCres(t); }
double MinusVCres(const TSRCValues& s, double t) { return -s.VCres(t); }

// Rates a switch turning on with `voltage` across it, after the dead time
// that began at `deadStart`; `reachedRail` tells the key of the state in
// which the node has reached the switch's rail (its body diode conducts).
TEdgeRating RateTurnOn(const TEngine& E, double voltage, double deadStart, bool (*reachedRail)(const TStateKey&)) {
    TEdgeRating edge;
    edge.Voltage = std::abs(voltage);
    for (const auto& s : E.StateChain)
        if (s->T0 >= deadStart - 1e-15 && s->T0 <= deadStart + E.Toff && reachedRail(s->Key)) {
            edge.SwingTime = s->T0 - deadStart;
            break;
        }
    edge.Soft = edge.Voltage <= E.Vin * 1e-6;
    if (edge.Soft)
        edge.Margin = edge.SwingTime >= 0 ? E.Toff - edge.SwingTime : 0;
    else
        edge.MissingCharge = (E.Cq1 + E.Cq2) * edge.Voltage;
    return edge;
}

}  // namespace

namespace {

// i_1 and its slope at local time t of a state: the primary loop gives
// Ls1·di_1/dt = v_mid − v_Cres − R1·i_1 − v_Lh in every topology.
struct TPrimary {
    double I1, Slope, VCres;
};
TPrimary PrimaryAt(const TSRCValues& s, double t) {
    const TEngine& E = s.Engine;
    const TSRCValues::TEndValues v = s.SignalsAt(t);
    const double i1 = v.Ih + v.I2;
    return {i1, (v.VMid - v.VCres - E.R1 * i1 - v.VLh) / E.Ls1, v.VCres};
}

// Where f changes sign on [a, b] (fa, fb of opposite signs), by regula falsi
// with the Illinois step, to a billionth of the state: an extreme's value
// moves with the square of its position's error.
template <typename F>
double SignChange(F f, double a, double b, double fa, double fb, double d) {
    int side = 0;
    for (int i = 0; i < 100 && b - a > d * 1e-9; ++i) {
        double m = (a * fb - b * fa) / (fb - fa);
        if (!(m > a && m < b)) m = 0.5 * (a + b);
        const double fm = f(m);
        if (fm == 0) return m;
        if ((fm < 0) == (fa < 0)) {
            a = m, fa = fm;
            if (side == -1) fb *= 0.5;
            side = -1;
        } else {
            b = m, fb = fm;
            if (side == 1) fa *= 0.5;
            side = 1;
        }
    }
    return 0.5 * (a + b);
}

}  // namespace

TTurnOns TurnOns(const TEngine& E) {
    TTurnOns t;
    if (E.StateChain.empty()) return t;
    const double halfOn = E.Ton + E.Toff;
    const TSRCValues* beforeQ2 = E.StateChain.front().get();
    for (const auto& s : E.StateChain)
        if (s->T0 <= halfOn * (1 - 1e-12)) beforeQ2 = s.get();
    const TSRCValues& last = *E.StateChain.back();
    const double soft = E.Vin * 1e-6;
    const double q1 = std::abs(E.Vin - last.VMid(last.Duration()));
    const double q2 = std::abs(beforeQ2->VMid(std::min(halfOn - beforeQ2->T0, beforeQ2->Duration())));
    if (q1 > soft) t.Q1 = last.Key.Q2 == swDiode ? 2 : 1;
    if (q2 > soft) t.Q2 = beforeQ2->Key.Q1 == swDiode ? 2 : 1;
    return t;
}

TPeriodPeaks PeriodPeaks(const TEngine& E) {
    // Extremes lie at a state's ends or where their slope turns: v_Cres
    // where i_1 changes sign, |i_1| where its slope does. Sampled four times
    // per piece of the state's fastest mode (a turn of at most 45°, so no
    // pair of sign changes hides between two samples), each sign change
    // refined: far fewer evaluations than narrowing sampled peaks.
    TPeriodPeaks p;
    const double period = 2 * (E.Ton + E.Toff);
    p.VCresMax = -INFINITY;
    p.VCresMin = INFINITY;
    const auto take = [&p](double i1, double vCres) {
        p.I1 = std::max(p.I1, std::abs(i1));
        p.VCresMax = std::max(p.VCresMax, vCres);
        p.VCresMin = std::min(p.VCresMin, vCres);
    };
    for (const auto& state : E.StateChain) {
        const TSRCValues& s = *state;
        const double d = s.Duration();
        TPrimary before = PrimaryAt(s, 0);
        take(before.I1, before.VCres);
        if (!(d > 0)) continue;
        const int n = Pieces(s, period) * 4;
        double tBefore = 0;
        for (int k = 1; k <= n; ++k) {
            const double t = k == n ? d : d * k / n;
            const TPrimary at = PrimaryAt(s, t);
            take(at.I1, at.VCres);
            if ((before.I1 < 0) != (at.I1 < 0) && before.I1 != 0 && at.I1 != 0) {
                const double z = SignChange([&](double x) { return PrimaryAt(s, x).I1; }, tBefore, t, before.I1,
                                            at.I1, d);
                const TPrimary there = PrimaryAt(s, z);
                take(there.I1, there.VCres);
            }
            if ((before.Slope < 0) != (at.Slope < 0) && before.Slope != 0 && at.Slope != 0) {
                const double z = SignChange([&](double x) { return PrimaryAt(s, x).Slope; }, tBefore, t,
                                            before.Slope, at.Slope, d);
                const TPrimary there = PrimaryAt(s, z);
                take(there.I1, there.VCres);
            }
            before = at;
            tBefore = t;
        }
    }
    return p;
}

TRatings RatePeriod(const TEngine& E) {
    TRatings r;
    const double period = 2 * (E.Ton + E.Toff);
    if (E.StateChain.empty() || !(period > 0) || !E.LastError.empty()) return r;
    const TSRCValues& last = *E.StateChain.back();
    if (std::abs(last.TEnd - period) > period * 1e-9) return r;  // the run stopped inside the period
    r.Valid = true;
    r.Period = period;

    double i1Square = 0, ihSquare = 0, i2Square = 0, i2Abs = 0, q1Square = 0, q2Square = 0;
    r.VCresMax = -INFINITY;
    r.VCresMin = INFINITY;
    r.Continuous = true;
    for (const auto& state : E.StateChain) {
        const TSRCValues& s = *state;
        if (s.Duration() <= 0) continue;
        const double i1 = Integral(s, I1, true, period);
        i1Square += i1;
        ihSquare += Integral(s, Ih, true, period);
        if (s.Key.D) {
            i2Square += Integral(s, I2Abs, true, period);
            i2Abs += Integral(s, I2Abs, false, period);
            r.I2Peak = std::max(r.I2Peak, Largest(s, I2Abs, period));
        } else {
            r.Continuous = false;
        }
        // The primary current passes the switch (channel or body diode) that conducts.
        if (s.Key.Q1 != swOff) q1Square += i1;
        if (s.Key.Q2 != swOff) q2Square += i1;
        r.I1Peak = std::max(r.I1Peak, Largest(s, I1Abs, period));
        r.IhPeak = std::max(r.IhPeak, Largest(s, IhAbs, period));
        r.VCresMax = std::max(r.VCresMax, Largest(s, VCres, period));
        r.VCresMin = std::min(r.VCresMin, -Largest(s, MinusVCres, period));
    }
    r.I1Rms = std::sqrt(i1Square / period);
    r.IhRms = std::sqrt(ihSquare / period);
    r.I2Rms = std::sqrt(i2Square / period);
    r.I2Average = i2Abs / period;
    r.ISecRms = r.I2Rms * E.U;
    r.ISecAverage = r.I2Average * E.U;
    r.ISecPeak = r.I2Peak * E.U;
    r.VCresPeakToPeak = r.VCresMax - r.VCresMin;
    r.Q1.Rms = std::sqrt(q1Square / period);
    r.Q2.Rms = std::sqrt(q2Square / period);

    // Switch currents drain to source: Q1 passes i_1 from the rail to the
    // node, Q2 passes it back from the node to ground.
    const auto stateAt = [&](double t) -> const TSRCValues& {
        const TSRCValues* at = E.StateChain.front().get();
        for (const auto& s : E.StateChain)
            if (s->T0 <= t) at = s.get();
        return *at;
    };
    const double halfOn = E.Ton + E.Toff;
    const TSRCValues& q1Off = stateAt(E.Ton * (1 - 1e-12));
    const TSRCValues& q2On = stateAt(halfOn * (1 + 1e-12));
    const TSRCValues& q2Off = stateAt((halfOn + E.Ton) * (1 - 1e-12));
    const TSRCValues& first = *E.StateChain.front();
    r.Q1.TurnOnCurrent = first.I1(0);
    r.Q1.TurnOffCurrent = q1Off.I1(E.Ton - q1Off.T0);
    r.Q2.TurnOnCurrent = -q2On.I1(halfOn - q2On.T0);
    r.Q2.TurnOffCurrent = -q2Off.I1(halfOn + E.Ton - q2Off.T0);
    // Node voltages just before each gate turns on: the period's end for Q1
    // (the period repeats), the end of the first dead time for Q2.
    const TSRCValues& beforeQ2 = stateAt(halfOn * (1 - 1e-12));
    r.Q1.TurnOn = RateTurnOn(E, E.Vin - last.VMid(last.Duration()), halfOn + E.Ton,
                             [](const TStateKey& k) { return k.Q1 == swDiode; });
    r.Q2.TurnOn = RateTurnOn(E, beforeQ2.VMid(std::min(halfOn - beforeQ2.T0, beforeQ2.Duration())), E.Ton,
                             [](const TStateKey& k) { return k.Q2 == swDiode; });
    r.Q1.TurnOn.Capacitive = !r.Q1.TurnOn.Soft && last.Key.Q2 == swDiode;
    r.Q2.TurnOn.Capacitive = !r.Q2.TurnOn.Soft && beforeQ2.Key.Q1 == swDiode;

    r.Frequency = 1 / period;
    r.Fr1 = 1 / (2 * std::numbers::pi * std::sqrt((E.Ls1 + E.Ls2) * E.Cres));
    r.Fr2 = 1 / (2 * std::numbers::pi * std::sqrt((E.Ls1 + E.Lh) * E.Cres));
    r.FsOverFr1 = r.Frequency / r.Fr1;
    r.Gain = E.Vin > 0 ? E.Vout / (E.Vin / 2) : 0;
    r.OutputPower = E.Vout * r.I2Average;
    if (E.OutputFilter()) {
        // The output as it is built: its voltage moves, and so do the power it takes and the gain.
        double mean = 0, power = 0, square = 0, highest = -INFINITY, lowest = INFINITY;
        for (const auto& state : E.StateChain) {
            const TSRCValues& s = *state;
            if (s.Duration() <= 0) continue;
            mean += s.VOutIntegral(s.Duration());
            if (s.Key.D) power += Integral(s, OutputPowerAt, false, period);
            square += Integral(s, CapacitorCurrent, true, period);
            highest = std::max(highest, Largest(s, Out, period));
            lowest = std::min(lowest, -Largest(s, MinusOut, period));
        }
        r.OutputFilter = true;
        r.VoutMean = mean / period / E.U;
        r.VoutRipple = (highest - lowest) / E.U;
        r.CoutRms = std::sqrt(square / period) * E.U;
        r.Gain = E.Vin > 0 ? mean / period / (E.Vin / 2) : 0;
        r.OutputPower = power / period;
    }
    r.LossR2 = E.R2 * r.I2Rms * r.I2Rms;
    r.LossR1 = E.R1 * r.I1Rms * r.I1Rms;
    // Two diodes conduct the secondary current: 2·Vf·|i_sec| = 2·Vf·ü·|i_2|.
    r.LossRectifier = 2 * E.Vf * r.ISecAverage;
    const double cn = E.Cq1 + E.Cq2;
    for (const TEdgeRating* edge : {&r.Q1.TurnOn, &r.Q2.TurnOn})
        if (!edge->Soft) r.LossTurnOn += 0.5 * cn * edge->Voltage * edge->Voltage / period;
    double losses = r.LossR2;
    // (Added only where they are there, so that a lossless design's figures keep their last bit.)
    for (const double loss : {r.LossR1, r.LossRectifier, r.LossTurnOn})
        if (loss != 0) losses += loss;
    r.InputPower = r.OutputPower + losses;
    r.Efficiency = r.InputPower > 0 ? r.OutputPower / r.InputPower : 0;
    return r;
}

