// Rectifier conducting: Ls2, R2 and ±Vout (with the diodes' drop) lie in
// parallel with Lh. With Veq, Ceq of the primary loop and its resistance R1
// the circuit is of third order; its characteristic polynomial is
//   a3·s³ + a2·s² + a1·s + a0,  a3 = (Ls1·Ls2 + Lh·Ls2 + Lh·Ls1)·Ceq,
//   a2 = ((Lh + Ls1)·R2 + (Lh + Ls2)·R1)·Ceq,  a1 = Lh + Ls2 + R1·R2·Ceq,  a0 = R2.
// The circuit is passive, so every root has a negative real part.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "engine/filtermodes.h"
#include "engine/functions.h"
#include "numeric/linear.h"

namespace {


// The roots of s³ + b2·s² + b1·s + b0 as one real root r and the quadratic
// factor s² − 2σ·s + (σ² + μ): the pair σ ± √(−μ). For three real roots r is
// the one farthest from the other two, so that r and σ stay apart.
bool CubicRoots(double b2, double b1, double b0, double& r, double& sigma, double& mu) {
    // Depressed cubic y³ + p·y + q = 0 with s = y − b2/3.
    const double shift = b2 / 3;
    const double p = b1 - b2 * shift;
    const double q = (2 * shift * shift - b1) * shift + b0;
    const double discriminant = (p / 3) * (p / 3) * (p / 3) + (q / 2) * (q / 2);
    double y;
    if (discriminant > 0) {
        // Cardano with the cube root of the larger term only: its partner is
        // −p/(3u), which avoids the cancellation of u + v.
        const double u = std::cbrt(-q / 2 - std::copysign(std::sqrt(discriminant), q));
        y = u == 0 ? 0 : u - p / (3 * u);
    } else {
        // Three real roots: the trigonometric form.
        const double m = 2 * std::sqrt(-p / 3);
        const double c = std::clamp(3 * q / (p * m), -1.0, 1.0);
        const double theta = std::acos(c) / 3;
        double roots[3];
        for (int k = 0; k < 3; ++k) roots[k] = m * std::cos(theta - 2 * std::numbers::pi * k / 3);
        std::sort(roots, roots + 3);
        y = roots[1] - roots[0] > roots[2] - roots[1] ? roots[0] : roots[2];
    }
    r = y - shift;
    // Newton on the cubic itself gives r to its last digits, also when r is
    // tiny against the other roots (a small R2).
    for (int i = 0; i < 4; ++i) {
        const double value = ((r + b2) * r + b1) * r + b0;
        const double slope = (3 * r + 2 * b2) * r + b1;
        if (slope == 0) break;
        const double next = r - value / slope;
        if (!std::isfinite(next) || next == r) break;
        r = next;
    }
    if (!(r < 0)) return false;
    // The quadratic factor s² + c1·s + c0: c0 from the product of the roots
    // (no cancellation); c1 from whichever of the two sum relations loses
    // fewer digits.
    const double c0 = -b0 / r;
    const double c1FromSum = b2 + r;
    const double c1FromPairs = (c0 - b1) / r;
    const double errorSum = std::fabs(b2) + std::fabs(r);
    const double errorPairs = (std::fabs(c0) + std::fabs(b1)) / std::fabs(r);
    const double c1 = errorSum <= errorPairs ? c1FromSum : c1FromPairs;
    sigma = -c1 / 2;
    mu = c0 - sigma * sigma;
    return std::isfinite(sigma) && std::isfinite(mu);
}

}  // namespace

double TDShort::Ih(double t) const { return Modes.Value(IhSignal, t); }

double TDShort::I2(double t) const { return Modes.Value(I2Signal, t); }

double TDShort::VLh(double t) const { return Engine.Lh * Modes.Value(Modes.Derivative(IhSignal), t); }

// q(t) = ∫₀ᵗ i1 dτ
double TDShort::Charge(double t) const { return Modes.Integral(Primary(), t); }

double TDShort::VMid(double t) const { return MidVoltage(Charge(t)); }

double TDShort::VCres(double t) const { return Vcres0 + Charge(t) / Engine.Cres; }

double TDShort::VOut(double t) const { return Engine.OutputFilter() ? Modes.Value(VoutSignal, t) : Engine.Vout; }

TSRCValues::TEndValues TDShort::SignalsAt(double t) const {
    const TModes::TBasis b = Modes.At(t);
    const double charge = Modes.Integral(Primary(), t, b);
    return {TModes::Value(IhSignal, b),
            TModes::Value(I2Signal, b),
            Vcres0 + charge / Engine.Cres,
            MidVoltage(charge),
            Engine.Lh * TModes::Value(Modes.Derivative(IhSignal), b),
            Engine.OutputFilter() ? TModes::Value(VoutSignal, b) : Engine.Vout};
}

void TDShort::Fail(const std::string& reason) {
    Failure = reason;
    // Constant start values, so that the curves of the failed state stay finite.
    Modes.Set(-1, 0, 1, true);
    I2Inf = I20;
    IhInf = Ih0;
    I2Signal = {I20, 0, 0, 0};
    IhSignal = {Ih0, 0, 0, 0};
    VoutSignal = {Vout0, 0, 0, 0};
    TEnd = T0;
    InitKey(NextKey, true);
    FinishSolve();
}

bool TDShort::Fit(bool keepModes) {
    double veq, ceq;
    EquivalentSource(veq, ceq);
    if (Engine.OutputFilter()) return FitFiltered(veq, ceq, keepModes);
    const double Ls1 = Engine.Ls1, Ls2 = Engine.Ls2, Lh = Engine.Lh, R1 = Engine.R1, R2 = Engine.R2;
    const double clamp = Engine.Clamp();
    const double dV = Positive ? clamp : -clamp;

    const double a3 = (Ls1 * Ls2 + Lh * Ls2 + Lh * Ls1) * ceq;
    double a2 = (Lh + Ls1) * ceq * R2;
    double a1 = Lh + Ls2;
    const double a0 = R2;
    if (R1 != 0) {
        a2 += (Lh + Ls2) * ceq * R1;
        a1 += R1 * R2 * ceq;
    }
    Poly3 = a3;
    Poly2 = a2;
    Poly1 = a1;
    Poly0 = a0;
    if (R2 == 0) return FitLossless(veq, ceq, dV, keepModes);

    // The modes are the circuit's alone: a refit to other start values keeps them.
    double r = RootR, sigma = Sigma, mu = Mu;
    if (!keepModes) {
        if (!CubicRoots(a2 / a3, a1 / a3, a0 / a3, r, sigma, mu)) return false;
        Modes.Set(r, sigma, mu, true);
        RootR = r;
        Sigma = sigma;
        Mu = mu;
        Omega = mu > 0 ? Modes.Root : 0;
    }

    // Steady values: no DC through Cres, R2·I2 balances the output voltage.
    I2Inf = -dV / R2;
    IhInf = -I2Inf;

    // I2 = P + E2·(e^(rt) − 1) + e^(σt)·(S2·sn + K2·cs) with E2 = P − I2∞, fitted
    // to I2(0) = I20, Ih(0) = Ih0 and the initial slope of I2 that the two loop
    // equations give. Ih follows from the secondary loop
    // Lh·dIh/dt = Ls2·dI2/dt + R2·I2 + dV mode by mode:
    //   Eh = (Ls2 + R2/r)·E2/Lh,  (Sh, Kh) = (Ls2·(S2, K2) + R2·∫(S2, K2))/Lh
    // with ∫(S, K) = ((K·μ + σ·S)/W, (K·σ − S)/W), W = σ² + μ. The unknowns are
    // P, S2, K2 rather than E2, so that the parts of order 1/R2 cancel in
    // closed form: (Lh + Ls2)/R2 + 1/r = −r·(a3·r + a2)/a0 − R1·Ceq by the cubic.
    // The drive of the primary loop at the start is Veq − Vcres0 − R1·i1(0).
    const double w = sigma * sigma + mu;
    const double drive = R1 == 0 ? veq - Vcres0 : veq - Vcres0 - R1 * (Ih0 + I20);
    const double d0 = (Lh * drive - (Ls1 + Lh) * (R2 * I20 + dV)) / (Ls1 * Ls2 + Lh * Ls1 + Lh * Ls2);
    double gamma = -r * (a3 * r + a2) / a0;
    if (R1 != 0) gamma -= R1 * ceq;
    double m[3][3] = {{1, 0, 1},                                        // I2(0)
                      {Ls2 + R2 / r, -R2 / w, Ls2 + R2 * sigma / w},   // Lh·Ih(0) − dV·Γ
                      {r, 1, sigma}};                                   // dI2/dt(0) − r·dV/R2
    double v[3] = {I20, Lh * Ih0 - dV * gamma, d0 - r * (dV / R2)};
    double x[3];
    if (!SolveLinear(m, v, x)) return false;
    const double p = x[0], s2 = x[1], k2 = x[2];
    const double e2 = p - I2Inf;
    I2Signal = {p, e2, s2, k2};
    const double kh = (Ls2 * k2 + R2 * (k2 * sigma - s2) / w) / Lh;
    IhSignal = {Ih0 - kh, (Ls2 + R2 / r) * e2 / Lh, (Ls2 * s2 + R2 * (k2 * mu + sigma * s2) / w) / Lh, kh};
    return true;
}

// Without R2 the cubic has the root 0: the secondary current takes a ramp.
// The two loop equations give, with D = Ls1·Ls2 + Lh·Ls1 + Lh·Ls2,
//   D·i1' = (Lh + Ls2)·(Veq − v_Cres − R1·i1) − Lh·dV,
//   i2' = Lh/(Lh + Ls2)·i1' − dV/(Lh + Ls2),
// so i1 is the series loop's damped sinusoid with the inductance
// Le = D/(Lh + Ls2) and the source Veq − Lh·dV/(Lh + Ls2), and
//   i2(t) = I20 + k·(i1(t) − i1(0)) − dV·t/(Lh + Ls2),  k = Lh/(Lh + Ls2),
//   ih = i1 − i2.
bool TDShort::FitLossless(double veq, double ceq, double dV, bool keepModes) {
    const double Ls1 = Engine.Ls1, Ls2 = Engine.Ls2, Lh = Engine.Lh, R1 = Engine.R1;
    const double lh2 = Lh + Ls2;
    const double le = (Ls1 * Ls2 + Lh * Ls1 + Lh * Ls2) / lh2;
    if (!keepModes) {
        const double sigma = -R1 / (2 * le);
        const double mu = 1 / (le * ceq) - sigma * sigma;
        if (!std::isfinite(sigma) || !std::isfinite(mu)) return false;
        Modes.Set(0, sigma, mu, false);
        RootR = 0;
        Sigma = sigma;
        Mu = mu;
        Omega = mu > 0 ? Modes.Root : 0;
    }
    const double k = Lh / lh2;
    const double i10 = Ih0 + I20;
    const double slope = (veq - Vcres0 - R1 * i10 - Lh * dV / lh2) / le;
    const double s1 = slope - Modes.Sigma * i10;
    const double ramp = -dV / lh2;
    I2Signal = {I20 - k * i10, 0, k * s1, k * i10, ramp};
    IhSignal = {k * i10 - I20, 0, (1 - k) * s1, (1 - k) * i10, -ramp};
    // No steady value: the ramp runs on as long as the rectifier conducts.
    I2Inf = IhInf = NAN;
    return true;
}

// With an output capacitor the conducting state is of fourth order in
// x = (v_e, i_h, i_2, v_out), v_e the equivalent capacitor's voltage
// (v_Cres at the start), s = ±1 the rectifier's polarity:
//   v_e' = (i_h + i_2)/Ceq,
//   D·i_h' = Ls2·U + Ls1·W,  D·i_2' = Lh·U − (Ls1 + Lh)·W,
//   Cout·v_out' = s·i_2 − v_out/Rload − Iload,
// with U = Veq − v_e − R1·(i_h + i_2), W = R2·i_2 + s·(v_out + drop):
// x' = A·x + b. Its steady point x_p = −A⁻¹·b, and x(t) − x_p is the sum of
// the two pairs' parts, each the spectral projector Π of its eigenvalues
// applied to x(0) − x_p: a part p(t) = e^(σt)·(S·sn + K·cs) has p(0) = K and
// p'(0) = S + σ·K, where p'(0) = A·Π·(x(0) − x_p).
bool TDShort::FitFiltered(double veq, double ceq, bool keepModes) {
    const double Ls1 = Engine.Ls1, Ls2 = Engine.Ls2, Lh = Engine.Lh, R1 = Engine.R1, R2 = Engine.R2;
    const double d = Ls1 * Ls2 + Lh * Ls1 + Lh * Ls2;
    const double s = Positive ? 1 : -1;
    const double drop = Engine.DiodeDrop();
    const double cOut = Engine.OutputCapacitance(), rLoad = Engine.LoadResistance();
    const double conductance = rLoad > 0 ? 1 / rLoad : 0;
    const double iLoad = rLoad > 0 ? 0 : Engine.LoadCurrent;
    double (&a)[4][4] = FilterA;
    const double rows[4][4] = {
        {0, 1 / ceq, 1 / ceq, 0},
        {-Ls2 / d, -Ls2 * R1 / d, (-Ls2 * R1 + Ls1 * R2) / d, Ls1 * s / d},
        {-Lh / d, -Lh * R1 / d, (-Lh * R1 - (Ls1 + Lh) * R2) / d, -(Ls1 + Lh) * s / d},
        {0, 0, s / cOut, -conductance / cOut},
    };
    const double b[4] = {0, (Ls2 * veq + Ls1 * s * drop) / d, (Lh * veq - (Ls1 + Lh) * s * drop) / d, -iLoad / cOut};
    if (!keepModes) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) a[i][j] = rows[i][j];
        if (!Engine.FilterMemo.Find(a, Projector, Modes)) return false;
        RootR = 0;
        Sigma = Modes.Sigma;
        Mu = Modes.Mu;
        Omega = Mu > 0 ? Modes.Root : 0;
    }
    // The steady point: A·x_p = −b.
    double m[4][4], rhs[4], xp[4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) m[i][j] = a[i][j];
        rhs[i] = -b[i];
    }
    if (!SolveLinear(m, rhs, xp)) return false;
    const double dx[4] = {Vcres0 - xp[0], Ih0 - xp[1], I20 - xp[2], Vout0 - xp[3]};
    // Each pair's part of x(0) − x_p and its rate.
    double part[2][4] = {}, rate[2][4] = {};
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) part[p][i] += Projector[p][i][j] * dx[j];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) rate[p][i] += a[i][j] * part[p][j];
    }
    // The constant takes the parts' rounding, so that each signal starts at
    // its start value to the last bits (a secondary current that starts at
    // 0 must not start a hair below it, or its conduction would end at once).
    const double x0[4] = {Vcres0, Ih0, I20, Vout0};
    const auto signal = [&](int i) {
        TSignal f;
        f.K = part[0][i];
        f.S = rate[0][i] - Modes.Sigma * f.K;
        f.K2 = part[1][i];
        f.S2 = rate[1][i] - Modes.Sigma2 * f.K2;
        f.C = x0[i] - f.K - f.K2;
        return f;
    };
    IhSignal = signal(1);
    I2Signal = signal(2);
    VoutSignal = signal(3);
    I2Inf = xp[2];
    IhInf = xp[1];
    for (const TSignal* f : {&IhSignal, &I2Signal, &VoutSignal})
        for (const double v : {f->C, f->S, f->K, f->S2, f->K2})
            if (!std::isfinite(v)) return false;
    return true;
}

// Events: 0 I2 back at zero; 1, 2 the primary current through a conducting
// body diode turning (upwards, downwards); 3, 4 the node reaching 0 V, Vin in
// the dead time.
double TDShort::EventGap(int event, double t) const {
    switch (event) {
    case 0: return Modes.Value(I2Signal, t);
    case 1:
    case 2: return Modes.Value(Primary(), t);
    case 3: return Charge(t) - (Engine.Cq1 + Engine.Cq2) * Vq20;
    case 4: return Charge(t) - (Engine.Cq1 + Engine.Cq2) * (Vq20 - Engine.Vin);
    }
    return NAN;
}

double TDShort::EventRate(int event, double t) const {
    switch (event) {
    case 0: return Modes.Value(Modes.Derivative(I2Signal), t);
    case 1:
    case 2: return Modes.Value(Modes.Derivative(Primary()), t);
    case 3:
    case 4: return Modes.Value(Primary(), t);
    }
    return NAN;
}

double TDShort::RectifiedCharge(double t) const { return Modes.Integral(I2Signal, t); }

void TDShort::Solve(const TSRCValues* prev) {
    TSRCValues::Solve(prev);
    if (!Fit()) {
        Fail("The conducting state has no closed form (roots of its cubic not found)");
        return;
    }

    const TSwitchAction action = Engine.NextSwitchAction(T0, TEnd);

    // The rectifier blocks when I2 returns to zero: falling with positive
    // polarity, rising with negative.
    const double z = FindCrossing(I2Signal, 0, !Positive);

    if (Key.Q1 == swClosed) {
        ScheduledFollower(action, {{Q1_open, {swOff, swOff, true}}});
        TryEvent(z, {swClosed, swOff, false}, 0);
    } else if (Key.Q2 == swClosed) {
        ScheduledFollower(action, {{Q2_open, {swOff, swOff, true}}});
        TryEvent(z, {swOff, swClosed, false}, 0);
    } else if (Key.Q1 == swDiode) {
        ScheduledFollower(action, {{Q1_open, {swDiode, swOff, true}},
                                   {Q1_close, {swClosed, swOff, true}},
                                   {Q2_close, {swOff, swClosed, true}}});
        TryEvent(z, {swDiode, swOff, false}, 0);
        TryEvent(FindCrossing(Primary(), 0, true), {swOff, swOff, true}, 1);
    } else if (Key.Q2 == swDiode) {
        ScheduledFollower(action, {{Q2_open, {swOff, swDiode, true}},
                                   {Q2_close, {swOff, swClosed, true}},
                                   {Q1_close, {swClosed, swOff, true}}});
        TryEvent(z, {swOff, swDiode, false}, 0);
        TryEvent(FindCrossing(Primary(), 0, false), {swOff, swOff, true}, 2);
    } else {
        ScheduledFollower(action, {{Q1_close, {swClosed, swOff, true}}, {Q2_close, {swOff, swClosed, true}}});
        const TSignal j = Modes.Antiderivative(Primary());
        const double j0 = Modes.Value(j, 0);
        const double cn = Engine.Cq1 + Engine.Cq2;
        TryEvent(z, {swOff, swOff, false}, 0);
        TryEvent(FindCrossing(j, j0 + cn * (Vq20 - 0), true), {swOff, swDiode, true}, 3);
        TryEvent(FindCrossing(j, j0 + cn * (Vq20 - Engine.Vin), false), {swDiode, swOff, true}, 4);
    }
    if (!Failure.empty()) {
        Fail(Failure);
        return;
    }

    FinishSolve();
    const double d = TEnd - T0;
    Engine.Qout += std::fabs(Modes.Integral(I2Signal, d));
    Engine.IntIh += Modes.Integral(IhSignal, d);
}
