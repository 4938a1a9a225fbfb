// Design curves: the exact gain against the steady-state view, the
// first-harmonic curve against hand values, the on-time solve.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/DesignCurves.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "engine/functions.h"
#include "tests/common/compare.h"

namespace {

TDesign Parameters(const TTestDesign& d) {
    return {d.Vin, d.Cq, d.Cq, d.Cres, d.Ls1, d.Ls2, d.Lh, d.R2, d.Ton, d.Toff, d.U};
}

const TTestDesign Llc{"LLC", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 1.5, 0, 4};

class DesignCurves : public ::testing::Test {
protected:
    void SetUp() override { E.Init(); }
    void TearDown() override { E.FreeStates(); }
};

// Every exact point is the steady state the view shows at that frequency,
// whichever thread computed it.
TEST_F(DesignCurves, ExactPointsAreTheSteadyStatesOfTheView) {
    for (const TTestDesign& d : {StartDesign(), Llc}) {
        TGainRequest request;
        request.FMin = 0.5 * SeriesResonance(Parameters(d));
        request.FMax = 2 * SeriesResonance(Parameters(d));
        request.Points = 7;
        request.Loads = GainLoads(d.Iout);
        const auto curves = GainCurves(Parameters(d), request, 2);
        ASSERT_EQ(curves.size(), 4u);
        for (const TGainCurve& curve : curves) {
            EXPECT_EQ(curve.Exact.size() + static_cast<std::size_t>(curve.Failed), 7u);
            EXPECT_GE(curve.Exact.size(), 5u) << d.Name << " " << curve.Iout;
            for (const TGainPoint& point : curve.Exact) {
                TTestDesign at = d;
                at.Ton = 1 / (2 * point.F) - d.Toff;
                at.Iout = curve.Iout;
                ApplyDesign(E, at);
                const double v = RunSteadyState(E, at);
                ASSERT_EQ(E.LastError, "") << d.Name << " f=" << point.F;
                EXPECT_TRUE(RelativelyNear(point.Vout, v, 1e-6)) << d.Name << " f=" << point.F << " I=" << curve.Iout;
                EXPECT_DOUBLE_EQ(point.Gain, point.Vout / (d.Vin / 2));
            }
        }
    }
}

// A target between the scan's highest point and the true gain peak lies on
// the falling branch: the solve finds it (the scan alone called it out of
// reach), and the output stays below the peak it reports otherwise.
TEST_F(DesignCurves, TheGainPeakBetweenTheScansPointsDecides) {
    TDesign p = Parameters(Llc);
    const double target = 246;  // at 2 A and 300 V the scan peaks at 237.1 V, the circuit at 248.44 V
    p.Vin = 300;
    const TTonSolution s = SolveTon(p, target, 2, 60e3, 250e3, 1);
    ASSERT_TRUE(s.Found) << s.Error;
    p.Ton = s.Ton;
    const TResult r = FindSteadyState(p, TLoad::OutputCurrent(2));
    EXPECT_TRUE(RelativelyNear(r.Figures.Vout, target, 1e-9));
    const TTonSolution above = SolveTon(p, 249, 2, 60e3, 250e3, 1);
    EXPECT_EQ(above.Outcome, TTonSolution::GainTooLow);
    EXPECT_NEAR(above.PeakVout, 248.437, 0.001);
    // No frequency of a fine scan gives more than the peak reported.
    double highest = 0;
    for (double f = 70e3; f <= 80e3; f += 100) {
        TDesign at = p;
        at.Ton = 1 / (2 * f) - p.Toff;
        const TResult q = FindSteadyState(at, TLoad::OutputCurrent(2));
        if (q.Ok()) highest = std::max(highest, q.Figures.Vout);
    }
    EXPECT_LE(highest, above.PeakVout * (1 + 1e-9));
    EXPECT_GT(highest, 0.999 * above.PeakVout);
}

// The same design, reached three ways: alone, as the last point of a load
// sweep from no load (each search starting where the one before ended),
// and as a point of a gain curve walked up from a lower frequency. Lightly
// damped tanks were refused alone and found in the sweep, or the other way.
TEST_F(DesignCurves, TheSameDesignGivesTheSameStateAloneInASweepAndInAGainCurve) {
    const TTestDesign designs[] = {
        StartDesign(),
        Llc,
        {"LLC, R2 1.6 mOhm", 96.6157153, 7.090936193e-11, 2.792044358e-07, 2.645669491e-05, 1.241016054e-05,
         0.0008771706209, 0.001551081872, 1.012118899e-05, 1.105298923e-07, 0.17662206, 0},
        {"SRC, R2 10 mOhm", 482.8190691, 6.569361151e-11, 1.139325892e-08, 1.04770456e-05, 7.457114086e-06,
         0.003962457257, 0.009986998811, 2.389034959e-06, 1.44466725e-07, 2.397507616, 0},
    };
    for (const TTestDesign& d : designs) {
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        const double alone = RunSteadyState(E, d);
        ASSERT_EQ(E.LastError, "");

        // The sweep: every point meets its charge, the last is the design.
        ApplyDesign(E, d);
        constexpr int Steps = 5;
        double swept = NAN;
        for (int i = 0; i < Steps; ++i) {
            TTestDesign point = d;
            point.Iout = d.Iout * i / (Steps - 1);
            swept = E.SteadyState(TPeriodTarget::ChargePerPeriod(point.Charge()));
            ASSERT_EQ(E.LastError, "") << "point " << i;
            if (point.Iout > 0) {
                EXPECT_TRUE(RelativelyNear(E.Qout, point.Charge(), 1e-9)) << "point " << i;
            }
        }
        EXPECT_TRUE(RelativelyNear(swept, alone, 1e-8));

        // The gain curve's middle point lies at the design's frequency.
        TGainRequest request;
        const double f = 1 / SwitchingPeriod(d.Ton, d.Toff);
        request.FMin = 0.97 * f;
        request.FMax = 1.03 * f;
        request.Points = 3;
        request.Loads = {d.Iout};
        const TGainCurve curve = GainCurves(Parameters(d), request, 1).front();
        const double middle = GainFrequencies(request)[1];
        TTestDesign at = d;
        at.Ton = 1 / (2 * middle) - d.Toff;
        ApplyDesign(E, at);
        const double atMiddle = RunSteadyState(E, at);
        ASSERT_EQ(E.LastError, "");
        ASSERT_EQ(curve.Failed, 0);
        EXPECT_TRUE(RelativelyNear(curve.Exact[1].Vout, atMiddle, 1e-8));
    }
}

// Hand values: with no magnetising branch, at the series resonance the tank
// is R2 alone, so 4/π·Vout = 2·Vin/π − π/2·Iout·R2; with no load on an LLC
// the fundamental divides between the series tank and Lh.
TEST_F(DesignCurves, FirstHarmonicMatchesHandValues) {
    TDesign src{400, 1e-12, 1e-12, 100e-9, 5e-6, 5e-6, 1e9, 2, 0, 0, 1};
    const double fr = SeriesResonance(src);
    EXPECT_NEAR(fr, 1 / (2 * std::numbers::pi * std::sqrt(10e-6 * 100e-9)), 1e-9 * fr);
    for (double iout : {0.0, 1.0, 5.0})
        EXPECT_NEAR(FirstHarmonicVout(src, fr, iout), 200 - std::numbers::pi * std::numbers::pi / 8 * iout * 2, 1e-6) << iout;
    // No load on an LLC: the divider of Lh against the series tank,
    // M = |Zh / (Z1 + Zh)| at every frequency.
    const TDesign llc = Parameters(Llc);
    for (double f : {50e3, 100e3, 200e3}) {
        const double w = 2 * std::numbers::pi * f;
        const double z1 = w * llc.Ls1 - 1 / (w * llc.Cres), zh = w * llc.Lh;
        EXPECT_NEAR(FirstHarmonicVout(llc, f, 0), 200 * std::abs(zh / (z1 + zh)), 1e-9 * 200) << f;
    }
    // A load beyond reach has no voltage.
    EXPECT_LT(FirstHarmonicVout(src, 3 * fr, 100), 0);
}

TEST_F(DesignCurves, SolvedOnTimeGivesTheTarget) {
    const TDesign p = Parameters(Llc);
    const double fr = SeriesResonance(p);
    // 1 V lies between the scan's last state (24 V at 2.41 f_r1) and its
    // last point, where the load is beyond reach: that stretch was never
    // searched, and the solve said "even the highest frequency gives 24 V".
    for (double target : {180.0, 200.0, 230.0, 1.0}) {
        const TTonSolution s = SolveTon(p, target, Llc.Iout, 0.4 * fr, 2.5 * fr, 2);
        ASSERT_TRUE(s.Found) << target << ": " << s.Error;
        EXPECT_NEAR(s.Frequency, 1 / (2 * (s.Ton + Llc.Toff)), 1e-9 * s.Frequency);
        TTestDesign at = Llc;
        at.Ton = s.Ton;
        ApplyDesign(E, at);
        const double v = RunSteadyState(E, at);
        ASSERT_EQ(E.LastError, "");
        EXPECT_TRUE(RelativelyNear(v, target, 1e-6)) << target;
    }
    // Out of reach, both ways: a message, no number.
    for (double target : {5000.0, 1.0}) {
        const TTonSolution s = SolveTon(p, target, Llc.Iout, 0.4 * fr, 1.6 * fr, 2);
        EXPECT_FALSE(s.Found) << target;
        EXPECT_NE(s.Error.find("out of reach"), std::string::npos) << s.Error;
    }
}

// The gain entries convert like the others, and a range or count the curves
// cannot use is named with its key.
TEST(GainEntries, ConvertOrSayWhy) {
    struct Case { const char* fMin; const char* fMax; const char* points; const char* problem; };
    const Case cases[] = {
        {"50k", "300k", "100", ""},
        {"abc", "300k", "100", "Gain.FMin = \"abc\" is not a number"},
        {"50k", "1e999", "100", "Gain.FMax = \"1e999\" is beyond the number range"},
        {"0", "300k", "100", "Gain.FMin = \"0\" is out of range: it must be greater than 0"},
        {"-5k", "300k", "100", "Gain.FMin = \"-5k\" is out of range"},
        {"300k", "300k", "100", "Gain.FMax = \"300k\" is out of range: it must be greater than Gain.FMin"},
        {"50k", "300k", "1", "Gain.Points = \"1\" is out of range: a curve takes 2 to 10000 points"},
        {"50k", "300k", "10001", "Gain.Points = \"10001\" is out of range"},
        {"50k", "300k", "2.5", "Gain.Points = \"2.5\" is not a whole number"},
    };
    for (const Case& c : cases) {
        TSettings s = TSettings::FileDefaults();
        s.GainFMin = c.fMin;
        s.GainFMax = c.fMax;
        s.GainPoints = c.points;
        const TGainEntries e = ReadGainEntries(s);
        if (*c.problem == '\0') {
            EXPECT_TRUE(e.Problems.empty()) << c.fMin;
            EXPECT_EQ(e.Request.FMin, 50e3);
            EXPECT_EQ(e.Request.FMax, 300e3);
            EXPECT_EQ(e.Request.Points, 100);
        } else {
            ASSERT_EQ(e.Problems.size(), 1u) << c.problem;
            EXPECT_EQ(e.Problems[0].rfind(c.problem, 0), 0u) << e.Problems[0];
        }
    }
}

// A failed point is an empty cell of the table and a gap in its series;
// the first-harmonic value stays.
TEST(GainTable, FailedPointsAreEmptyCells) {
    TGainFamily family;
    family.Frequencies = {1e5, 2e5, 3e5};
    TGainCurve curve;
    curve.Iout = 0.5;
    curve.Exact = {{1e5, 200, 0}, {3e5, 180.25, 0}};
    curve.Fha = {{1e5, 199, 0}, {2e5, 190, 0}, {3e5, 181, 0}};
    curve.Failed = 1;
    family.Curves = {curve};
    EXPECT_EQ(GainTable(family), "f\tVout(0.5A)\tFHA(0.5A)\r\n100000\t200\t199\r\n200000\t\t190\r\n"
                                 "300000\t180.25\t181\r\n");
    const TGainSeries series = AlignedSeries(family, 0);
    EXPECT_TRUE(std::isnan(series.Exact[1]));
    EXPECT_EQ(series.Fha[1], 190);
    EXPECT_EQ(GainFailureText(family), "1 of 3 points without a steady state (left out)");
}

TEST_F(DesignCurves, CancelStopsEarlyAndTheCallersEngineIsKept) {
    ApplyDesign(E, StartDesign());
    RunSteadyState(E, StartDesign());
    const double vout = E.Vout;
    const std::size_t states = E.StateChain.size();
    std::atomic<bool> cancel{true};
    TGainRequest request;
    request.Points = 50;
    request.Loads = {1};
    const auto curves = GainCurves(Parameters(StartDesign()), request, 2, &cancel);
    EXPECT_EQ(curves.front().Failed, 50);
    EXPECT_EQ(E.Vout, vout);
    EXPECT_EQ(E.StateChain.size(), states);
}

}  // namespace
