#include <cmath>
#include <utility>

#include "engine/api.h"
#include "engine/functions.h"

void TSRCValues::Init() {
    StateChain.clear();
    LastError.clear();
    RunLog.clear();
    LogEnabled = false;
    InitialValues();
}

TEngineHooks::TEngineHooks(TGraph2D& graph, std::function<void(const std::string&)> showMessage) {
    TSRCValues::Graph = &graph;
    TSRCValues::ShowMessage = std::move(showMessage);
    TSRCValues::Init();
}

TEngineHooks::~TEngineHooks() {
    TSRCValues::FreeStates();
    TSRCValues::Graph = nullptr;
    TSRCValues::ShowMessage = nullptr;
}

TDesign TSRCValues::CurrentDesign() { return {Vin, Cq1, Cq2, Cres, Ls1, Ls2, Lh, R2, Ton, Toff, U, R1, Vf}; }

void TSRCValues::SetDesign(const TDesign& d) {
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

void TSRCValues::FreeStates() {
    RunLog.clear();
    StateChain.clear();
}

void TSRCValues::InitialValues() {
    Log([] { return std::string("initial values"); });
    Vin = Vout = Vcres_0 = Ih_0 = I2_0 = 0;
    Cq1 = Cq2 = Cres = Ls1 = Lh = Ls2 = R2 = 1;
    R1 = Vf = 0;
    Ton = Toff = 0.1;
    ValuesReset = true;
    Qout = IntIh = VOnMax = IOnMax = IOffMax = 0;
}

bool TSRCValues::TParameterRule::Accepts(double value) const {
    if (IsUndefined(value)) return false;
    switch (Range) {
    case Defined: return true;
    case NotNegative: return !(value < 0);
    case Positive: return !(value <= 0);
    }
    return false;
}

const char* TSRCValues::TParameterRule::Requirement() const {
    switch (Range) {
    case Defined: return "it must be a number";
    case NotNegative: return "it must not be negative";
    case Positive: return "it must be greater than 0";
    }
    return "";
}

const TSRCValues::TParameterRule* TSRCValues::FirstInvalidParameter() {
    using R = TParameterRule;
    // The table points at this thread's parameters: each thread has an engine of its own.
    static thread_local const TParameterRule rules[] = {
        {"Vin", &Vin, R::NotNegative},  {"Vout", &Vout, R::NotNegative}, {"Vcres_0", &Vcres_0, R::Defined},
        {"Ih_0", &Ih_0, R::Defined},    {"Cq1", &Cq1, R::Positive},      {"Cq2", &Cq2, R::Positive},
        {"Cres", &Cres, R::Positive},   {"Ls1", &Ls1, R::Positive},      {"Ls2", &Ls2, R::Positive},
        {"Lh", &Lh, R::Positive},       {"R2", &R2, R::Positive},        {"Ton", &Ton, R::Positive},
        {"Toff", &Toff, R::Positive},   {"R1", &R1, R::NotNegative},     {"Vf", &Vf, R::NotNegative}};
    for (const TParameterRule& rule : rules)
        if (!rule.Accepts(*rule.Value)) return &rule;
    return nullptr;
}

void TSRCValues::ValidateParameters() {
    // The defaults pass every rule, so one reset makes the rest valid.
    if (FirstInvalidParameter() != nullptr) InitialValues();
}
