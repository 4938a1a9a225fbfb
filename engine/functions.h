// The circuit states that one switching period is made of.
//
// Circuit (all secondary quantities referred to the primary):
//   half bridge Q1 (high side) / Q2 (low side) with Cq1, Cq2 across them; the
//   mid-point voltage v_mid drives i1 through Cres and Ls1 into Lh (current
//   Ih) in parallel with the secondary branch Ls2, R2 and the rectifier that
//   clamps to ±Vout (current I2); i1 = Ih + I2.
//     v_mid - v_Cres = Ls1·di1/dt + v_Lh,   v_Lh = Lh·dIh/dt,   dv_Cres/dt = i1/Cres
//     rectifier conducting: v_Lh = Ls2·dI2/dt + R2·I2 ± Vout; blocking: I2 = 0
//   v_mid is Vin while Q1 conducts, 0 while Q2 conducts, and in the dead time
//   the node capacitance Cq1 + Cq2 discharged by i1.
#pragma once

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/design.h"
#include "engine/engine.h"
#include "engine/modes.h"
#include "numeric/rootfinder.h"
#include "engine/statekey.h"

class TSRCValues {
public:
    virtual ~TSRCValues() = default;
    TSRCValues(const TSRCValues&) = delete;
    TSRCValues& operator=(const TSRCValues&) = delete;

    // A new, unsolved state of the engine: a TDShort when the key has the
    // rectifier conducting, a TDOpen otherwise.
    static std::unique_ptr<TSRCValues> Create(TEngine& engine, const TStateKey& key);

    // Solves the state after Prev (nullptr: first state of the period). Then
    // T0, TEnd, NextKey and the signals are valid.
    virtual void Solve(const TSRCValues* prev);

    // Signals at local time t (0 at T0).
    virtual double Ih(double t) const = 0;
    virtual double I2(double t) const = 0;
    virtual double VLh(double t) const = 0;
    virtual double VMid(double t) const = 0;
    virtual double VCres(double t) const = 0;
    // The output voltage: held at the engine's, or with an output capacitor
    // the capacitor's.
    virtual double VOut(double t) const {
        (void)t;
        return Engine.Vout;
    }
    double I1(double t) const { return Ih(t) + I2(t); }
    // Every signal at the state's end, evaluated once after a Solve (the next
    // state's start, the failure check and the period map all read it).
    struct TEndValues {
        double Ih = 0, I2 = 0, VCres = 0, VMid = 0, VLh = 0;
        double Vout = 0;  // the output voltage (held, or the output capacitor's)
    };
    const TEndValues& End() const {
        if (!EndValid) {
            EndCache = SignalsAt(Duration());
            EndValid = true;
        }
        return EndCache;
    }
    double ISec(double t) const;
    double Duration() const { return TEnd - T0; }

    // The natural modes of the last Solve, in which its signals are written.
    const TModes& StateModes() const { return Modes; }
    // The first instant at which a signal of this state reaches `level` in
    // the given direction, up to the current end (see TModes::FindCrossing);
    // NoCrossing when it does not. A search that cannot finish fails the state.
    double FindCrossing(const TSignal& signal, double level, bool rising);

    double TEnd = 0;    // absolute end instant
    // Last instant the curves show: TEnd, but for the period's last state the
    // period's end as 2·(Ton + Toff) gives it, which may lie one rounding step
    // beyond the schedule's running sum, so that the period's last instant
    // still has values.
    double PlotEnd = 0;
    TStateKey NextKey;  // follower; the none key when there is none
    const TStateKey Key;
    double Vcres0 = 0;  // v_Cres at the start
    double Vq20 = 0;    // v_mid at the start
    double Ih0 = 0;
    double I20 = 0;
    double Vout0 = 0;  // the output voltage at the start (with an output capacitor)
    bool Positive = true;  // rectifier polarity: I2 flows (or is about to flow) positive
    double T0 = 0;         // absolute start instant
    // Why the last Solve found no closed form; empty when it did. The period
    // simulation ends the run with this text.
    std::string Failure;

    // The engine whose parameters the state reads and whose results it adds to.
    TEngine& Engine;

protected:
    TSRCValues(TEngine& engine, const TStateKey& key);

    // Equivalent source and capacitance of the primary loop: the conducting
    // switch's rail and Cres, or in the dead time the node voltage at the
    // start and the node capacitance in series with Cres.
    void EquivalentSource(double& veq, double& ceq) const;
    // v_mid for a charge q moved out of the mid node since the start.
    double MidVoltage(double q) const;
    // A state's follower and end instant come from the scheduled action and
    // then the events (local times, in their order of trial); an event
    // applies only when it comes strictly before the current end.
    struct TScheduled {
        TSwitchAction Action;
        TStateKey Follower;
    };
    struct TEvent {
        double Time;
        TStateKey Follower;
    };
    // The scheduled action's follower, which ends the state at TEnd unless an
    // event comes first; none when the action has no entry.
    void ScheduledFollower(TSwitchAction action, std::initializer_list<TScheduled> scheduled);
    // An event at local time `time` ends the state when it comes strictly
    // before the current end.
    void TryEvent(double time, const TStateKey& follower, int event = -1);
    // PlotEnd and the "   next state: " log line.
    void FinishSolve();
    // A bound for event searches: no event beyond it can come before the
    // current end, whatever the rounding of the end instants.
    double EventLimit() const;

    TModes Modes;  // the natural modes of the last Solve

public:
    // For the period map's derivatives: the closed form fitted again to the
    // start values as they stand (the events and the end left alone), false
    // when it has none; and the event that ended the state, -1 for a switch
    // action at its scheduled instant, with its gap (the signal minus its
    // level, 0 at the event) and the gap's rate at local time t.
    // keepModes: the circuit's modes stand from the last fit (only the start
    // values changed).
    virtual bool Fit(bool keepModes = false) {
        (void)keepModes;
        return false;
    }
    int EndEvent = -1;
    virtual double EventGap(int, double) const { return NAN; }
    virtual double EventRate(int, double) const { return NAN; }
    // The state's contribution to the charge through the rectifier, signed,
    // up to local time t (0 while the rectifier blocks).
    virtual double RectifiedCharge(double) const { return 0; }
    // ∫₀ᵗ v_out dτ: the held voltage's, or the output capacitor's.
    virtual double VOutIntegral(double t) const { return Engine.Vout * t; }
    // All signals at local time t, sharing the modes' values between them;
    // the same numbers the signal functions give one by one.
    virtual TEndValues SignalsAt(double t) const;

protected:
    mutable TEndValues EndCache;
    mutable bool EndValid = false;
    static constexpr double NoCrossing = TModes::NoCrossing;  // s: an event that does not happen
};


// The derivatives of the engine's chain's end values (v_Cres, i_h, i_2; rows 0 … 2)
// and of the charge through the rectifier (row 3) by the first state's start
// values v_Cres, i_h, i_2 and by Vout (columns 0 … 3), from the closed forms
// of the chain's states. False where the chain has none (a failed state, an
// event whose signal does not move).
bool ChainDerivatives(TEngine& engine, double (&out)[4][4]);

// Rectifier blocking: i1 = Ih is one sinusoid of the series loop Ls1 + Lh
// with the equivalent capacitance, damped by R1.
class TDOpen : public TSRCValues {
public:
    TDOpen(TEngine& engine, const TStateKey& key) : TSRCValues(engine, key) {}

    void Solve(const TSRCValues* prev) override;
    double Ih(double t) const override;
    double I2(double t) const override;
    double VLh(double t) const override;
    double VMid(double t) const override;
    double VCres(double t) const override;
    double VOut(double t) const override;
    TEndValues SignalsAt(double t) const override;
    bool Fit(bool keepModes = false) override;
    double EventGap(int event, double t) const override;
    double EventRate(int event, double t) const override;

    // With an output capacitor: its voltage, discharged by the load alone
    // (e^(−t/τ) into a resistor, linearly into a current).
    TSignal VoutSignal;
    // v_Lh/Lh against the level it must reach for the rectifier to conduct,
    // upwards (+) or downwards (−): the slope less (v_out(t) + drop)/Lh.
    TSignal OnsetGap(bool up) const;
    double VOutIntegral(double t) const override {
        return Engine.OutputFilter() ? Modes.Integral(VoutSignal, t) : Engine.Vout * t;
    }

    // The tank current A·cos ωt + B·sin ωt (damped: e^(σt)·(S·sn + K·cs)) as
    // a signal of the state's modes.
    TSignal Current() const { return Damped ? DampedCurrent : TSignal{0, 0, SinCoef * Omega, CosCoef}; }
    // dIh/dt = v_Lh/Lh
    TSignal Slope() const { return Modes.Derivative(Current()); }

    double SinCoef = 0;  // B
    double CosCoef = 0;  // A = Ih0
    double Omega = 0;    // 0 for an overdamped loop
    bool Damped = false;  // R1 in the loop: the current is DampedCurrent
    TSignal DampedCurrent;

private:
    double Charge(double t) const;  // ∫₀ᵗ i dτ
};

// Rectifier conducting: a third-order circuit whose characteristic cubic has
// a real root r and a pair σ ± √(−μ) (complex while the secondary rings,
// real when it is strongly damped):
//   I2(t) = I2∞ + E2·e^(rt) + e^(σt)·(S2·sn(t) + K2·cs(t))
//   Ih(t) = Ih∞ + Eh·e^(rt) + e^(σt)·(Sh·sn(t) + Kh·cs(t))
// held as signals of the modes (see TSignal).
class TDShort : public TSRCValues {
public:
    TDShort(TEngine& engine, const TStateKey& key) : TSRCValues(engine, key) {}

    void Solve(const TSRCValues* prev) override;
    double Ih(double t) const override;
    double I2(double t) const override;
    double VLh(double t) const override;
    double VMid(double t) const override;
    double VCres(double t) const override;
    double VOut(double t) const override;
    TEndValues SignalsAt(double t) const override;
    bool Fit(bool keepModes = false) override;
    double EventGap(int event, double t) const override;
    double EventRate(int event, double t) const override;
    double RectifiedCharge(double t) const override;

    // i1 = Ih + I2 (the constants and the ramps they tend to cancel)
    TSignal Primary() const {
        return {I2Signal.C + IhSignal.C, I2Signal.E + IhSignal.E, I2Signal.S + IhSignal.S, I2Signal.K + IhSignal.K,
                I2Signal.L + IhSignal.L, I2Signal.S2 + IhSignal.S2, I2Signal.K2 + IhSignal.K2};
    }
    TSignal VoutSignal;  // with an output capacitor
    double VOutIntegral(double t) const override {
        return Engine.OutputFilter() ? Modes.Integral(VoutSignal, t) : Engine.Vout * t;
    }

    double Poly3 = 0, Poly2 = 0, Poly1 = 0, Poly0 = 0;  // the characteristic cubic
    double RootR = 0;  // real root r, 1/s
    double Sigma = 0;  // real part σ of the pair, 1/s
    double Mu = 0;     // ω² of an oscillating pair, −δ² of a real one
    double Omega = 0;  // ω = √μ while the pair oscillates, else 0
    double I2Inf = 0, IhInf = 0;  // steady values
    TSignal I2Signal, IhSignal;

private:
    double Charge(double t) const;  // ∫₀ᵗ i1 dτ
    // The closed form without R2 (a ramp instead of the real mode).
    bool FitLossless(double veq, double ceq, double dV, bool keepModes);
    // With an output capacitor: the fourth-order circuit of the tank, the
    // secondary and the capacitor with its load, by the eigenvalues of its
    // matrix in two pairs; each pair's projector is kept for refits.
    bool FitFiltered(double veq, double ceq, bool keepModes);
    double FilterA[4][4] = {};
    double Projector[2][4][4] = {};
    // Leaves a failed state: zero length, no follower, constant start values.
    void Fail(const std::string& reason);
};
