// The ratings of a period as rows the window's table, the summary and the
// JSON show, and how the switches turn on in words.
#pragma once

#include <string>
#include <vector>

#include "engine/ratings.h"

// One line of the ratings as the window's table, the summary and the JSON
// show it.
struct TRatingRow {
    std::string Name;     // "i_1 RMS"
    std::string Key;      // JSON key, "I1Rms"
    double Value = 0;     // SI units; for yes/no rows 1 or 0
    std::string Unit;     // "A", "V", "s", "C", "Hz", "W"; "" for ratios and yes/no rows; "%": a
                          // fraction (Value) shown in percent
    std::string Text;     // the value with SI prefix and unit
};
std::vector<TRatingRow> RatingRows(const TRatings& ratings);

// How the switches turn on, in one line: "soft switching, 35.2ns of the
// dead time left after the swing", or which switch turns on hard, at what
// voltage and why ("Q1 and Q2 turn on hard at 212V: capacitive mode"). Hard
// is `hard`.
std::string SwitchingNote(const TRatings& ratings, bool& hard);
