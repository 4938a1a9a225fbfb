// The engine against an independent simulator: the exported deck run by
// ngspice, its curves compared with the calculator's own period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/SpiceNetlist.h"
#include "engine/functions.h"
#include "engine/smallsignal.h"
#include "engine/startup.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"

namespace {

namespace fs = std::filesystem;

// The columns the deck writes, in its order; v_out only with the output
// capacitor.
enum { VMid, VCres, I1, Ih, I2, VLh, IOut, VOut, Columns };
const char* const ColumnName[Columns] = {"v_mid", "v_Cres", "i_1", "i_h", "i_2*", "v_Lh", "i_out", "v_out"};

struct TRun {
    std::vector<double> T;
    std::vector<std::array<double, Columns>> Values;
    int Count = 0;  // columns written
};

// Writes the deck into a folder of its own, runs ngspice there and reads the
// data it wrote. Fails the test with ngspice's output when it does not run.
TRun RunDeck(const std::string& name, const TSpiceDesign& design, TSpiceOptions options) {
    static int runs = 0;
    const fs::path dir = fs::temp_directory_path() /
                         ("srccalc-spice-" + std::to_string(::getpid()) + "-" + name + std::to_string(++runs));
    fs::create_directories(dir);
    options.DataFile = "deck.data";
    std::ofstream(dir / "deck.cir") << SpiceNetlist(design, options);
    const std::string command = "cd '" + dir.string() + "' && ngspice -b deck.cir > ngspice.log 2>&1";
    const int status = std::system(command.c_str());
    TRun run;
    std::ifstream data(dir / "deck.data");
    std::string line;
    std::getline(data, line);  // column names, the time's first
    {
        std::istringstream names(line);
        std::string name;
        while (names >> name) ++run.Count;
        run.Count = std::clamp(run.Count - 1, 0, int(Columns));
    }
    while (std::getline(data, line)) {
        std::istringstream in(line);
        double t;
        std::array<double, Columns> v{};
        if (!(in >> t)) continue;
        for (int c = 0; c < run.Count; ++c) in >> v[c];
        if (!in) break;
        run.T.push_back(t);
        run.Values.push_back(v);
    }
    std::ifstream logFile(dir / "ngspice.log");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    const double end = SpiceRunLength(design, options);
    const bool complete = !run.T.empty() && run.T.back() > end * (1 - 1e-9);
    EXPECT_EQ(status, 0) << "ngspice did not run (is it installed?):\n" << log;
    EXPECT_TRUE(complete) << "ngspice stopped early; its deck and output are kept in " << dir << ":\n" << log;
    if (status == 0 && complete) fs::remove_all(dir);
    return run;
}

// The calculator's curves at instant t of its period.
std::array<double, Columns> EngineAt(double t) {
    const TSRCValues* at = nullptr;
    for (const auto& state : E.StateChain)
        if (state && state->T0 <= t) at = state.get();
    std::array<double, Columns> v{};
    if (!at) return v;
    const double x = std::min(t - at->T0, at->Duration());
    v[VMid] = at->VMid(x);
    v[VCres] = at->VCres(x);
    v[I1] = at->I1(x);
    v[Ih] = at->Ih(x);
    v[I2] = at->I2(x);
    v[VLh] = at->VLh(x);
    v[IOut] = std::abs(at->I2(x));
    v[VOut] = at->VOut(x);
    return v;
}

// Whether the calculator changes state within `window` of instant t.
bool NearStateChange(double t, double window, double period) {
    for (const auto& state : E.StateChain)
        for (double boundary : {state->TEnd, state->TEnd - period, state->TEnd + period})
            if (std::abs(boundary - t) <= window) return true;
    return false;
}

// v_mid and v_Lh jump where the calculator changes state (a hard edge, the
// rectifier turning on, off or changing polarity). The simulator's slightly
// different currents move such an instant, and it takes a few steps of its
// own through the jump: within this fraction of the period of a state change
// those two curves are not compared. The continuous curves are compared at
// every instant.
constexpr double TimeTolerance = 1e-3;

struct TComparison {
    std::array<double, Columns> Difference{};  // largest, relative to the calculator's peak
    double Charge = 0;                          // ngspice's charge per period
};

// Compares periods `first` … `last` − 1 of the run with the calculator's period.
TComparison Compare(const TRun& run, double period, int first, int last, double u, bool transformer) {
    std::array<double, Columns> peak{};
    for (int k = 0; k <= 2000; ++k) {
        const auto v = EngineAt(period * k / 2000);
        for (int c = 0; c < Columns; ++c) peak[c] = std::max(peak[c], std::abs(v[c]));
    }
    TComparison result;
    double charge = 0;
    for (std::size_t k = 0; k < run.T.size(); ++k) {
        const double t = run.T[k];
        if (t < first * period || t > last * period) continue;
        auto spice = run.Values[k];
        if (transformer) {  // secondary side to primary-referred
            spice[I2] /= u;
            spice[IOut] /= u;
            spice[VOut] *= u;
        }
        const double at = std::fmod(t, period);
        const bool nearJump = NearStateChange(at, TimeTolerance * period, period);
        const auto engine = EngineAt(at);
        for (int c = 0; c < run.Count; ++c) {
            if (nearJump && (c == VMid || c == VLh)) continue;
            result.Difference[c] = std::max(result.Difference[c], std::abs(spice[c] - engine[c]) / peak[c]);
        }
        if (k > 0 && run.T[k - 1] >= first * period)
            charge += 0.5 * (run.Values[k][IOut] + run.Values[k - 1][IOut]) * (t - run.T[k - 1]);
    }
    result.Charge = charge / (transformer ? u : 1) / (last - first);
    return result;
}

struct TCase {
    TTestDesign Design;
    bool Transformer = false;
    bool HardTurnOn = false;  // a switch turns on across the full input voltage
};
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Design.Name; }

TTestDesign Llc5(const char* name, double tonFactor, double load) {
    TTestDesign d{name, 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 0, 0, 0, 0, 4};
    d.Ton = tonFactor * d.SeriesHalfPeriod();
    d.Toff = 100e-9;
    d.Iout = load * 4 / (std::numbers::pi * std::numbers::pi) * 0.5 * 400 / std::sqrt((d.Ls1 + d.Ls2) / d.Cres);
    return d;
}

// The engine's test-grid tank with Lh = 2 Ls1, timed as there: the on-time a
// multiple of the series half period with 2 % of it dead, the load a multiple
// of the series tank's full load (a quality factor of 0.5 at unity gain).
TTestDesign Llc2(const char* name, double vin, double tonFactor, double load, double u = 1) {
    TTestDesign d{name, vin, 100e-12, 47e-9, 30e-6, 30e-6, 60e-6, 0.5, 0, 0, 0, 0, u};
    d.Ton = tonFactor * d.SeriesHalfPeriod();
    d.Toff = 0.02 * d.Ton;
    d.Iout = load * 4 / (std::numbers::pi * std::numbers::pi) * 0.5 * vin / std::sqrt((d.Ls1 + d.Ls2) / d.Cres);
    return d;
}

// Below its lower resonance: i_1 has the wrong sign at each turn-on, and a
// switch turns on hard into the other one's conducting body diode.
TTestDesign Capacitive(const char* name, double load, double u = 1) { return Llc2(name, 400, 1.3, load, u); }

std::vector<TCase> Cases() {
    TTestDesign longDead = StartDesign();
    longDead.Name = "long dead time, swing incomplete";
    longDead.Toff = 1e-6;
    longDead.Iout = 0.3;
    const TTestDesign lowVoltage{"48 V", 48, 40e-12, 1e-6, 2e-6, 2e-6, 10e-6, 50e-3, 1.005e-6, 50e-9, 1, 0, 1};
    // The losses: R1 in the primary loop, the diodes' forward voltage.
    TTestDesign lossy = StartDesign();
    lossy.Name = "start values with R1 = 0.3, Vf = 0.7 (14 V referred)";
    lossy.R1 = 0.3;
    lossy.Vf = 0.7;
    // An ideal secondary (R2 = 0): the deck shorts it.
    TTestDesign lossless = Llc5("LLC Lh = 5 Ls1, at resonance, R2 = 0", 1.0, 1);
    lossless.R2 = 0;
    TTestDesign lossyLlc = Llc5("LLC Lh = 5 Ls1, below resonance, R1 = 1, Vf = 1, transformer 4:1", 0.7, 1);
    lossyLlc.R1 = 1;
    lossyLlc.Vf = 1;
    return {
        {StartDesign()},
        {Llc5("LLC Lh = 5 Ls1, below resonance", 0.7, 1)},
        {Llc5("LLC Lh = 5 Ls1, at resonance", 1.0, 1)},
        {Llc5("LLC Lh = 5 Ls1, above resonance", 1.4, 1)},
        {Llc5("LLC Lh = 5 Ls1, below resonance, transformer 4:1", 0.7, 1), true},
        {Llc5("LLC Lh = 5 Ls1, 10 % load", 1.2, 0.1)},
        {longDead},
        {lowVoltage},
        {Capacitive("LLC Lh = 2 Ls1, capacitive: hard turn-on", 1), false, true},
        // The rectifier also stops conducting in each half period.
        {Capacitive("LLC Lh = 2 Ls1, capacitive, 10 % load, transformer 4:1", 0.1, 4), true, true},
        // At the end of each swing a body diode takes over some 35 A from the
        // switch capacitances.
        {Llc2("LLC Lh = 2 Ls1, 800 V, at resonance, transformer 4:1", 800, 1, 1, 4), true},
        {lossy},
        {lossyLlc, true},
        {lossless},
    };
}

class SpiceCrossCheck : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { E.Init(); }
    void TearDown() override { E.FreeStates(); }
};

// Stated tolerance: the near-ideal switch and diode models (1 mΩ, a few mV
// forward) and the simulator's own step control leave differences of a few
// 1e-4 of each curve's peak; 0.5 % leaves room without hiding a wrong state.
constexpr double CurveTolerance = 5e-3;
constexpr double ChargeTolerance = 5e-3;

TEST_P(SpiceCrossCheck, ExportedSteadyStateRunsOnAsTheCalculatorsPeriod) {
    const TCase& c = GetParam();
    const TResult steady = FindSteadyState(E, EngineDesign(c.Design), LoadOf(c.Design));
    ASSERT_TRUE(steady.Ok()) << c.Design.Name << ": " << steady.Message;
    if (c.HardTurnOn) {
        EXPECT_GT(steady.Figures.VOnMax, 0.9 * c.Design.Vin) << c.Design.Name << ": no longer hard switched";
    }
    const double period = c.Design.Period();
    const double charge = steady.Figures.Qout;

    TSpiceOptions options;
    options.Periods = 3;
    options.Transformer = c.Transformer;
    const TRun run = RunDeck("steady", SpiceDesignOf(steady), options);
    ASSERT_FALSE(run.T.empty());
    const TComparison cmp = Compare(run, period, 0, 3, c.Design.U, c.Transformer);
    ASSERT_EQ(run.Count, VOut) << "a held output writes no v_out";
    for (int col = 0; col < run.Count; ++col)
        EXPECT_LT(cmp.Difference[col], CurveTolerance) << c.Design.Name << ": " << ColumnName[col];
    EXPECT_NEAR(cmp.Charge / charge, 1, ChargeTolerance) << c.Design.Name;
    std::printf("[ measured ] %s: largest differences / peak:", c.Design.Name.c_str());
    for (int col = 0; col < run.Count; ++col) std::printf(" %s %.1e", ColumnName[col], cmp.Difference[col]);
    std::printf("; charge %.1e\n", cmp.Charge / charge - 1);
}

INSTANTIATE_TEST_SUITE_P(Designs, SpiceCrossCheck, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return "Design" + std::to_string(info.index); });

// From rest, with the output voltage the calculator found held stiff, the
// circuit must settle into the calculator's period by itself: a check of the
// steady state, not only of its waveform.
TEST(SpiceCrossCheckFromRest, SettlesIntoTheCalculatorsSteadyState) {
    struct TSettle {
        TTestDesign Design;
        int Periods;
    };
    const TTestDesign lowVoltage{"48 V", 48, 40e-12, 1e-6, 2e-6, 2e-6, 10e-6, 50e-3, 1.005e-6, 50e-9, 1, 0, 1};
    const TSettle cases[] = {
        {StartDesign(), 150},
        {lowVoltage, 150},
        {Capacitive("LLC Lh = 2 Ls1, capacitive", 1), 150},
        // On the way the rectifier stops conducting for periods at a time.
        {Llc2("LLC Lh = 2 Ls1, 800 V, above resonance", 800, 0.5, 1), 150},
    };
    for (const TSettle& s : cases) {
        E.Init();
        const TResult steady = FindSteadyState(E, EngineDesign(s.Design), LoadOf(s.Design));
        ASSERT_TRUE(steady.Ok()) << s.Design.Name << ": " << steady.Message;
        const double charge = steady.Figures.Qout;
        TSpiceOptions options;
        options.Periods = s.Periods;
        options.FromRest = true;
        options.StepsPerPeriod = 500;
        const TRun run = RunDeck("rest", SpiceDesignOf(steady), options);
        ASSERT_FALSE(run.T.empty());
        const TComparison cmp = Compare(run, s.Design.Period(), s.Periods - 1, s.Periods, 1, false);
        for (int col = 0; col < run.Count; ++col)
            EXPECT_LT(cmp.Difference[col], CurveTolerance) << s.Design.Name << ": " << ColumnName[col];
        EXPECT_NEAR(cmp.Charge / charge, 1, ChargeTolerance) << s.Design.Name;
        std::printf("[ measured ] from rest, %s, period %d:", s.Design.Name.c_str(), s.Periods);
        for (int col = 0; col < run.Count; ++col) std::printf(" %s %.1e", ColumnName[col], cmp.Difference[col]);
        std::printf("; charge %.1e\n", cmp.Charge / charge - 1);
        E.FreeStates();
    }
}

// With the output capacitor and its load the output voltage is a state of
// the deck as of the calculator: Cout and Rload on the secondary side, the
// load current primary-referred.
struct TFilterCase {
    const char* Name;
    TTestDesign Design;
    double Cout, Rload;  // Rload 0: the design's current
    bool Transformer = false;
    double Tolerance = CurveTolerance;  // of the curves and the ripple
};

TDesign FilterDesign(const TFilterCase& c) {
    TDesign d = EngineDesign(c.Design);
    d.Cout = c.Cout;
    d.Rload = c.Rload;
    return d;
}

// The engine's LLC with Lh = 5 Ls1 at its 3.5 µs on-time, 4:1.
const TTestDesign FilterLlc{"", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 1.5, 0, 4};
// The textbook LLC: a half bridge at 120 V, Lr 24 µH, Cr 365 nF, Lm 60 µH,
// n 1, R 40 Ω, Co 36.2 µF at 65 kHz; its output settles near 51.4 V.
const TTestDesign Textbook{"", 120, 10e-12, 365e-9, 24e-6, 1e-9, 60e-6, 0, 1 / (2 * 65e3) - 100e-9, 100e-9, 0, 0, 1};

// v_out over the run's instants from `from` to `to`: its mean (trapezoids)
// and extremes, primary-referred.
struct TOutputSpan {
    double Mean = 0, Min = INFINITY, Max = -INFINITY;
};
TOutputSpan OutputSpan(const TRun& run, double from, double to, double u) {
    TOutputSpan span;
    double integral = 0;
    for (std::size_t k = 0; k < run.T.size(); ++k) {
        if (run.T[k] < from || run.T[k] > to) continue;
        const double v = run.Values[k][VOut] * u;
        span.Min = std::min(span.Min, v);
        span.Max = std::max(span.Max, v);
        if (k > 0 && run.T[k - 1] >= from)
            integral += 0.5 * (v + run.Values[k - 1][VOut] * u) * (run.T[k] - run.T[k - 1]);
    }
    span.Mean = integral / (to - from);
    return span;
}

// v_out at instant t (primary-referred), linear between ngspice's points.
double OutputAt(const TRun& run, double t, double u) {
    // (The run's last point may fall a rounding short of its end.)
    const auto after = std::lower_bound(run.T.begin(), run.T.end(), std::min(t, run.T.back()));
    const auto k = static_cast<std::size_t>(after - run.T.begin());
    if (k == 0 || run.T[k] == t) return run.Values[k][VOut] * u;
    const double w = (t - run.T[k - 1]) / (run.T[k] - run.T[k - 1]);
    return ((1 - w) * run.Values[k - 1][VOut] + w * run.Values[k][VOut]) * u;
}

// Started in the calculator's steady state with the capacitor at its v_out,
// the deck runs into a steady state of its own: its diodes' millivolts now
// lower v_out instead of the output current, which the load sets. The tank
// and the capacitor ring towards it for some 30 periods (a period's charge
// first differs by up to 0.7 %); the 40th must be the calculator's period,
// v_out's mean within a few of the diodes' drops and its ripple, the charge
// each conduction pulse puts on the capacitor, to the charge's tolerance of
// itself.
TEST(SpiceCrossCheckOutputCapacitor, SteadyStateRunsOnAsTheCalculatorsPeriod) {
    const TFilterCase cases[] = {
        {"LLC into 40 Ω", FilterLlc, 20e-6, 40},
        {"LLC into 40 Ω, transformer 4:1", FilterLlc, 20e-6, 40, true},
        {"LLC into 1.5 A, transformer 4:1", FilterLlc, 20e-6, 0, true},
        // Its Ls2 of 1 nH makes the deck's snubber capacitor 0.24 pF (tau²/Ls2):
        // the rectifier's reversal, instant in the closed forms, takes the
        // deck some 3 ns of v_Lh sweeping across 2 v_out, which moves i_h by
        // 3 mA and i_1 by 8 mA at each reversal, 6e-3 of i_2's peak.
        {"textbook LLC", Textbook, 36.2e-6, 40, false, 1e-2},
    };
    for (const TFilterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        E.Init();
        TRunOptions ratings;
        ratings.Ratings = true;
        const TResult steady = FindSteadyState(E, FilterDesign(c), LoadOf(c.Design), ratings);
        ASSERT_TRUE(steady.Ok()) << steady.Message;
        const TSpiceDesign design = SpiceDesignOf(steady);
        ASSERT_TRUE(design.OutputCapacitor);
        constexpr int periods = 40;
        TSpiceOptions options;
        options.Periods = periods;
        options.Transformer = c.Transformer;
        const TRun run = RunDeck("filter", design, options);
        ASSERT_EQ(run.Count, int(Columns));
        const double period = c.Design.Period();
        const TComparison cmp = Compare(run, period, periods - 1, periods, c.Design.U, c.Transformer);
        for (int col = 0; col < Columns; ++col) EXPECT_LT(cmp.Difference[col], c.Tolerance) << ColumnName[col];
        EXPECT_NEAR(cmp.Charge / steady.Figures.Qout, 1, ChargeTolerance);
        // Two diodes conduct, each some 4 mV forward at amperes, on the
        // secondary side behind the transformer.
        const double drops = 2 * 4e-3 * (c.Transformer ? c.Design.U : 1);
        const TOutputSpan out =
            OutputSpan(run, (periods - 1) * period, periods * period, c.Transformer ? c.Design.U : 1);
        EXPECT_NEAR(out.Mean, steady.Figures.Vout, 4 * drops);
        // (The ratings' ripple is the secondary side's.)
        const double ripple = steady.Ratings.VoutRipple * c.Design.U;
        ASSERT_GT(ripple, 0);
        EXPECT_NEAR((out.Max - out.Min) / ripple, 1, c.Tolerance);
        std::printf("[ measured ] %s, period %d: largest differences / peak:", c.Name, periods);
        for (int col = 0; col < Columns; ++col) std::printf(" %s %.1e", ColumnName[col], cmp.Difference[col]);
        std::printf("; charge %.1e; v_out mean %+.1f mV (of %.4g V), ripple %.1e (of %.4g V)\n",
                    cmp.Charge / steady.Figures.Qout - 1, 1e3 * (out.Mean - steady.Figures.Vout), steady.Figures.Vout,
                    (out.Max - out.Min) / ripple - 1, ripple);
        E.FreeStates();
    }
}

// From rest into an empty output (or one charged before): v_out at the end
// of each period against the engine's run from rest, over the first 20
// periods, where the output rises from nothing through its overshoot. The
// capacitor sums each period's charge, so its difference grows with the
// deck's charge difference: held to the charge's tolerance of its peak.
TEST(SpiceCrossCheckOutputCapacitor, AStartUpFromAnEmptyOutputFollowsTheEngine) {
    struct TStartCase {
        TFilterCase Filter;
        double StartVout;  // primary-referred
    };
    const TStartCase cases[] = {
        {{"LLC into 40 Ω", FilterLlc, 20e-6, 40}, 0},
        {{"LLC into 1.5 A, transformer 4:1, from 100 V", FilterLlc, 20e-6, 0, true}, 100},
        {{"textbook LLC", Textbook, 36.2e-6, 40}, 0},
    };
    constexpr int periods = 20;
    for (const TStartCase& s : cases) {
        const TFilterCase& c = s.Filter;
        SCOPED_TRACE(c.Name);
        TEngine engine;
        const TStartUpRun rest =
            StartUpRun(engine, FilterDesign(c), LoadOf(c.Design), periods, {}, {}, {}, s.StartVout);
        ASSERT_TRUE(rest.Last.Ok()) << rest.Last.Message;
        ASSERT_EQ(rest.VoutEnd.size(), std::size_t(periods));
        TSpiceOptions options;
        options.Periods = periods;
        options.FromRest = true;
        options.StartVout = s.StartVout;
        options.Transformer = c.Transformer;
        const TRun run = RunDeck("startup", SpiceDesignOf(rest.Last), options);
        ASSERT_EQ(run.Count, int(Columns));
        const double u = c.Transformer ? c.Design.U : 1;
        const double peak = *std::max_element(rest.VoutEnd.begin(), rest.VoutEnd.end());
        double largest = 0;
        for (int k = 0; k < periods; ++k) {
            const double difference = std::abs(OutputAt(run, c.Design.Period() * (k + 1), u) - rest.VoutEnd[k]) / peak;
            EXPECT_LT(difference, ChargeTolerance) << "period " << k + 1;
            largest = std::max(largest, difference);
        }
        std::printf(
            "[ measured ] from rest, %s: v_out at the periods' ends, largest difference / peak %.1e "
            "(peak %.4g V)\n",
            c.Name, largest, peak);
    }
}

// v_out's mean from `from` to `to` (primary-referred): trapezoids over
// ngspice's points, the ends interpolated.
double OutputMean(const TRun& run, double from, double to) {
    const auto first = std::upper_bound(run.T.begin(), run.T.end(), from);
    double t = from, v = OutputAt(run, from, 1), integral = 0;
    for (auto k = static_cast<std::size_t>(first - run.T.begin()); k < run.T.size() && run.T[k] < to; ++k) {
        integral += 0.5 * (v + run.Values[k][VOut]) * (run.T[k] - t);
        t = run.T[k], v = run.Values[k][VOut];
    }
    integral += 0.5 * (v + OutputAt(run, to, 1)) * (to - t);
    return integral / (to - from);
}

// The component of y[first …] at `divisor` periods a cycle, fitted by least
// squares over `count` periods (whole cycles): for y_k = a·sin(2πk/divisor + φ)
// it is a·e^(jφ).
std::complex<double> Component(const std::vector<double>& y, int first, int count, int divisor) {
    double mean = 0, p = 0, q = 0;
    for (int k = first; k < first + count; ++k) mean += y[k] / count;
    for (int k = first; k < first + count; ++k) {
        const double phase = 2 * std::numbers::pi * k / divisor;
        p += (y[k] - mean) * std::sin(phase);
        q += (y[k] - mean) * std::cos(phase);
    }
    return std::complex<double>(p, q) * (2.0 / count);
}

double Db(std::complex<double> h) { return 20 * std::log10(std::abs(h)); }
double Degrees(std::complex<double> h) { return std::arg(h) * 180 / std::numbers::pi; }

// The on-time modulated sinusoidally, period by period, by 0.5 % of itself:
// each period's mean v_out in the deck, its component at the modulation
// frequency against the small-signal model's control to output, and against
// the engine's run of the same on-times (which tells the deck's error from
// the model's). The output rings near f_s/11 with poles of magnitude 0.91:
// started at the unmodulated steady state, the deck would need some 80
// periods before the fit, over 3 s of ngspice. It starts instead where the
// engine's run, modulated from that steady state for 400 periods, stands;
// its own response takes over within the first modulation cycle, which the
// fit skips (a deck with Cout 10 % off shows the whole of the model's change
// for it). The model's difference is the circuit's curvature at this
// amplitude (0.03 dB, 0.3° at f_s/8; a fifth of it at f_s/20), the deck's
// its near-ideal parts' (1e-3 dB, 0.1°). Held to 0.1 dB and 1° against the
// model, 0.005 dB and 0.25° against the engine's run: some three times that.
TEST(SpiceCrossCheckOutputCapacitor, ModulatedOnTimeMovesTheOutputAsTheSmallSignalModelSays) {
    const TFilterCase filter{"LLC into 40 Ω", FilterLlc, 20e-6, 40};
    const TDesign design = FilterDesign(filter);
    const TLoad load = LoadOf(filter.Design);
    const TSmallSignal m = SmallSignalModel(design, load);
    ASSERT_TRUE(m.Ok) << m.Message;
    const double amplitude = 0.005 * design.Ton;
    constexpr int settle = 400;  // whole cycles of each divisor
    struct TModulation {
        int Divisor;  // f = f_s / Divisor
        int Cycles;   // run, the first skipped by the fit
    };
    for (const TModulation c : {TModulation{20, 3}, TModulation{8, 5}}) {
        SCOPED_TRACE(testing::Message() << "f = f_s/" << c.Divisor);
        const int periods = c.Divisor * c.Cycles;
        TEngine engine;
        const TResult steady = FindSteadyState(engine, design, load);
        ASSERT_TRUE(steady.Ok()) << steady.Message;
        TSpiceDesign deck = SpiceDesignOf(steady);
        TSpiceOptions options;
        std::vector<double> engineMean;
        for (int k = 0; k < settle + periods; ++k) {
            engine.Ton = design.Ton + amplitude * std::sin(2 * std::numbers::pi * k / c.Divisor);
            if (k == settle)
                deck.VCres0 = engine.Vcres_0, deck.Ih0 = engine.Ih_0, deck.I20 = engine.I2_0, deck.Vout = engine.Vout;
            ASSERT_TRUE(engine.CalcPeriod()) << "period " << k;
            if (k >= settle) {
                options.TonPerPeriod.push_back(engine.Ton);
                double integral = 0;
                for (const auto& state : engine.StateChain) integral += state->VOutIntegral(state->Duration());
                engineMean.push_back(integral / SwitchingPeriod(engine.Ton, engine.Toff));
            }
            const TSRCValues::TEndValues end = engine.StateChain.back()->End();
            engine.Vcres_0 = end.VCres, engine.Ih_0 = end.Ih, engine.I2_0 = end.I2, engine.Vout = end.Vout;
            if (k + 1 == settle) deck.VMid0 = std::clamp(end.VMid, 0.0, design.Vin);
        }
        const TRun run = RunDeck("modulated", deck, options);
        ASSERT_EQ(run.Count, int(Columns));
        std::vector<double> spiceMean;
        double start = 0;
        for (const double ton : options.TonPerPeriod) {
            const double end = start + SwitchingPeriod(ton, design.Toff);
            spiceMean.push_back(OutputMean(run, start, end));
            start = end;
        }
        const int first = c.Divisor, count = periods - first;
        const std::complex<double> model = ControlToOutput(m, 1 / (c.Divisor * design.Period()));
        const std::complex<double> spice = Component(spiceMean, first, count, c.Divisor) / amplitude;
        const std::complex<double> engineRun = Component(engineMean, first, count, c.Divisor) / amplitude;
        const double dbModel = Db(spice) - Db(model), dbEngine = Db(spice) - Db(engineRun);
        const double degModel = std::remainder(Degrees(spice) - Degrees(model), 360.0);
        const double degEngine = std::remainder(Degrees(spice) - Degrees(engineRun), 360.0);
        EXPECT_NEAR(dbModel, 0, 0.1);
        EXPECT_NEAR(degModel, 0, 1);
        EXPECT_NEAR(dbEngine, 0, 0.005);
        EXPECT_NEAR(degEngine, 0, 0.25);
        std::printf(
            "[ measured ] on-time modulated at f_s/%d: model %.2f dB %.2f°; ngspice against it %+.4f dB "
            "%+.3f°, against the engine's run %+.4f dB %+.3f° (the run against the model %+.4f dB %+.3f°)\n",
            c.Divisor, Db(model), Degrees(model), dbModel, degModel, dbEngine, degEngine, Db(engineRun) - Db(model),
            std::remainder(Degrees(engineRun) - Degrees(model), 360.0));
    }
}

}  // namespace
