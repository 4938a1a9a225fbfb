// Rectifier blocking. The loop Ls1 + Lh with the equivalent capacitance Ceq
// and source Veq gives L·i'' = -i/Ceq with i(0) = Ih0 and L·i'(0) = Veq - Vcres0:
//   i(t) = A·cos ωt + B·sin ωt,  A = Ih0,  B = √(Ceq/L)·(Veq - Vcres0),  ω = 1/√(L·Ceq)
// With the primary resistance R1 the loop is damped, L·i'' + R1·i' + i/Ceq = 0:
//   i(t) = e^(σt)·(S·sn(t) + K·cs(t)),  σ = −R1/(2L),  μ = 1/(L·Ceq) − σ²,
//   K = Ih0,  S = i'(0) − σ·K,  L·i'(0) = Veq − Vcres0 − R1·Ih0,
// written in the modes' own form (it is the undamped one's too, but the
// lossless tank keeps its sin/cos form to the last bit).
#include <cmath>

#include "engine/functions.h"

// q(t) = ∫₀ᵗ i dτ = (A/ω)·sin ωt - (B/ω)·cos ωt + B/ω
double TDOpen::Charge(double t) const {
    if (Damped) return Modes.Integral(DampedCurrent, t);
    const double wt = Omega * t;
    return CosCoef / Omega * std::sin(wt) - SinCoef / Omega * std::cos(wt) + SinCoef / Omega;
}

double TDOpen::Ih(double t) const {
    if (Damped) return Modes.Value(DampedCurrent, t);
    const double wt = Omega * t;
    return CosCoef * std::cos(wt) + SinCoef * std::sin(wt);
}

double TDOpen::I2(double) const { return 0; }

double TDOpen::VLh(double t) const {
    if (Damped) return Engine.Lh * Modes.Value(Slope(), t);
    const double wt = Omega * t;
    return Engine.Lh * (SinCoef * Omega * std::cos(wt) - CosCoef * Omega * std::sin(wt));
}

double TDOpen::VMid(double t) const { return MidVoltage(Charge(t)); }

double TDOpen::VCres(double t) const { return Vcres0 + Charge(t) / Engine.Cres; }

double TDOpen::VOut(double t) const { return Engine.OutputFilter() ? Modes.Value(VoutSignal, t) : Engine.Vout; }

TSRCValues::TEndValues TDOpen::SignalsAt(double t) const {
    if (Damped) {
        const TModes::TBasis b = Modes.At(t);
        const double charge = Modes.Integral(DampedCurrent, t, b);
        return {TModes::Value(DampedCurrent, b), 0, Vcres0 + charge / Engine.Cres, MidVoltage(charge),
                Engine.Lh * TModes::Value(Slope(), b), VOut(t)};
    }
    const double wt = Omega * t;
    const double s = std::sin(wt), c = std::cos(wt);
    const double charge = CosCoef / Omega * s - SinCoef / Omega * c + SinCoef / Omega;
    return {CosCoef * c + SinCoef * s, 0, Vcres0 + charge / Engine.Cres, MidVoltage(charge),
            Engine.Lh * (SinCoef * Omega * c - CosCoef * Omega * s), VOut(t)};
}

TSignal TDOpen::OnsetGap(bool up) const {
    TSignal gap = Slope();
    const double dir = up ? -1 : 1;
    const double lh = Engine.Lh;
    gap.C += dir * (VoutSignal.C + Engine.DiodeDrop()) / lh;
    gap.E += dir * VoutSignal.E / lh;
    gap.L += dir * VoutSignal.L / lh;
    return gap;
}

bool TDOpen::Fit(bool keepModes) {
    double veq, ceq;
    EquivalentSource(veq, ceq);
    const double l = Engine.Lh + Engine.Ls1;
    Damped = Engine.R1 != 0;
    // The output capacitor discharges into its load: a resistor's real mode
    // e^(−t/τ), τ = R·C, or the ramp of a constant current.
    const bool filter = Engine.OutputFilter();
    const double rLoad = Engine.LoadResistance(), cOut = Engine.OutputCapacitance();
    const bool decays = filter && rLoad > 0;
    const double rate = decays ? -1 / (rLoad * cOut) : 0;
    if (filter) {
        VoutSignal = decays ? TSignal{Vout0, Vout0, 0, 0} : TSignal{Vout0, 0, 0, 0, -Engine.LoadCurrent / cOut};
    }
    if (Damped) {
        if (!keepModes) {
            const double sigma = -Engine.R1 / (2 * l);
            const double mu = 1 / (l * ceq) - sigma * sigma;
            Modes.Set(rate, sigma, mu, decays);
            Omega = mu > 0 ? Modes.Root : 0;
        }
        const double slope = (veq - Vcres0 - Engine.R1 * Ih0) / l;
        DampedCurrent = {0, 0, slope - Modes.Sigma * Ih0, Ih0};
        CosCoef = Ih0;
        SinCoef = Omega > 0 ? DampedCurrent.S / Omega : 0;
        return true;
    }
    CosCoef = Ih0;
    SinCoef = std::sqrt(ceq / l) * (veq - Vcres0);
    if (!keepModes) {
        Omega = 1 / std::sqrt(l * ceq);
        Modes.Set(rate, 0, Omega * Omega, decays);
    }
    return true;
}

// Events: 0, 1 v_Lh reaching the clamp +Vout, −Vout (and the diodes' drop); 2, 3 the current through a
// conducting body diode turning (upwards, downwards); 4, 5 the node reaching
// 0 V, Vin in the dead time.
double TDOpen::EventGap(int event, double t) const {
    const TSignal current = Current();
    if (Engine.OutputFilter() && (event == 0 || event == 1)) return Modes.Value(OnsetGap(event == 0), t);
    switch (event) {
    case 0: return Modes.Value(Slope(), t) - Engine.Clamp() / Engine.Lh;
    case 1: return Modes.Value(Slope(), t) + Engine.Clamp() / Engine.Lh;
    case 2:
    case 3: return Modes.Value(current, t);
    case 4: return Charge(t) - (Engine.Cq1 + Engine.Cq2) * Vq20;
    case 5: return Charge(t) - (Engine.Cq1 + Engine.Cq2) * (Vq20 - Engine.Vin);
    }
    return NAN;
}

double TDOpen::EventRate(int event, double t) const {
    if (Engine.OutputFilter() && (event == 0 || event == 1))
        return Modes.Value(Modes.Derivative(OnsetGap(event == 0)), t);
    switch (event) {
    case 0:
    case 1: return Modes.Value(Modes.Derivative(Slope()), t);
    case 2:
    case 3: return Modes.Value(Slope(), t);
    case 4:
    case 5: return Ih(t);
    }
    return NAN;
}

void TDOpen::Solve(const TSRCValues* prev) {
    TSRCValues::Solve(prev);
    Fit();

    const TSwitchAction action = Engine.NextSwitchAction(T0, TEnd);

    const TSignal current = Current();
    const TSignal slope = Slope();
    const TSignal charge = Modes.Antiderivative(current);  // q̃, q(t) = q̃(t) - q̃(0)

    // The rectifier starts to conduct when v_Lh = Lh·di/dt reaches ±Vout
    // and the drop of its diodes (with an output capacitor: its voltage as
    // the load discharges it).
    const double clamp = Engine.Clamp();
    const bool filter = Engine.OutputFilter();
    const double hUp = filter ? FindCrossing(OnsetGap(true), 0, true) : FindCrossing(slope, clamp / Engine.Lh, true);
    const double hDown =
        filter ? FindCrossing(OnsetGap(false), 0, false) : FindCrossing(slope, -clamp / Engine.Lh, false);
    const double h = hUp > hDown ? hDown : hUp;
    const int hEvent = hUp > hDown ? 1 : 0;

    // Events are searched up to the end found so far, in their order of trial.
    if (Key.Q1 == swClosed) {
        ScheduledFollower(action, {{Q1_open, {swOff, swOff, false}}});
        TryEvent(h, {swClosed, swOff, true}, hEvent);
    } else if (Key.Q2 == swClosed) {
        ScheduledFollower(action, {{Q2_open, {swOff, swOff, false}}});
        TryEvent(h, {swOff, swClosed, true}, hEvent);
    } else if (Key.Q1 == swDiode) {
        ScheduledFollower(action, {{Q1_open, {swDiode, swOff, false}},
                                   {Q1_close, {swClosed, swOff, false}},
                                   {Q2_close, {swOff, swClosed, false}}});
        TryEvent(FindCrossing(current, 0, true), {swOff, swOff, false}, 2);
        TryEvent(h, {swDiode, swOff, true}, hEvent);
    } else if (Key.Q2 == swDiode) {
        ScheduledFollower(action, {{Q2_open, {swOff, swDiode, false}},
                                   {Q2_close, {swOff, swClosed, false}},
                                   {Q1_close, {swClosed, swOff, false}}});
        TryEvent(FindCrossing(current, 0, false), {swOff, swOff, false}, 3);
        TryEvent(h, {swOff, swDiode, true}, hEvent);
    } else {
        // Dead time: the node capacitance is emptied to 0 V or lifted to Vin
        // by the charge (Cq1 + Cq2)·ΔV.
        ScheduledFollower(action, {{Q1_close, {swClosed, swOff, false}}, {Q2_close, {swOff, swClosed, false}}});
        const double q0 = Modes.Value(charge, 0);
        const double cn = Engine.Cq1 + Engine.Cq2;
        TryEvent(FindCrossing(charge, q0 + cn * (Vq20 - 0), true), {swOff, swDiode, false}, 4);
        TryEvent(FindCrossing(charge, q0 + cn * (Vq20 - Engine.Vin), false), {swDiode, swOff, false}, 5);
        TryEvent(h, {swOff, swOff, true}, hEvent);
    }

    FinishSolve();
    const double d = TEnd - T0;
    Engine.IntIh += Charge(d);  // q̃(d) - q̃(0)
}
