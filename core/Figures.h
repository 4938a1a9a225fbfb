// The figures a run gives, one table each for every place that lists them:
// the batch tool's JSON and Python's results read the period's figures, the
// tolerance analysis, its documents and Python's tolerance tables the
// figures of a sample, the operating map (its JSON, table, picture, the
// window and Python) the figures of a regulated point.
#pragma once

#include <span>
#include <string_view>

#include <string>

#include "core/OperatingMap.h"
#include "engine/api.h"

// A figure of a period: its name (the JSON's and Python's key), unit and
// meaning, and how a result gives it. A run that failed still holds what
// its search last tried; Python shows NaN for it, the JSON what it holds.
struct TPeriodFigure {
    const char* Name;
    const char* Unit;
    const char* Meaning;
    double (*Of)(const TResult&);
    bool Secondary = false;  // the JSON also gives it on the secondary side ("…Secondary", times ü)
    bool Column = true;      // a column of tables of results (the next start values are a result's alone)
    bool Search = false;     // how well a steady-state search met its state: none for a run from rest
};
std::span<const TPeriodFigure> PeriodFigures();

// A figure of a tolerance sample: the output, the switching stresses and the
// ratings that size the parts. "Soft" is 1 where both switches turn on soft,
// "Margin" the smaller dead time left after the swing (0 where a switch turns
// on hard).
struct TSampleFigure {
    const char* Name;
    const char* Unit;
    double (*Of)(const TResult&, const TRatings&);
};
std::span<const TSampleFigure> SampleFigures();
int SampleFigureIndex(std::string_view name);  // -1 for none

// A figure of a regulated point.
struct TMapFigure {
    const char* Name;     // "Frequency": the JSON's, the table's and Python's name
    const char* Unit;     // "Hz"; "" for ratios and flags
    const char* Caption;  // "switching frequency": the window's and the picture's words
    double (*Of)(const TMapPoint& point);  // NaN where the point is not regulated
    // Its worst case over a map: the largest, the smallest, or both (the
    // frequency range the controller needs).
    enum TWorst { None, Largest, Smallest, Range } Worst = None;
    // A flag (1 or 0) in words: "soft (ZVS)" or "hard"; nullptr for a number.
    const char* Yes = nullptr;
    const char* No = nullptr;
    // Rated only where the map is asked for it (the loop's): no worst case
    // where no point has a value.
    bool Asked = false;
};
std::span<const TMapFigure> MapFigures();
int MapFigureIndex(const std::string& name);  // -1 for no figure's name
// "Frequency, DeadTimeLeft, …": the figures' names for messages.
std::string MapFigureNames();
