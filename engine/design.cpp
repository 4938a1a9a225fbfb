/*
 * Holds the one table of design parameters, the rules their values must pass, and first estimates
 * of the tank's behaviour. Each row pairs a name and a rule with a pointer to its TDesign member,
 * so the checks loop over rows instead of naming fields. DesignProblem takes the first row
 * FirstRefused finds and words its failure through Requirement. The resonance and first-harmonic
 * functions check nothing and expect a design that has passed the rules.
 */
#include "engine/design.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace {

bool WithinMagnitudes(TRule rule, double value) {
    // Infinity and NaN fail the upper bound. The lower bound is for Positive alone: 1e-21 fails
    // there but passes as NotNegative, as 0 must.
    return std::fabs(value) <= MaxDesignMagnitude && (rule != TRule::Positive || !(value < MinDesignMagnitude));
}

}  // namespace

bool Accepts(TRule rule, double value) {
    // Has to come first in spirit with the negated comparisons below, which are true for NaN.
    if (std::isnan(value)) return false;
    switch (rule) {
    case TRule::Defined: return WithinMagnitudes(rule, value);
    case TRule::NotNegative: return !(value < 0) && WithinMagnitudes(rule, value);
    case TRule::Positive: return !(value <= 0) && WithinMagnitudes(rule, value);
    }
    return false;
}

const char* Requirement(TRule rule, double value) {
    // True when the sign suits the rule, so that only the magnitude can be at fault. For Positive,
    // -5 gets the plain sentence and 1e-21 the one about the bounds.
    const bool sized = !std::isnan(value) && (rule != TRule::Positive || value > 0) &&
                       (rule != TRule::NotNegative || value >= 0);
    if (!sized || WithinMagnitudes(rule, value)) return Requirement(rule);
    // The bounds are written out in these texts and must change together with MaxDesignMagnitude
    // and MinDesignMagnitude.
    return rule == TRule::Positive ? "it must lie within 1e-20 to 1e20" : "it must be at most 1e20 in magnitude";
}

const char* Requirement(TRule rule) {
    switch (rule) {
    // DesignProblem cuts the leading "it" off these sentences, so each has to begin with it.
    case TRule::Defined: return "it must be a number";
    case TRule::NotNegative: return "it must not be negative";
    case TRule::Positive: return "it must be greater than 0";
    }
    return "";
}

std::span<const TParameter> DesignParameters() {
    using D = TDesign;
    // Static, so the span and the row pointers handed out stay valid. A TDesign field without a
    // row here is not checked by FirstRefused.
    static const TParameter table[] = {
        {"Vin", "V", "Elements.Vin", TRule::NotNegative, &D::Vin, "input voltage of the half bridge"},
        {"Cq1", "F", "Elements.Cq1", TRule::Positive, &D::Cq1, "capacitance across Q1"},
        {"Cq2", "F", "Elements.Cq2", TRule::Positive, &D::Cq2, "capacitance across Q2"},
        {"Cres", "F", "Elements.Cres", TRule::Positive, &D::Cres, "resonant capacitor"},
        {"Ls1", "H", "Elements.Ls1", TRule::Positive, &D::Ls1, "primary leakage inductance"},
        {"Ls2", "H", "Elements.Ls2", TRule::Positive, &D::Ls2, "secondary leakage inductance, primary-referred"},
        {"Lh", "H", "Elements.Lh", TRule::Positive, &D::Lh, "magnetising inductance"},
        {"R2", "Ohm", "Elements.R2", TRule::NotNegative, &D::R2, "secondary series resistance, primary-referred"},
        {"Ton", "s", "Clocking.Ton", TRule::Positive, &D::Ton, "on-time of each switch"},
        {"Toff", "s", "Clocking.Toff", TRule::Positive, &D::Toff, "dead time after each on-time"},
        {"U", "", "Elements.u", TRule::Positive, &D::U,
         "turns ratio (primary : secondary); the secondary-side figures and Vf use it"},
        {"R1", "Ohm", "Elements.R1", TRule::NotNegative, &D::R1,
         "series resistance of the primary loop (switch on-resistance, primary winding, ESR of Cres)"},
        {"Vf", "V", "Elements.Vf", TRule::NotNegative, &D::Vf,
         "forward voltage of each rectifier diode, secondary side (two conduct at a time)"},
        {"Cout", "F", "Elements.Cout", TRule::NotNegative, &D::Cout,
         "output capacitor, secondary side; 0: the output held at its voltage"},
        {"Rload", "Ohm", "Elements.Rload", TRule::NotNegative, &D::Rload,
         "load resistor, secondary side, with an output capacitor; 0: the load draws the output current"},
    };
    return table;
}

const TParameter* FindParameter(std::string_view name) {
    for (const TParameter& p : DesignParameters())
        if (name == p.Name) return &p;
    return nullptr;
}

const TParameter* FirstRefused(const TDesign& design) {
    for (const TParameter& p : DesignParameters())
        if (!Accepts(p.Rule, design.*p.Member)) return &p;
    return nullptr;
}

// The default design has 10 µH and 100 nF, which gives about 159 kHz.
double SeriesResonance(const TDesign& p) { return 1 / (2 * std::numbers::pi * std::sqrt((p.Ls1 + p.Ls2) * p.Cres)); }

double MagnetisingResonance(const TDesign& p) {
    return 1 / (2 * std::numbers::pi * std::sqrt((p.Ls1 + p.Lh) * p.Cres));
}

double FirstHarmonicVout(const TDesign& p, double f, double iout) {
    using C = std::complex<double>;
    // The frequency f must be above 0, as the impedances below divide by w.
    const double w = 2 * std::numbers::pi * f;
    const C j(0, 1);
    const C z1 = p.R1 + j * w * p.Ls1 + 1.0 / (j * w * p.Cres);  // R1, Cres and Ls1
    const C zh = j * w * p.Lh;
    const double i2 = std::numbers::pi / 2 * iout;  // fundamental of the rectifier current, the phase reference
    // V1 = I1·Z1 + V_Lh with V_Lh = I2·(jωLs2 + R2) + 4/π·(Vout + Vd) and I1 = I2 + V_Lh/Zh:
    // V1 = A + B·(Vout + Vd), Vd the diodes' drop referred to the primary.
    const C a = i2 * ((j * w * p.Ls2 + p.R2) * (1.0 + z1 / zh) + z1);
    const C b = 4 / std::numbers::pi * (1.0 + z1 / zh);
    const double c = 2 * p.Vin / std::numbers::pi;  // fundamental amplitude of the half bridge's square wave
    // |A + B·x| = c for the largest x ≥ 0.
    const double bb = std::norm(b), ab = (a * std::conj(b)).real();
    const double discriminant = ab * ab - bb * (std::norm(a) - c * c);
    // The negated test also catches NaN. bb is the divisor below and must not be 0.
    if (!(discriminant >= 0) || bb == 0) return -1;
    // The plus sign picks the larger root, and two diode drops, referred by U, come off it. At no
    // load, with R1 and Vf 0 and Ls1 cancelling Cres, 380 V in gives 241.9 / 1.273 = 190 V.
    const double x = (-ab + std::sqrt(discriminant)) / bb - 2 * p.U * p.Vf;
    return x >= 0 ? x : -1;
}

std::string DesignProblem(const TDesign& design) {
    // Only the first refused value in table order is reported: with Cq1 and Ton both 0, the answer
    // is "Cq1 must be greater than 0".
    const TParameter* p = FirstRefused(design);
    if (p == nullptr) return "";
    // "it must ..." as "Cq1 must ...".
    return std::string(p->Name) + (Requirement(p->Rule, design.*p->Member) + 2);
}
