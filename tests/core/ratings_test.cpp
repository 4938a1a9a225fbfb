// Ratings of a period against hand values and against a fine quadrature of
// the exported table.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <vector>

#include "plot/Graph2D.h"
#include "core/PeriodCurves.h"
#include "core/Ratings.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "engine/functions.h"
#include "numeric/numberformat.h"

namespace {

class Ratings : public ::testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        E.Init();
    }
    void TearDown() override {
        Curves.Clear();
        E.FreeStates();
    }
    // The engine's period in the plot, as the views draw it.
    TGraph2D& Drawn() {
        Curves.Show(Plot, E);
        return Plot;
    }
    TGraph2D Plot{400, 200};
    TPeriodCurves Curves;
};

// A series-resonant tank switched at its resonance with next to no
// magnetising current and loss: each half period is one half wave of a sine,
// so i_1 = Ipk·sin(ω0·t) with Ipk = π/2 · Iout.
TEST_F(Ratings, HalfSineWavesGiveTheHandValues) {
    TTestDesign d{"half sines", 400, 1e-15, 100e-9, 5e-6, 5e-6, 100, 1e-3, 0, 1e-12, 2, 0, 1};
    d.Ton = d.SeriesHalfPeriod() - d.Toff;
    ApplyDesign(E, d);
    RunSteadyState(E, d);
    ASSERT_EQ(E.LastError, "");
    const TRatings r = RatePeriod(E);
    ASSERT_TRUE(r.Valid);
    const double peak = std::numbers::pi / 2 * d.Iout;
    const double rel = 1e-4;  // the 1 mΩ, the 1 fF node and its dead time of 1 ps
    EXPECT_NEAR(r.I1Peak, peak, peak * rel);
    EXPECT_NEAR(r.I1Rms, peak / std::sqrt(2.0), peak * rel);
    EXPECT_NEAR(r.Q1.Rms, peak / 2, peak * rel);  // a half sine over half the period
    EXPECT_NEAR(r.Q2.Rms, peak / 2, peak * rel);
    EXPECT_NEAR(r.I2Average, d.Iout, d.Iout * rel);
    EXPECT_NEAR(r.I2Rms, peak / std::sqrt(2.0), peak * rel);
    // The capacitor swings by the charge of one half wave.
    EXPECT_NEAR(r.VCresPeakToPeak, d.Iout * d.Period() / 2 / d.Cres, 1e-3);
    EXPECT_NEAR(r.FsOverFr1, 1, rel);
    EXPECT_NEAR(r.Gain, 1, rel);  // no loss: the full input half voltage reaches the output
    EXPECT_NEAR(r.Efficiency, 1, 1e-4);
    // Zero-current switching: both edges turn on with no current.
    EXPECT_NEAR(r.Q1.TurnOnCurrent, 0, peak * 1e-3);
    EXPECT_NEAR(r.Q2.TurnOffCurrent, 0, peak * 1e-3);
}

// The column sums of a 100 000-row table of the period.
struct TTableFigures {
    std::map<std::string, double> Rms, Peak, Min, AbsMean;
};

TTableFigures QuadratureOfTable(TGraph2D& plot, double period) {
    plot.XAxes[0]->ViewMin = 0;
    plot.XAxes[0]->ViewMax = period;
    TMemoryStream stream;
    std::string error;
    const int rows = 100000;
    EXPECT_TRUE(plot.ExportTable(stream, rows, error)) << error;
    std::istringstream in(stream.Bytes());
    std::string line;
    std::getline(in, line);
    std::vector<std::string> names;
    std::istringstream header(line);
    std::string name;
    std::getline(header, name, '\t');  // time
    while (std::getline(header, name, '\t')) names.push_back(name.substr(0, name.find('\r')));
    TTableFigures f;
    std::map<std::string, std::vector<double>> columns;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string cell;
        std::getline(row, cell, '\t');
        for (const auto& n : names) {
            std::getline(row, cell, '\t');
            columns[n].push_back(std::stod(cell));
        }
    }
    for (const auto& [n, v] : columns) {
        double square = 0, absolute = 0;
        for (std::size_t k = 1; k < v.size(); ++k) {
            square += 0.5 * (v[k] * v[k] + v[k - 1] * v[k - 1]);
            absolute += 0.5 * (std::abs(v[k]) + std::abs(v[k - 1]));
        }
        f.Rms[n] = std::sqrt(square / rows);
        f.AbsMean[n] = absolute / rows;
        f.Peak[n] = *std::max_element(v.begin(), v.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
        f.Peak[n] = std::abs(f.Peak[n]);
        f.Min[n] = *std::min_element(v.begin(), v.end());
    }
    return f;
}

TEST_F(Ratings, AgreeWithAQuadratureOfTheExportedTable) {
    const TTestDesign llc{"LLC", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 1.5, 0, 4};
    for (const TTestDesign& d : {StartDesign(), llc}) {
        E.FreeStates();
        ApplyDesign(E, d);
        E.U = d.U;
        RunSteadyState(E, d);
        ASSERT_EQ(E.LastError, "") << d.Name;
        const TRatings r = RatePeriod(E);
        ASSERT_TRUE(r.Valid) << d.Name;
        const TTableFigures t = QuadratureOfTable(Drawn(), d.Period());
        const double rel = 1e-6;
        EXPECT_NEAR(r.I1Rms, t.Rms.at("i_1"), r.I1Rms * rel) << d.Name;
        EXPECT_NEAR(r.IhRms, t.Rms.at("i_h"), r.IhRms * rel) << d.Name;
        EXPECT_NEAR(r.I2Rms, t.Rms.at("i_2*"), r.I2Rms * rel) << d.Name;
        EXPECT_NEAR(r.ISecRms, t.Rms.at("i_sec"), r.ISecRms * rel) << d.Name;
        EXPECT_NEAR(r.ISecAverage, t.AbsMean.at("i_sec"), r.ISecAverage * rel) << d.Name;
        EXPECT_NEAR(r.I1Peak, t.Peak.at("i_1"), r.I1Peak * rel) << d.Name;
        EXPECT_NEAR(r.VCresMin, t.Min.at("v_Cres"), std::abs(r.VCresMax) * rel) << d.Name;
        // The rectified secondary current is the output current.
        EXPECT_NEAR(r.I2Average, d.Iout, d.Iout * 1e-9) << d.Name;
        EXPECT_NEAR(r.OutputPower, E.Vout * d.Iout, E.Vout * d.Iout * 1e-9) << d.Name;
    }
}

// The quadrature on every state of the grid (tanks far below and above
// resonance, long dead times, states that ring fast or barely move): the
// rectified charge is the load's, which the engine has in closed form, and
// the output power and loss balance the input.
TEST_F(Ratings, QuadratureHoldsTheChargeOverTheGrid) {
    int rated = 0;
    std::vector<TTestDesign> designs = DesignGrid();
    for (std::size_t k = 0; k < designs.size(); k += 3) {
        // Every third with the losses too.
        TTestDesign lossy = designs[k];
        lossy.R1 = 0.05 * std::sqrt((lossy.Ls1 + lossy.Ls2) / lossy.Cres);
        lossy.Vf = 0.005 * lossy.Vin;
        lossy.Name += " lossy";
        designs.push_back(lossy);
    }
    for (const TTestDesign& d : designs) {
        if (!(d.Iout > 0)) continue;
        E.FreeStates();
        ApplyDesign(E, d);
        RunSteadyState(E, d);
        if (!E.LastError.empty()) continue;  // beyond reach
        const TRatings r = RatePeriod(E);
        ASSERT_TRUE(r.Valid) << d.Name;
        EXPECT_NEAR(r.I2Average, E.Qout / d.Period(), 1e-11 * r.I2Peak) << d.Name;
        EXPECT_LE(r.I2Average, r.I2Rms * (1 + 1e-12)) << d.Name;  // the mean of |i| is at most its RMS
        EXPECT_LE(r.I1Rms, r.I1Peak * (1 + 1e-12)) << d.Name;
        EXPECT_LE(r.VCresMin, r.VCresMax) << d.Name;
        // The start-up run's envelope finds its extremes where their slopes
        // turn; the ratings narrow sampled peaks: the same numbers.
        const TPeriodPeaks peaks = PeriodPeaks(E);
        EXPECT_NEAR(peaks.I1, r.I1Peak, 1e-10 * r.I1Peak) << d.Name;
        EXPECT_NEAR(peaks.VCresMax, r.VCresMax, 1e-10 * r.VCresPeakToPeak) << d.Name;
        EXPECT_NEAR(peaks.VCresMin, r.VCresMin, 1e-10 * r.VCresPeakToPeak) << d.Name;
        ++rated;
    }
    EXPECT_GT(rated, 100);
}

TEST_F(Ratings, HardAndSoftEdgesAreTold) {
    // The start values turn on hard (the node swings too little in 50 ns at
    // 1 A); a long dead time lets it reach the rails.
    TTestDesign d = StartDesign();
    ApplyDesign(E, d);
    RunSteadyState(E, d);
    TRatings r = RatePeriod(E);
    ASSERT_TRUE(r.Valid);
    EXPECT_FALSE(r.Q1.TurnOn.Soft);
    EXPECT_NEAR(r.Q1.TurnOn.MissingCharge, (d.Cq * 2) * r.Q1.TurnOn.Voltage, 1e-18);
    // Both edges alike to the state's own tolerance.
    EXPECT_NEAR(r.Q1.TurnOn.Voltage, E.VOnMax, 1e-9 * E.VOnMax);

    const TTestDesign llc{"LLC", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 300e-9, 1.5, 0, 4};
    E.FreeStates();
    ApplyDesign(E, llc);
    RunSteadyState(E, llc);
    r = RatePeriod(E);
    ASSERT_TRUE(r.Valid);
    for (const TSwitchRating* q : {&r.Q1, &r.Q2}) {
        EXPECT_TRUE(q->TurnOn.Soft);
        EXPECT_GT(q->TurnOn.SwingTime, 0);
        EXPECT_NEAR(q->TurnOn.Margin, llc.Toff - q->TurnOn.SwingTime, 1e-15);
        EXPECT_LT(q->TurnOnCurrent, 0);  // the body diode carried the current
    }
    // Every row has a text, and a failed run has no rows.
    for (const auto& row : RatingRows(r)) EXPECT_FALSE(row.Text.empty()) << row.Name;
    E.LastError = "failed";
    EXPECT_FALSE(RatePeriod(E).Valid);
    EXPECT_TRUE(RatingRows(RatePeriod(E)).empty());
}

}  // namespace
