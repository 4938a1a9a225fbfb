#include <cmath>

#include "functions.h"

void TSRCValues::Init() {
    StateChain.clear();
    LastError.clear();
    RunLog.clear();
    LogEnabled = false;
    InitialValues();
}

void TSRCValues::FreeStates() {
    RunLog.clear();
    StateChain.clear();
}

void TSRCValues::InitialValues() {
    Log([] { return std::string("initial values"); });
    Vin = Vout = Vcres_0 = Ih_0 = I2_0 = 0;
    Cq1 = Cq2 = Cres = Ls1 = Lh = Ls2 = R2 = 1;
    Ton = Toff = 0.1;
    ValuesReset = true;
    Qout = IntIh = VOnMax = IOnMax = IOffMax = 0;
}

const char* TSRCValues::FirstInvalidParameter() {
    const auto undefinedOrNegative = [](double v) { return IsUndefined(v) || v < 0; };
    const auto undefinedOrNotPositive = [](double v) { return IsUndefined(v) || v <= 0; };
    if (undefinedOrNegative(Vin)) return "Vin";
    if (undefinedOrNegative(Vout)) return "Vout";
    if (IsUndefined(Vcres_0)) return "Vcres_0";
    if (IsUndefined(Ih_0)) return "Ih_0";
    if (undefinedOrNotPositive(Cq1)) return "Cq1";
    if (undefinedOrNotPositive(Cq2)) return "Cq2";
    if (undefinedOrNotPositive(Cres)) return "Cres";
    if (undefinedOrNotPositive(Ls1)) return "Ls1";
    if (undefinedOrNotPositive(Ls2)) return "Ls2";
    if (undefinedOrNotPositive(Lh)) return "Lh";
    if (undefinedOrNotPositive(R2)) return "R2";
    if (undefinedOrNotPositive(Ton)) return "Ton";
    if (undefinedOrNotPositive(Toff)) return "Toff";
    return nullptr;
}

void TSRCValues::ValidateParameters() {
    // The defaults pass every rule, so one reset makes the rest valid.
    if (FirstInvalidParameter() != nullptr) InitialValues();
}
