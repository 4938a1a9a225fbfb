// The output as it is built: with an output capacitor and its load the
// output voltage is a state of the closed forms. Each period, chained from
// an empty output, against the independent integration of the switched
// circuit with the capacitor.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/common/compare.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "tests/engine/reference_circuit.h"

namespace {

struct TFilterCase {
    const char* Name;
    TTestDesign Design;
    double Cout, Rload;  // secondary side; Rload 0: the design's current
};

std::vector<TFilterCase> FilterCases() {
    const TTestDesign llc5{"", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 1.5, 0, 4};
    TTestDesign lossy = llc5;
    lossy.R1 = 0.3, lossy.Vf = 0.7, lossy.Toff = 300e-9;
    TTestDesign ideal = llc5;
    ideal.R2 = 0;
    TTestDesign below = llc5;
    below.Ton = 5.5e-6;
    // The textbook LLC: a full bridge at 60 V (a half bridge at 120 V), Lr 24 µH,
    // Cr 365 nF, Lm 60 µH, n 1, R 40 Ω, Co 36.2 µF, 65 kHz.
    const TTestDesign textbook{"", 120, 10e-12, 365e-9, 24e-6, 1e-9, 60e-6, 0, 1 / (2 * 65e3) - 100e-9, 100e-9, 0,
                               0, 1};
    TTestDesign src = StartDesign();
    return {
        {"LLC Lh = 5 Ls1 into 40 Ω", llc5, 20e-6, 40},
        {"LLC Lh = 5 Ls1 into 1.5 A", llc5, 20e-6, 0},
        {"LLC with R1, Vf and a long dead time into 30 Ω", lossy, 10e-6, 30},
        {"LLC with R2 = 0 into 40 Ω", ideal, 20e-6, 40},
        {"LLC below resonance into 60 Ω", below, 5e-6, 60},
        {"textbook LLC", textbook, 36.2e-6, 40},
        {"start values' SRC into 20 Ω", src, 200e-6, 20},
    };
}

// Sets the engine to the case, its output empty.
void Apply(const TFilterCase& c) {
    ApplyDesign(E, c.Design);
    E.Cout = c.Cout;
    E.Rload = c.Rload;
    E.LoadCurrent = c.Rload > 0 ? 0 : c.Design.Iout;
    E.Vout = 0;
    E.Vcres_0 = c.Design.Vin / 2;
    E.Ih_0 = E.I2_0 = 0;
}

TEST(OutputFilter, PeriodsFromAnEmptyOutputFollowTheCircuit) {
    for (const TFilterCase& c : FilterCases()) {
        SCOPED_TRACE(c.Name);
        E.Init();
        Apply(c);
        TReferenceCircuit reference(E.Vcres_0, E.Ih_0, E.I2_0);
        const double period = c.Design.Period();
        double peakV = c.Design.Vin, peakI = 1e-3, peakVo = 1;
        for (int k = 0; k < 40; ++k) {
            ASSERT_TRUE(E.CalcPeriod()) << E.LastError;
            ASSERT_EQ(E.LastError, "");
            // Within the period, sampled in every state.
            for (const auto& state : E.StateChain)
                for (int j = 0; j <= 8; ++j) {
                    const double t = state->Duration() * j / 8;
                    peakI = std::max({peakI, std::fabs(state->Ih(t)), std::fabs(state->I2(t))});
                    peakV = std::max(peakV, std::fabs(state->VCres(t)));
                    peakVo = std::max(peakVo, std::fabs(state->VOut(t)));
                }
            const TSRCValues& last = *E.StateChain.back();
            const TSRCValues::TEndValues end = last.End();
            reference.RunTo(period * (k + 1), period / 4000);
            const TReferenceCircuit::TValues y = reference.Now();
            SCOPED_TRACE(testing::Message() << "period " << k + 1);
            EXPECT_NEAR(end.VCres, y.Vc, 2e-7 * peakV);
            EXPECT_NEAR(end.Ih, y.Ih, 2e-7 * peakI);
            EXPECT_NEAR(end.I2, y.I2, 2e-7 * peakI);
            EXPECT_NEAR(end.Vout, y.Vo, 2e-7 * peakVo);
            E.Vcres_0 = end.VCres;
            E.Ih_0 = end.Ih;
            E.I2_0 = end.I2;
            E.Vout = end.Vout;
        }
        // The output has charged from empty.
        EXPECT_GT(E.Vout, 1);
    }
}

// The periodic steady state the load sets: periodic in all four start values,
// its rectified charge what the load takes over the period, and the
// independent integration running on from it stays there.
TEST(OutputFilter, TheSteadyStateIsPeriodicAndBalancesTheLoad) {
    for (const TFilterCase& c : FilterCases()) {
        SCOPED_TRACE(c.Name);
        E.Init();
        Apply(c);
        const double vout = E.FilterSteadyState();
        ASSERT_EQ(E.LastError, "");
        ASSERT_TRUE(std::isfinite(vout));
        const TSRCValues& first = *E.StateChain.front();
        const TSRCValues::TEndValues end = E.StateChain.back()->End();
        const double period = c.Design.Period();
        // The capacitor's charge balance: what the rectifier passes, the load takes.
        double load = 0;
        for (const auto& state : E.StateChain) {
            const double d = state->Duration();
            if (c.Rload > 0) {
                for (int k = 0; k < 200; ++k) {
                    const double a = d * k / 200, b = d * (k + 1) / 200;
                    load += (b - a) / 6 * (state->VOut(a) + 4 * state->VOut((a + b) / 2) + state->VOut(b));
                }
            }
        }
        load = c.Rload > 0 ? load / E.LoadResistance() : c.Design.Iout * period;
        EXPECT_TRUE(RelativelyNear(E.Qout, load, 1e-8)) << E.Qout << " " << load;
        EXPECT_NEAR(end.Vout, first.Vout0, 1e-9 * c.Design.Vin);
        // The independent integration stays periodic from there.
        TReferenceCircuit reference(first.Vcres0, first.Ih0, first.I20);
        reference.RunTo(period, period / 20000);
        const TReferenceCircuit::TValues y = reference.Now();
        EXPECT_NEAR(y.Vc, first.Vcres0, 1e-6 * c.Design.Vin);
        EXPECT_NEAR(y.Vo, first.Vout0, 1e-6 * c.Design.Vin);
    }
}

// A capacitor far larger than any period's charge holds the output as the
// held model does: the state at the load's voltage, its difference falling
// with the capacitor (the ripple it leaves): within 3e-6 of Vin at 1 F, ten
// times closer at 10 F.
TEST(OutputFilter, ALargeCapacitorGivesTheHeldOutputsState) {
    for (const TFilterCase& c : FilterCases()) {
        if (c.Rload == 0) continue;
        for (const double cout : {1.0, 10.0}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", " << cout << " F");
            E.Init();
            TFilterCase large = c;
            large.Cout = cout;
            Apply(large);
            const double vout = E.FilterSteadyState();
            ASSERT_EQ(E.LastError, "");
            const TSRCValues& first = *E.StateChain.front();
            const double x[3] = {first.Vcres0, first.Ih0, first.I20};
            const double charge = E.Qout;
            // Held at that voltage.
            E.Cout = 0;
            E.Vout = vout;
            E.Vcres_0 = c.Design.Vin / 2, E.Ih_0 = E.I2_0 = 0;
            E.SteadyState(TPeriodTarget::OutputVoltage(vout));
            ASSERT_EQ(E.LastError, "");
            const TSRCValues& held = *E.StateChain.front();
            const double within = 3e-6 / cout;
            const double peakI = std::max(std::fabs(held.Ih0), 1e-3);
            EXPECT_NEAR(x[0], held.Vcres0, within * c.Design.Vin);
            EXPECT_NEAR(x[1], held.Ih0, within * c.Design.Vin / std::sqrt(c.Design.Ls1 / c.Design.Cres) + 1e-9);
            EXPECT_NEAR(x[2], held.I20, within * peakI * 10);
            // and it passes the resistor's current (the charge moves some
            // ten times as much as the state at light load).
            EXPECT_TRUE(RelativelyNear(charge, E.Qout, 10 * within));
            EXPECT_TRUE(RelativelyNear(E.Qout / c.Design.Period(), vout / E.LoadResistance(), 10 * within));
        }
    }
}

}  // namespace
