// What a batch run shows besides its plot, taken from the engine while it
// still holds the run: the JSON document and the summary are written from it.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "core/DesignCurves.h"
#include "core/OperatingMap.h"
#include "core/Ratings.h"
#include "core/SpiceNetlist.h"
#include "core/Tolerance.h"
#include "core/Views.h"

// One state of the period shown.
struct TChainState {
    std::string Key;
    double T0 = 0, TEnd = 0;
};

struct TFigures {
    TViewResult Result;
    TViewRequest Request;  // what the view was asked for
    double Periods = 0;       // periods simulated
    double Frequency = 0;     // switching frequency, Hz
    double OutputVoltage = 0, OutputCurrent = 0;  // primary-referred
    // The design run and the output voltage its period ends at; the period's
    // own figures are the result's (PeriodFigures).
    TDesign Parameters;
    double Vout = 0;
    std::string Error;
    bool ValuesReset = false;
    std::vector<std::string> Log;  // the run log, when asked for
    std::vector<TChainState> Chain;
    // The steady state's ratings and the design with its start values, taken
    // while the engine still holds the period (steady view, state found; the
    // startup view's run made, for a deck from rest).
    std::vector<TRatingRow> Ratings;
    std::string Switching;  // how the switches turn on, in words
    bool SpiceReady = false;
    TSpiceDesign Spice;
    TGainFamily Gain;  // the gain view's curves
    TOperatingMap Map;  // the map view's points
    int MapFigure = 0;  // the figure its picture shows, into MapFigures()
    TTonSolution Solution;
    bool Solved = false;  // an on-time was solved for (found or not)
    // The tolerance analysis of the steady state, when asked for.
    bool Toleranced = false;
    TToleranceRequest ToleranceRequest;
    TToleranceResult Tolerance;
};
