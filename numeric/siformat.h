// Numbers with SI prefixes: the prefix table that entries are read with and
// the formatting that writes values ("4.7m", "5K") wherever the program
// shows them (the plot's labels, entries, ratings, summaries).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// One prefix of the SI table: UTF-8 text ("" for the entry without prefix).
struct TSIPrefix {
    const char* Prefix;
    double Factor;
};
// 19 entries from "y" to "Y" in ascending order; "µ" (U+00B5) before "u",
// "K" before "k", so that writing takes the first and reading accepts both.
extern const TSIPrefix SIPrefixes[19];

// `value` with the prefix of the smallest factor that leaves a number part
// below 1000 (after rounding to `digits` significant digits), in the general
// number format; "NaN", "0", or the 15-digit general format beyond the table.
std::string FormatSI(double value, std::uint8_t digits);
// The same as its number and its prefix apart ("34.027", "m").
std::pair<std::string, std::string> FormatSIParts(double value, std::uint8_t digits);
