// The feedback loop as the views show it: the plant's frequency responses
// at the steady state with the output capacitor, a type-II compensator
// (entered by its gain or by the crossover it should give), the loop gain
// and its margins; the entries of the settings' [Loop] that ask for them.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "core/SettingsRecord.h"
#include "engine/smallsignal.h"

// The compensator as entered: its integrator gain (s per V·s), or where
// that is empty the crossover (Hz) it is to give at the entries' own
// operating point, the gain then following from the plant there.
struct TLoopSettings {
    bool Compensated = false;  // a gain or a crossover is entered
    TCompensator Compensator;  // Gain 0 until set from Crossover
    double Crossover = 0;      // Hz; 0: the gain is entered
    std::int32_t Points = 200;
};

// [Loop]: Gain, Crossover, Zero, Pole with SI prefixes, Points a whole
// number. Problems name the key and its text, as the other entries' do.
struct TLoopEntries {
    TLoopSettings Loop;
    std::vector<std::string> Problems;
};
TLoopEntries ReadLoopEntries(const TSettings& settings);

// The responses over frequency (Hz, up to half the switching frequency):
// control to output per second of on-time (V/s), input to output (V/V),
// the output impedance (Ω, primary-referred: the mean output's fall per
// ampere drawn beside the load), and with a compensator its response (s/V)
// and the loop gain.
struct TLoopResponse {
    bool Ok = false;
    std::string Message;  // why not
    TSmallSignal Model;
    double Vout = 0;  // the steady state's mean output, primary-referred
    double Ton = 0;
    std::vector<double> F;
    std::vector<std::complex<double>> Control, Input, Impedance, Compensator, Loop;
    // Control to the output's value as each period starts (V/s): what a
    // controller sampling at Q1's turn-on reads.
    std::vector<std::complex<double>> Start;
    bool Compensated = false;
    TCompensator Used;  // the compensator with its gain set
    TLoopMargins Margins;
    double SpectralRadius = NAN;  // the closed loop's largest pole: below 1 stable

    // The control response normalised, (δV/V)/(δTon/Ton), and the
    // compensator's to match (their product with the delay is the loop).
    std::complex<double> ControlNormalised(std::size_t k) const { return Control[k] * Ton / Vout; }
    std::complex<double> CompensatorNormalised(std::size_t k) const { return Compensator[k] * Vout / Ton; }
    // Per hertz of switching frequency (V/Hz): the period is 2·(Ton + Toff).
    std::complex<double> ControlPerHertz(std::size_t k) const {
        return Control[k] * (-0.5 * Model.Period * Model.Period);
    }
};

// The frequencies of a response: `points` logarithmically from a
// thousandth of half the switching frequency to just below it.
std::vector<double> ResponseFrequencies(double period, std::int32_t points);

// The integrator gain that puts the loop's crossover at `crossover` (Hz)
// with the compensator's zero and pole; NaN where the plant has no response.
double GainForCrossover(const TSmallSignal& model, TCompensator compensator, double crossover);

// The compensator with its gain: as entered, or set for the entered
// crossover on `model`'s plant. Empty on success, else why not.
std::string CompensatorOf(const TSmallSignal& model, const TLoopSettings& loop, TCompensator& compensator);

// The responses of the design into its load (a current, or the design's
// resistor), at `frequencies` (empty: ResponseFrequencies of the settings'
// points).
TLoopResponse LoopResponse(const TDesign& design, const TLoad& load, const TLoopSettings& loop,
                           std::vector<double> frequencies = {});

// The responses as a TAB-separated table with CR LF lines, a row per
// frequency, 15 significant digits; magnitudes in dB, phases in degrees
// unwrapped from the lowest frequency: "frequency control_dB control_deg
// normalised_dB per_Hz_dB input_dB input_deg impedance_dB impedance_deg
// start_dB start_deg",
// then with a compensator "compensator_dB compensator_deg loop_dB loop_deg".
std::string ResponseTable(const TLoopResponse& response);

// A response's phases in degrees, unwrapped from the first.
std::vector<double> UnwrappedDegrees(const std::vector<std::complex<double>>& values);

// The loop's margins in one line: "crossover 1.234kHz, phase margin 52.1°,
// gain margin 8.4 dB (stable)"; where there is no crossover, says so.
std::string MarginsText(const TLoopResponse& response);
