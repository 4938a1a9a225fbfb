// The converter linearised at its periodic steady state with the output
// capacitor: how a period's start values, its on-time, the input voltage and
// the load move the next period's start and the period's mean output. The
// frequency responses of a feedback loop's plant follow from it.
#pragma once

#include <complex>
#include <string>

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

// The responses of the mean output at frequency f (Hz, up to half the
// switching frequency) as the period-sampled system gives them, z =
// e^(j·2π·f·T): per second of on-time (V/s), per volt of input (V/V), and
// per unit of the load's value.
std::complex<double> ControlToOutput(const TSmallSignal& m, double f);
std::complex<double> InputToOutput(const TSmallSignal& m, double f);
std::complex<double> LoadToOutput(const TSmallSignal& m, double f);
