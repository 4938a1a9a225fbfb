// Rectifier blocking. The loop Ls1 + Lh with the equivalent capacitance Ceq
// and source Veq gives L·i'' = -i/Ceq with i(0) = Ih0 and L·i'(0) = Veq - Vcres0:
//   i(t) = A·cos ωt + B·sin ωt,  A = Ih0,  B = √(Ceq/L)·(Veq - Vcres0),  ω = 1/√(L·Ceq)
#include <cmath>

#include "functions.h"

TDOpen::TBasis TDOpen::BasisAt(double t) const {
    const double wt = Omega * t;
    return {std::sin(wt), std::cos(wt)};
}

double TDOpen::TApproxFkt::Eval(double x) const {
    if (Cache == nullptr) return Combine(Coefs, OwnerState.BasisAt(x));
    return Combine(Coefs, Cache->At(x, [this](double t) { return OwnerState.BasisAt(t); }));
}

// q(t) = ∫₀ᵗ i dτ = (A/ω)·sin ωt - (B/ω)·cos ωt + B/ω
double TDOpen::Charge(double t) const {
    const double wt = Omega * t;
    return CosCoef / Omega * std::sin(wt) - SinCoef / Omega * std::cos(wt) + SinCoef / Omega;
}

double TDOpen::Ih(double t) const {
    const double wt = Omega * t;
    return CosCoef * std::cos(wt) + SinCoef * std::sin(wt);
}

double TDOpen::I2(double) const { return 0; }

double TDOpen::VLh(double t) const {
    const double wt = Omega * t;
    return Lh * (SinCoef * Omega * std::cos(wt) - CosCoef * Omega * std::sin(wt));
}

double TDOpen::VMid(double t) const { return MidVoltage(Charge(t)); }

double TDOpen::VCres(double t) const { return Vcres0 + Charge(t) / Cres; }

double TDOpen::FindCrossing(TPair pair, double level, bool rising, double limit) const {
    if (AlreadyPassed(pair.C, level, rising)) return 0;
    if (std::fabs(level) > std::sqrt(pair.S * pair.S + pair.C * pair.C)) return NoCrossing;

    TPointCache<TBasis> cache;
    const TApproxFkt f(pair, *this, &cache);
    const TApproxFkt df({-pair.C * Omega, pair.S * Omega}, *this, &cache);
    return SearchQuarters(f, df, level, rising, Omega, limit);
}

void TDOpen::Solve(const TSRCValues* prev) {
    TSRCValues::Solve(prev);

    double veq, ceq;
    EquivalentSource(veq, ceq);
    const double l = Lh + Ls1;
    CosCoef = Ih0;
    SinCoef = std::sqrt(ceq / l) * (veq - Vcres0);
    Omega = 1 / std::sqrt(l * ceq);

    const TSwitchAction action = NextSwitchAction(T0, TEnd);
    const double limit = EventLimit();

    const TPair current{SinCoef, CosCoef};
    const TPair slope{-CosCoef * Omega, SinCoef * Omega};
    const TPair charge{CosCoef / Omega, -SinCoef / Omega};  // q̃, with q̃(0) = -B/ω

    // The rectifier starts to conduct when v_Lh = Lh·di/dt reaches ±Vout.
    const double hUp = FindCrossing(slope, Vout / Lh, true, limit);
    const double hDown = FindCrossing(slope, -Vout / Lh, false, limit);
    const double h = hUp > hDown ? hDown : hUp;

    if (Key.Q1 == swClosed) {
        DecideFollower(action, {{Q1_open, {swOff, swOff, false}}}, {{h, {swClosed, swOff, true}}});
    } else if (Key.Q2 == swClosed) {
        DecideFollower(action, {{Q2_open, {swOff, swOff, false}}}, {{h, {swOff, swClosed, true}}});
    } else if (Key.Q1 == swDiode) {
        const double o = FindCrossing(current, 0, true, limit);
        DecideFollower(action,
                       {{Q1_open, {swDiode, swOff, false}},
                        {Q1_close, {swClosed, swOff, false}},
                        {Q2_close, {swOff, swClosed, false}}},
                       {{o, {swOff, swOff, false}}, {h, {swDiode, swOff, true}}});
    } else if (Key.Q2 == swDiode) {
        const double o = FindCrossing(current, 0, false, limit);
        DecideFollower(action,
                       {{Q2_open, {swOff, swDiode, false}},
                        {Q2_close, {swOff, swClosed, false}},
                        {Q1_close, {swClosed, swOff, false}}},
                       {{o, {swOff, swOff, false}}, {h, {swOff, swDiode, true}}});
    } else {
        // Dead time: the node capacitance is emptied to 0 V or lifted to Vin
        // by the charge (Cq1 + Cq2)·ΔV.
        const double q0 = charge.C;
        const double cn = Cq1 + Cq2;
        const double v = FindCrossing(charge, q0 + cn * (Vq20 - 0), true, limit);
        const double w = FindCrossing(charge, q0 + cn * (Vq20 - Vin), false, limit);
        DecideFollower(action, {{Q1_close, {swClosed, swOff, false}}, {Q2_close, {swOff, swClosed, false}}},
                       {{v, {swOff, swDiode, false}}, {w, {swDiode, swOff, false}}, {h, {swOff, swOff, true}}});
    }

    FinishSolve();
    const double d = TEnd - T0;
    IntIh += Charge(d);  // q̃(d) - q̃(0)
}
