// The engine against an independent simulator: the exported deck run by
// ngspice, its curves compared with the calculator's own period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/SpiceNetlist.h"
#include "tests/common/designs.h"
#include "tests/common/engine.h"
#include "engine/functions.h"

namespace {

namespace fs = std::filesystem;

// The seven columns the deck writes, in its order.
enum { VMid, VCres, I1, Ih, I2, VLh, IOut, Columns };
const char* const ColumnName[Columns] = {"v_mid", "v_Cres", "i_1", "i_h", "i_2*", "v_Lh", "i_out"};

struct TRun {
    std::vector<double> T;
    std::vector<std::array<double, Columns>> Values;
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
    std::getline(data, line);  // column names
    while (std::getline(data, line)) {
        std::istringstream in(line);
        double t;
        std::array<double, Columns> v{};
        if (!(in >> t)) continue;
        for (double& x : v) in >> x;
        if (!in) break;
        run.T.push_back(t);
        run.Values.push_back(v);
    }
    std::ifstream logFile(dir / "ngspice.log");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    const double end = design.Design.Period() * options.Periods;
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
        }
        const double at = std::fmod(t, period);
        const bool nearJump = NearStateChange(at, TimeTolerance * period, period);
        const auto engine = EngineAt(at);
        for (int c = 0; c < Columns; ++c) {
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
    for (int col = 0; col < Columns; ++col)
        EXPECT_LT(cmp.Difference[col], CurveTolerance) << c.Design.Name << ": " << ColumnName[col];
    EXPECT_NEAR(cmp.Charge / charge, 1, ChargeTolerance) << c.Design.Name;
    std::printf("[ measured ] %s: largest differences / peak:", c.Design.Name.c_str());
    for (int col = 0; col < Columns; ++col) std::printf(" %s %.1e", ColumnName[col], cmp.Difference[col]);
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
        for (int col = 0; col < Columns; ++col)
            EXPECT_LT(cmp.Difference[col], CurveTolerance) << s.Design.Name << ": " << ColumnName[col];
        EXPECT_NEAR(cmp.Charge / charge, 1, ChargeTolerance) << s.Design.Name;
        std::printf("[ measured ] from rest, %s, period %d:", s.Design.Name.c_str(), s.Periods);
        for (int col = 0; col < Columns; ++col) std::printf(" %s %.1e", ColumnName[col], cmp.Difference[col]);
        std::printf("; charge %.1e\n", cmp.Charge / charge - 1);
        E.FreeStates();
    }
}

}  // namespace
