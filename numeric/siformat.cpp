#include "numeric/siformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "numeric/numberformat.h"

const TSIPrefix SIPrefixes[19] = {
    {"y", 1e-24}, {"z", 1e-21}, {"a", 1e-18}, {"f", 1e-15}, {"p", 1e-12}, {"n", 1e-9},
    {"\u00B5", 1e-6}, {"u", 1e-6}, {"m", 1e-3}, {"", 1}, {"K", 1e3}, {"k", 1e3},
    {"M", 1e6}, {"G", 1e9}, {"T", 1e12}, {"P", 1e15}, {"E", 1e18}, {"Z", 1e21}, {"Y", 1e24},
};

namespace {

// |q| rounded to `digits` significant digits, as the general format writes it.
double RoundedMagnitude(double q, int digits) {
    digits = std::clamp(digits, 1, 15);
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(q), std::chars_format::scientific,
                                   digits - 1).ptr;
    double rounded = 0;
    std::from_chars(buffer, end, rounded);
    return rounded;
}

}  // namespace

std::string FormatSI(double value, std::uint8_t digits) {
    const auto [number, prefix] = FormatSIParts(value, digits);
    return number + prefix;
}

std::pair<std::string, std::string> FormatSIParts(double value, std::uint8_t digits) {
    if (std::isnan(value)) return {"NaN", ""};
    if (value == 0) return {"0", ""};
    // The smallest fitting factor wins, so the number part is at least 1
    // (except below the table) and "µ"/"K" are written, never "u"/"k".
    // A number part that its rounding brings to 1000 (999.99996m, or the
    // 999.9999999999999n that 1e-6 divided by 1e-9 gives) takes the next
    // prefix: 1µ, not 1000n.
    for (std::size_t i = 0; i < std::size(SIPrefixes); ++i) {
        const TSIPrefix& entry = SIPrefixes[i];
        const double q = value / entry.Factor;
        if (std::fabs(q) >= 1000) continue;
        std::size_t next = i + 1;
        while (next < std::size(SIPrefixes) && SIPrefixes[next].Factor == entry.Factor) ++next;
        if (RoundedMagnitude(q, digits) >= 1000 && next < std::size(SIPrefixes))
            return {FormatGeneral(value / SIPrefixes[next].Factor, digits), SIPrefixes[next].Prefix};
        return {FormatGeneral(q, digits), entry.Prefix};
    }
    return {FormatGeneral(value, 15), ""};
}

