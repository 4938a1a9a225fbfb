// The engine's value API: the same answers as the engine's own routines,
// refusals as results, independent threads, waveforms that obey the circuit.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <type_traits>

#include "engine/api.h"
#include "engine/startup.h"
#include "engine/functions.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "tests/engine/circuit_rules.h"
#include "tests/common/compare.h"

namespace {

const TTestDesign Llc{"LLC, Lh = 5 Ls1, below resonance", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6,
                      100e-9, 1.5, 0, 4};

TTestDesign VoltageGiven(TTestDesign d, double vout) {
    d.Iout = -1;
    d.Vout = vout;
    return d;
}

class Api : public ::testing::Test {
protected:
    void SetUp() override { E.Init(); }
    void TearDown() override { E.FreeStates(); }
};

// The API's answer is the engine routine's from the same start, bit for bit,
// and its figures are what the engine holds afterwards.
TEST_F(Api, SteadyStateIsTheEnginesFromTheSameStart) {
    for (const TTestDesign& d : {StartDesign(), Llc, VoltageGiven(Llc, 150)}) {
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        E.Vcres_0 = d.Vin / 2;
        E.Vout = 0;  // no guess, as the design's own start has
        const double engine = RunSteadyState(E, d);
        const double qout = E.Qout, vonmax = E.VOnMax, residual = E.PeriodicityResidual();
        E.Init();

        const TResult r = FindSteadyState(EngineDesign(d), LoadOf(d));
        ASSERT_TRUE(r.Ok()) << r.Message;
        EXPECT_EQ(r.Status, TStatus::Ok);
        EXPECT_EQ(r.Message, "");
        EXPECT_EQ(r.Figures.Vout, d.Iout >= 0 ? engine : d.Vout);
        EXPECT_EQ(r.Figures.Qout, qout);
        EXPECT_EQ(r.Figures.VOnMax, vonmax);
        EXPECT_EQ(r.Figures.PeriodicityResidual, residual);
        EXPECT_LE(r.Figures.PeriodicityResidual, 1e-9);
        EXPECT_GT(r.Figures.Periods, 0);
        EXPECT_EQ(r.Figures.Iout, r.Figures.Qout / d.Period());
        if (d.Iout > 0) {
            EXPECT_NEAR(r.Figures.ChargeError, 0, 1e-9);
        } else {
            EXPECT_TRUE(std::isnan(r.Figures.ChargeWanted));
        }
        // The chain is the period: from 0 to its end without a gap.
        ASSERT_FALSE(r.Chain.empty());
        EXPECT_EQ(r.Chain.front().T0, 0);
        EXPECT_TRUE(RelativelyNear(r.Chain.back().TEnd, d.Period(), 1e-12));
        for (std::size_t i = 1; i < r.Chain.size(); ++i) EXPECT_EQ(r.Chain[i].T0, r.Chain[i - 1].TEnd);
        // Periodic: the end (the next start) is the start.
        EXPECT_NEAR(r.Next.VCres, r.Start.VCres, 1e-9 * d.Vin);
    }
}

// Values a rule refuses are a result saying which and why; nothing runs.
TEST_F(Api, RefusedValuesAreAResultNamingTheValue) {
    struct TCase {
        double TDesign::*Member;
        double Value;
        const char* Message;
    };
    const TCase cases[] = {
        {&TDesign::Cq1, 0, "Cq1 must be greater than 0"},
        {&TDesign::Cres, -1e-9, "Cres must be greater than 0"},
        {&TDesign::Lh, NAN, "Lh must be greater than 0"},
        {&TDesign::Vin, -1, "Vin must not be negative"},
        {&TDesign::Ton, 0, "Ton must be greater than 0"},
        {&TDesign::U, 0, "U must be greater than 0"},
        // Beyond the magnitudes a converter has, the figures would leave the
        // number range (an infinite input power with Cq1 = 1e300).
        {&TDesign::Cq1, 1e300, "Cq1 must lie within 1e-20 to 1e20"},
        {&TDesign::Cres, 1e-300, "Cres must lie within 1e-20 to 1e20"},
        {&TDesign::Lh, INFINITY, "Lh must lie within 1e-20 to 1e20"},
        {&TDesign::Vin, 1e21, "Vin must be at most 1e20 in magnitude"},
        {&TDesign::R1, -INFINITY, "R1 must not be negative"},
    };
    for (const TCase& c : cases) {
        TDesign d;
        d.*c.Member = c.Value;
        EXPECT_EQ(DesignProblem(d), c.Message);
        const TResult r = FindSteadyState(E, d, TLoad::OutputCurrent(1));
        EXPECT_EQ(r.Status, TStatus::InvalidDesign);
        EXPECT_EQ(r.Message, c.Message);
        EXPECT_TRUE(r.Chain.empty());
        EXPECT_EQ(E.Vin, 0) << "the engine ran on refused values";
    }
    EXPECT_EQ(FindSteadyState(TDesign{}, TLoad::OutputCurrent(-1)).Status, TStatus::InvalidDesign);
    EXPECT_EQ(StartUpPeriod(TDesign{}, -5).Status, TStatus::InvalidDesign);
    EXPECT_EQ(DesignProblem(TDesign{}), "");
}

TEST_F(Api, FailuresAreStatusesNotTexts) {
    TDesign d = EngineDesign(StartDesign());
    const TResult beyond = FindSteadyState(d, TLoad::OutputCurrent(1e3));
    EXPECT_EQ(beyond.Status, TStatus::BeyondReach);
    EXPECT_NE(beyond.Message.find("Load beyond reach"), std::string::npos) << beyond.Message;
    EXPECT_TRUE(beyond.Ratings.Valid == false);
}

// Engines share nothing: the same design on two threads at once, one of them
// on an engine it keeps from call to call, gives the answer of one call alone.
TEST_F(Api, ThreadsAreIndependent) {
    const TDesign a = EngineDesign(StartDesign()), b = EngineDesign(Llc);
    const TResult alone = FindSteadyState(a, TLoad::OutputCurrent(1));
    const TResult other = FindSteadyState(b, TLoad::OutputCurrent(Llc.Iout));
    TResult onA, onB;
    std::thread ta([&] {
        TEngine engine;
        for (int i = 0; i < 20; ++i) onA = FindSteadyState(engine, i % 2 ? a : b, TLoad::OutputCurrent(1));
    });
    std::thread tb([&] {
        for (int i = 0; i < 20; ++i) onB = FindSteadyState(b, TLoad::OutputCurrent(Llc.Iout));
    });
    ta.join();
    tb.join();
    EXPECT_EQ(onA.Figures.Vout, alone.Figures.Vout);
    EXPECT_EQ(onB.Figures.Vout, other.Figures.Vout);
    EXPECT_EQ(onA.Chain.size(), alone.Chain.size());
}

// The sampled period obeys the circuit: i_1 = i_h + i_2, it ends where it
// starts, and the ratings agree with the samples' peaks.
TEST_F(Api, WaveformsAreThePeriod) {
    for (const TTestDesign& d : {StartDesign(), Llc}) {
        SCOPED_TRACE(d.Name);
        TRunOptions options;
        options.Ratings = true;
        const TResult r = FindSteadyState(EngineDesign(d), LoadOf(d), options);
        ASSERT_TRUE(r.Ok());
        EXPECT_EQ(BrokenCircuitRule(), "");
        const TWaveforms w = r.Waveforms(4001);
        ASSERT_EQ(w.T.size(), 4001u);
        EXPECT_EQ(w.T.front(), 0);
        EXPECT_TRUE(RelativelyNear(w.T.back(), d.Period(), 1e-12));
        double peak = 0;
        for (std::size_t k = 0; k < w.T.size(); ++k) {
            EXPECT_NEAR(w.I1[k], w.Ih[k] + w.I2[k], 1e-9 * (1 + std::abs(w.I1[k])));
            EXPECT_NEAR(w.ISec[k], std::abs(w.I2[k]) * d.U, 1e-9 * (1 + w.ISec[k]));
            peak = std::max(peak, std::abs(w.I1[k]));
        }
        EXPECT_NEAR(w.VCres.back(), w.VCres.front(), 1e-9 * d.Vin);
        EXPECT_NEAR(w.I1.back(), w.I1.front(), 1e-9 * peak);
        ASSERT_TRUE(r.Ratings.Valid);
        EXPECT_TRUE(RelativelyNear(r.Ratings.I1Peak, peak, 2e-3));  // samples miss the peak by a little
        EXPECT_GE(r.Ratings.I1Peak, peak * (1 - 1e-12));
    }
}

// A sweep walks from no load to the load; each point meets its charge and the
// last is the design's steady state.
TEST_F(Api, SweepPointsMeetTheirChargeAndEndAtTheDesign) {
    const TTestDesign d = Llc;
    const TSweep sweep = SweepLoad(EngineDesign(d), d.Iout, 5);
    ASSERT_EQ(sweep.Points.size(), 5u);
    double periods = 0;
    for (std::size_t i = 0; i < sweep.Points.size(); ++i) {
        const TResult& p = sweep.Points[i];
        ASSERT_TRUE(p.Ok()) << i << ": " << p.Message;
        EXPECT_EQ(p.Load.Value, d.Iout * static_cast<double>(i) / 4);
        if (p.Load.Value > 0) {
            EXPECT_TRUE(RelativelyNear(p.Figures.Qout, p.Load.Value * d.Period(), 1e-9));
        }
        periods += p.Figures.Periods;
    }
    EXPECT_EQ(sweep.Periods, periods);
    const TResult alone = FindSteadyState(EngineDesign(d), LoadOf(d));
    EXPECT_TRUE(RelativelyNear(sweep.Points.back().Figures.Vout, alone.Figures.Vout, 1e-8));
}

TEST_F(Api, StartUpIsTheFirstPeriodFromRest) {
    const TDesign d = EngineDesign(StartDesign());
    const TResult r = StartUpPeriod(d, 180);
    ASSERT_TRUE(r.Ok()) << r.Message;
    EXPECT_EQ(r.Start.VCres, d.Vin / 2);
    EXPECT_EQ(r.Start.Ih, 0);
    EXPECT_EQ(r.Start.I2, 0);
    EXPECT_EQ(r.Figures.Vout, 180);
    EXPECT_TRUE(std::isnan(r.Figures.PeriodicityResidual));
    EXPECT_EQ(BrokenCircuitRule(), "");
}

// A run over many periods from rest: its first period is the start-up
// period, it settles onto the steady state that shooting finds at the same
// output voltage (an SRC and an LLC with Lh = 5 Ls1 below resonance), and a
// soft start takes away most of the overshoot of the peak current.
// Settled means at the periodic steady state, not merely moving slowly: this
// SRC's slowest mode decays by 0.9989 a period, so its period starts move by
// less than 1e-6 of its peaks from period 31 on, while it is still 3.8e-4 of
// them away from its steady state there and 4.4e-5 at period 2000.
TEST_F(Api, AStartUpThatOnlyCreepsHasNotSettled) {
    TDesign d;
    d.Vin = 858.4, d.Cres = 1.722e-9, d.Ls1 = 366.9e-6, d.Ls2 = 28.25e-6, d.Lh = 304.1e-3, d.R2 = 0.8024;
    d.Cq1 = 1.481e-9, d.Cq2 = 1.381e-9, d.U = 4.165, d.Ton = 2.874e-6, d.Toff = 18.18e-9;
    const TStartUpRun shortRun = StartUpRun(d, 325.12, 2000);
    ASSERT_TRUE(shortRun.Last.Ok()) << shortRun.Last.Message;
    EXPECT_EQ(shortRun.Settled, -1);
    const TStartUpRun longRun = StartUpRun(d, 325.12, 10000);
    ASSERT_TRUE(longRun.Last.Ok()) << longRun.Last.Message;
    // 4.4e-5 · 0.9989^n reaches 1e-6 some 3400 periods after period 2000.
    EXPECT_GT(longRun.Settled, 5000);
    EXPECT_LT(longRun.Settled, 6000);
}

TEST_F(Api, StartUpRunSettlesOntoTheSteadyState) {
    TTestDesign lossy = StartDesign();
    lossy.Name = "start values with R1 = 0.5, Vf = 0.8";
    lossy.R1 = 0.5;
    lossy.Vf = 0.8;
    for (const TTestDesign& t : {StartDesign(), Llc, lossy}) {
        const TDesign d = EngineDesign(t);
        TRunOptions rated;
        rated.Ratings = true;
        const TResult steady = FindSteadyState(d, TLoad::OutputCurrent(t.Iout), rated);
        ASSERT_TRUE(steady.Ok()) << steady.Message;
        const double vout = steady.Figures.Vout;
        const TResult first = StartUpPeriod(d, vout);
        const TStartUpRun one = StartUpRun(d, vout, 1);
        ASSERT_EQ(one.Charge.size(), 1u);
        EXPECT_EQ(one.Charge[0], first.Figures.Qout) << t.Name;

        const TStartUpRun run = StartUpRun(d, vout, 4000);
        ASSERT_TRUE(run.Last.Ok()) << run.Last.Message;
        ASSERT_EQ(run.I1Peak.size(), 4000u);
        ASSERT_GE(run.Settled, 0) << t.Name;
        EXPECT_LT(run.Settled, 4000);
        double peakI = 0, peakV = 0;
        for (std::size_t k = 0; k < run.I1Peak.size(); ++k) {
            peakI = std::max(peakI, run.I1Peak[k]);
            peakV = std::max({peakV, std::fabs(run.VCresMax[k]), std::fabs(run.VCresMin[k])});
            EXPECT_LE(run.VCresMin[k], run.VCresMax[k]);
        }
        // The settled period is the steady state at that voltage, which
        // passes the load's charge.
        EXPECT_NEAR(run.Last.Start.VCres, steady.Start.VCres, 1e-6 * peakV) << t.Name;
        EXPECT_NEAR(run.Last.Start.Ih, steady.Start.Ih, 1e-6 * peakI) << t.Name;
        EXPECT_NEAR(run.Last.Start.I2, steady.Start.I2, 1e-6 * peakI) << t.Name;
        EXPECT_NEAR(run.Charge.back(), t.Charge(), 1e-6 * t.Charge()) << t.Name;
        EXPECT_EQ(BrokenCircuitRule(), "") << t.Name;

        TSoftStart soft;
        soft.Ton0 = 0.3 * d.Ton;
        soft.Periods = 200;
        const TStartUpRun gentle = StartUpRun(d, vout, 4000, soft);
        ASSERT_TRUE(gentle.Last.Ok()) << gentle.Last.Message;
        double gentlePeak = 0;
        for (double p : gentle.I1Peak) gentlePeak = std::max(gentlePeak, p);
        // Switched on at once the tank overshoots its steady peak; the soft
        // start takes most of that away.
        const double overshoot = peakI - steady.Ratings.I1Peak;
        EXPECT_GT(overshoot, 0.02 * steady.Ratings.I1Peak) << t.Name;
        EXPECT_LT(gentlePeak - steady.Ratings.I1Peak, 0.25 * overshoot) << t.Name;
        EXPECT_NEAR(gentle.Last.Start.VCres, steady.Start.VCres, 1e-5 * peakV) << t.Name;
    }
    EXPECT_EQ(StartUpRun(EngineDesign(StartDesign()), 180, 0).Last.Status, TStatus::InvalidDesign);
    TSoftStart wrong;
    wrong.Ton0 = 1;
    wrong.Periods = 10;
    EXPECT_EQ(StartUpRun(EngineDesign(StartDesign()), 180, 10, wrong).Last.Status, TStatus::InvalidDesign);
}

// The ratings' losses and efficiency against the power balance of the
// period's table: what the half bridge puts into the tank (∫ v_mid·i_1) is
// the output and the losses in R1, R2 and the diodes; what the input gives
// adds the node capacitances' energy that each hard turn-on dumps (the jumps
// of v_mid).
TEST_F(Api, LossesAndEfficiencyBalanceThePeriodsTable) {
    TTestDesign hard = StartDesign();  // its switches turn on hard
    hard.Name = "start values, R1 = 0.3, Vf = 0.7";
    hard.R1 = 0.3;
    hard.Vf = 0.7;
    TTestDesign soft = Llc;
    soft.Name = "LLC below resonance, R1 = 1, Vf = 1";
    soft.R1 = 1;
    soft.Vf = 1;
    for (const TTestDesign& t : {hard, soft}) {
        SCOPED_TRACE(t.Name);
        const TDesign d = EngineDesign(t);
        TRunOptions rated;
        rated.Ratings = true;
        const TResult r = FindSteadyState(d, LoadOf(t), rated);
        ASSERT_TRUE(r.Ok()) << r.Message;
        const TWaveforms w = r.Waveforms(40001);
        const double vout = r.Figures.Vout, cn = d.Cq1 + d.Cq2;
        double tank = 0, turnOn = 0, out = 0, r1 = 0, r2 = 0, diodes = 0;
        for (std::size_t k = 1; k < w.T.size(); ++k) {
            const double h = w.T[k] - w.T[k - 1];
            const auto trapezoid = [&](auto f) { return 0.5 * h * (f(k - 1) + f(k)); };
            tank += trapezoid([&](std::size_t i) { return w.VMid[i] * w.I1[i]; });
            out += trapezoid([&](std::size_t i) { return vout * std::fabs(w.I2[i]); });
            r1 += trapezoid([&](std::size_t i) { return d.R1 * w.I1[i] * w.I1[i]; });
            r2 += trapezoid([&](std::size_t i) { return d.R2 * w.I2[i] * w.I2[i]; });
            diodes += trapezoid([&](std::size_t i) { return 2 * d.Vf * std::fabs(w.ISec[i]); });
            // A switch closing onto the node away from its rail: v_mid jumps there.
            const double jump = w.VMid[k] - w.VMid[k - 1];
            if (std::fabs(jump) > 0.1 * d.Vin) turnOn += 0.5 * cn * jump * jump;
        }
        // Q1 closes where the period ends and the next one starts.
        const double wrap = w.VMid.front() - w.VMid.back();
        if (std::fabs(wrap) > 0.1 * d.Vin) turnOn += 0.5 * cn * wrap * wrap;
        const double period = d.Period();
        const TRatings& q = r.Ratings;
        EXPECT_NEAR(tank, out + r1 + r2 + diodes, 2e-4 * tank);
        EXPECT_NEAR(q.OutputPower * period, out, 2e-4 * out);
        EXPECT_NEAR(q.LossR1 * period, r1, 2e-4 * r1);
        EXPECT_NEAR(q.LossR2 * period, r2, 2e-4 * r2);
        EXPECT_NEAR(q.LossRectifier * period, diodes, 2e-4 * diodes);
        EXPECT_NEAR(q.LossTurnOn * period, turnOn, 1e-3 * turnOn + 1e-12 * tank);
        EXPECT_NEAR(q.InputPower * period, tank + turnOn, 2e-4 * tank);
        EXPECT_NEAR(q.Efficiency, out / (tank + turnOn), 2e-4);
        EXPECT_LT(q.Efficiency, 1);
    }
}

// Every value of the design is a row of the table, and every row names a
// value of its own.
TEST(DesignParameters, NameEachValueOnce) {
    static_assert(std::is_trivially_copyable_v<TDesign>);
    EXPECT_EQ(sizeof(TDesign), DesignParameters().size() * sizeof(double));  // no value without a row
    TDesign d;
    double n = 0;
    for (const TParameter& p : DesignParameters()) {
        d.*p.Member = ++n;
        EXPECT_EQ(FindParameter(p.Name), &p);
    }
    n = 0;
    for (const TParameter& p : DesignParameters()) EXPECT_EQ(d.*p.Member, ++n) << p.Name;  // no two on one value
    EXPECT_EQ(FindParameter("Vout"), nullptr);
}

}  // namespace
