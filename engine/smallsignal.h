// The converter linearised at its periodic steady state with the output
// capacitor: how a period's start values, its on-time, the input voltage and
// the load move the next period's start and the period's mean output. The
// frequency responses of a feedback loop's plant follow from it.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "engine/api.h"

// Deviations from the steady state, period k starting at Q1's turn-on with
// x_k = (v_Cres, i_h, i_2, v_out) (primary-referred):
//   x_{k+1} = A·x_k + B·δTon_k + E·δVin_k + F·δload_k
//   y_k     = C·x_k + D·δTon_k + G·δVin_k + H·δload_k
// y_k is the mean of v_out over period k; δTon_k the on-time of both its
// halves (the dead time kept); δload_k the load's own value (the current in
// A, or the resistor's Ω on the secondary side as Rload). Where the
// rectifier blocks as the period starts, i_2 stays 0 there: the model has
// the other three states (`States`, `Index` names them).
struct TSmallSignal {
    bool Ok = false;
    std::string Message;  // why not, in words
    int States = 4;
    int Index[4] = {0, 1, 2, 3};  // the states' places in (v_Cres, i_h, i_2, v_out)
    double A[4][4] = {}, B[4] = {}, E[4] = {}, F[4] = {};
    double C[4] = {}, D = 0, G = 0, H = 0;
    TResult Steady;   // the steady state linearised at
    double Period = 0;  // s
};

// The model at the design's steady state into its load (the design needs
// Cout > 0 and the load a current, or the design's resistor).
TSmallSignal SmallSignalModel(const TDesign& design, const TLoad& load);
// The same on a caller's engine (its memory of the capacitor's modes kept
// for the next design with the same parts).
TSmallSignal SmallSignalModel(TEngine& engine, const TDesign& design, const TLoad& load);

// The responses of the mean output at frequency f (Hz, up to half the
// switching frequency) as the period-sampled system gives them, z =
// e^(j·2π·f·T): per second of on-time (V/s), per volt of input (V/V), and
// per unit of the load's value.
std::complex<double> ControlToOutput(const TSmallSignal& m, double f);
std::complex<double> InputToOutput(const TSmallSignal& m, double f);
std::complex<double> LoadToOutput(const TSmallSignal& m, double f);
// The output's value as each period starts (where a controller sampling at
// Q1's turn-on reads it) per second of on-time: x_k's v_out, no direct term.
std::complex<double> ControlToStartOutput(const TSmallSignal& m, double f);

// A type-II compensator driving the on-time from the output's error
// (reference − mean output), in s per V: an integrator with a zero and a
// pole, Gc(s) = Gain·(1 + s/(2π·Zero))/(s·(1 + s/(2π·Pole))), sampled once a
// period (Tustin's map at the period T); the modulator applies each
// period's result in the next (a period's delay).
struct TCompensator {
    double Gain = 0;  // s/(V·s): the integrator's gain
    double Zero = 0;  // Hz
    double Pole = 0;  // Hz; 0: none
};
std::complex<double> CompensatorResponse(const TCompensator& c, double f, double period);

// The loop gain at f: compensator, the modulator's delay and the plant
// (control to output), so that the loop is stable where its Nyquist curve
// keeps −1 outside.
std::complex<double> LoopGain(const TSmallSignal& m, const TCompensator& c, double f);

// The loop's crossover (|L| = 1, the first from below), its phase margin
// (180° + the unwrapped phase there) and its gain margin (−20·log|L| where
// the phase first reaches −180°; +inf where it does not below half the
// switching frequency), in Hz, degrees and dB; NaN where there is none.
struct TLoopMargins {
    double Crossover = NAN, PhaseMargin = NAN, PhaseCrossover = NAN, GainMargin = NAN;
};
TLoopMargins LoopMargins(const TSmallSignal& m, const TCompensator& c);

// The largest magnitude among the closed loop's poles (the plant, the
// compensator's two states and the modulator's delay): below 1 the loop is
// stable.
double ClosedLoopSpectralRadius(const TSmallSignal& m, const TCompensator& c);

// The compensator as it runs, period by period: this period's error in, the
// on-time offset the modulator applies in the next period out.
class TCompensatorRun {
public:
    TCompensatorRun(const TCompensator& c, double period);
    double Step(double error);
    // Takes the last step's change of state back (its output stays as it
    // was): an integrator held while the on-time sits at a limit does not
    // wind up beyond it.
    void Hold() { State = Before; }
    // Starts from rest at `output`: the integrator's state that gives it
    // without an error.
    void Preset(double output);

private:
    std::vector<double> Den, Out;  // a₁…aₙ and b₁ − b₀·a₁ … of the controllable form
    std::vector<double> State, Before;
    double Direct = 0;
};

// The linear model's answer to a step of the load (or of the input) at
// period 0 with the loop closed (`c`; none: open) — the deviation of each
// period's mean output from the steady state, over `periods` periods.
enum class TStepInput { Load, Input };
std::vector<double> PredictedStep(const TSmallSignal& m, const TCompensator* c, TStepInput input, double step,
                                  int periods);
