// Converter designs shared by the engine's tests and benchmarks: the
// calculator's start values and a grid of SRC and LLC designs around them.
#pragma once

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/functions.h"

struct TTestDesign {
    std::string Name;
    double Vin, Cq, Cres, Ls1, Ls2, Lh, R2, Ton, Toff;
    double Iout;  // primary-referred load current, A; negative: voltage given
    double Vout;  // primary-referred output voltage when given, V
    double U = 1;
    double R1 = 0, Vf = 0;  // the losses: primary series resistance, each rectifier diode's drop

    double Period() const { return SwitchingPeriod(Ton, Toff); }
    double Charge() const { return Period() * Iout; }
    // Half the period of the series resonance of Ls1 + Ls2 with Cres.
    double SeriesHalfPeriod() const { return std::numbers::pi * std::sqrt((Ls1 + Ls2) * Cres); }
};

// The calculator's start values: 380 V in, 40 pF switch capacitances, 100 nF
// resonant capacitor, 5 µH leakage on both sides, 700 µH magnetising
// inductance, 2 Ω, 3 µs on-time with 50 ns dead time, 1 A out.
inline TTestDesign StartDesign() {
    return {"start", 380, 40e-12, 100e-9, 5e-6, 5e-6, 700e-6, 2, 3e-6, 50e-9, 1, 180, 10};
}

// The design as the engine's value API takes it, and its load.
inline TDesign EngineDesign(const TTestDesign& d) {
    return {d.Vin, d.Cq, d.Cq, d.Cres, d.Ls1, d.Ls2, d.Lh, d.R2, d.Ton, d.Toff, d.U, d.R1, d.Vf};
}
inline TLoad LoadOf(const TTestDesign& d) {
    return d.Iout >= 0 ? TLoad::OutputCurrent(d.Iout) : TLoad::OutputVoltage(d.Vout);
}

// Hands a design to the engine with the start values every parameter pass sets.
inline void ApplyDesign(TEngine& E, const TTestDesign& d) {
    E.SetDesign(EngineDesign(d));
    E.Vout = d.Vout;
    E.Vcres_0 = 190;
    E.Ih_0 = 0;
    E.I2_0 = 0;
}

// Runs the design's steady-state view: the voltage searched for its load
// current, or the given voltage.
inline double RunSteadyState(TEngine& E, const TTestDesign& d) {
    if (d.Iout >= 0) return E.SteadyState(TPeriodTarget::ChargePerPeriod(d.Charge()));
    E.SteadyState(TPeriodTarget::OutputVoltage(d.Vout));
    return d.Vout;
}

// Tanks from a series-resonant one to LLCs whose magnetising inductance is 2,
// 5 and 20 times the primary leakage, on 48 V to 800 V buses, with on-times
// from half to twice the series-resonant half period (below and above
// resonance), full, a tenth and no load, normal and long dead times.
inline std::vector<TTestDesign> DesignGrid() {
    struct TTank {
        const char* Name;
        double Cq, Cres, Ls1, Ls2, Lh, R2;
    };
    const TTank tanks[] = {
        {"SRC", 40e-12, 100e-9, 5e-6, 5e-6, 700e-6, 2},
        {"LLC2", 100e-12, 47e-9, 30e-6, 30e-6, 60e-6, 0.5},
        {"LLC5", 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5},
        {"LLC20", 200e-12, 47e-9, 20e-6, 2e-6, 400e-6, 0.2},
    };
    std::vector<TTestDesign> grid;
    for (const TTank& t : tanks)
        for (double vin : {48.0, 400.0, 800.0})
            for (double tonFactor : {0.5, 0.8, 1.0, 1.3, 2.0})
                for (double load : {1.0, 0.1, 0.0}) {
                    TTestDesign d{t.Name, vin, t.Cq, t.Cres, t.Ls1, t.Ls2, t.Lh, t.R2, 0, 0, 0, 0};
                    d.Ton = tonFactor * d.SeriesHalfPeriod();
                    d.Toff = 0.02 * d.Ton;
                    // Full load: a quality factor of 0.5 for the series tank at
                    // unity gain, I = (4/π²)·Q·Vin/Z0.
                    const double z0 = std::sqrt((t.Ls1 + t.Ls2) / t.Cres);
                    d.Iout = load * 4 / (std::numbers::pi * std::numbers::pi) * 0.5 * vin / z0;
                    d.Name += " " + std::to_string(static_cast<int>(vin)) + "V Ton×" + std::to_string(tonFactor).substr(0, 3) +
                              " load " + std::to_string(static_cast<int>(load * 100)) + "%";
                    grid.push_back(d);
                }
    // Long dead times: the switch node swing may not complete.
    for (const TTank& t : {tanks[0], tanks[2]})
        for (double deadFactor : {0.2, 0.5}) {
            TTestDesign d{t.Name, 400, t.Cq, t.Cres, t.Ls1, t.Ls2, t.Lh, t.R2, 0, 0, 0, 0};
            d.Ton = d.SeriesHalfPeriod();
            d.Toff = deadFactor * d.Ton;
            d.Iout = 0.5 * 4 / (std::numbers::pi * std::numbers::pi) * 0.5 * 400 / std::sqrt((t.Ls1 + t.Ls2) / t.Cres);
            d.Name += " long dead time ×" + std::to_string(deadFactor).substr(0, 3);
            grid.push_back(d);
        }
    // A low-voltage design with a large capacitor, and the voltage given.
    grid.push_back({"LV 48V 5A", 48, 40e-12, 1e-6, 2e-6, 2e-6, 10e-6, 50e-3, 1.005e-6, 50e-9, 5, 0});
    grid.push_back({"LLC5 voltage given", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 4.9e-6, 100e-9, -1, 235});
    return grid;
}

// Five anchor designs of the speed measurements, primary-referred: the start
// values (1 A); an LLC below and above resonance; a 48 V SRC; an 800 V LLC,
// each at the grid's nominal load (a quality factor of 0.5 at unity gain).
inline std::vector<TTestDesign> AnchorDesigns() {
    const auto nominal = [](TTestDesign d) {
        d.Iout = 4 / (std::numbers::pi * std::numbers::pi) * 0.5 * d.Vin / std::sqrt((d.Ls1 + d.Ls2) / d.Cres);
        return d;
    };
    return {
        StartDesign(),
        nominal({"LLC below resonance", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 4.9e-6, 100e-9, 0, 0, 4}),
        nominal({"LLC above resonance", 400, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 2.9e-6, 100e-9, 0, 0, 4}),
        nominal({"SRC 48 V", 48, 1e-9, 1e-6, 1.5e-6, 0.5e-6, 300e-6, 0.02, 4e-6, 50e-9, 0, 0, 2}),
        nominal({"LLC 800 V", 800, 200e-12, 33e-9, 40e-6, 2e-6, 240e-6, 0.2, 3.3e-6, 150e-9, 0, 0, 8}),
    };
}

// The batch tool's options for a design with its current given, primary-
// referred and uncoupled, to `digits` significant digits.
inline std::string BatchOptions(const TTestDesign& d, int digits = 17) {
    const auto n = [digits](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        return std::string(text);
    };
    return "--set Elements.u=1 --set Elements.Cq1Cq2=0 --set Elements.Ls1Ls2=0 --set Elements.Vin=" + n(d.Vin) +
           " --set Elements.Cq1=" + n(d.Cq) + " --set Elements.Cq2=" + n(d.Cq) + " --set Elements.Cres=" + n(d.Cres) +
           " --set Elements.Ls1=" + n(d.Ls1) + " --set Elements.Ls2=" + n(d.Ls2) + " --set Elements.Lh=" + n(d.Lh) +
           " --set Elements.R2=" + n(d.R2) + " --set Clocking.Ton=" + n(d.Ton) + " --set Clocking.Toff=" + n(d.Toff) +
           " --set Elements.Iout=" + n(d.Iout) +
           (d.R1 != 0 ? " --set Elements.R1=" + n(d.R1) : std::string()) +
           (d.Vf != 0 ? " --set Elements.Vf=" + n(d.Vf) : std::string());
}
