// The loop as the views show it: the output impedance and the per-hertz
// plant against the circuit (a resistor's impedance in parallel with the
// converter's, neighbouring steady states over the switching frequency),
// the compensator set for a crossover, the entries, the table and the map.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "core/Figures.h"
#include "core/LoopResponse.h"
#include "core/OperatingMap.h"
#include "engine/functions.h"

namespace {

TDesign Llc() {
    TDesign d{400, 100e-12, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 4, 0, 0};
    d.Cout = 20e-6;
    d.Rload = 40;
    return d;
}

TLoopSettings Compensated(double gain, double crossover, double zero, double pole) {
    TLoopSettings s;
    s.Compensated = true;
    s.Compensator = {gain, zero, pole};
    s.Crossover = crossover;
    return s;
}

// With the resistor the output impedance is the converter's own (into a
// current load drawing the same mean current) in parallel with the
// resistor (primary-referred ü²·R): the resistor takes part of any current
// drawn beside it.
TEST(LoopResponse, OutputImpedanceWithResistorIsConverterInParallelWithIt) {
    const TDesign withR = Llc();
    const std::vector<double> f = {100, 1e3, 5e3, 20e3};
    const TLoopResponse r = LoopResponse(withR, TLoad::OutputCurrent(0), {}, f);
    ASSERT_TRUE(r.Ok) << r.Message;
    const double rPrimary = withR.U * withR.U * withR.Rload;
    TDesign current = withR;
    current.Rload = 0;
    const TLoopResponse i = LoopResponse(current, TLoad::OutputCurrent(r.Vout / rPrimary), {}, f);
    ASSERT_TRUE(i.Ok) << i.Message;
    EXPECT_NEAR(i.Vout, r.Vout, 1e-3 * r.Vout);
    for (std::size_t k = 0; k < f.size(); ++k) {
        const std::complex<double> parallel = 1.0 / (1.0 / i.Impedance[k] + 1.0 / rPrimary);
        EXPECT_LT(std::abs(r.Impedance[k] - parallel), 5e-3 * std::abs(parallel)) << f[k] << " Hz";
        // A converter that stiffens its output: far below the resistor at low frequencies.
        EXPECT_GT(r.Impedance[k].real(), 0) << f[k] << " Hz";
    }
}

// Per hertz of switching frequency at 0 Hz: the slope of the mean output
// over neighbouring steady states at f_s ± δ (the dead time kept).
TEST(LoopResponse, PerHertzIsTheSteadyStatesSlopeOverFrequency) {
    const TDesign d = Llc();
    const TLoopResponse r = LoopResponse(d, TLoad::OutputCurrent(0), {}, {0.0});
    ASSERT_TRUE(r.Ok) << r.Message;
    const double fs = d.Frequency(), step = 1e-4 * fs;
    const auto meanAt = [&](double f) {
        TDesign at = d;
        at.Ton = 1 / (2 * f) - d.Toff;
        TEngine E;
        const TResult s = FindSteadyState(E, at, TLoad::OutputCurrent(0));
        EXPECT_TRUE(s.Ok()) << s.Message;
        return s.Figures.Vout;
    };
    const double slope = (meanAt(fs + step) - meanAt(fs - step)) / (2 * step);
    EXPECT_LT(slope, 0);  // above resonance the output falls as the frequency rises
    EXPECT_NEAR(r.ControlPerHertz(0).real(), slope, 1e-4 * std::fabs(slope));
    EXPECT_NEAR(r.ControlPerHertz(0).imag(), 0, 1e-9 * std::fabs(slope));
}

TEST(LoopResponse, CompensatorSetForACrossoverCrossesThere) {
    for (const double fc : {500.0, 2e3, 8e3}) {
        const TLoopResponse r = LoopResponse(Llc(), TLoad::OutputCurrent(0), Compensated(0, fc, fc / 4, fc * 10));
        ASSERT_TRUE(r.Ok) << r.Message;
        EXPECT_NEAR(std::abs(LoopGain(r.Model, r.Used, fc)), 1, 1e-9) << fc << " Hz";
        // At 8 kHz the plant's rise towards f_s/2 lifts the loop again past
        // its zero: it crosses 1 below there first, on the way down.
        if (fc < 5e3)
            EXPECT_NEAR(r.Margins.Crossover, fc, 1e-6 * fc);
        else
            EXPECT_LT(r.Margins.Crossover, fc);
        EXPECT_EQ(r.Margins.PhaseMargin > 0 && r.Margins.GainMargin > 0, r.SpectralRadius < 1) << fc << " Hz";
    }
}

TEST(LoopResponse, EntriesAndTheirProblems) {
    struct TRow {
        const char *Gain, *Crossover, *Zero, *Pole, *Points;
        bool Compensated;
        std::size_t Problems;
    } rows[] = {
        {"", "", "", "", "200", false, 0},
        {"2m", "", "500", "20k", "200", true, 0},
        {"", "2k", "500", "", "50", true, 0},
        {"2m", "2k", "", "", "200", false, 1},      // one or the other
        {"x", "", "", "", "200", false, 1},         // not a number
        {"", "-1k", "", "", "200", false, 1},       // below 0
        {"", "", "", "", "1", false, 1},            // too few points
        {"0", "", "", "", "", false, 0},            // a zero gain is none
    };
    for (const TRow& row : rows) {
        TSettings s = TSettings::FileDefaults();
        s.LoopGain = row.Gain, s.LoopCrossover = row.Crossover, s.LoopZero = row.Zero, s.LoopPole = row.Pole;
        s.LoopPoints = row.Points;
        const TLoopEntries e = ReadLoopEntries(s);
        EXPECT_EQ(e.Loop.Compensated, row.Compensated) << row.Gain << "|" << row.Crossover;
        EXPECT_EQ(e.Problems.size(), row.Problems) << row.Gain << "|" << row.Crossover << "|" << row.Points;
    }
}

TEST(LoopResponse, TableHasAColumnPerCurveAndUnwrappedPhases) {
    TLoopSettings loop = Compensated(0, 2e3, 500, 20e3);
    loop.Points = 120;
    const TLoopResponse r = LoopResponse(Llc(), TLoad::OutputCurrent(0), loop);
    ASSERT_TRUE(r.Ok) << r.Message;
    const std::string table = ResponseTable(r);
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < table.size()) {
        const std::size_t end = table.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        std::vector<std::string> cells;
        std::size_t c = at;
        while (true) {
            const std::size_t tab = table.find('\t', c);
            if (tab == std::string::npos || tab > end) {
                cells.push_back(table.substr(c, end - c));
                break;
            }
            cells.push_back(table.substr(c, tab - c));
            c = tab + 1;
        }
        rows.push_back(cells);
        at = end + 2;
    }
    ASSERT_EQ(rows.size(), 121u);
    EXPECT_EQ(rows[0].size(), 15u);
    EXPECT_EQ(rows[0].back(), "loop_deg");
    // The loop's phase falls without jumps of a turn: unwrapped.
    for (std::size_t k = 2; k < rows.size(); ++k)
        EXPECT_LT(std::fabs(std::stod(rows[k][14]) - std::stod(rows[k - 1][14])), 90) << k;
    // At the lowest frequency the plant's phase, the integrator's −90°, the
    // zero's lead, the pole's lag and the modulator's period of delay.
    const double f = std::stod(rows[1][0]), degree = 180 / M_PI;
    EXPECT_NEAR(std::stod(rows[1][14]),
                std::stod(rows[1][2]) - 90 + (std::atan(f / 500) - std::atan(f / 20e3)) * degree -
                    360 * f * r.Model.Period,
                1e-3);
}

// The map's loop figures at a point are the response's at that point's
// input voltage and on-time, into its load current.
TEST(LoopResponse, MapRatesTheLoopAtEachRegulatedPoint) {
    TDesign d = Llc();
    d.Rload = 0;
    TMapRequest request;
    request.Vout = 200;
    request.VinMin = 380, request.VinMax = 420, request.VinPoints = 3;
    request.IoutMin = 0.5, request.IoutMax = 1.5, request.IoutPoints = 2;
    request.FMin = 50e3, request.FMax = 300e3;
    request.Looped = true;
    request.Loop = {0, 500, 20e3};
    TLoopSettings loop = Compensated(0, 2e3, 500, 20e3);
    TDesign nominal = d;
    nominal.Vin = 400;
    const TLoopResponse at = LoopResponse(nominal, TLoad::OutputCurrent(1.5), loop, {1.0});
    ASSERT_TRUE(at.Ok) << at.Message;
    request.Loop.Gain = at.Used.Gain;
    const TOperatingMap map = OperatingMap(d, request, 1);
    const int crossover = MapFigureIndex("Crossover"), margin = MapFigureIndex("PhaseMargin");
    ASSERT_GE(crossover, 0);
    ASSERT_GE(margin, 0);
    int rated = 0;
    for (const TMapPoint& p : map.Points) {
        if (!p.Ok()) continue;
        TDesign here = p.State.Design;
        here.Cout = d.Cout;
        TLoopSettings fixed = loop;
        fixed.Crossover = 0;
        fixed.Compensator.Gain = at.Used.Gain;
        const TLoopResponse r = LoopResponse(here, TLoad::OutputCurrent(p.Iout), fixed, {1.0});
        ASSERT_TRUE(r.Ok) << r.Message;
        EXPECT_NEAR(MapFigures()[static_cast<std::size_t>(crossover)].Of(p), r.Margins.Crossover, 1e-9 * 2e3);
        EXPECT_NEAR(MapFigures()[static_cast<std::size_t>(margin)].Of(p), r.Margins.PhaseMargin, 1e-9);
        ++rated;
    }
    EXPECT_GT(rated, 3);
}

}  // namespace
