// A converter design as the engine takes it, and the one table of its
// parameters: their names, units, settings keys, rules and defaults. The
// settings, the batch tool, the JSON document, the SPICE deck and the entry
// checks all read this table, so that a new parameter is added here.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The switching period: each switch's on-time followed by its dead time.
inline double SwitchingPeriod(double ton, double toff) { return 2 * (ton + toff); }

// The circuit values, primary-referred, in SI units.
struct TDesign {
    double Vin = 380, Cq1 = 40e-12, Cq2 = 40e-12, Cres = 100e-9, Ls1 = 5e-6, Ls2 = 5e-6, Lh = 700e-6, R2 = 2;
    double Ton = 3e-6, Toff = 50e-9;
    double U = 10;  // turns ratio ü (primary : secondary): the secondary-side figures and Vf use it
    // Losses: the primary loop's series resistance (switch on-resistance,
    // primary winding, ESR of Cres) and each rectifier diode's forward
    // voltage (secondary side; two diodes conduct at a time).
    double R1 = 0, Vf = 0;
    // The output as it is built (secondary side, as typed): its capacitor,
    // and the load as a resistor (0: the load draws the output current).
    // Without Cout the output is held at its voltage, an infinite capacitor.
    double Cout = 0, Rload = 0;

    double Period() const { return SwitchingPeriod(Ton, Toff); }
    // The design with its output held (no capacitor, no resistor): what the
    // regulation's searches over a current or a frequency take, where a
    // large capacitor's ripple does not move the operating point.
    TDesign HeldOutput() const {
        TDesign d = *this;
        d.Cout = d.Rload = 0;
        return d;
    }
    double Frequency() const { return 1 / Period(); }
    friend bool operator==(const TDesign&, const TDesign&) = default;
};

// What a rule asks of a value (undefined, NaN, never passes). Every value
// lies within ±MaxDesignMagnitude and a positive one at MinDesignMagnitude or
// above: beyond them the period's figures leave the number range (Cq1 =
// 1e300 F would give an infinite input power), and no part of a converter is
// that large or that small.
enum class TRule { Defined, NotNegative, Positive };
constexpr double MaxDesignMagnitude = 1e20, MinDesignMagnitude = 1e-20;
bool Accepts(TRule rule, double value);
const char* Requirement(TRule rule);  // "it must be greater than 0", ...
// What a value the rule refuses falls short of: the magnitudes' bound where
// it lies beyond them, else Requirement(rule).
const char* Requirement(TRule rule, double value);

struct TParameter {
    const char* Name;     // the engine's, the JSON document's and the SPICE deck's name: "Cres"
    const char* Unit;     // "F"
    const char* Setting;  // the settings key that holds it: "Elements.Cres"
    TRule Rule;
    double TDesign::*Member;
    const char* Meaning;  // "resonant capacitor"
};

// In the order the rules are checked and the documents list them.
std::span<const TParameter> DesignParameters();
const TParameter* FindParameter(std::string_view name);  // nullptr for none

// The first value of the design a rule refuses, in table order; nullptr when
// every one passes.
const TParameter* FirstRefused(const TDesign& design);
// The series resonance of Cres with Ls1 + Ls2 (f_r1) and with Ls1 + Lh (f_r2), Hz.
double SeriesResonance(const TDesign& d);
double MagnetisingResonance(const TDesign& d);
// First-harmonic approximation: the square wave's fundamental drives the tank,
// the rectifier and its load are a resistance that passes the output current's
// fundamental (amplitude π/2 · Iout) in phase with the fundamental of ±Vout
// (amplitude 4/π · Vout). Returns the output voltage at switching frequency
// f, or a negative number when no voltage passes that current.
double FirstHarmonicVout(const TDesign& d, double f, double iout);

// What is wrong with the design in a sentence ("Cq1 must be greater than 0"),
// empty when nothing is.
std::string DesignProblem(const TDesign& design);
