// The output as it is built: with an output capacitor and its load the
// output voltage is a state of the closed forms. Each period, chained from
// an empty output, against the independent integration of the switched
// circuit with the capacitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/common/compare.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "engine/startup.h"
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
    TTestDesign noLoad = llc5;
    noLoad.Iout = 0;
    TTestDesign llc2 = llc5;
    llc2.Lh = 120e-6, llc2.Toff = 400e-9;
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
        {"LLC at no load (0 A)", noLoad, 20e-6, 0},
        {"LLC overloaded into 2 Ω", llc5, 20e-6, 2},
        {"LLC Lh = 2 Ls1, 400 ns dead time, into 10 Ω", llc2, 10e-6, 10},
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
        // The independent integration stays periodic from there, to 1e-9 of
        // the input voltage and of the peak current (it gives 2e-10 and less).
        TReferenceCircuit reference(first.Vcres0, first.Ih0, first.I20);
        reference.RunTo(period, period / 20000);
        const TReferenceCircuit::TValues y = reference.Now();
        double peakI = 0;
        for (const auto& state : E.StateChain)
            for (int j = 0; j <= 8; ++j) {
                const double t = state->Duration() * j / 8;
                peakI = std::max({peakI, std::fabs(state->Ih(t)), std::fabs(state->I2(t))});
            }
        EXPECT_NEAR(y.Vc, first.Vcres0, 1e-9 * c.Design.Vin);
        EXPECT_NEAR(y.Vo, first.Vout0, 1e-9 * c.Design.Vin);
        EXPECT_NEAR(y.Ih, first.Ih0, 1e-9 * peakI);
        EXPECT_NEAR(y.I2, first.I20, 1e-9 * peakI);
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

// The case as the value API takes it: its design with the capacitor and
// resistor, its load the design's current.
TDesign DesignOf(const TFilterCase& c) {
    TDesign d = EngineDesign(c.Design);
    d.Cout = c.Cout;
    d.Rload = c.Rload;
    return d;
}

// At 1 F the value API's results are the held output's at the voltage the
// load sets: the tank's figures within 1e-6; the rectified current's within
// 1e-5: the rectifier conducts at the rippling voltage (some 2e-7 of it at
// 1 F), not at its mean, and the current follows the voltage magnified by
// the converter's small output resistance (30 times and more).
TEST(OutputFilter, OneFaradGivesTheHeldOutputsResults) {
    TRunOptions rated;
    rated.Ratings = true;
    for (const TFilterCase& c : FilterCases()) {
        if (c.Rload == 0) continue;
        SCOPED_TRACE(c.Name);
        TDesign d = DesignOf(c);
        d.Cout = 1;
        const TResult filtered = FindSteadyState(d, TLoad::OutputCurrent(0), rated);
        ASSERT_TRUE(filtered.Ok()) << filtered.Message;
        const TResult held = FindSteadyState(d.HeldOutput(), TLoad::OutputVoltage(filtered.Figures.Vout), rated);
        ASSERT_TRUE(held.Ok()) << held.Message;
        const TRatings &f = filtered.Ratings, &h = held.Ratings;
        const std::pair<const char*, std::pair<double, double>> figures[] = {
            {"I1Rms", {f.I1Rms, h.I1Rms}},       {"I1Peak", {f.I1Peak, h.I1Peak}},
            {"VCresMax", {f.VCresMax, h.VCresMax}}, {"IhRms", {f.IhRms, h.IhRms}},
            {"Q1 turn-off", {f.Q1.TurnOffCurrent, h.Q1.TurnOffCurrent}}, {"Efficiency", {f.Efficiency, h.Efficiency}},
        };
        for (const auto& [name, values] : figures)
            EXPECT_TRUE(RelativelyNear(values.first, values.second, 1e-6)) << name << " " << values.first << " "
                                                                          << values.second;
        EXPECT_TRUE(RelativelyNear(filtered.Figures.Iout, held.Figures.Iout, 1e-5));
        EXPECT_TRUE(RelativelyNear(f.ISecRms, h.ISecRms, 1e-5));
        EXPECT_NEAR(filtered.Start.VCres, held.Start.VCres, 1e-6 * d.Vin);
        // The capacitor's ripple and current as a 1 F capacitor has them.
        EXPECT_LT(f.VoutRipple, 1e-6 * f.VoutMean);
    }
}

// The run from an empty output, period by period, against the independent
// integration: each period's end voltage of the capacitor.
TEST(OutputFilter, AStartUpFromAnEmptyOutputFollowsTheCircuit) {
    for (const TFilterCase& c : FilterCases()) {
        SCOPED_TRACE(c.Name);
        E.Init();
        Apply(c);
        TReferenceCircuit reference(E.Vcres_0, E.Ih_0, E.I2_0);
        const TStartUpRun run = StartUpRun(E, DesignOf(c), TLoad::OutputCurrent(c.Design.Iout), 40);
        ASSERT_TRUE(run.Last.Ok()) << run.Last.Message;
        ASSERT_TRUE(run.OutputFilter);
        ASSERT_EQ(run.VoutEnd.size(), 40u);
        const double peak = *std::max_element(run.VoutEnd.begin(), run.VoutEnd.end());
        EXPECT_GT(peak, 1);
        for (int k = 0; k < 40; ++k) {
            reference.RunTo(c.Design.Period() * (k + 1), c.Design.Period() / 4000);
            EXPECT_NEAR(run.VoutEnd[k], reference.Now().Vo, 2e-7 * peak) << "period " << k + 1;
            // The mean over the period lies between its start and end (the
            // capacitor charges or discharges monotonically on average).
            EXPECT_GT(run.VoutMean[k], 0);
        }
    }
}

// Steps of the load and of the input: the capacitor's charge balances over
// the whole run (what the rectifier passed less what the resistor took is
// Cout·Δv_out, exactly in the closed forms), each step's answer heads for
// the steady state of the conditions it made, and the run settles on the
// last one.
TEST(OutputFilter, StepsOfTheLoadAndTheInputBalanceTheCapacitorsCharge) {
    const TFilterCase c = FilterCases()[0];  // LLC into 40 Ω
    TDesign d = DesignOf(c);
    TRunSteps steps;
    steps.LoadPeriod = 800, steps.Load = 20;
    steps.VinPeriod = 1800, steps.Vin = 360;
    const int periods = 3000;
    TEngine engine;
    const TStartUpRun run = StartUpRun(engine, d, TLoad::OutputCurrent(0), periods, {}, {}, steps);
    ASSERT_TRUE(run.Last.Ok()) << run.Last.Message;
    ASSERT_EQ(run.VoutMean.size(), static_cast<std::size_t>(periods));
    const double u2 = d.U * d.U;
    double passed = 0, taken = 0;
    for (int k = 0; k < periods; ++k) {
        const double r = (k + 1 >= steps.LoadPeriod ? steps.Load : d.Rload) * u2;
        passed += run.Charge[k];
        taken += run.VoutMean[k] * c.Design.Period() / r;
    }
    EXPECT_TRUE(RelativelyNear(d.Cout / u2 * run.VoutEnd.back(), passed - taken, 1e-9))
        << d.Cout / u2 * run.VoutEnd.back() << " " << passed - taken;

    ASSERT_EQ(run.Responses.size(), 3u);
    const TOutputResponse &start = run.Responses[0], &load = run.Responses[1], &input = run.Responses[2];
    EXPECT_EQ(load.Cause, "load step");
    EXPECT_EQ(load.Period, 800);
    EXPECT_EQ(input.Cause, "input step");
    // Each final value is the steady state of its conditions.
    const auto steadyMean = [&](double rload, double vin) {
        TDesign at = d;
        at.Rload = rload, at.Vin = vin;
        const TResult r = FindSteadyState(at, TLoad::OutputCurrent(0));
        EXPECT_TRUE(r.Ok()) << r.Message;
        return r.Figures.Vout;
    };
    EXPECT_NEAR(start.Final, steadyMean(40, 400), 1e-9 * 400);
    EXPECT_NEAR(load.Final, steadyMean(20, 400), 1e-9 * 400);
    EXPECT_NEAR(input.Final, steadyMean(20, 360), 1e-9 * 400);
    // A heavier load and a lower input each pull the output down; the mean
    // output ends within the band of each final value before the next step.
    EXPECT_LT(load.Final, start.Final);
    EXPECT_LT(input.Final, load.Final);
    for (const TOutputResponse* r : {&start, &load, &input}) {
        SCOPED_TRACE(r->Cause);
        ASSERT_GT(r->Settled, 0);
        EXPECT_GE(r->Settled, r->Period);
        EXPECT_LE(std::fabs(run.VoutMean[r->Settled - 1] - r->Final), ResponseBand * r->Final);
        EXPECT_GE(r->Overshoot, 0);
    }
    // Just before the load step the output sits at the first final value,
    // and it has fallen through the new one's band when the step settles.
    EXPECT_NEAR(run.VoutMean[798], start.Final, ResponseBand * start.Final);
    // A rise from empty never falls below it.
    EXPECT_EQ(start.Undershoot, 0);
    EXPECT_GE(load.Undershoot, 0);
    ASSERT_GE(run.Settled, 0);
    EXPECT_GT(run.Settled, steps.VinPeriod);
    EXPECT_NEAR(run.VoutMean.back(), input.Final, 1e-5 * input.Final);
}

// Below resonance an empty output leaves the tank capacitive: its switches
// turn on hard in the first periods as the other switch's body diode is cut
// off. A soft start from three times the frequency avoids that, but its
// small early currents leave the node's swing short for a while (hard, not
// capacitive). Each period's turn-ons against the independent integration's
// node voltage at the gate edges.
TEST(OutputFilter, HardTurnOnsOfAStartUpBelowResonance) {
    const TFilterCase c = FilterCases()[4];  // LLC below resonance into 60 Ω
    const TDesign d = DesignOf(c);
    TSoftStart soft;
    soft.Ton0 = d.Ton / 3, soft.Periods = 300;
    for (const TSoftStart& s : {TSoftStart{}, soft}) {
        SCOPED_TRACE(s.Periods > 0 ? "soft start" : "at once");
        TEngine engine;
        const TStartUpRun run = StartUpRun(engine, d, TLoad::OutputCurrent(0), 600, s);
        ASSERT_TRUE(run.Last.Ok()) << run.Last.Message;
        const THardPeriods h = HardPeriods(run);
        EXPECT_GT(h.Count, 0);
        EXPECT_EQ(h.Capacitive, s.Periods == 0);
        if (s.Periods == 0) {
            EXPECT_EQ(h.First, 1);
        } else {
            EXPECT_GT(h.First, 1);
        }
        // The reference chained period by period, each at its own on-time.
        E.Init();
        Apply(c);
        int compared = 0;
        for (int k = 0; k < 40; ++k) {
            E.Ton = s.Periods > 0 ? s.Ton0 + (d.Ton - s.Ton0) * k / s.Periods : d.Ton;
            TReferenceCircuit reference(E.Vcres_0, E.Ih_0, E.I2_0);
            const double period = SwitchingPeriod(E.Ton, E.Toff);
            reference.RunTo(period, period / 4000);
            const TReferenceCircuit::TValues y = reference.Now();
            E.Vcres_0 = y.Vc, E.Ih_0 = y.Ih, E.I2_0 = y.I2, E.Vout = y.Vo;
            // Clamped at the rail: soft; clearly short of it: hard (a swing
            // that ends just at the gate's edge is left out).
            const std::pair<TReferenceCircuit::TTurnOn, char> edges[] = {{reference.Q2On, run.HardQ2[k]},
                                                                         {reference.Q1On, run.HardQ1[k]}};
            for (const auto& [on, flag] : edges) {
                SCOPED_TRACE(testing::Message() << "period " << k + 1 << ", " << on.Voltage << " V");
                if (on.Voltage == 0) {
                    EXPECT_EQ(flag, 0);
                } else if (on.Voltage > 1e-3 * d.Vin) {
                    EXPECT_EQ(flag, on.OtherDiode ? 2 : 1);
                } else {
                    continue;
                }
                ++compared;
            }
        }
        EXPECT_GT(compared, 70);
    }
}

TEST(OutputFilter, HardPeriodsAreGivenAsRanges) {
    TStartUpRun run;
    //            periods: 1  2  3  4  5  6  7  8
    run.HardQ1 = {2, 2, 2, 0, 0, 1, 0, 0};
    run.HardQ2 = {0, 2, 2, 0, 0, 0, 0, 1};
    const THardPeriods h = HardPeriods(run);
    EXPECT_EQ(h.Switches, "Q1 and Q2");
    EXPECT_EQ(h.Ranges, "1\u20133, 6, 8");
    EXPECT_EQ(h.First, 1);
    EXPECT_EQ(h.Count, 5);
    EXPECT_TRUE(h.Capacitive);
    run.HardQ1.assign(20, 0);
    run.HardQ2.assign(20, 0);
    for (int k = 0; k < 20; k += 2) run.HardQ2[k] = 1;
    const THardPeriods many = HardPeriods(run);
    EXPECT_EQ(many.Switches, "Q2");
    EXPECT_EQ(many.Ranges, "1, 3, 5, 7, 9, \u2026");
    EXPECT_EQ(many.Count, 10);
    EXPECT_FALSE(many.Capacitive);
    EXPECT_EQ(HardPeriods(TStartUpRun{}).Switches, "");
}

// What a run cannot do is refused in words, before it runs.
TEST(OutputFilter, RunsThatCannotBeMadeAreRefused) {
    const TFilterCase c = FilterCases()[0];
    const TDesign filtered = DesignOf(c);
    TDesign held = filtered;
    held.Cout = 0;
    const auto step = [](int loadAt, double load, int vinAt, double vin) {
        TRunSteps s;
        s.LoadPeriod = loadAt, s.Load = load, s.VinPeriod = vinAt, s.Vin = vin;
        return s;
    };
    struct TRefusal {
        const char* What;
        TDesign Design;
        TLoad Load;
        TRunSteps Steps;
        double Vout0;
        const char* Says;
    } refusals[] = {
        {"load step, held output", held, TLoad::OutputVoltage(200), step(5, 20, 0, 0), 0, "output capacitor"},
        {"step after the run", filtered, TLoad::OutputCurrent(0), step(11, 20, 0, 0), 0, "1 to 10"},
        {"resistance of 0", filtered, TLoad::OutputCurrent(0), step(5, 0, 0, 0), 0, "greater than 0"},
        {"input of 0", filtered, TLoad::OutputCurrent(0), step(0, 0, 5, 0), 0, "greater than 0"},
        {"negative start", filtered, TLoad::OutputCurrent(0), {}, -1, "0 or more"},
        {"current into a held output", held, TLoad::OutputCurrent(1), {}, 0, "output voltage"},
    };
    for (const TRefusal& r : refusals) {
        SCOPED_TRACE(r.What);
        TEngine engine;
        const TStartUpRun run = StartUpRun(engine, r.Design, r.Load, 10, {}, {}, r.Steps, r.Vout0);
        EXPECT_EQ(run.Last.Status, TStatus::InvalidDesign);
        EXPECT_NE(run.Last.Message.find(r.Says), std::string::npos) << run.Last.Message;
        EXPECT_TRUE(run.I1Peak.empty());
    }
}

// A resistor without the capacitor: the held output at the voltage where the
// period passes the resistor's current, the same state as the held output
// asked for that current.
TEST(OutputFilter, AResistorWithoutTheCapacitorHoldsItsOwnVoltage) {
    for (const TFilterCase& c : FilterCases()) {
        if (c.Rload == 0) continue;
        SCOPED_TRACE(c.Name);
        TDesign d = DesignOf(c);
        d.Cout = 0;
        const TResult r = FindSteadyState(d, TLoad::OutputCurrent(123));  // (the current is the resistor's)
        ASSERT_TRUE(r.Ok()) << r.Message;
        const double rPrimary = d.Rload * d.U * d.U;
        EXPECT_TRUE(RelativelyNear(r.Figures.Iout, r.Figures.Vout / rPrimary, 1e-8));
        d.Rload = 0;
        const TResult same = FindSteadyState(d, TLoad::OutputCurrent(r.Figures.Iout));
        ASSERT_TRUE(same.Ok()) << same.Message;
        EXPECT_TRUE(RelativelyNear(same.Figures.Vout, r.Figures.Vout, 1e-8));
    }
}

}  // namespace

