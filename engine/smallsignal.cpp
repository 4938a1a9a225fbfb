/*
 * Linearises the converter numerically around its periodic steady state and answers feedback-loop
 * questions from the result. SmallSignalModel finds the steady state on an engine, then reruns
 * single periods with one start value or input nudged at a time and fills the matrices from the
 * differences. The frequency responses, loop margins, closed-loop poles and step prediction work
 * from those matrices without the engine, and give NaN or an empty result when the model is not
 * Ok. One Tustin mapping supplies the compensator to both the pole calculation and
 * TCompensatorRun, so the two agree. The modulator's one-period delay is part of the loop gain,
 * the closed-loop matrix and the step prediction alike.
 */
#include "engine/smallsignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/functions.h"
#include "engine/linalg.h"

namespace {

// One period from x with the inputs moved: the next start values and the
// period's mean output; false where the period cannot be computed.
struct TInputs {
    // Load is in ohms when the design has a resistor and a current otherwise; Period picks the
    // engine field by its `resistor` flag.
    double Ton, Vin, Load;
};
// Writes only the start values, Ton, Vin and the load. Everything else is what the engine already
// holds, so FindSteadyState must have run on the same engine first.
bool Period(TEngine& E, const TDesign& design, bool resistor, const double (&x)[4], const TInputs& in,
            double (&next)[4], double& mean) {
    E.Vcres_0 = x[0];
    E.Ih_0 = x[1];
    E.I2_0 = x[2];
    E.Vout = x[3];
    E.Ton = in.Ton;
    E.Vin = in.Vin;
    if (resistor)
        E.Rload = in.Load;
    else
        E.LoadCurrent = in.Load;
    // An error text left from an earlier call would otherwise fail this period, since success
    // requires LastError to be empty.
    E.LastError.clear();
    const bool ok = E.CalcPeriod() && E.LastError.empty() && !E.StateChain.empty();
    // Put back before the success test, so that a failed period also leaves the design's values in
    // the engine.
    E.Ton = design.Ton;
    E.Vin = design.Vin;
    if (!ok) return false;
    const TSRCValues::TEndValues end = E.StateChain.back()->End();
    next[0] = end.VCres, next[1] = end.Ih, next[2] = end.I2, next[3] = end.Vout;
    double integral = 0;
    for (const auto& state : E.StateChain) integral += state->VOutIntegral(state->Duration());
    // The divisor uses the nudged on-time: a change of Ton moves the period's length as well as
    // the integral.
    mean = integral / SwitchingPeriod(in.Ton, E.Toff);
    return true;
}

// Solves (z·I − A)·x = b and returns d + C·x. With a period of 10 µs, f = 25 kHz gives an angle of
// π/2, so z = j. A failed solve gives NaN.
std::complex<double> Response(const TSmallSignal& m, double f, const double (&b)[4], double d) {
    if (!m.Ok) return {NAN, NAN};
    const int n = m.States;
    const std::complex<double> z = std::polar(1.0, 2 * std::numbers::pi * f * m.Period);
    std::complex<double> a[16], rhs[4], x[4];
    for (int i = 0; i < n; ++i) {
        // Packed with stride n, not 4: a three-state model fills only the first nine entries.
        for (int j = 0; j < n; ++j) a[n * i + j] = (i == j ? z : 0.0) - m.A[i][j];
        rhs[i] = b[i];
    }
    if (!SolveComplex(n, a, rhs, 1, x)) return {NAN, NAN};
    std::complex<double> y = d;
    for (int i = 0; i < n; ++i) y += m.C[i] * x[i];
    return y;
}

}  // namespace

// The engine lives for this call only, so nothing it remembers carries over to the next design.
TSmallSignal SmallSignalModel(const TDesign& design, const TLoad& load) {
    TEngine E;
    return SmallSignalModel(E, design, load);
}

TSmallSignal SmallSignalModel(TEngine& E, const TDesign& design, const TLoad& load) {
    TSmallSignal m;
    // Written as a negated comparison so that a NaN Cout is refused too.
    if (!(design.Cout > 0) || load.Kind != TLoad::Current) {
        m.Message = "the small-signal model needs the output capacitor (Cout) and the load current or resistor";
        return m;
    }
    TRunOptions options;
    options.Ratings = true;
    m.Steady = FindSteadyState(E, design, load, options);
    if (!m.Steady.Ok()) {
        m.Message = m.Steady.Message;
        return m;
    }
    m.Period = design.Period();
    const bool resistor = design.Rload > 0;
    // The order (v_Cres, i_h, i_2, v_out) is the one Period reads and Index refers to.
    const double x0[4] = {m.Steady.Start.VCres, m.Steady.Start.Ih, m.Steady.Start.I2, m.Steady.Start.Vout};
    const TInputs in0{design.Ton, design.Vin, resistor ? design.Rload : load.Value};
    // A period that starts with the rectifier blocking keeps i_2 at 0 there.
    m.States = 0;
    // With i_2 dropped, Index becomes {0, 1, 3} and States 3, so v_out sits at row 2 of the
    // matrices. Code looking for a given quantity must go through Index.
    for (int i = 0; i < 4; ++i)
        if (!(i == 2 && x0[2] == 0)) m.Index[m.States++] = i;
    // Central differences, each step a millionth of its quantity's scale.
    const double iScale = std::max({std::fabs(x0[1]), std::fabs(x0[2]), m.Steady.Ratings.I1Peak, 1e-9});
    const double vScale = std::max({std::fabs(design.Vin), std::fabs(x0[0]), std::fabs(x0[3])});
    // Runs the period at +h and −h, each from a fresh copy of the steady state, and divides the
    // difference by 2h; the even-order errors cancel. `move` applies the signed step to either the
    // start values or the inputs.
    const auto column = [&](auto move, double h, double (&dx)[4], double& dy) {
        double xp[4], xm[4], np[4], nm[4], yp = 0, ym = 0;
        TInputs ip = in0, im = in0;
        std::copy(x0, x0 + 4, xp);
        std::copy(x0, x0 + 4, xm);
        move(xp, ip, h);
        move(xm, im, -h);
        // Stops at the first failing run, so LastError still holds that run's text for the
        // message.
        if (!Period(E, design, resistor, xp, ip, np, yp) || !Period(E, design, resistor, xm, im, nm, ym)) return false;
        for (int i = 0; i < 4; ++i) dx[i] = (np[i] - nm[i]) / (2 * h);
        dy = (yp - ym) / (2 * h);
        return true;
    };
    bool ok = true;
    for (int c = 0; c < m.States && ok; ++c) {
        const int j = m.Index[c];
        double dx[4] = {}, dy = 0;
        // Places 1 and 2 are currents, 0 and 3 voltages. A voltage scale of 400 V gives a step of
        // 0.4 mV.
        const double h = 1e-6 * (j == 1 || j == 2 ? iScale : vScale);
        ok = column([j](double (&x)[4], TInputs&, double s) { x[j] += s; }, h, dx, dy);
        for (int r = 0; r < m.States; ++r) m.A[r][c] = dx[m.Index[r]];
        m.C[c] = dy;
    }
    // Moves an input with the start values held, and keeps only the rows of the states in the
    // model.
    const auto input = [&](auto move, double h, double (&out)[4], double& direct) {
        double dx[4] = {}, dy = 0;
        if (!column(move, h, dx, dy)) return false;
        for (int r = 0; r < m.States; ++r) out[r] = dx[m.Index[r]];
        direct = dy;
        return true;
    };
    // Each `ok &&` skips the remaining inputs after a failure; another Period call would clear the
    // error text reported below.
    ok = ok && input([](double (&)[4], TInputs& u, double s) { u.Ton += s; }, 1e-6 * design.Ton, m.B, m.D);
    ok = ok && input([](double (&)[4], TInputs& u, double s) { u.Vin += s; }, 1e-6 * std::fabs(design.Vin), m.E, m.G);
    // The floors keep the step above zero, for example at a load current of 0, where dividing by
    // 2h would otherwise fail.
    const double loadStep = 1e-6 * std::max(std::fabs(in0.Load), resistor ? 1e-3 : iScale);
    ok = ok && input([](double (&)[4], TInputs& u, double s) { u.Load += s; }, loadStep, m.F, m.H);
    if (!ok) {
        m.Message = "a period next to the steady state cannot be computed: " + E.LastError;
        return m;
    }
    m.Ok = true;
    return m;
}

std::complex<double> ControlToOutput(const TSmallSignal& m, double f) { return Response(m, f, m.B, m.D); }
std::complex<double> InputToOutput(const TSmallSignal& m, double f) { return Response(m, f, m.E, m.G); }
std::complex<double> LoadToOutput(const TSmallSignal& m, double f) { return Response(m, f, m.F, m.H); }

// Reuses Response on a copy whose C picks out v_out alone and whose direct term is 0.
std::complex<double> ControlToStartOutput(const TSmallSignal& m, double f) {
    TSmallSignal start = m;
    for (int i = 0; i < m.States; ++i) start.C[i] = m.Index[i] == 3 ? 1 : 0;
    return Response(start, f, m.B, 0);
}

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;

// Polynomials in z, the highest power first.
using TPoly = std::vector<double>;
// Convolves the coefficients, so degrees add: {1, -1} times {1, 1} gives {1, 0, -1}. Both factors
// need at least one coefficient.
TPoly Times(const TPoly& a, const TPoly& b) {
    TPoly c(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
    return c;
}

// The compensator as a ratio of polynomials in s (the lowest power first),
// mapped by Tustin's s = (2/T)·(z − 1)/(z + 1): numerator and denominator in
// z of the same degree, the denominator monic.
struct TDiscrete {
    TPoly Num, Den;
};
// Multiplying through by (z + 1)^n turns each s^k into (2/T)^k·(z − 1)^k·(z + 1)^(n−k), where n is
// 2 with a pole and 1 without. For Gain 2, no zero, no pole and T = 10 µs, Num is {1e-5, 1e-5} and
// Den {1, -1}.
TDiscrete Tustin(const TCompensator& c, double period) {
    const double a = TwoPi * c.Zero, b = TwoPi * c.Pole;
    // Gc(s) = Gain·(1 + s/a) / (s·(1 + s/b)) (without the pole: / s).
    const std::vector<double> num = {c.Gain, a > 0 ? c.Gain / a : 0};
    const std::vector<double> den = b > 0 ? std::vector<double>{0, 1, 1 / b} : std::vector<double>{0, 1};
    const std::size_t n = den.size() - 1;
    const auto map = [&](const std::vector<double>& s) {
        TPoly out(n + 1, 0.0);
        for (std::size_t k = 0; k < s.size(); ++k) {
            TPoly term = {std::pow(2 / period, static_cast<double>(k)) * s[k]};
            for (std::size_t i = 0; i < k; ++i) term = Times(term, {1, -1});
            for (std::size_t i = k; i < n; ++i) term = Times(term, {1, 1});
            for (std::size_t i = 0; i < term.size(); ++i) out[i] += term[i];
        }
        return out;
    };
    TDiscrete d{map(num), map(den)};
    // Copied first, because the division below changes Den[0] itself to 1.
    const double lead = d.Den[0];
    for (double& x : d.Num) x /= lead;
    for (double& x : d.Den) x /= lead;
    return d;
}

}  // namespace

std::complex<double> CompensatorResponse(const TCompensator& c, double f, double period) {
    // Tustin's map at z = e^(j·2π·f·T), which matches the sampled compensator exactly. At f·T =
    // 0.25 the tangent is 1 and s = j·2/T, not the continuous j·1.57/T. f must be above 0, since
    // the integrator divides by s.
    const std::complex<double> s(0, 2 / period * std::tan(std::numbers::pi * f * period));
    const std::complex<double> zero = c.Zero > 0 ? 1.0 + s / (TwoPi * c.Zero) : 1.0;
    const std::complex<double> pole = c.Pole > 0 ? 1.0 + s / (TwoPi * c.Pole) : 1.0;
    return c.Gain * zero / (s * pole);
}

std::complex<double> LoopGain(const TSmallSignal& m, const TCompensator& c, double f) {
    // One period's delay leaves the magnitude alone and costs 90° at a quarter of the switching
    // frequency.
    const std::complex<double> delay = std::polar(1.0, -TwoPi * f * m.Period);
    return CompensatorResponse(c, f, m.Period) * delay * ControlToOutput(m, f);
}

namespace {

// The plant's control-to-output response in modal form, H(z) = D + Σ
// rᵢ/(z − λᵢ), for the thousands of frequencies a margin search takes: a
// few multiplications each instead of a solve. Where A's eigenvectors are
// nearly dependent the solve stays.
class TPlantResponse {
public:
    // The eigenvectors are the columns of V. Each residue is an entry of C·V times the matching
    // entry of V⁻¹·B, so the eigenvectors' scaling cancels. An early return leaves Modal false,
    // and operator() then solves at each frequency.
    explicit TPlantResponse(const TSmallSignal& m) : Model(m) {
        const int n = m.States;
        double a[16];
        std::complex<double> values[4], vectors[16], b[4], right[4];
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) a[n * i + j] = m.A[i][j];
            b[i] = m.B[i];
        }
        if (!RealEigen(n, a, values, vectors) || !SolveComplex(n, vectors, b, 1, right, 1e-8)) return;
        for (int i = 0; i < n; ++i) {
            std::complex<double> left = 0;  // C·V, column i
            for (int k = 0; k < n; ++k) left += m.C[k] * vectors[n * k + i];
            Poles.push_back(values[i]);
            Residues.push_back(left * right[i]);
        }
        Modal = true;
    }
    std::complex<double> operator()(double f) const {
        if (!Modal) return ControlToOutput(Model, f);
        const std::complex<double> z = std::polar(1.0, TwoPi * f * Model.Period);
        std::complex<double> h = Model.D;
        for (std::size_t i = 0; i < Poles.size(); ++i) h += Residues[i] / (z - Poles[i]);
        return h;
    }

private:
    // Held by reference: the model must outlive this object.
    const TSmallSignal& Model;
    bool Modal = false;
    std::vector<std::complex<double>> Poles, Residues;
};

}  // namespace

// Scans a logarithmic grid upwards, following the unwrapped phase, and bisects inside the first
// interval that holds each crossing.
TLoopMargins LoopMargins(const TSmallSignal& m, const TCompensator& c) {
    TLoopMargins r;
    if (!m.Ok || !(m.Period > 0)) return r;
    const TPlantResponse plant(m);
    // Hides the function of the same name: the same product, but with the modal plant in place of
    // a solve.
    const auto LoopGain = [&](const TSmallSignal&, const TCompensator&, double f) {
        return CompensatorResponse(c, f, m.Period) * std::polar(1.0, -TwoPi * f * m.Period) * plant(f);
    };
    // Stays just short of half the switching frequency, where the compensator's tangent diverges.
    // The six decades below it get 500 points each.
    const double top = 0.5 / m.Period * (1 - 1e-9), bottom = top * 1e-6;
    constexpr int Points = 3000;
    const auto frequency = [&](double at) { return bottom * std::pow(top / bottom, at); };
    // The phase unwrapped from the lowest frequency up.
    double phaseBefore = std::arg(LoopGain(m, c, bottom)), magBefore = std::abs(LoopGain(m, c, bottom));
    double unwrapped = phaseBefore;
    // Bisects the grid exponent rather than the frequency. `above` must hold at lo and fail at hi.
    const auto refine = [&](double lo, double hi, auto&& above) {
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (above(frequency(mid)) ? lo : hi) = mid;
        }
        return frequency(0.5 * (lo + hi));
    };
    for (int i = 1; i <= Points; ++i) {
        const double at = static_cast<double>(i) / Points, before = static_cast<double>(i - 1) / Points;
        const std::complex<double> l = LoopGain(m, c, frequency(at));
        const double phase = std::arg(l), mag = std::abs(l);
        // Takes the shorter way round: from −170° to 175° the raw difference of 345° becomes −15°,
        // so the phase continues to −185°. This needs true changes of less than 180° between grid
        // points.
        const double step = std::remainder(phase - phaseBefore, TwoPi);
        const double unwrappedNow = unwrapped + step;
        if (std::isnan(r.Crossover) && magBefore >= 1 && mag < 1) {
            r.Crossover = refine(before, at, [&](double f) { return std::abs(LoopGain(m, c, f)) >= 1; });
            const double p = std::arg(LoopGain(m, c, r.Crossover));
            // The phase at the crossover is unwrapped from the grid point before it; −120° there
            // gives a margin of 60°.
            r.PhaseMargin = 180 + (unwrapped + std::remainder(p - phaseBefore, TwoPi)) * 180 / std::numbers::pi;
        }
        if (std::isnan(r.PhaseCrossover) && unwrapped > -std::numbers::pi && unwrappedNow <= -std::numbers::pi) {
            const double base = unwrapped, basePhase = phaseBefore;
            r.PhaseCrossover = refine(before, at, [&](double f) {
                return base + std::remainder(std::arg(LoopGain(m, c, f)) - basePhase, TwoPi) > -std::numbers::pi;
            });
            // |L| = 0.5 here gives about 6 dB.
            r.GainMargin = -20 * std::log10(std::abs(LoopGain(m, c, r.PhaseCrossover)));
        }
        unwrapped = unwrappedNow;
        phaseBefore = phase;
        magBefore = mag;
    }
    if (std::isnan(r.PhaseCrossover)) r.GainMargin = INFINITY;
    return r;
}

// Builds the one-period matrix of the whole closed loop and takes its largest eigenvalue
// magnitude. Four plant states and a compensator with a pole make 4 + 2 + 1 = 7 rows. NaN means no
// model or no eigenvalues.
double ClosedLoopSpectralRadius(const TSmallSignal& m, const TCompensator& c) {
    if (!m.Ok) return NAN;
    const TDiscrete g = Tustin(c, m.Period);
    const int nc = static_cast<int>(g.Den.size()) - 1, n = m.States, size = n + nc + 1;
    // The compensator in controllable form: q+ = Ac·q + Bc·e, v = Cc·q + Dc·e
    // (Bc the first unit vector).
    std::vector<double> ac(static_cast<std::size_t>(nc * nc), 0.0), cc(static_cast<std::size_t>(nc), 0.0);
    const auto at = [](std::vector<double>& v, int columns, int i, int j) -> double& {
        return v[static_cast<std::size_t>(i * columns + j)];
    };
    // The direct term is split off; what remains of the numerator, bⱼ − b₀·aⱼ, goes into Cc.
    const double dc = g.Num[0];
    for (int j = 0; j < nc; ++j) {
        at(ac, nc, 0, j) = -g.Den[static_cast<std::size_t>(j) + 1];
        cc[static_cast<std::size_t>(j)] = g.Num[static_cast<std::size_t>(j) + 1] - dc * g.Den[static_cast<std::size_t>(j) + 1];
        if (j + 1 < nc) at(ac, nc, j + 1, j) = 1;
    }
    const auto bc = [](int i) { return i == 0 ? 1.0 : 0.0; };
    // The state (x, q, w): w the on-time the modulator applies this period;
    // the error e = −y = −(C·x + D·w).
    std::vector<double> s(static_cast<std::size_t>(size * size), 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) at(s, size, i, j) = m.A[i][j];
        at(s, size, i, n + nc) = m.B[i];
    }
    for (int i = 0; i < nc; ++i) {
        for (int j = 0; j < n; ++j) at(s, size, n + i, j) = -bc(i) * m.C[j];
        for (int j = 0; j < nc; ++j) at(s, size, n + i, n + j) = at(ac, nc, i, j);
        at(s, size, n + i, n + nc) = -bc(i) * m.D;
    }
    // The last row is the next period's w, the compensator's output v = Cc·q + Dc·e. Holding it as
    // a state is what models the modulator's delay.
    for (int j = 0; j < n; ++j) at(s, size, n + nc, j) = -dc * m.C[j];
    for (int j = 0; j < nc; ++j) at(s, size, n + nc, n + j) = cc[static_cast<std::size_t>(j)];
    at(s, size, n + nc, n + nc) = -dc * m.D;
    std::vector<std::complex<double>> poles(static_cast<std::size_t>(size));
    if (!RealEigen(size, s.data(), poles.data())) return NAN;
    double radius = 0;
    for (const std::complex<double>& p : poles) radius = std::max(radius, std::abs(p));
    return radius;
}

// Keeps the same controllable form as ClosedLoopSpectralRadius; Den leaves out the leading 1.
TCompensatorRun::TCompensatorRun(const TCompensator& c, double period) {
    const TDiscrete g = Tustin(c, period);
    const std::size_t n = g.Den.size() - 1;
    Direct = g.Num[0];
    for (std::size_t j = 0; j < n; ++j) {
        Den.push_back(g.Den[j + 1]);
        Out.push_back(g.Num[j + 1] - Direct * g.Den[j + 1]);
    }
    State.assign(n, 0.0);
}

void TCompensatorRun::Preset(double output) {
    // At rest every state holds the same value (the integrator's pole at 1).
    double gain = 0;
    // At rest without error the output is the shared state value times the sum of Out. With Out =
    // {2e-5}, an output of 1e-6 needs a state of 0.05.
    for (const double o : Out) gain += o;
    if (gain != 0) State.assign(State.size(), output / gain);
}

double TCompensatorRun::Step(double error) {
    // One step deep: Hold undoes only the latest Step, and needs a Step before it.
    Before = State;
    double v = Direct * error;
    for (std::size_t j = 0; j < State.size(); ++j) v += Out[j] * State[j];
    double first = error;
    for (std::size_t j = 0; j < State.size(); ++j) first -= Den[j] * State[j];
    // Shifts from the oldest end, so that no value is overwritten before it has moved on.
    for (std::size_t j = State.size(); j-- > 1;) State[j] = State[j - 1];
    if (!State.empty()) State[0] = first;
    return v;
}

// The deviations start at zero, so the first entry is the direct term times the step alone.
// Without a compensator w stays 0.
std::vector<double> PredictedStep(const TSmallSignal& m, const TCompensator* c, TStepInput input, double step,
                                  int periods) {
    std::vector<double> y;
    if (!m.Ok) return y;
    const double* f = input == TStepInput::Load ? m.F : m.E;
    const double direct = input == TStepInput::Load ? m.H : m.G;
    double x[4] = {0, 0, 0, 0};
    double w = 0;  // the on-time offset applied this period
    std::optional<TCompensatorRun> loop;
    if (c != nullptr) loop.emplace(*c, m.Period);
    for (int k = 0; k < periods; ++k) {
        double out = m.D * w + direct * step;
        for (int i = 0; i < m.States; ++i) out += m.C[i] * x[i];
        y.push_back(out);
        // Built apart from x, because each row needs all the old values.
        double next[4] = {0, 0, 0, 0};
        for (int i = 0; i < m.States; ++i) {
            next[i] = m.B[i] * w + f[i] * step;
            for (int j = 0; j < m.States; ++j) next[i] += m.A[i][j] * x[j];
        }
        std::copy(next, next + 4, x);
        // Updated after this period's output and state are done, so the correction acts one period
        // later. The reference does not move, so the error is −out.
        if (loop) w = loop->Step(-out);
    }
    return y;
}
