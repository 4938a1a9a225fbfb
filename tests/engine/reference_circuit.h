// An independent model of the converter for the engine's tests: the switched
// circuit integrated numerically (classic Runge-Kutta) with its switches and
// diodes decided from the circuit's own rules at every step, and each event
// located by bisection. It shares nothing with the engine but the parameter
// values: no closed form, no state table, no crossing search.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/functions.h"
#include "tests/common/engine.h"

class TReferenceCircuit {
public:
    struct TValues {
        double Ih = 0, I2 = 0, Vc = 0, Vm = 0;
        double Vo = 0;  // the output capacitor's voltage (held where there is none)
    };

    // Starts at the beginning of a period (Q1 switched on) from the given
    // start values; the rectifier conducts when I2 flows, or when v_Lh lies
    // beyond Vout at once. R1 lies in the primary loop, the diodes' forward
    // voltages add to Vout.
    TReferenceCircuit(double vc0, double ih0, double i20) {
        Vin = E.Vin, Cn = E.Cq1 + E.Cq2, Cres = E.Cres;
        Ls1 = E.Ls1, Ls2 = E.Ls2, Lh = E.Lh, R2 = E.R2, Ton = E.Ton, Toff = E.Toff;
        R1 = E.R1;
        // The rectifier clamps v_Lh at the output voltage and its two
        // conducting diodes' forward voltages, referred to the primary; an
        // output capacitor (referred: C/ü², R·ü²) is charged by the rectified
        // current and discharged by its load.
        Drop = 2 * E.U * E.Vf;
        Filter = E.Cout > 0;
        Co = E.Cout / (E.U * E.U);
        Rl = E.Rload * E.U * E.U;
        Il = E.LoadCurrent;
        Y = {ih0, i20, vc0, Vin, E.Vout};
        NodeMode = High;
        Rectifier = i20 > 0 ? 1 : i20 < 0 ? -1 : 0;
        if (Rectifier == 0) {
            const double vlh = VLh(Y);
            if (vlh > Clamp(Y)) Rectifier = 1;
            if (vlh < -Clamp(Y)) Rectifier = -1;
        }
    }

    // Integrates to absolute time `until` with at most `step` per step.
    void RunTo(double until, double step) {
        for (int stuck = 0; T < until && stuck < 1000;) {
            const double before = T;
            const double next = std::min({until, T + step, NextGateEdge()});
            Advance(next);
            if (T == NextGateEdgeAt) GateEdge();
            stuck = T == before ? stuck + 1 : 0;  // a topology the rules cannot settle
        }
    }

    TValues Now() const { return Y; }
    double Time() const { return T; }
    // The voltage each switch had across it as its gate last turned on
    // (Q1: Vin − v_mid, Q2: v_mid), and whether the other switch's body
    // diode then held the node at its rail.
    struct TTurnOn {
        double Voltage = 0;
        bool OtherDiode = false;
    };
    TTurnOn Q1On, Q2On;

private:
    enum TNode { Floating, High, Low };
    double Vin, Cn, Cres, Ls1, Ls2, Lh, R2, R1, Ton, Toff;
    double Drop = 0;
    bool Filter = false;
    double Co = 0, Rl = 0, Il = 0;
    // The level v_Lh must reach: the output voltage and the diodes' drop.
    double Clamp(const TValues& y) const { return y.Vo + Drop; }
    TValues Y;
    double T = 0;
    TNode NodeMode;
    int Rectifier;  // +1 or -1 while it conducts in that direction, 0 while it blocks
    bool GateQ1 = true, GateQ2 = false;
    double NextGateEdgeAt = 0;

    double Mid(const TValues& y) const { return NodeMode == High ? Vin : NodeMode == Low ? 0 : y.Vm; }
    // dI2/dt and dIh/dt of the primary and secondary loops
    void Slopes(const TValues& y, double& dih, double& di2) const {
        const double u = Mid(y) - y.Vc - R1 * (y.Ih + y.I2);
        if (Rectifier != 0) {
            const double dv = Rectifier * Clamp(y);
            di2 = (Lh * u - (Ls1 + Lh) * (R2 * y.I2 + dv)) / (Ls1 * Ls2 + Lh * Ls1 + Lh * Ls2);
            dih = (Ls2 * di2 + R2 * y.I2 + dv) / Lh;
        } else {
            di2 = 0;
            dih = u / (Ls1 + Lh);
        }
    }
    double VLh(const TValues& y) const {
        double dih, di2;
        Slopes(y, dih, di2);
        return Lh * dih;
    }
    TValues Derivative(const TValues& y) const {
        TValues d;
        Slopes(y, d.Ih, d.I2);
        const double i1 = y.Ih + y.I2;
        d.Vc = i1 / Cres;
        d.Vm = NodeMode == Floating ? -i1 / Cn : 0;
        d.Vo = Filter ? (Rectifier * y.I2 - (Rl > 0 ? y.Vo / Rl : Il)) / Co : 0;
        return d;
    }
    TValues Step(const TValues& y, double h) const {
        const auto add = [](const TValues& a, const TValues& b, double s) {
            return TValues{a.Ih + s * b.Ih, a.I2 + s * b.I2, a.Vc + s * b.Vc, a.Vm + s * b.Vm, a.Vo + s * b.Vo};
        };
        const TValues k1 = Derivative(y), k2 = Derivative(add(y, k1, h / 2)), k3 = Derivative(add(y, k2, h / 2)),
                      k4 = Derivative(add(y, k3, h));
        TValues out;
        out.Ih = y.Ih + h / 6 * (k1.Ih + 2 * k2.Ih + 2 * k3.Ih + k4.Ih);
        out.I2 = y.I2 + h / 6 * (k1.I2 + 2 * k2.I2 + 2 * k3.I2 + k4.I2);
        out.Vc = y.Vc + h / 6 * (k1.Vc + 2 * k2.Vc + 2 * k3.Vc + k4.Vc);
        out.Vm = y.Vm + h / 6 * (k1.Vm + 2 * k2.Vm + 2 * k3.Vm + k4.Vm);
        out.Vo = y.Vo + h / 6 * (k1.Vo + 2 * k2.Vo + 2 * k3.Vo + k4.Vo);
        return out;
    }

    // The first rule of the present topology that a state breaks: a value
    // that turns positive when the topology must change.
    double Violation(const TValues& y) const {
        double worst = -HUGE_VAL;
        const double i1 = y.Ih + y.I2;
        if (NodeMode == Floating) worst = std::max({worst, y.Vm - Vin, -y.Vm});
        if (NodeMode == High && !GateQ1) worst = std::max(worst, i1);   // Q1's diode passes i1 < 0 only
        if (NodeMode == Low && !GateQ2) worst = std::max(worst, -i1);   // Q2's diode passes i1 > 0 only
        if (Rectifier == 0) {
            worst = std::max(worst, std::fabs(VLh(y)) - Clamp(y));
        } else {
            worst = std::max(worst, -Rectifier * y.I2);
        }
        return worst;
    }

    // The topology that the state y (at an event) calls for.
    void Switch(TValues& y) {
        const double i1 = y.Ih + y.I2;
        if (NodeMode == Floating && y.Vm >= Vin) NodeMode = High, y.Vm = Vin;
        else if (NodeMode == Floating && y.Vm <= 0) NodeMode = Low, y.Vm = 0;
        else if (NodeMode == High && !GateQ1 && i1 >= 0) NodeMode = Floating, y.Vm = Vin;
        else if (NodeMode == Low && !GateQ2 && i1 <= 0) NodeMode = Floating, y.Vm = 0;
        if (Rectifier == 0) {
            const double vlh = VLh(y);
            if (vlh >= Clamp(y)) Rectifier = 1;
            else if (vlh <= -Clamp(y)) Rectifier = -1;
        } else if (Rectifier * y.I2 <= 0) {
            Rectifier = 0;
            y.I2 = 0;
        }
    }

    void Advance(double to) {
        const double h = to - T;
        TValues next = Step(Y, h);
        if (Violation(next) <= 0) {
            Y = next;
            T = to;
            return;
        }
        // Bisect for the instant at which the topology stops holding.
        double lo = 0, hi = h;
        for (int i = 0; i < 60 && hi - lo > 1e-16 * std::max(1.0, T); ++i) {
            const double mid = (lo + hi) / 2;
            if (Violation(Step(Y, mid)) <= 0)
                lo = mid;
            else
                hi = mid;
        }
        Y = Step(Y, hi);
        T += hi;
        Switch(Y);
    }

    // The gate edges by their count, not by the phase of an absolute time:
    // after many periods the phase's rounding would skip an edge that falls
    // on the instant reached.
    int PeriodCount = 0;  // the period the next edge lies in
    int Edge = 0;         // 0 Q1 off at Ton, 1 Q2 on at Ton + Toff, 2 Q2 off at 2·Ton + Toff, 3 Q1 on at the period's end
    double NextGateEdge() {
        const double period = 2 * (Ton + Toff);
        const double at[4] = {Ton, Ton + Toff, 2 * Ton + Toff, period};
        return NextGateEdgeAt = PeriodCount * period + at[Edge];
    }

    void GateEdge() {
        if (Edge == 1) Q2On = {Mid(Y), NodeMode == High};
        if (Edge == 3) Q1On = {Vin - Mid(Y), NodeMode == Low};
        switch (Edge) {
        case 0:
            GateQ1 = false;
            if (NodeMode == High && Y.Ih + Y.I2 >= 0) NodeMode = Floating;
            break;
        case 1:
            GateQ2 = true;
            NodeMode = Low;
            Y.Vm = 0;
            break;
        case 2:
            GateQ2 = false;
            if (NodeMode == Low && Y.Ih + Y.I2 <= 0) NodeMode = Floating;
            break;
        default:
            GateQ1 = true;
            NodeMode = High;
            Y.Vm = Vin;
            break;
        }
        if (++Edge == 4) Edge = 0, ++PeriodCount;
        if (NodeMode != Floating) Y.Vm = Mid(Y);
        Switch(Y);
    }
};
