// The operating map's entries of the settings file ([Map]).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "core/GainCurves.h"
#include "core/OperatingMap.h"
#include "core/SettingsRecord.h"

// What an empty [Map] text stands for: the entries' own input voltage,
// output voltage and load (primary-referred; NaN where the entries give
// none), and the turns ratio that refers the secondary side's texts.
struct TMapNominal {
    double Vin = NAN, Vout = NAN, Iout = NAN;
    double U = 1;
    std::string Why;  // why Vout or Iout is NaN
};

// What each empty [Map] text stands for, on the side the texts are typed
// (behind the transformer with `secondary`): the entries' output voltage,
// their input 10 % below and above, no load, their load; NaN where the
// entries give none.
struct TMapDefaults {
    double Vout = NAN, VinMin = NAN, VinMax = NAN, IoutMin = 0, IoutMax = NAN;
};
TMapDefaults MapDefaults(const TMapNominal& nominal, bool secondary);

// The map's request from [Map] and the gain view's frequency limits: the
// regulated voltage and the load range as typed on the side Map.Secondary
// names, the points whole numbers, the figure a name of MapFigures().
// Problems name the key and its text, as the other entries' messages do;
// `Failed` lists the keys whose text did not convert.
struct TMapEntries {
    TMapRequest Request;
    int Figure = 0;  // into MapFigures()
    std::vector<std::string> Problems;
    std::vector<std::string> Failed;  // "Map.VinMin", ...
};
TMapEntries ReadMapEntries(const TSettings& settings, const TGainRequest& limits, const TMapNominal& nominal);
