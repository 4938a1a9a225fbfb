// The operating map: every regulated point is the steady state that gives
// the target (alone, from the design's own start, and in the independent
// integration), the on-time solve alone agrees with it, and every point
// that fails says a reason its limits bear out.
#include <gtest/gtest.h>

#include <cmath>

#include "core/DesignCurves.h"
#include "core/Figures.h"
#include "core/OperatingMap.h"
#include "tests/common/compare.h"
#include "tests/common/designs.h"
#include "tests/engine/reference_circuit.h"

namespace {

struct TMapCase {
    const char* Name;
    TDesign Design;
    TMapRequest Request;
};

TDesign Llc(double lh, double ls1) { return {400, 100e-12, 100e-12, 24e-9, ls1, 3e-6, lh, 0.5, 3.5e-6, 100e-9, 4}; }

// The regulated voltage: the design's own output at its entries' load, times
// a factor (above 1 the map runs below the series resonance).
double OutputAt(const TDesign& d, double iout, double factor) {
    return factor * FindSteadyState(d, TLoad::OutputCurrent(iout)).Figures.Vout;
}

std::vector<TMapCase> Cases() {
    std::vector<TMapCase> cases;
    const auto add = [&](const char* name, TDesign d, double iout, double factor, double vinMin, double vinMax,
                         double fMin, double fMax) {
        TMapRequest r;
        r.Vout = OutputAt(d, iout, factor);
        r.VinMin = vinMin;
        r.VinMax = vinMax;
        r.VinPoints = 5;
        r.IoutMin = 0;
        r.IoutMax = iout;
        r.IoutPoints = 4;
        r.FMin = fMin;
        r.FMax = fMax;
        cases.push_back({name, d, r});
    };
    // The README's LLC (Lh = 5 Ls1) over its input range, no load to full.
    add("LLC5", Llc(300e-6, 60e-6), 1.5, 1, 360, 410, 60e3, 250e3);
    // The same below its series resonance (gain above 1), up to overload.
    add("LLC5 below resonance", Llc(300e-6, 60e-6), 2, 1.25, 300, 420, 60e3, 250e3);
    // Lh = 2 Ls1 with losses and a long dead time.
    TDesign lossy = Llc(120e-6, 60e-6);
    lossy.R1 = 0.3;
    lossy.Vf = 0.8;
    lossy.Toff = 400e-9;
    add("LLC2 lossy, long dead time", lossy, 1, 1, 350, 420, 60e3, 250e3);
    // The start values' SRC over a range wide enough that the gain runs out
    // at low input and the frequency limit at light load.
    add("SRC", EngineDesign(StartDesign()), 1, 1, 300, 420, 50e3, 300e3);
    return cases;
}

TDesign AtPoint(const TDesign& d, const TMapPoint& p, double f) {
    TDesign at = d;
    at.Vin = p.Vin;
    at.Ton = 1 / (2 * f) - d.Toff;
    return at;
}

// One period of the independent integration from the point's start at the
// target voltage: it ends where it starts and passes the point's current.
void ExpectIndependentlyRegulated(const TDesign& d, const TMapPoint& p, double vout) {
    E.Init();
    E.SetDesign(p.State.Design);
    E.Vout = vout;
    const TStart& s = p.State.Start;
    TReferenceCircuit reference(s.VCres, s.Ih, s.I2);
    const double period = p.State.Design.Period();
    const int steps = 40000;
    double charge = 0, last = std::fabs(s.I2);
    for (int k = 1; k <= steps; ++k) {
        reference.RunTo(period * k / steps, period / steps);
        const double now = std::fabs(reference.Now().I2);
        charge += 0.5 * (last + now) * period / steps;
        last = now;
    }
    const double peakI = std::max(1.0, p.State.Ratings.I1Peak);
    EXPECT_NEAR(reference.Now().Vc, s.VCres, 1e-6 * d.Vin);
    EXPECT_NEAR(reference.Now().Ih, s.Ih, 1e-6 * peakI);
    EXPECT_NEAR(charge / period, p.Iout, 1e-5 * peakI);
    E.FreeStates();
}

TEST(OperatingMap, RegulatedPointsGiveTheTargetAloneInTheSolveAndInTheIntegration) {
    for (const TMapCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        const TOperatingMap map = OperatingMap(c.Design, c.Request, 2);
        ASSERT_EQ(map.Points.size(), 20u);
        EXPECT_GT(map.Count(TMapReason::Ok), 0);
        EXPECT_EQ(map.Count(TMapReason::NotRun), 0);
        bool integrated = false;
        for (const TMapPoint& p : map.Points) {
            SCOPED_TRACE(testing::Message() << "Vin=" << p.Vin << " Iout=" << p.Iout << " " << MapReasonName(p.Reason)
                                            << " " << p.Message);
            const TTonSolution alone = SolveTon(AtPoint(c.Design, p, 1e5), c.Request.Vout, p.Iout, c.Request.FMin,
                                                c.Request.FMax, 1);
            if (p.Ok()) {
                ASSERT_TRUE(p.State.Ok());
                EXPECT_TRUE(p.State.Ratings.Valid);
                EXPECT_EQ(p.State.Design.Vin, p.Vin);
                EXPECT_EQ(p.State.Design.Ton, p.Ton);
                const double f = p.State.Figures.Frequency;
                EXPECT_GE(f, c.Request.FMin);
                EXPECT_LE(f, c.Request.FMax);
                // Alone, from the design's own start values.
                const TResult r = FindSteadyState(AtPoint(c.Design, p, f), TLoad::OutputCurrent(p.Iout));
                ASSERT_TRUE(r.Ok()) << r.Message;
                EXPECT_TRUE(RelativelyNear(r.Figures.Vout, c.Request.Vout, 1e-9));
                // The on-time solve alone finds the same on-time.
                ASSERT_EQ(alone.Outcome, TTonSolution::Solved) << alone.Error;
                EXPECT_TRUE(RelativelyNear(alone.Ton, p.Ton, 1e-6));
                if (!integrated && p.Iout > 0) {
                    ExpectIndependentlyRegulated(c.Design, p, c.Request.Vout);
                    integrated = true;
                }
                continue;
            }
            EXPECT_FALSE(p.Message.empty());
            EXPECT_TRUE(std::isnan(MapFigures()[0].Of(p)));
            if (p.Reason == TMapReason::GainTooLow) {
                // Even the lowest frequency gives less (or cannot pass the load at all).
                const TResult low = FindSteadyState(AtPoint(c.Design, p, c.Request.FMin), TLoad::OutputCurrent(p.Iout));
                if (low.Ok()) {
                    EXPECT_LT(low.Figures.Vout, c.Request.Vout);
                }
                EXPECT_EQ(alone.Outcome, TTonSolution::GainTooLow) << alone.Error;
            } else if (p.Reason == TMapReason::AboveFMax) {
                const TResult high =
                    FindSteadyState(AtPoint(c.Design, p, c.Request.FMax), TLoad::OutputCurrent(p.Iout));
                ASSERT_TRUE(high.Ok()) << high.Message;
                EXPECT_GT(high.Figures.Vout, c.Request.Vout);
                EXPECT_EQ(alone.Outcome, TTonSolution::AboveFMax) << alone.Error;
            } else {
                ADD_FAILURE() << "a point of a map that can be regulated failed";
            }
        }
    }
}

// The SRC's range shows both kinds of failure: the gain runs out at the
// lowest input and full load, the frequency limit at the highest input
// without load.
TEST(OperatingMap, FailuresLieWhereTheCircuitPutsThem) {
    const TMapCase c = Cases().back();
    const TOperatingMap map = OperatingMap(c.Design, c.Request, 1);
    EXPECT_EQ(map.At(0, map.Iout.size() - 1).Reason, TMapReason::GainTooLow);
    EXPECT_EQ(map.At(map.Vin.size() - 1, 0).Reason, TMapReason::AboveFMax);
    EXPECT_EQ(map.At(2, 2).Reason, TMapReason::Ok);
}

// Rows are independent of the threads that run them and of the map around
// them, so that a map split over a cluster gives the same bits.
TEST(OperatingMap, TheSameBitsOnAnyThreadsAndRowByRow) {
    const TMapCase c = Cases().front();
    const TOperatingMap one = OperatingMap(c.Design, c.Request, 1);
    const TOperatingMap two = OperatingMap(c.Design, c.Request, 2);
    ASSERT_EQ(one.Points.size(), two.Points.size());
    EXPECT_EQ(MapTable(one), MapTable(two));
    const std::vector<TMapPoint> row = MapRow(c.Design, c.Request, one.Iout[2], MapSeeds(c.Design, c.Request)[2]);
    for (std::size_t iv = 0; iv < row.size(); ++iv) {
        EXPECT_EQ(row[iv].Ton, one.At(iv, 2).Ton);
        EXPECT_EQ(row[iv].State.Start.VCres, one.At(iv, 2).State.Start.VCres);
    }
}

TEST(OperatingMap, WorstCasesAreTheExtremesOfTheirFigures) {
    const TMapCase c = Cases()[2];
    const TOperatingMap map = OperatingMap(c.Design, c.Request, 2);
    const auto figures = MapFigures();
    ASSERT_FALSE(map.Worst.empty());
    for (const TMapWorst& w : map.Worst) {
        const TMapFigure& f = figures[w.Figure];
        SCOPED_TRACE(f.Name);
        ASSERT_GE(w.Point, 0);
        for (const TMapPoint& p : map.Points) {
            const double v = f.Of(p);
            if (std::isnan(v)) continue;
            if (w.Largest) EXPECT_LE(v, w.Value);
            else EXPECT_GE(v, w.Value);
        }
        EXPECT_EQ(f.Of(map.Points[static_cast<std::size_t>(w.Point)]), w.Value);
    }
    EXPECT_EQ(map.FrequencyMin(), map.Worst.front().Value);
    EXPECT_EQ(MapWorstLines(map).size(), map.Worst.size());
}

TEST(OperatingMap, RequestsThatCannotBeMappedAreRefused) {
    const TMapCase c = Cases().front();
    struct TBad {
        const char* What;
        void (*Spoil)(TMapRequest&);
        const char* Says;
    };
    const TBad bad[] = {
        {"no target", [](TMapRequest& r) { r.Vout = 0; }, "output voltage"},
        {"crossed inputs", [](TMapRequest& r) { r.VinMin = 500; }, "input range"},
        {"negative load", [](TMapRequest& r) { r.IoutMin = -1; }, "negative"},
        {"crossed loads", [](TMapRequest& r) { r.IoutMin = 9; }, "load range"},
        {"no points", [](TMapRequest& r) { r.VinPoints = 0; }, "points"},
        {"frequency limits", [](TMapRequest& r) { r.FMax = r.FMin; }, "f_min"},
        {"NaN", [](TMapRequest& r) { r.VinMax = NAN; }, "input"},
    };
    for (const TBad& b : bad) {
        TMapRequest r = c.Request;
        b.Spoil(r);
        EXPECT_NE(MapRequestProblem(r).find(b.Says), std::string::npos) << b.What << ": " << MapRequestProblem(r);
        EXPECT_TRUE(OperatingMap(c.Design, r).Points.empty()) << b.What;
    }
    EXPECT_EQ(MapRequestProblem(c.Request), "");
}

TEST(OperatingMap, ACancelledMapSaysWhichPointsItDidNotReach) {
    const TMapCase c = Cases().front();
    std::atomic<bool> cancel{true};
    const TOperatingMap map = OperatingMap(c.Design, c.Request, 2, &cancel);
    EXPECT_TRUE(map.Cancelled);
    EXPECT_EQ(map.Count(TMapReason::NotRun), static_cast<std::int64_t>(map.Points.size()));
}

}  // namespace
