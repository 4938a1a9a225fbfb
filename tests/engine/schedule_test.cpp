/*
 * Checks which switch action the engine reports next for a given time, and how switch-state keys
 * are written as text and reset. The fixture puts an on-time of 3 µs and a dead time of 50 ns into
 * the shared engine E, and the schedule tests then query NextSwitchAction, comparing the action,
 * its instant or the log. The key tests use no engine state.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/functions.h"
#include "tests/common/engine.h"

namespace {

class Schedule : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        E.Init();
        E.Ton = 3e-6;
        E.Toff = 50e-9;
    }
    void TearDown() override { E.Init(); }

    // Adds in the same order as the expected instants: floating-point sums depend on order, and
    // the tests compare them exactly, so 2 * (Ton + Toff) could differ in the last digit.
    static double PeriodEnd() {
        return ((E.Ton + E.Toff) + E.Ton) + E.Toff;
    }
};

TEST_F(Schedule, NextActionAtTheListedInstants) {
    const double on = E.Ton, off = E.Toff, end = PeriodEnd();
    struct Case { double t; TSwitchAction action; double T; };
    const Case cases[] = {
        {-1e-9, Q1_close, 0},
        {0, Q1_open, on},                        // Q1's closing at 0 counts as past
        {1e-6, Q1_open, on},
        {on, Q2_close, on + off},
        {on + off, Q2_open, (on + off) + on},
        {4e-6, Q2_open, (on + off) + on},
        {(on + off) + on, Q1_close, end},
        {std::nextafter(end, 0.0), Q1_close, end},  // the running sum equals the period end
        {end, Q1_open, end + on},                   // next period
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t);
        // No case expects -1, so a T left unwritten fails the comparison.
        double T = -1;
        EXPECT_EQ(E.NextSwitchAction(c.t, T), c.action);
        EXPECT_EQ(T, c.T);
    }
}

TEST_F(Schedule, InstantsWithoutAnActionReturnAtOnce) {
    struct Case { double t; double ton; double toff; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {nan, 3e-6, 50e-9},
        {Undefined, 3e-6, 50e-9},
        {HUGE_VAL, 3e-6, 50e-9},
        {1e-6, 0, 0},      // sums that never grow
        {1e-6, nan, 50e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t=" << c.t << " Ton=" << c.ton << " Toff=" << c.toff);
        E.Ton = c.ton;
        E.Toff = c.toff;
        double T = 0;
        EXPECT_EQ(E.NextSwitchAction(c.t, T), NoAction);
    }
}

// Each call logs one line, carrying the action's instant rather than the queried time: 4e-6 gives
// 3 + 0.05 + 3 = 6.05 µs.
TEST_F(Schedule, LogLinesHaveTheirExactBlanks) {
    E.LogEnabled = true;
    double T;
    E.NextSwitchAction(-1, T);
    E.NextSwitchAction(0, T);
    E.NextSwitchAction(3e-6, T);
    E.NextSwitchAction(4e-6, T);
    const std::vector<std::string> expected = {
        "   next switch action: Q1_close    t=0",
        "   next switch action: Q1_open    t=3E-6",
        "   next switch action: Q2_close    t=3.05E-6",
        "   next switch action: Q2_open    t=6.05E-6",
    };
    EXPECT_EQ(E.RunLog, expected);
}

// With neither switch off the text is "i" whatever D is; otherwise D appends "_D".
TEST(StateKey, TextForm) {
    struct Case { TStateKey key; const char* text; };
    const Case cases[] = {
        {{swClosed, swClosed, true}, "i"},
        {{swDiode, swClosed, false}, "i"},
        {{swOff, swDiode, true}, "Qd2_D"},
        {{swOff, swClosed, false}, "Qc2"},
        {{swClosed, swOff, true}, "Qc1_D"},
        {{swOff, swOff, false}, "0"},
        {{swOff, swOff, true}, "0_D"},
        {{swDiode, swOff, false}, "Qd1"},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyToStr(c.key), c.text);
}

TEST(StateKey, InitKey) {
    // Differs from the first expected key in all three fields, so InitKey must overwrite each, D
    // included.
    TStateKey key{swDiode, swOff, true};
    InitKey(key, true);
    EXPECT_EQ(key, (TStateKey{swClosed, swClosed, false}));
    InitKey(key, false);
    EXPECT_EQ(key, (TStateKey{swOff, swOff, false}));
}

}  // namespace
