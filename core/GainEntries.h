// The gain view's entries of the settings file ([Gain]).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/GainCurves.h"
#include "core/Requests.h"
#include "core/SettingsRecord.h"

// The gain view's entries of the settings: FMin and FMax with SI prefixes,
// Points a whole number. Problems name the key and its text, as the other
// entries' messages do; `Failed` lists the keys whose text did not convert.
struct TGainEntries {
    TGainRequest Request;  // without loads
    std::vector<std::string> Problems;
    std::vector<std::string> Failed;  // "Gain.FMin", ...
};
TGainEntries ReadGainEntries(const TSettings& settings);
constexpr std::int32_t MaxGainPoints = LimitOf(TQuantity::GainPoints).Max;

