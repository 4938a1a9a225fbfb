// The figures an engineer sizes parts with, computed from the closed forms
// of an engine's last period (not from plotted samples).
#pragma once

#include <string>
#include <vector>

class TEngine;

// One switch turning on: soft (zero-voltage) when the node reached the
// switch's rail before its gate turned on.
struct TEdgeRating {
    bool Soft = false;
    double Voltage = 0;        // across the switch at turn-on, V
    double SwingTime = -1;     // dead-time swing until the rail, s; -1: the node did not reach it
    double Margin = 0;         // soft: dead time left after the swing, s
    double MissingCharge = 0;  // hard: charge still on the node capacitances, C
    // Hard because the other switch's body diode held the node at its rail
    // as the gate turned on: the current had turned before the dead time
    // (capacitive mode, below resonance), and that diode is cut off hard.
    bool Capacitive = false;
};

struct TSwitchRating {
    double Rms = 0;             // over the whole period, channel and body diode, A
    double TurnOnCurrent = 0;   // drain to source at turn-on (negative: the body diode conducted), A
    double TurnOffCurrent = 0;  // drain to source at turn-off, A
    TEdgeRating TurnOn;
};

struct TRatings {
    bool Valid = false;  // false: no complete period to rate
    double Period = 0;
    double I1Rms = 0, I1Peak = 0;
    TSwitchRating Q1, Q2;
    double IhRms = 0, IhPeak = 0;
    double I2Rms = 0, I2Average = 0, I2Peak = 0;        // primary-referred; average of the rectified current
    double ISecRms = 0, ISecAverage = 0, ISecPeak = 0;  // secondary side
    double VCresMax = 0, VCresMin = 0, VCresPeakToPeak = 0;
    double Frequency = 0, Fr1 = 0, Fr2 = 0, FsOverFr1 = 0, Gain = 0;
    bool Continuous = false;  // the rectifier conducts through the whole period
    // Power per period's average: the output, each loss, and what the input
    // gives (the output and every loss). The turn-on loss is the node
    // capacitances' energy ½·(Cq1 + Cq2)·v² that a hard turn-on dumps into
    // the switch.
    double OutputPower = 0, LossR2 = 0, Efficiency = 0;
    double LossR1 = 0, LossRectifier = 0, LossTurnOn = 0, InputPower = 0;
    // With an output capacitor: its voltage's mean and ripple (peak to peak,
    // secondary side) and the RMS current through it (secondary side).
    bool OutputFilter = false;
    double VoutMean = 0, VoutRipple = 0, CoutRms = 0;
};

// Rates the engine's last simulated period (the state chain from 0 to the
// period's end).
TRatings RatePeriod(const TEngine& engine);

// The largest |i_1| and the extremes of v_Cres over the engine's last
// simulated period (the envelope of a run over many periods).
struct TPeriodPeaks {
    double I1 = 0, VCresMax = 0, VCresMin = 0;
};
TPeriodPeaks PeriodPeaks(const TEngine& engine);

// How each switch turned on in the engine's last period (Q2 after the first
// dead time, Q1 at the period's end): 0 soft, 1 hard, 2 hard in capacitive
// mode (the other switch's body diode still conducted); as RatePeriod rates
// them, without the rest of its work.
struct TTurnOns {
    char Q1 = 0, Q2 = 0;
};
TTurnOns TurnOns(const TEngine& engine);

