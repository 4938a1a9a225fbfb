// Rectifier conducting: Ls2, R2 and ±Vout lie in parallel with Lh. With
// Veq, Ceq of the primary loop the circuit is of third order; its
// characteristic polynomial is
//   a3·s³ + a2·s² + a1·s + a0,  a3 = (Ls1·Ls2 + Lh·Ls2 + Lh·Ls1)·Ceq,
//   a2 = (Lh + Ls1)·Ceq·R2,  a1 = Lh + Ls2,  a0 = R2.
// Cardano gives its real root r and the complex pair σ ± jω when the
// discriminant (p/3)³ + (q/2)² of the depressed cubic is positive.
#include <cmath>

#include "functions.h"

namespace {

double SignedCubeRoot(double x) {
    const double root = std::pow(std::fabs(x), 0.3333333333333333);
    return x < 0 ? -root : root;
}

}  // namespace

TDShort::TBasis TDShort::BasisAt(double t) const {
    const double wt = Omega * t;
    return {std::exp(RootR * t), std::exp(Sigma * t), std::sin(wt), std::cos(wt)};
}

double TDShort::Value(TTriple f, double t) const { return Combine(f, BasisAt(t)); }

TDShort::TTriple TDShort::Derivative(TTriple f) const {
    return {f.E * RootR, f.S * Sigma - f.K * Omega, f.K * Sigma + f.S * Omega};
}

TDShort::TTriple TDShort::Antiderivative(TTriple f) const {
    const double w = Sigma * Sigma + Omega * Omega;
    return {f.E / RootR, (f.S * Sigma + f.K * Omega) / w, (f.K * Sigma - f.S * Omega) / w};
}

double TDShort::TApproxFkt::Eval(double x) const {
    if (Cache == nullptr) return OwnerState.Value(Coefs, x);
    return Combine(Coefs, Cache->At(x, [this](double t) { return OwnerState.BasisAt(t); }));
}

double TDShort::Ih(double t) const { return Value({IhExp, IhSin, IhCos}, t) + IhInf; }

double TDShort::I2(double t) const { return Value({I2Exp, I2Sin, I2Cos}, t) + I2Inf; }

double TDShort::VLh(double t) const { return Lh * Value(Derivative({IhExp, IhSin, IhCos}), t); }

// q(t) = ∫₀ᵗ i1 dτ; the constant parts of Ih and I2 cancel in i1.
double TDShort::Charge(double t) const {
    const TTriple j = Antiderivative(PrimaryTriple());
    return Value(j, t) - Value(j, 0);
}

double TDShort::VMid(double t) const { return MidVoltage(Charge(t)); }

double TDShort::VCres(double t) const { return Vcres0 + Charge(t) / Cres; }

double TDShort::FindCrossing(TTriple triple, double level, bool rising, double limit) const {
    if (AlreadyPassed(triple.E + triple.K, level, rising)) return 0;

    TPointCache<TBasis> cache;
    const TApproxFkt f(triple, *this, &cache);
    const TApproxFkt df(Derivative(triple), *this, &cache);
    return SearchQuarters(f, df, level, rising, Omega, limit);
}

void TDShort::Fail(const std::string& reason) {
    Failure = reason;
    // Constant start values, so that the curves of the failed state stay finite.
    I2Exp = I2Sin = I2Cos = IhExp = IhSin = IhCos = 0;
    I2Inf = I20;
    IhInf = Ih0;
    RootR = -1;
    Sigma = 0;
    Omega = 1;
    TEnd = T0;
    InitKey(NextKey, true);
    FinishSolve();
}

void TDShort::Solve(const TSRCValues* prev) {
    TSRCValues::Solve(prev);

    double veq, ceq;
    EquivalentSource(veq, ceq);
    const double dV = Positive ? Vout : -Vout;

    const double a3 = (Ls1 * Ls2 + Lh * Ls2 + Lh * Ls1) * ceq;
    const double a2 = (Lh + Ls1) * ceq * R2;
    const double a1 = Lh + Ls2;
    const double a0 = R2;
    Poly3 = a3;
    Poly2 = a2;
    Poly1 = a1;
    Poly0 = a0;

    const double p = (9 * a3 * a1 - 3 * a2 * a2) / (9 * a3 * a3);
    const double q = (27 * a3 * a3 * a0 + 2 * a2 * a2 * a2 - 9 * a3 * a2 * a1) / (27 * a3 * a3 * a3);
    DepP = p;
    DepQ = q;
    const double discriminant = (p / 3) * (p / 3) * (p / 3) + (q / 2) * (q / 2);
    // Three real roots (R2 large against the loop's characteristic impedance):
    // there is no oscillating mode and the closed form below does not apply.
    if (!(discriminant > 0)) {
        Fail("Secondary circuit too strongly damped (three real roots): no closed form");
        return;
    }
    const double delta = std::sqrt(discriminant);
    CubeU = SignedCubeRoot(delta - q / 2);
    CubeV = SignedCubeRoot(-q / 2 - delta);
    const double shift = a2 / (3 * a3);
    RootR = CubeU + CubeV - shift;
    Sigma = -(CubeU + CubeV) / 2 - shift;
    Omega = (CubeU - CubeV) * 0.8660254037844386;
    if (!(Omega > 0) || !std::isfinite(Omega) || !std::isfinite(RootR) || !std::isfinite(Sigma) || RootR == 0) {
        Fail("Secondary circuit too strongly damped (three real roots): no closed form");
        return;
    }

    // Steady values: no DC through Cres, R2·I2 balances the output voltage.
    I2Inf = -dV / R2;
    IhInf = -I2Inf;

    // Fit E2, S2, K2 to I2(0) = I20, Ih(0) = Ih0 and the initial slope of I2
    // that the two loop equations give.
    const double r = RootR, sigma = Sigma, omega = Omega;
    const double w = sigma * sigma + omega * omega;
    const double d0 = (Lh * (veq - Vcres0) - (Ls1 + Lh) * (R2 * I20 + dV)) / (Ls1 * Ls2 + Lh * Ls1 + Lh * Ls2);
    const double g = I20 - I2Inf;
    const double n = Lh * (Ih0 - IhInf) - (Ls2 + R2 / r) * g;
    const double m = R2 * (sigma / w - 1 / r);
    I2Sin = (d0 - g * r - (sigma - r) * n / m) / (omega * (1 + (sigma - r) * R2 / (w * m)));
    I2Cos = (n + R2 * I2Sin * omega / w) / m;
    I2Exp = -I2Cos - I2Inf + I20;

    // Ih from the secondary loop Lh·dIh/dt = Ls2·dI2/dt + R2·I2 + dV, mode by mode.
    IhExp = (R2 / r + Ls2) * I2Exp / Lh;
    IhSin = (R2 * (I2Cos * omega + I2Sin * sigma) / w + Ls2 * I2Sin) / Lh;
    IhCos = (R2 * (I2Cos * sigma - I2Sin * omega) / w + Ls2 * I2Cos) / Lh;

    const TSwitchAction action = NextSwitchAction(T0, TEnd);
    const double limit = EventLimit();

    // The rectifier blocks when I2 returns to zero, i.e. when its transient
    // reaches -I2∞: falling with positive polarity, rising with negative.
    const TTriple i2{I2Exp, I2Sin, I2Cos};
    const double z = FindCrossing(i2, -I2Inf, !Positive, limit);

    if (Key.Q1 == swClosed) {
        DecideFollower(action, {{Q1_open, {swOff, swOff, true}}}, {{z, {swClosed, swOff, false}}});
    } else if (Key.Q2 == swClosed) {
        DecideFollower(action, {{Q2_open, {swOff, swOff, true}}}, {{z, {swOff, swClosed, false}}});
    } else if (Key.Q1 == swDiode) {
        const double b = FindCrossing(PrimaryTriple(), 0, true, limit);
        DecideFollower(action,
                       {{Q1_open, {swDiode, swOff, true}},
                        {Q1_close, {swClosed, swOff, true}},
                        {Q2_close, {swOff, swClosed, true}}},
                       {{z, {swDiode, swOff, false}}, {b, {swOff, swOff, true}}});
    } else if (Key.Q2 == swDiode) {
        const double b = FindCrossing(PrimaryTriple(), 0, false, limit);
        DecideFollower(action,
                       {{Q2_open, {swOff, swDiode, true}},
                        {Q2_close, {swOff, swClosed, true}},
                        {Q1_close, {swClosed, swOff, true}}},
                       {{z, {swOff, swDiode, false}}, {b, {swOff, swOff, true}}});
    } else {
        const TTriple j = Antiderivative(PrimaryTriple());
        const double j0 = Value(j, 0);
        const double cn = Cq1 + Cq2;
        const double v = FindCrossing(j, j0 + cn * (Vq20 - 0), true, limit);
        const double wEvent = FindCrossing(j, j0 + cn * (Vq20 - Vin), false, limit);
        DecideFollower(action, {{Q1_close, {swClosed, swOff, true}}, {Q2_close, {swOff, swClosed, true}}},
                       {{z, {swOff, swOff, false}}, {v, {swOff, swDiode, true}}, {wEvent, {swDiode, swOff, true}}});
    }

    FinishSolve();
    const double d = TEnd - T0;
    const TTriple j2 = Antiderivative(i2);
    Qout += std::fabs(d * I2Inf + Value(j2, d) - Value(j2, 0));
    const TTriple jh = Antiderivative({IhExp, IhSin, IhCos});
    IntIh += d * IhInf + Value(jh, d) - Value(jh, 0);
}
