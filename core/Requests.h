// What a request may ask for: each count a front end takes (periods, steps,
// points, rows, threads, samples, …) with its range, in one table. The
// front ends check against it and word the refusal each in its own way
// ("--periods needs a whole number from 1 to 10000", "periods must be from
// 1 to 10000").
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "engine/startup.h"

enum class TQuantity {
    StartUpPeriods,    // periods of a start-up run
    SoftStartPeriods,  // periods of a soft start's rise (fewer than the run's)
    SweepSteps,        // points of the load sweep
    GainPoints,        // frequencies of a gain curve
    TableRows,         // intervals of an exported table
    Threads,           // worker threads of a run
    Samples,           // units of a tolerance analysis (each is kept)
    SpicePeriods,      // periods a SPICE deck simulates
    WaveformPoints,    // instants of a sampled period
    MapPoints,         // points of an operating map's axis
};

struct TQuantityLimit {
    TQuantity Quantity;
    const char* Key;   // "StartUpPeriods": how other languages look it up
    const char* Name;  // "periods"
    std::int64_t Min, Max;
};

// In the order of TQuantity. The ranges: a start-up run the engine takes
// (its own bound); sweeps and curves of more points take minutes for nothing
// a plot can show; threads beyond the cores only wait; samples are kept.
inline constexpr TQuantityLimit QuantityLimits[] = {
    {TQuantity::StartUpPeriods, "StartUpPeriods", "periods", 1, MaxStartUpPeriods},
    {TQuantity::SoftStartPeriods, "SoftStartPeriods", "soft start periods", 1, MaxStartUpPeriods - 1},
    {TQuantity::SweepSteps, "SweepSteps", "steps", 1, 10000},
    {TQuantity::GainPoints, "GainPoints", "points", 2, 10000},
    {TQuantity::TableRows, "TableRows", "rows", 10, 10000},
    {TQuantity::Threads, "Threads", "threads", 1, 256},
    {TQuantity::Samples, "Samples", "samples", 1, 10'000'000},
    {TQuantity::SpicePeriods, "SpicePeriods", "periods", 1, 100000},
    {TQuantity::WaveformPoints, "WaveformPoints", "points", 2, 10'000'000},
    {TQuantity::MapPoints, "MapPoints", "points", 1, 1000},
};

constexpr bool InQuantityOrder() {
    for (std::size_t k = 0; k < std::size(QuantityLimits); ++k)
        if (static_cast<std::size_t>(QuantityLimits[k].Quantity) != k) return false;
    return true;
}
static_assert(InQuantityOrder(), "QuantityLimits lists the quantities in the order of TQuantity");

constexpr const TQuantityLimit& LimitOf(TQuantity quantity) {
    return QuantityLimits[static_cast<int>(quantity)];
}
constexpr bool Within(TQuantity quantity, std::int64_t value) {
    return value >= LimitOf(quantity).Min && value <= LimitOf(quantity).Max;
}
// "1 to 10000"
std::string RangeText(TQuantity quantity);
