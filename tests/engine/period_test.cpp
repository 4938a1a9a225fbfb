#include <cmath>
#include <limits>
#include <random>

#include "tests/engine/circuit_rules.h"
#include "tests/engine/engine_fixture.h"
#include "tests/common/compare.h"

namespace {

class Period : public EngineTest {
protected:
    static int Count(const std::string& prefix) {
        int n = 0;
        for (const std::string& line : E.RunLog) n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(Period, FirstKeyFollowsTheStartCurrent) {
    E.I2_0 = 0;
    ASSERT_TRUE(E.CalcPeriod());
    EXPECT_EQ(KeyToStr(E.StateChain[0]->Key), "Qc1");
    EXPECT_NE(dynamic_cast<TDOpen*>(E.StateChain[0].get()), nullptr);
    E.I2_0 = 0.3;
    E.CalcPeriod();
    EXPECT_EQ(KeyToStr(E.StateChain[0]->Key), "Qc1_D");
    EXPECT_NE(dynamic_cast<TDShort*>(E.StateChain[0].get()), nullptr);
}

TEST_F(Period, ChainCoversThePeriodInOrder) {
    ASSERT_TRUE(E.CalcPeriod());
    EXPECT_EQ(E.LastError, "");
    const auto& chain = E.StateChain;
    EXPECT_EQ(chain.front()->T0, 0);
    EXPECT_EQ(chain.back()->TEnd, ((E.Ton + E.Toff) + E.Ton) + E.Toff);
    for (std::size_t i = 1; i < chain.size(); ++i) EXPECT_EQ(chain[i]->T0, chain[i - 1]->TEnd);
}

TEST_F(Period, PeriodsLastInstantBelongsToTheLastState) {
    // With Ton = 4 µs, 2·(Ton + Toff) lies one rounding step beyond the summed
    // period end: the table's last row, taken there, must still have values.
    E.Ton = 4e-6;
    ASSERT_TRUE(E.CalcPeriod());
    const double shownEnd = 2 * (E.Ton + E.Toff);
    ASSERT_LT(E.StateChain.back()->TEnd, shownEnd);
    Draw();
    Graph->XAxes[0]->ViewMin = 0;
    Graph->XAxes[0]->ViewMax = shownEnd;
    TMemoryStream stream;
    std::string error;
    ASSERT_TRUE(Graph->ExportTable(stream, 100, error));
    const std::string& table = stream.Bytes();
    const std::string lastRow = table.substr(table.rfind("\r\n", table.size() - 3) + 2);
    EXPECT_EQ(lastRow.find("Nan"), std::string::npos) << lastRow;
    // Only the last state reaches past its end; the others stop at theirs.
    const IFunction& first = *Curves.Curves().front().I1->Fn;
    EXPECT_TRUE(IsUndefined(first.Eval(std::nextafter(E.StateChain.front()->TEnd, 1.0))));
}

TEST_F(Period, UnchangedInputsReuseEveryState) {
    ASSERT_TRUE(E.CalcPeriod());
    std::vector<TSRCValues*> first;
    for (auto& state : E.StateChain) first.push_back(state.get());
    ASSERT_TRUE(E.CalcPeriod());
    std::vector<TSRCValues*> second;
    for (auto& state : E.StateChain) second.push_back(state.get());
    EXPECT_EQ(first, second);
}

TEST_F(Period, ShorterChainDestroysTheSurplus) {
    E.Vout = 120;  // the rectifier conducts: conducting states in the chain
    ASSERT_TRUE(E.CalcPeriod());
    const std::size_t longer = E.StateChain.size();
    TSRCValues* firstState = E.StateChain[0].get();
    E.Vout = 1e4;  // never conducts
    ASSERT_TRUE(E.CalcPeriod());
    EXPECT_LT(E.StateChain.size(), longer);
    EXPECT_EQ(E.StateChain[0].get(), firstState);  // same key at position 0: kept
    for (auto& state : E.StateChain) EXPECT_FALSE(state->Key.D);
}

TEST_F(Period, ShootThroughKeysGetNoState) {
    E.StateChain.clear();
    TStateKey none;
    InitKey(none, true);
    EXPECT_FALSE(E.EnsureState(2, none));
    EXPECT_FALSE(E.EnsureState(1, {swDiode, swClosed, true}));
    ASSERT_EQ(E.StateChain.size(), 3u);
    for (auto& state : E.StateChain) EXPECT_EQ(state, nullptr);
    EXPECT_TRUE(E.EnsureState(1, {swOff, swDiode, true}));
    EXPECT_NE(dynamic_cast<TDShort*>(E.StateChain[1].get()), nullptr);
}

TEST_F(Period, MoreThanHundredStatesAreCutOff) {
    // A 2 ms on-time: the magnetising resonance rings about 40 times, and its
    // peaks just reach Vout, so the rectifier conducts at each of them while
    // R2 takes little of the energy away.
    E.Ton = 2e-3;
    E.R2 = 0.01;
    E.Vout = 185;
    EXPECT_FALSE(E.CalcPeriod());  // an incomplete period is no result
    EXPECT_EQ(E.LastError, "Too many states!");
    EXPECT_EQ(E.StateChain.size(), 101u);
}

TEST_F(Period, InvalidParameterRunsWithTheDefaults) {
    E.LogEnabled = true;
    E.Toff = 0;
    EXPECT_TRUE(E.CalcPeriod());
    EXPECT_TRUE(E.ValuesReset);
    EXPECT_EQ(E.LastError, "");
    EXPECT_EQ(E.Ton, 0.1);
    // The period line shows the values before the reset.
    ASSERT_GE(E.RunLog.size(), 2u);
    EXPECT_EQ(E.RunLog[0], " period   Vin=380   Vout=180");
    EXPECT_EQ(E.RunLog[1], "initial values");
    EXPECT_EQ(Count("initial values"), 1);
}

TEST_F(Period, StronglyDampedSecondaryRunsAndKeepsTheRules) {
    // With Cres = 100 nF, R2 between about 20 and 42 Ω gives the conducting
    // state three real roots: solved as three real modes.
    E.R2 = 30;
    E.Vout = 100;
    ASSERT_TRUE(E.CalcPeriod());
    EXPECT_EQ(E.LastError, "");
    bool conducting = false;
    for (const auto& state : E.StateChain)
        if (state->Key.D && state->Duration() > 0 && (state->Key.Q1 != swOff || state->Key.Q2 != swOff)) {
            conducting = true;
            EXPECT_LT(state->StateModes().Mu, 0);  // a real pair
        }
    EXPECT_TRUE(conducting);
    EXPECT_EQ(BrokenCircuitRule(), "");
}

TEST_F(Period, ValuesWithoutANumberFailTheRun) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* name; double* parameter; double value; };
    const Case cases[] = {
        {"Vcres_0", &E.Vcres_0, nan},  // only Undefined is caught by the validation
        {"Vin", &E.Vin, nan},
        {"I2_0", &E.I2_0, nan},
        {"Vin", &E.Vin, HUGE_VAL},
        {"Ton", &E.Ton, nan},
        {"Toff", &E.Toff, HUGE_VAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyDesign(E, StartDesign());
        *c.parameter = c.value;
        EXPECT_FALSE(E.CalcPeriod());
        EXPECT_NE(E.LastError, "");
    }
}

class SteadyState : public Period {};

TEST_F(SteadyState, FixedVoltageEndsWhereItStarts) {
    E.LogEnabled = true;
    EXPECT_EQ(E.SteadyState(TPeriodTarget::OutputVoltage(180)), E.Vin / 2);
    EXPECT_EQ(E.LastError, "");
    EXPECT_EQ(E.RunLog[0], "goto steady state");
    EXPECT_EQ(Count("goto steady state"), 1);
    EXPECT_EQ(E.Vout, 180);
    EXPECT_LT(E.PeriodicityResidual(), 1e-9);
    // The end values are the next start values, and they are the start's.
    const TSRCValues& first = *E.StateChain.front();
    const TSRCValues& last = *E.StateChain.back();
    const double d = last.Duration();
    EXPECT_EQ(E.Vcres_0, last.VCres(d));
    EXPECT_EQ(E.Ih_0, last.Ih(d));
    EXPECT_EQ(E.I2_0, last.I2(d));
    EXPECT_NEAR(E.Vcres_0, first.Vcres0, 1e-9 * E.Vin);
}

TEST_F(SteadyState, SearchFindsThePeriodicStateThatPassesTheWantedCharge) {
    const double q = (E.Ton + E.Toff) * (1.0 * 2);  // 1 A out
    const double v = E.SteadyState(TPeriodTarget::ChargePerPeriod(q));
    EXPECT_EQ(E.LastError, "");
    EXPECT_NEAR(v, 188.7149, 1e-4);
    EXPECT_EQ(E.Vout, v);
    EXPECT_TRUE(RelativelyNear(E.Qout, q, 1e-9));
    EXPECT_EQ(E.WantedCharge, q);

    // One more period from the carried-over start values ends there again.
    const double ih = E.Ih_0, i2 = E.I2_0, vc = E.Vcres_0;
    ASSERT_TRUE(E.CalcPeriod());
    const TSRCValues& last = *E.StateChain.back();
    const double d = last.Duration();
    EXPECT_NEAR(last.Ih(d), ih, 1e-9);
    EXPECT_NEAR(last.I2(d), i2, 1e-9);
    EXPECT_NEAR(last.VCres(d), vc, 1e-7);
}

TEST_F(SteadyState, TransientStartupRunsOnePeriodFromRest) {
    E.Ih_0 = 3;
    E.I2_0 = 1;
    EXPECT_TRUE(E.TransientStartup());
    EXPECT_EQ(E.Vcres_0, 190);
    EXPECT_EQ(E.Ih_0, 0);
    EXPECT_EQ(E.I2_0, 0);
    EXPECT_EQ(E.StateChain[0]->Vcres0, 190);
    EXPECT_EQ(KeyToStr(E.StateChain[0]->Key), "Qc1");
}

// Random designs over many decades, with values the validation lets through:
// every run returns, its figures are finite or the run reports why not, and
// every period keeps the circuit's rules.
TEST_F(SteadyState, EveryRunReturnsWithFiniteResultsOrAReason) {
    std::mt19937_64 random(20261217);
    const auto logUniform = [&](double lo, double hi) {
        return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(random));
    };
    const double specials[] = {0.0, -1.0, Undefined, std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, 1e-300};
    std::uniform_int_distribution<int> pick(0, 40);
    const auto maybeSpecial = [&](double value) {
        const int k = pick(random);
        return k < static_cast<int>(std::size(specials)) ? specials[k] : value;
    };
    const auto finite = [] {
        return std::isfinite(E.Qout) && std::isfinite(E.IntIh) && std::isfinite(E.VOnMax) &&
               std::isfinite(E.IOnMax) && std::isfinite(E.IOffMax);
    };
    for (int n = 0; n < 2000; ++n) {
        E.Vin = maybeSpecial(logUniform(1e-3, 1e5));
        E.Vout = maybeSpecial(logUniform(1e-3, 1e5));
        E.Cq1 = maybeSpecial(logUniform(1e-15, 1e-3));
        E.Cq2 = maybeSpecial(logUniform(1e-15, 1e-3));
        E.Cres = maybeSpecial(logUniform(1e-12, 1e-1));
        E.Ls1 = maybeSpecial(logUniform(1e-9, 1e-1));
        E.Ls2 = maybeSpecial(logUniform(1e-9, 1e-1));
        E.Lh = maybeSpecial(logUniform(1e-9, 1));
        E.R2 = maybeSpecial(logUniform(1e-6, 1e6));
        E.Ton = maybeSpecial(logUniform(1e-9, 1e-2));
        E.Toff = maybeSpecial(logUniform(1e-12, 1e-3));
        E.Vcres_0 = maybeSpecial(logUniform(1e-3, 1e5));
        E.Ih_0 = maybeSpecial(0);
        E.I2_0 = maybeSpecial(0);
        SCOPED_TRACE(testing::Message() << "set " << n);
        if (!E.CalcPeriod()) {
            EXPECT_NE(E.LastError, "");
        } else if (E.LastError.empty()) {
            EXPECT_TRUE(finite());
            EXPECT_EQ(BrokenCircuitRule(1e-6), "");
        }
        if (n % 20 == 0) {
            const double v = E.SteadyState(n % 40 == 0 ? TPeriodTarget::OutputVoltage(E.Vout)
                                                       : TPeriodTarget::ChargePerPeriod(logUniform(1e-12, 1e-3)));
            if (E.LastError.empty()) {
                EXPECT_TRUE(std::isfinite(v));
                EXPECT_GE(v, 0);
                EXPECT_TRUE(finite());
                EXPECT_EQ(BrokenCircuitRule(1e-6), "");
                EXPECT_LT(E.PeriodicityResidual(), 1e-9);
            }
        }
    }
}

}  // namespace
