// The design as a SPICE deck (ngspice dialect: behavioural switches), started
// in the periodic steady state the calculator found so that the simulator
// needs no settling periods.
#pragma once

#include <string>
#include <vector>

#include "core/Requests.h"
#include "engine/api.h"

// Everything the deck needs: the design (primary-referred), the output
// voltage and the state at the period's start (t = 0, Q1 turning on).
struct TSpiceDesign {
    TDesign Design;
    double Vout = 0;  // held; with the output capacitor, its voltage at the start
    double VCres0 = 0, Ih0 = 0, I20 = 0, VMid0 = 0;
    // The output is the capacitor Cout with its load, the resistor Rload or
    // else the current LoadCurrent (primary-referred), as the engine ran it;
    // false: held at Vout (no capacitor, or a voltage given).
    bool OutputCapacitor = false;
    double LoadCurrent = 0;
};

struct TSpiceOptions {
    int Periods = 5;            // periods simulated
    int StepsPerPeriod = 2000;  // the step ceiling is the period divided by this
    bool Transformer = false;   // an ideal transformer of ratio ü and the secondary values behind it
    bool FromRest = false;      // start from rest (v_Cres = Vin/2, no current) instead of the steady state
    double StartVout = 0;       // from rest: the output capacitor's voltage (primary-referred; 0: empty)
    std::string DataFile = "srccalc-spice.data";  // written by ngspice's wrdata, in its working folder
    // The on-time period by period: period k's two halves each on for
    // TonPerPeriod[k], the dead time kept, so that period k lasts
    // 2·(TonPerPeriod[k] + Toff). Given, the deck runs these periods instead
    // of `Periods` (at most SpiceMaxPeriods); empty: the design's Ton.
    std::vector<double> TonPerPeriod;
};

// The largest number of periods a deck may ask for: beyond it the output
// alone would fill a disk.
constexpr int SpiceMaxPeriods = LimitOf(TQuantity::SpicePeriods).Max;

// The design and the start values of a steady state (or of the period a run
// ended with, for a deck from rest).
TSpiceDesign SpiceDesignOf(const TResult& steady);

// The deck's text. The data file name is reduced to letters, digits, '.',
// '-' and '_' so that it cannot add lines to the deck.
std::string SpiceNetlist(const TSpiceDesign& design, const TSpiceOptions& options);

// The time the deck simulates: its periods, each as long as its on-time makes it.
double SpiceRunLength(const TSpiceDesign& design, const TSpiceOptions& options);

// The data file name a deck at `deckPath` writes: its own name with ".data".
std::string SpiceDataFileFor(const std::string& deckPath);
