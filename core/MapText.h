// The operating map in words: the line a run ends with, the reading of one
// point, its worst cases as rows of the ratings' table. The window shows
// them; they are here so that every front end words a map alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/OperatingMap.h"
#include "core/Ratings.h"

// The regulated points whose switches do not both turn on soft.
std::int64_t MapHardPoints(const TOperatingMap& map);

// "1600 of 1681 points regulated; 40 gain too low, 41 above f_max; 12 switch
// hard; f 115.7KHz .. 175.7KHz": the reasons and the hard turn-ons only where
// there are any, no frequency range without a regulated point.
std::string MapSummaryLine(const TOperatingMap& map);

// One point, every figure it has: "Vin = 380V   I'out = 1.2A   ok   switching
// frequency = 131.2KHz   on-time = …"; a point that is not regulated gives
// its reason and why ("above f_max: Target out of reach: …").
std::string MapPointReading(const TOperatingMap& map, std::size_t point);

// A worst case as a row of the ratings' table ("i_1 RMS, largest", its value
// and unit; Key "I1Rms.Largest") and where it lies ("at Vin = 360V, I'out =
// 1.5A"; "no point is regulated" without one, the row's text "none").
struct TMapWorstRow {
    TRatingRow Row;
    std::string Where;
};
std::vector<TMapWorstRow> MapWorstRows(const TOperatingMap& map);
