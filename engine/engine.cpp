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

void TSRCValues::ValidateParameters() {
    const auto undefinedOrNegative = [](double v) { return IsUndefined(v) || v < 0; };
    const auto undefinedOrNotPositive = [](double v) { return IsUndefined(v) || v <= 0; };

    // Each rule reads the current value, so the checks after a reset see the defaults.
    const auto check = [](bool invalid) {
        if (invalid) InitialValues();
    };
    check(undefinedOrNegative(Vin));
    check(undefinedOrNegative(Vout));
    check(IsUndefined(Vcres_0));
    check(IsUndefined(Ih_0));
    check(undefinedOrNotPositive(Cq1));
    check(undefinedOrNotPositive(Cq2));
    check(undefinedOrNotPositive(Cres));
    check(undefinedOrNotPositive(Ls1));
    check(undefinedOrNotPositive(Ls2));
    check(undefinedOrNotPositive(Lh));
    check(undefinedOrNotPositive(R2));
    check(undefinedOrNotPositive(Ton));
    check(undefinedOrNotPositive(Toff));
}
