#include <cmath>
#include <utility>

#include "engine/functions.h"

TEngine::TEngine() { Init(); }

TEngine::~TEngine() = default;  // where TSRCValues is complete

void TEngine::Init() {
    StateChain.clear();
    LastError.clear();
    RunLog.clear();
    LogEnabled = false;
    InitialValues();
}

TDesign TEngine::CurrentDesign() const { return {Vin, Cq1, Cq2, Cres, Ls1, Ls2, Lh, R2, Ton, Toff, U, R1, Vf}; }

void TEngine::SetDesign(const TDesign& d) {
    Vin = d.Vin;
    Cq1 = d.Cq1;
    Cq2 = d.Cq2;
    Cres = d.Cres;
    Ls1 = d.Ls1;
    Ls2 = d.Ls2;
    Lh = d.Lh;
    R2 = d.R2;
    Ton = d.Ton;
    Toff = d.Toff;
    U = d.U;
    R1 = d.R1;
    Vf = d.Vf;
}

void TEngine::FreeStates() {
    RunLog.clear();
    StateChain.clear();
}

void TEngine::InitialValues() {
    Log([] { return std::string("initial values"); });
    Vin = Vout = Vcres_0 = Ih_0 = I2_0 = 0;
    Cq1 = Cq2 = Cres = Ls1 = Lh = Ls2 = R2 = 1;
    R1 = Vf = 0;
    Ton = Toff = 0.1;
    ValuesReset = true;
    Qout = IntIh = VOnMax = IOnMax = IOffMax = 0;
}

bool TEngine::TParameterRule::Accepts(double value) const {
    if (IsUndefined(value)) return false;
    switch (Range) {
    case Defined: return true;
    case NotNegative: return !(value < 0);
    case Positive: return !(value <= 0);
    }
    return false;
}

const char* TEngine::TParameterRule::Requirement() const {
    switch (Range) {
    case Defined: return "it must be a number";
    case NotNegative: return "it must not be negative";
    case Positive: return "it must be greater than 0";
    }
    return "";
}

const TEngine::TParameterRule* TEngine::FirstInvalidParameter() const {
    using R = TParameterRule;
    using E = TEngine;
    static const TParameterRule rules[] = {
        {"Vin", &E::Vin, R::NotNegative},  {"Vout", &E::Vout, R::NotNegative}, {"Vcres_0", &E::Vcres_0, R::Defined},
        {"Ih_0", &E::Ih_0, R::Defined},    {"Cq1", &E::Cq1, R::Positive},      {"Cq2", &E::Cq2, R::Positive},
        {"Cres", &E::Cres, R::Positive},   {"Ls1", &E::Ls1, R::Positive},      {"Ls2", &E::Ls2, R::Positive},
        {"Lh", &E::Lh, R::Positive},       {"R2", &E::R2, R::Positive},        {"Ton", &E::Ton, R::Positive},
        {"Toff", &E::Toff, R::Positive},   {"R1", &E::R1, R::NotNegative},     {"Vf", &E::Vf, R::NotNegative}};
    for (const TParameterRule& rule : rules)
        if (!rule.Accepts(this->*rule.Value)) return &rule;
    return nullptr;
}

void TEngine::ValidateParameters() {
    // The defaults pass every rule, so one reset makes the rest valid.
    if (FirstInvalidParameter() != nullptr) InitialValues();
}
