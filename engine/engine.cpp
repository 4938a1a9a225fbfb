#include <cmath>
#include <utility>
#include <vector>

#include "engine/functions.h"

TEngine::TEngine() {
    U = 0;  // a new engine's numbers are 0; the defaults keep the turns ratio
    Init();
}

TEngine::~TEngine() = default;  // where TSRCValues is complete

void TEngine::Init() {
    StateChain.clear();
    LastError.clear();
    RunLog.clear();
    LogEnabled = false;
    InitialValues();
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

namespace {

// The engine's rules: the design table's kinds, read as the engine reads its
// own values (a defined value is any but Undefined; a sign test passes NaN).
std::vector<TEngine::TParameterRule> EngineRules() {
    using R = TEngine::TParameterRule;
    const auto range = [](TRule rule) {
        switch (rule) {
        case TRule::Defined: return R::Defined;
        case TRule::NotNegative: return R::NotNegative;
        case TRule::Positive: return R::Positive;
        }
        return R::Defined;
    };
    std::vector<R> rules;
    for (const TParameter& p : DesignParameters()) {
        if (p.Member == &TDesign::U) continue;
        rules.push_back({p.Name, p.Member, range(p.Rule)});
        if (p.Member == &TDesign::Vin) {
            rules.push_back({"Vout", &TEngine::Vout, R::NotNegative});
            rules.push_back({"Vcres_0", &TEngine::Vcres_0, R::Defined});
            rules.push_back({"Ih_0", &TEngine::Ih_0, R::Defined});
        }
    }
    return rules;
}

}  // namespace

const TEngine::TParameterRule* TEngine::FirstInvalidParameter() const {
    static const std::vector<TParameterRule> rules = EngineRules();
    for (const TParameterRule& rule : rules)
        if (!rule.Accepts(this->*rule.Value)) return &rule;
    return nullptr;
}

void TEngine::ValidateParameters() {
    // The defaults pass every rule, so one reset makes the rest valid.
    if (FirstInvalidParameter() != nullptr) InitialValues();
}
