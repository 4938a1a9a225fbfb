#include "engine/design.h"

#include <cmath>

bool Accepts(TRule rule, double value) {
    if (std::isnan(value)) return false;
    switch (rule) {
    case TRule::Defined: return true;
    case TRule::NotNegative: return !(value < 0);
    case TRule::Positive: return !(value <= 0);
    }
    return false;
}

const char* Requirement(TRule rule) {
    switch (rule) {
    case TRule::Defined: return "it must be a number";
    case TRule::NotNegative: return "it must not be negative";
    case TRule::Positive: return "it must be greater than 0";
    }
    return "";
}

const std::array<TParameter, 11>& DesignParameters() {
    using D = TDesign;
    static const std::array<TParameter, 11> table = {{
        {"Vin", "V", "Elements.Vin", TRule::NotNegative, &D::Vin, "input voltage of the half bridge"},
        {"Cq1", "F", "Elements.Cq1", TRule::Positive, &D::Cq1, "capacitance across Q1"},
        {"Cq2", "F", "Elements.Cq2", TRule::Positive, &D::Cq2, "capacitance across Q2"},
        {"Cres", "F", "Elements.Cres", TRule::Positive, &D::Cres, "resonant capacitor"},
        {"Ls1", "H", "Elements.Ls1", TRule::Positive, &D::Ls1, "primary leakage inductance"},
        {"Ls2", "H", "Elements.Ls2", TRule::Positive, &D::Ls2, "secondary leakage inductance, primary-referred"},
        {"Lh", "H", "Elements.Lh", TRule::Positive, &D::Lh, "magnetising inductance"},
        {"R2", "Ohm", "Elements.R2", TRule::Positive, &D::R2, "secondary series resistance, primary-referred"},
        {"Ton", "s", "Clocking.Ton", TRule::Positive, &D::Ton, "on-time of each switch"},
        {"Toff", "s", "Clocking.Toff", TRule::Positive, &D::Toff, "dead time after each on-time"},
        {"U", "", "Elements.u", TRule::Positive, &D::U, "turns ratio (primary : secondary)"},
    }};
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

std::string DesignProblem(const TDesign& design) {
    const TParameter* p = FirstRefused(design);
    if (p == nullptr) return "";
    // "it must ..." as "Cq1 must ...".
    return std::string(p->Name) + (Requirement(p->Rule) + 2);
}
