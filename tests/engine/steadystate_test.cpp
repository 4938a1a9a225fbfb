// The steady state against the circuit's laws: every period the search
// shows obeys them, ends where it starts and passes the wanted charge, over
// SRC and LLC designs below and above resonance, from no load to overload;
// and whole periods agree with an independent integration of the switched
// circuit.
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/engine/circuit_rules.h"
#include "tests/common/designs.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/reference_circuit.h"
#include "tests/common/compare.h"

namespace {

// The largest |v_Lh| over the chain's states.
double PeakVLh() {
    double peak = 0;
    for (const auto& s : E.StateChain)
        for (int k = 0; k <= 4096; ++k) peak = std::max(peak, std::fabs(s->VLh(s->Duration() * k / 4096)));
    return peak;
}

// The state of the chain at absolute time t and the local time in it.
const TSRCValues& StateAt(double t, double& local) {
    for (const auto& s : E.StateChain)
        if (t >= s->T0 && t <= s->TEnd) {
            local = t - s->T0;
            return *s;
        }
    const TSRCValues& last = *E.StateChain.back();
    local = last.Duration();
    return last;
}

class SteadyStates : public EngineTest {
protected:
    // What a steady state promises, for the design just run.
    void ExpectSteady(const TTestDesign& d, double v) {
        EXPECT_EQ(E.LastError, "");
        EXPECT_EQ(BrokenCircuitRule(), "");
        EXPECT_LT(E.PeriodicityResidual(), 1e-9);
        EXPECT_GE(v, 0);
        if (d.Iout > 0) {
            EXPECT_TRUE(RelativelyNear(E.Qout, d.Charge(), 1e-9));
        }
        if (d.Iout == 0) {
            // No load: the voltage is the one the rectifier just does not
            // reach (the sampled peak may fall short of the true one).
            const double peak = PeakVLh();
            const double clamp = v + 2 * E.U * E.Vf;
            EXPECT_LE(peak, clamp * (1 + 1e-9));
            EXPECT_GE(peak, clamp * (1 - 1e-6));
            EXPECT_LT(E.Qout, 1e-12 * d.Period() * E.Vin);
        }
    }

    // The period the engine holds against Runge-Kutta with the switches and
    // diodes decided by the circuit's rules, from the same start values.
    void ExpectAgreesWithReference(const TTestDesign& d) {
        const TSRCValues& first = *E.StateChain.front();
        TReferenceCircuit reference(first.Vcres0, first.Ih0, first.I20);
        double peakI = 0, peakV = 0;
        for (const auto& s : E.StateChain)
            for (int k = 0; k <= 16; ++k) {
                const double t = s->Duration() * k / 16;
                peakI = std::max({peakI, std::fabs(s->Ih(t)), std::fabs(s->I2(t))});
                peakV = std::max(peakV, std::fabs(s->VCres(t)));
            }
        const double period = d.Period();
        for (int k = 1; k <= 64; ++k) {
            const double t = period * k / 64;
            reference.RunTo(t, period / 20000);
            const TReferenceCircuit::TValues y = reference.Now();
            double local;
            const TSRCValues& s = StateAt(t, local);
            SCOPED_TRACE(testing::Message() << "t=" << t << " in " << KeyToStr(s.Key));
            EXPECT_NEAR(s.Ih(local), y.Ih, 1e-7 * peakI);
            EXPECT_NEAR(s.I2(local), y.I2, 1e-7 * peakI);
            EXPECT_NEAR(s.VCres(local), y.Vc, 1e-7 * peakV);
        }
        // The independent model, too, ends the period where it started.
        EXPECT_NEAR(reference.Now().Vc, first.Vcres0, 1e-7 * peakV);
        EXPECT_NEAR(reference.Now().Ih, first.Ih0, 1e-7 * peakI);
    }
};

TEST_F(SteadyStates, EveryDesignOfTheGridIsPeriodicAndKeepsTheCircuitRules) {
    for (const TTestDesign& d : DesignGrid()) {
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        const double v = RunSteadyState(E, d);
        if (d.Name == "LV 48V 5A") {
            // Far above resonance the tank's impedance limits the current to
            // about 1.5 A even into a short circuit.
            EXPECT_NE(E.LastError.find("Load beyond reach at these settings"), std::string::npos) << E.LastError;
            EXPECT_EQ(v, 0);
            EXPECT_EQ(BrokenCircuitRule(), "");
            continue;
        }
        ExpectSteady(d, v);
    }
}

// The tables of the steady state and of the start-up, as the views export
// them over one period: every row has a value in every column, from the
// period's start to its end (the export's own tests pin the last row's
// instant, which lay one rounding step past the end for about one period in
// a hundred).
TEST_F(SteadyStates, EveryRowOfEveryTableOfTheGridHasValues) {
    for (const TTestDesign& d : DesignGrid()) {
        SCOPED_TRACE(d.Name);
        for (const bool startUp : {false, true}) {
            ApplyDesign(E, d);
            if (startUp)
                E.TransientStartup();
            else
                RunSteadyState(E, d);
            Draw();
            Graph->XAxes[0]->ViewMin = 0;
            Graph->XAxes[0]->ViewMax = d.Period();
            TMemoryStream table;
            std::string error;
            ASSERT_TRUE(Graph->ExportTable(table, 1000, error)) << error;
            const std::string& text = table.Bytes();
            const std::size_t nan = text.find("Nan");
            EXPECT_EQ(nan, std::string::npos)
                << (startUp ? "start-up: " : "steady state: ")
                << text.substr(text.rfind("\r\n", nan) + 2, text.find("\r\n", nan) - text.rfind("\r\n", nan) - 2);
        }
    }
}

TEST_F(SteadyStates, WholePeriodsAgreeWithAnIndependentIntegrationOfTheCircuit) {
    // LLCs below, at and above resonance and the start values, from their
    // steady start values: the engine's closed forms and events against
    // Runge-Kutta with the switches and diodes decided by the circuit's rules.
    std::vector<TTestDesign> designs = {StartDesign()};
    for (const TTestDesign& d : DesignGrid())
        for (const char* name : {"LLC2 400V Ton×1.0 load 100%", "LLC5 400V Ton×1.3 load 10%",
                                 "LLC20 400V Ton×0.8 load 100%", "LLC5 400V Ton×2.0 load 100%",
                                 "SRC long dead time ×0.5", "LLC5 voltage given"})
            if (d.Name == name) designs.push_back(d);
    ASSERT_EQ(designs.size(), 7u);
    for (const TTestDesign& d : designs) {
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        RunSteadyState(E, d);
        ASSERT_EQ(E.LastError, "");
        ExpectAgreesWithReference(d);
    }
}

// The grid's design with losses: R1 a twentieth of the series tank's
// characteristic impedance, the diodes dropping a hundredth of Vin.
TTestDesign Lossy(TTestDesign d) {
    d.R1 = 0.05 * std::sqrt((d.Ls1 + d.Ls2) / d.Cres);
    d.Vf = 0.01 * d.Vin / (2 * d.U);
    d.Name += " lossy";
    return d;
}

TEST_F(SteadyStates, LossyDesignsOfTheGridArePeriodicWithTheWantedCharge) {
    int beyondReach = 0;
    for (const TTestDesign& grid : DesignGrid()) {
        const TTestDesign d = Lossy(grid);
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        const double v = RunSteadyState(E, d);
        if (E.SteadyOutcome == TSteadyOutcome::BeyondReach) {
            // The losses take some reach: the period shown still obeys the circuit.
            ++beyondReach;
            EXPECT_EQ(BrokenCircuitRule(), "");
            continue;
        }
        ExpectSteady(d, v);
    }
    EXPECT_LE(beyondReach, 6);
}

// Lossy periods against the integration of the circuit with R1 in the
// primary loop and the diodes' forward voltage in the rectifier: damped
// blocking states, conducting ones with the extra terms, the events they
// move; also a loop damped beyond its critical resistance.
TEST_F(SteadyStates, LossyPeriodsAgreeWithAnIndependentIntegrationOfTheCircuit) {
    std::vector<TTestDesign> designs = {Lossy(StartDesign())};
    for (const TTestDesign& d : DesignGrid())
        for (const char* name : {"LLC2 400V Ton×1.0 load 100%", "LLC5 400V Ton×1.3 load 10%",
                                 "LLC20 400V Ton×0.8 load 100%", "LLC5 400V Ton×2.0 load 100%",
                                 "LLC5 400V Ton×0.5 load 0%", "SRC long dead time ×0.5", "LLC5 voltage given"})
            if (d.Name == name) designs.push_back(Lossy(d));
    ASSERT_EQ(designs.size(), 8u);
    TTestDesign overdamped = StartDesign();
    overdamped.Name = "R1 = 200 Ω, beyond critical damping";
    overdamped.R1 = 200;
    overdamped.Vf = 0.7;
    overdamped.Iout = -1;
    overdamped.Vout = 5;
    designs.push_back(overdamped);
    for (const TTestDesign& d : designs) {
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        RunSteadyState(E, d);
        ASSERT_EQ(E.LastError, "");
        EXPECT_EQ(BrokenCircuitRule(), "");
        ExpectAgreesWithReference(d);
    }
}

// The ideal secondary of the textbook designs, R2 = 0: the conducting
// state's cubic has the root 0 and the secondary current a ramp. Each
// steady state keeps the circuit's rules, matches the independent
// integration and tends to the one of a vanishing R2.
TEST_F(SteadyStates, ALosslessSecondaryHasItsClosedForm) {
    TTestDesign src = StartDesign();
    src.Name = "start values";
    TTestDesign llc5{"LLC Lh = 5 Ls1, 10 % load", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0, 3.5e-6, 100e-9, 0.15, 0, 4};
    TTestDesign below = llc5;
    below.Name = "LLC Lh = 5 Ls1 below resonance, full load, R1 and Vf";
    below.Ton = 5.5e-6, below.Iout = 1.5, below.R1 = 0.3, below.Vf = 0.7;
    // The textbook LLC (a full bridge at 60 V is a half bridge at 120 V),
    // held at the 1.5 A its 40 Ω load would draw at 60 V.
    TTestDesign textbook{"textbook LLC at 65 kHz", 120, 10e-12, 365e-9, 24e-6, 1e-9, 60e-6, 0, 1 / (2 * 65e3) - 100e-9,
                         100e-9, 1.5, 0, 1};
    TTestDesign given = llc5;
    given.Name = "LLC voltage given";
    given.Iout = -1, given.Vout = 180;
    for (TTestDesign d : {src, llc5, below, textbook, given}) {
        d.R2 = 0;
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        const double v = RunSteadyState(E, d);
        ExpectSteady(d, v);
        ExpectAgreesWithReference(d);
        // A vanishing R2 gives a state that tends to it.
        TTestDesign nearly = d;
        nearly.R2 = 1e-7;
        ApplyDesign(E, nearly);
        const double vNearly = RunSteadyState(E, nearly);
        ASSERT_EQ(E.LastError, "");
        EXPECT_TRUE(RelativelyNear(vNearly, v, 1e-5)) << vNearly << " " << v;
    }
}

// Conductions that end close to a switching instant, light loads and a
// given voltage at a small R2: each state is steady and obeys the circuit.
TEST_F(SteadyStates, ConductionEndsNearSwitchingAndLightLoadsAreSteady) {
    struct Case {
        const char* name;
        TTestDesign design;
    };
    TTestDesign llc{"", 400, 40e-12, 47e-9, 30e-6, 30e-6, 60e-6, 0.5, 2.5e-6, 50e-9, 1, 0};
    // A conduction that ran past the zero of I2 in the second half.
    TTestDesign smallR2 = StartDesign();
    smallR2.R2 = 0.2;
    TTestDesign lightLoad = StartDesign();
    lightLoad.Iout = 10e-3;
    TTestDesign fixedVoltage = StartDesign();
    fixedVoltage.R2 = 0.1;
    fixedVoltage.Iout = -1;
    TTestDesign milliampere = StartDesign();
    milliampere.Iout = 1e-3;
    const Case cases[] = {
        {"LLC, Lh 2 × Ls1, 1 A", llc},
        {"start values with R2 = 0.2", smallR2},
        {"start values at 10 mA", lightLoad},
        {"start values at 1 mA", milliampere},
        {"R2 = 0.1 at 180 V given", fixedVoltage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyDesign(E, c.design);
        const double v = RunSteadyState(E, c.design);
        ExpectSteady(c.design, v);
    }
    // The output voltage is sensitive at R2 = 0.2 (0.1 V lower, at 190.784 V,
    // a settled run passes 1.29 times the charge): thousands of periods
    // simply chained from the found state at the found voltage stay there
    // and pass the wanted charge.
    ApplyDesign(E, smallR2);
    const double v = RunSteadyState(E, smallR2);
    EXPECT_NEAR(v, 190.8819, 1e-4);
    for (int k = 0; k < 3000; ++k) {
        ASSERT_TRUE(E.CalcPeriod());
        const TSRCValues& last = *E.StateChain.back();
        const double d = last.Duration();
        E.Vcres_0 = last.VCres(d);
        E.Ih_0 = last.Ih(d);
        E.I2_0 = last.I2(d);
    }
    EXPECT_TRUE(RelativelyNear(E.Qout, smallR2.Charge(), 1e-7));
}

// The start values' steady state, found within a small budget of periods.
TEST_F(SteadyStates, StartValuesSettleAtTheirVoltage) {
    const TTestDesign d = StartDesign();
    ApplyDesign(E, d);
    E.PeriodsSimulated = 0;
    EXPECT_NEAR(RunSteadyState(E, d), 188.714922233561, 1e-5 * 188.7);
    EXPECT_LT(E.PeriodsSimulated, 85);
    ExpectSteady(d, E.Vout);
}

TEST_F(SteadyStates, NoLoadGivesTheVoltageTheRectifierJustReaches) {
    TTestDesign d = StartDesign();
    d.Iout = 0;
    ApplyDesign(E, d);
    const double v = RunSteadyState(E, d);
    ExpectSteady(d, v);
    EXPECT_GT(v, E.Vin / 2);
    // Slightly below it the rectifier conducts, slightly above it does not.
    for (double factor : {0.999, 1.001}) {
        ApplyDesign(E, d);
        E.SteadyState(TPeriodTarget::OutputVoltage(factor * v));
        ASSERT_EQ(E.LastError, "");
        if (factor < 1) {
            EXPECT_GT(E.Qout, 0);
        } else {
            EXPECT_EQ(E.Qout, 0);
        }
    }
}

TEST_F(SteadyStates, LoadBeyondReachIsReportedNotShownAsAVoltage) {
    TTestDesign start = StartDesign();
    start.Iout = 100;
    // A lightly damped SRC whose search ran out of periods and said "No
    // periodic steady state found": 0 V passes 8.8 A, 13.65 A are wanted.
    const TTestDesign src{"SRC, R2 34 mOhm", 634.6849337, 1.677001545e-10, 1.266323663e-08, 1.261743984e-05,
                      1.069054476e-06, 0.01261206414, 0.03393659016, 2.046120921e-06, 2.145999725e-08,
                      13.65026449, 0};
    for (const TTestDesign& d : {start, src}) {
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        EXPECT_EQ(RunSteadyState(E, d), 0);
        EXPECT_NE(E.LastError.find("Load beyond reach at these settings"), std::string::npos) << E.LastError;
        EXPECT_EQ(E.SteadyOutcome, TSteadyOutcome::BeyondReach);
        // The period shown is the short circuit's, and it keeps the rules.
        EXPECT_EQ(E.Vout, 0);
        EXPECT_EQ(BrokenCircuitRule(), "");
        EXPECT_LT(E.PeriodicityResidual(), 1e-9);
        EXPECT_LT(E.Qout, d.Charge());
    }
}

TEST_F(SteadyStates, NearbyOnTimesGiveNearbyVoltages) {
    // A change in the fourth digit of the on-time moved the answer by 7 %
    // when events were missed; now it moves it by about as much as the
    // frequency.
    TTestDesign d{"LV 48V 1A", 48, 40e-12, 1e-6, 2e-6, 2e-6, 10e-6, 50e-3, 1.005e-6, 50e-9, 1, 0};
    ApplyDesign(E, d);
    const double v1 = RunSteadyState(E, d);
    ASSERT_EQ(E.LastError, "");
    d.Ton = 1.00531e-6;
    ApplyDesign(E, d);
    const double v2 = RunSteadyState(E, d);
    ASSERT_EQ(E.LastError, "");
    EXPECT_NEAR(v2 / v1, 1, 2e-3);
}

// The window starts each search from the last run's values: a design must
// give the same steady state whatever ran before it (these starts once ended
// in "No periodic steady state found" for a design that has one).
TEST_F(SteadyStates, TheAnswerDoesNotDependOnTheRunBefore) {
    TTestDesign d = StartDesign();
    d.Ls2 = 80e-9;
    d.R2 = 0.1;
    d.Iout = 8;
    const struct {
        double Vout, Vcres, Ih, I2;
    } starts[] = {{20, 0, -1, -8}, {150, 400, -1, 0}, {250, 0, -1, 0}, {190, 190, 0, 0}};
    double first = -1;
    for (const auto& start : starts) {
        ApplyDesign(E, d);
        E.Vout = start.Vout;
        E.Vcres_0 = start.Vcres;
        E.Ih_0 = start.Ih;
        E.I2_0 = start.I2;
        const double v = RunSteadyState(E, d);
        ExpectSteady(d, v);
        if (first < 0) first = v;
        EXPECT_TRUE(RelativelyNear(v, first, 1e-9)) << "from " << start.Vout << " V";
    }
}

// Above the series resonance, where the rectifier current ends near the
// switching instant, the half-period map bends where the conduction at the
// end of a half period appears or vanishes; Newton's steps on either side
// pointed across the bend, and the search gave up here, from cold, while a
// walk from a neighbouring frequency found the state.
TEST_F(SteadyStates, AnSrcAboveResonanceSettlesFromColdAtEveryFrequencyAndLoad) {
    TTestDesign d{"", 380, 40e-12, 100e-9, 5e-6, 5e-6, 700e-6, 0.1, 0, 50e-9, 0, 190, 10};
    std::vector<double> frequencies = {193668.341708543, 181256.281407035, 202261.306532663, 219447.236180905};
    for (int k = 0; k <= 40; ++k) frequencies.push_back(150e3 + 2.5e3 * k);
    for (double f : frequencies)
        for (double load : {0.25, 0.5, 1.0}) {
            SCOPED_TRACE(testing::Message() << "f=" << f << " Iout=" << load);
            d.Ton = 1 / (2 * f) - d.Toff;
            d.Iout = load;
            ApplyDesign(E, d);
            E.Vcres_0 = d.Vin / 2;
            const double v = RunSteadyState(E, d);
            ExpectSteady(d, v);
        }
    // With the voltage given, too: these stalled at 194 kHz on the same bend.
    d.Ton = 1 / (2 * 193668.341708543) - d.Toff;
    d.Iout = -1;
    for (double vout : {175.0, 176.0, 179.0, 183.0, 186.0}) {
        SCOPED_TRACE(testing::Message() << "Vout=" << vout);
        d.Vout = vout;
        ApplyDesign(E, d);
        E.Vcres_0 = d.Vin / 2;
        ExpectSteady(d, RunSteadyState(E, d));
        EXPECT_GT(E.Qout, 0);
    }
}

TEST_F(SteadyStates, SlowModeOfAnLlcBelowResonanceSettles) {
    // Its slowest Floquet multiplier is 0.96: thirty periods left the output
    // current 16 % short of the periodic solution's (3.778 A, found by SPICE).
    TTestDesign d = DesignGrid().back();
    ASSERT_EQ(d.Name, "LLC5 voltage given");
    ApplyDesign(E, d);
    RunSteadyState(E, d);
    ASSERT_EQ(E.LastError, "");
    EXPECT_NEAR(E.Qout / d.Period(), 3.778, 0.01);
    EXPECT_LT(E.PeriodicityResidual(), 1e-9);
}

// Lightly damped tanks, whose largest Floquet multiplier with the voltage
// held lies above 0.99 (a small R2, or an LLC ringing up to a hundred times
// its input): the search ran out of periods on them and refused a state
// that exists. With the current given each has its state, and it is the one
// the voltage-given search finds at that voltage from rest.
TEST_F(SteadyStates, LightlyDampedTanksHaveTheirStateWithTheCurrentGiven) {
    const TTestDesign designs[] = {
        // name, Vin, Cq, Cres, Ls1, Ls2, Lh, R2, Ton, Toff, Iout
        {"LLC, R2 1.6 mOhm, multiplier 0.998", 96.6157153, 7.090936193e-11, 2.792044358e-07, 2.645669491e-05,
         1.241016054e-05, 0.0008771706209, 0.001551081872, 1.012118899e-05, 1.105298923e-07, 0.17662206, 0},
        {"SRC, R2 10 mOhm, multiplier 0.999", 482.8190691, 6.569361151e-11, 1.139325892e-08, 1.04770456e-05,
         7.457114086e-06, 0.003962457257, 0.009986998811, 2.389034959e-06, 1.44466725e-07, 2.397507616, 0},
        {"LLC, Lh 3 x Ls1, multiplier 0.995", 79.86900999, 1.401676467e-11, 1.05444949e-08, 2.000337907e-05,
         2.196138134e-05, 5.99509428e-05, 0.01025210082, 1.728160948e-06, 2.075854512e-07, 0.2280648015, 0},
        {"LLC at its magnetising resonance, gain 70, multiplier 0.989", 130.3871756, 7.02934229e-10,
         5.926137977e-08, 3.341786493e-06, 1.402200582e-06, 3.664786142e-05, 0.0020868678, 4.80365093e-06,
         5.157315443e-08, 0.4640744189, 0},
        {"LLC at its magnetising resonance, gain 150, multiplier 0.997", 282.4675905, 7.569578334e-11,
         1.494116082e-07, 4.641185865e-06, 3.672339974e-07, 1.694905749e-05, 2.457407378, 5.619653595e-06,
         3.218456026e-08, 1.174565637, 0},
    };
    for (const TTestDesign& d : designs) {
        SCOPED_TRACE(d.Name);
        ApplyDesign(E, d);
        const double v = RunSteadyState(E, d);
        ExpectSteady(d, v);
        const double x[3] = {E.Vcres_0, E.Ih_0, E.I2_0};
        double peakV = d.Vin, peakI = 0;
        for (const auto& s : E.StateChain)
            for (int k = 0; k <= 16; ++k) {
                const double t = s->Duration() * k / 16;
                peakV = std::max(peakV, std::fabs(s->VCres(t)));
                peakI = std::max({peakI, std::fabs(s->Ih(t)), std::fabs(s->I2(t))});
            }
        ApplyDesign(E, d);
        E.Vcres_0 = d.Vin / 2;
        E.SteadyState(TPeriodTarget::OutputVoltage(v));
        ASSERT_EQ(E.LastError, "");
        EXPECT_NEAR(E.Vcres_0, x[0], 1e-7 * peakV);
        EXPECT_NEAR(E.Ih_0, x[1], 1e-7 * peakI);
        EXPECT_NEAR(E.I2_0, x[2], 1e-7 * peakI);
        EXPECT_TRUE(RelativelyNear(E.Qout, d.Charge(), 1e-7));
    }
}

// A period that began with the secondary current at rounding noise
// (4.5e-11 A against 2 A peaks) opened with a conducting state of 1e-17 s,
// and its "periodicity" of 0.99999, measured against that current's own
// size, was reported beside a success. The change over a period counts
// against the period's peaks, and a search leaves no such sliver.
TEST_F(SteadyStates, RoundingNoiseInTheSecondaryCurrentLeavesNoSliverOfAState) {
    TTestDesign d{"LLC far below resonance", 22.6656615, 1.199501717e-10, 2.773240824e-07, 3.125110444e-06,
              2.720115911e-07, 4.447780527e-06, 0.001150506985, 1.13037277e-05, 8.948800004e-08, -1, 17.73658169};
    const auto startWithNoise = [&] {
        ApplyDesign(E, d);
        E.Vcres_0 = 10.65877816;
        E.Ih_0 = -2.049693403;
        E.I2_0 = 4.477477561e-11;
    };
    startWithNoise();
    ASSERT_TRUE(E.CalcPeriod());
    ASSERT_EQ(KeyToStr(E.StateChain.front()->Key), "Qc1_D");
    EXPECT_LT(E.PeriodicityResidual(), 1e-7);  // periodic to the ten digits of these start values

    startWithNoise();
    RunSteadyState(E, d);
    ASSERT_EQ(E.LastError, "");
    EXPECT_LT(E.PeriodicityResidual(), 1e-9);
    for (const auto& s : E.StateChain)
        EXPECT_FALSE(s->Duration() > 0 && s->Duration() < 1e-12 * d.Period())
            << KeyToStr(s->Key) << " lasts " << s->Duration() << " s";
}

// Far below resonance (Ton 1.6 times the series half period, Lh 2 × Ls1)
// this LLC was said to keep jumping from period to period. With the output
// voltage held, the circuit is passive and damped: it settles, from rest,
// within a few dozen periods into the very period the search finds.
TEST_F(SteadyStates, AnLlcFarBelowResonanceSettlesIntoOnePeriodFromRest) {
    TTestDesign d{"LLC2 far below resonance", 400, 40e-12, 47e-9, 30e-6, 30e-6, 60e-6, 0.5, 0, 100e-9, 0, 0};
    d.Ton = 1.6 * d.SeriesHalfPeriod();
    for (double load : {1.0, 0.2}) {
        SCOPED_TRACE(load);
        d.Iout = load;
        ApplyDesign(E, d);
        const double v = RunSteadyState(E, d);
        ExpectSteady(d, v);
        ExpectAgreesWithReference(d);
        const TSRCValues& found = *E.StateChain.front();
        const double x[3] = {found.Vcres0, found.Ih0, found.I20};
        // From rest at that voltage, period after period.
        E.Vout = v;
        E.Vcres_0 = d.Vin / 2;
        E.Ih_0 = E.I2_0 = 0;
        for (int k = 0; k < 100; ++k) {
            ASSERT_TRUE(E.CalcPeriod());
            const TSRCValues& last = *E.StateChain.back();
            const double t = last.Duration();
            E.Vcres_0 = last.VCres(t);
            E.Ih_0 = last.Ih(t);
            E.I2_0 = last.I2(t);
        }
        EXPECT_NEAR(E.Vcres_0, x[0], 1e-9 * d.Vin);
        EXPECT_TRUE(RelativelyNear(E.Ih_0, x[1], 1e-9));
        EXPECT_NEAR(E.I2_0, x[2], 1e-9 * std::fabs(x[1]));
        EXPECT_TRUE(RelativelyNear(E.Qout, d.Charge(), 1e-9));
    }
}

// A tank without load driven at its magnetising resonance rings up period
// after period: nothing is periodic, the message says so and what the
// circuit does instead, and no voltage is claimed.
TEST_F(SteadyStates, ATankThatRingsUpWithoutEndIsToldNotToSettle) {
    TTestDesign d = StartDesign();
    d.Iout = 0;
    d.Ton = std::numbers::pi * std::sqrt((d.Ls1 + d.Lh) * d.Cres) - d.Toff;
    ApplyDesign(E, d);
    const double v = RunSteadyState(E, d);
    EXPECT_TRUE(std::isnan(v)) << v;
    EXPECT_EQ(E.SteadyOutcome, TSteadyOutcome::NotFound);
    EXPECT_EQ(E.LastError.rfind("No periodic steady state found", 0), 0u) << E.LastError;
    EXPECT_NE(E.LastError.find("does not settle to a cycle of up to 3 switching periods"), std::string::npos)
        << E.LastError;
}

TEST_F(SteadyStates, StartUpKeepsTheSwitchNodeBetweenItsRails) {
    // The search for v_mid reaching Vin began on its level with the slope the
    // wrong way and found "never": v_mid swung from −637 V to 3150 V.
    TTestDesign d = StartDesign();
    d.Vin = 2610.88;
    d.Cres = 408.263e-12;
    d.Lh = 2.48356e-3;
    d.Ton = 25.5232e-6;
    d.Toff = 53.7021e-6;
    d.Vout = 399.546;
    ApplyDesign(E, d);
    E.TransientStartup();
    EXPECT_EQ(BrokenCircuitRule(), "");
    for (const auto& s : E.StateChain)
        for (int k = 0; k <= 64; ++k) {
            const double v = s->VMid(s->Duration() * k / 64);
            EXPECT_GE(v, -1e-9 * d.Vin);
            EXPECT_LE(v, d.Vin * (1 + 1e-9));
        }
}

}  // namespace

// Designs whose period map bends (the search has to step off its Newton
// path): LLC tanks below and above resonance, no load to four times the
// nominal, long dead times. What the search shows is a steady state of the
// circuit: periodic, the charge met, the rules kept, and the same period as
// the independent integration; or, for an overload, the message.
TEST_F(SteadyStates, PeriodsOnABentMapAgreeWithTheIntegration) {
    struct TTank { double Cq, Cres, Ls1, Ls2, Lh, R2; };
    const TTank llc2{100e-12, 47e-9, 30e-6, 30e-6, 60e-6, 0.5}, llc3{100e-12, 24e-9, 60e-6, 6e-6, 180e-6, 0.2},
        llc5{100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5}, llc20{200e-12, 47e-9, 20e-6, 2e-6, 400e-6, 0.2},
        src{40e-12, 100e-9, 5e-6, 5e-6, 700e-6, 0.1};
    struct Case {
        const char* Name;
        TTank Tank;
        double TonFactor, Load, Dead;  // × the series half period, × the nominal load, × Ton
        bool Overload;
    };
    const Case cases[] = {
        {"LLC5 below resonance, 10 % load, long dead time", llc5, 1.05, 0.1, 0.3, false},
        {"LLC5 far below resonance, 25 % load, long dead time", llc5, 3.0, 0.25, 0.3, false},
        {"LLC5 below resonance, 4 x load", llc5, 1.05, 4.0, 0.02, false},
        {"LLC3 above resonance, 50 % load, long dead time", llc3, 0.95, 0.5, 0.3, false},
        {"LLC3 below resonance, full load", llc3, 1.5, 1.0, 0.02, false},
        {"LLC20 above resonance, 10 % load", llc20, 0.7, 0.1, 0.02, false},
        {"LLC2 below resonance, 2 x load", llc2, 1.05, 2.0, 0.02, false},
        {"SRC above resonance, 10 % load", src, 0.7, 0.1, 0.02, false},
        {"LLC3 below resonance, 4 x load", llc3, 1.5, 4.0, 0.02, true},
        {"LLC5 below resonance, no load, long dead time", llc5, 1.05, 0, 0.3, false},
        {"LLC3 above resonance, no load", llc3, 0.8, 0, 0.02, false},
        {"LLC2 far below resonance, no load", llc2, 2.0, 0, 0.02, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTank& t = c.Tank;
        TTestDesign d{c.Name, 400, t.Cq, t.Cres, t.Ls1, t.Ls2, t.Lh, t.R2, 0, 0, 0, 0};
        d.Ton = c.TonFactor * d.SeriesHalfPeriod();
        d.Toff = c.Dead * d.Ton;
        d.Iout = c.Load * 4 / (std::numbers::pi * std::numbers::pi) * 0.5 * 400 / std::sqrt((t.Ls1 + t.Ls2) / t.Cres);
        ApplyDesign(E, d);
        const double v = RunSteadyState(E, d);
        if (c.Overload) {
            EXPECT_NE(E.LastError.find("Load beyond reach at these settings"), std::string::npos) << E.LastError;
            EXPECT_EQ(BrokenCircuitRule(), "");
            continue;
        }
        ExpectSteady(d, v);
        if (E.LastError.empty()) ExpectAgreesWithReference(d);
    }
}
