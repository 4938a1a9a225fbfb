/*
 * Checks how the engine's parameters are reset, validated and logged, without calculating a
 * period. The tests work on the one global engine E, so the fixture gives each of them a valid
 * design first and initialises E again afterwards. A test then spoils or sets single fields, calls
 * one engine method and reads the outcome from the parameters, the ValuesReset flag and the log.
 */
#include <limits>

#include <gtest/gtest.h>

#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "engine/api.h"
#include "engine/functions.h"

namespace {

// Exact comparison is right here, since defaults are assigned and not calculated. E.U is left out
// because InitialValues keeps it.
bool HasDefaults() {
    return E.Vin == 0 && E.Vout == 0 && E.Vcres_0 == 0 && E.Ih_0 == 0 && E.I2_0 == 0 &&
           E.Cq1 == 1 && E.Cq2 == 1 && E.Cres == 1 && E.Ls1 == 1 && E.Lh == 1 &&
           E.Ls2 == 1 && E.R2 == 1 && E.Ton == 0.1 && E.Toff == 0.1;
}

class EngineData : public testing::Test {
protected:
    void SetUp() override {
        E.Init();
        ApplyDesign(E, StartDesign());  // a valid parameter set
        // Init leaves this flag true, so it is cleared here for a later true to prove a new reset.
        E.ValuesReset = false;
    }
    void TearDown() override { E.Init(); }
};

TEST_F(EngineData, InitLeavesDefaultsAndAnEmptyLog) {
    E.LogEnabled = true;
    E.RunLog = {"old"};
    E.LastError = "old";
    E.Init();
    EXPECT_TRUE(HasDefaults());
    EXPECT_TRUE(E.ValuesReset);
    EXPECT_FALSE(E.LogEnabled);
    EXPECT_TRUE(E.RunLog.empty());
    EXPECT_TRUE(E.LastError.empty());
    EXPECT_TRUE(E.StateChain.empty());
}

TEST_F(EngineData, UndefinedParameterResetsEverythingOnce) {
    E.LogEnabled = true;
    E.Ls2 = Undefined;
    E.Cres = 0;  // a second invalid value checked before Ls2: still one reset
    E.ValidateParameters();
    EXPECT_TRUE(HasDefaults());
    EXPECT_TRUE(E.ValuesReset);
    // The log must be enabled for this check: its single entry shows that two invalid values led
    // to one reset.
    EXPECT_EQ(E.RunLog, std::vector<std::string>{"initial values"});
}

TEST_F(EngineData, ValidationRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* name; double* parameter; double value; bool valid; };
    const Case cases[] = {
        {"Vin=0", &E.Vin, 0, true},
        {"Vout=0", &E.Vout, 0, true},
        {"Vcres_0<0", &E.Vcres_0, -100, true},
        {"Ih_0<0", &E.Ih_0, -2, true},
        {"I2_0=NaN", &E.I2_0, nan, true},
        {"I2_0=Undefined", &E.I2_0, Undefined, true},
        {"Vin<0", &E.Vin, -1, false},
        {"Vout<0", &E.Vout, -1e-9, false},
        {"Vcres_0 undefined", &E.Vcres_0, Undefined, false},
        {"Ih_0 undefined", &E.Ih_0, Undefined, false},
        {"Cq1=0", &E.Cq1, 0, false},
        {"Cq2<0", &E.Cq2, -1e-12, false},
        {"Cres=0", &E.Cres, 0, false},
        {"Ls1 undefined", &E.Ls1, Undefined, false},
        {"Lh<0", &E.Lh, -500e-6, false},
        {"R2=0", &E.R2, 0, true},
        {"R2<0", &E.R2, -0.1, false},
        {"Ton=0", &E.Ton, 0, false},
        {"Toff undefined", &E.Toff, Undefined, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyDesign(E, StartDesign());  // a valid parameter set
        // Without this, the flag set by one invalid case would still be true in the next valid
        // one.
        E.ValuesReset = false;
        *c.parameter = c.value;
        E.ValidateParameters();
        EXPECT_EQ(E.ValuesReset, !c.valid);
        // A single default value is not a reset: with Vin = 0 the design's other values still
        // differ, so this stays false.
        EXPECT_EQ(HasDefaults(), !c.valid);
    }
}

TEST_F(EngineData, InitialValuesKeepsTheTurnsRatioAndClearsResults) {
    E.U = 4.5;
    // Any nonzero value would do: it makes the zeros below proof of clearing.
    E.Qout = E.IntIh = E.VOnMax = E.IOnMax = E.IOffMax = 7;
    E.InitialValues();
    EXPECT_EQ(E.U, 4.5);
    EXPECT_TRUE(HasDefaults());
    for (double result : {E.Qout, E.IntIh, E.VOnMax, E.IOnMax, E.IOffMax}) EXPECT_EQ(result, 0);
}

TEST_F(EngineData, LogIsWrittenOnlyWhileEnabled) {
    E.InitialValues();
    EXPECT_TRUE(E.RunLog.empty());
    E.LogEnabled = true;
    E.InitialValues();
    EXPECT_EQ(E.RunLog.size(), 1u);
}

TEST_F(EngineData, FreeStatesDestroysTheChainAndEmptiesTheLog) {
    // The chain owns its states, so emptying it also destroys them.
    E.StateChain.push_back(TSRCValues::Create(E, {swClosed, swOff, false}));
    E.StateChain.push_back(nullptr);  // positions may be empty
    E.StateChain.push_back(TSRCValues::Create(E, {swOff, swOff, true}));
    E.RunLog = {"a", "b"};
    E.FreeStates();
    EXPECT_TRUE(E.StateChain.empty());
    EXPECT_TRUE(E.RunLog.empty());
}

}  // namespace
