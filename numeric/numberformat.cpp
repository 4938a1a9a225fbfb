/*
 * Turns doubles into text with std::to_chars, then puts in one process-wide decimal separator.
 * That separator starts as "." and changes only through the setter, which the locale lookup also
 * uses; a change affects later calls, not text already made. There is no locking, so set it before
 * other threads format numbers. One formatter lays out rounded digits by their exponent, the other
 * keeps the shortest round-trip text and swaps characters.
 */
#include "numeric/numberformat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace {

std::string& Separator() {
    static std::string separator = ".";
    return separator;
}

// Drops trailing zeros of a digit string, keeping at least one digit.
std::string TrimZeros(std::string digits) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return digits;
}

}  // namespace

const std::string& DecimalSeparator() { return Separator(); }

void SetDecimalSeparator(std::string separator) {
    Separator() = separator.empty() ? std::string(".") : std::move(separator);
}

void UseLocaleDecimalSeparator() {
    // A private locale object leaves the C library's global locale alone, so
    // nothing else in the process changes its number format behind our back.
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) {
        SetDecimalSeparator(".");
        return;
    }
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // The radix text belongs to loc, so it is copied before freelocale.
    SetDecimalSeparator(radix != nullptr && *radix != '\0' ? std::string(radix) : std::string("."));
    freelocale(loc);
}

std::string FormatGeneral(double value, int digits) {
    if (std::isnan(value)) return "Nan";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    if (digits > 15) digits = 15;
    if (digits < 1) digits = 1;
    // Also catches -0, which loses its sign here; FormatRoundTrip gives "-0".
    if (value == 0) return "0";

    // to_chars rounds correctly to `digits` significant digits, independent of
    // any locale: "d.ddde±xx". The exponent is that of the rounded value.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, digits - 1);
    const std::string text(buffer, result.ptr);
    const std::size_t ePos = text.find('e');
    std::string mantissa = text.substr(0, ePos);
    const int exponent = std::atoi(text.c_str() + ePos + 1);
    if (const std::size_t dot = mantissa.find('.'); dot != std::string::npos) mantissa.erase(dot, 1);
    mantissa = TrimZeros(mantissa);

    std::string out = value < 0 ? "-" : "";
    // Rounding can move a value across this limit: 999.96 becomes 1.00e+03 at 3 digits, hence
    // "1E3", but "1000" at 4.
    if (exponent < -5 || exponent >= digits) {
        out += mantissa.substr(0, 1);
        if (mantissa.size() > 1) out += DecimalSeparator() + mantissa.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        // 0.00012 has mantissa "12" and exponent -4, so three zeros go between separator and
        // digits.
        out += "0" + DecimalSeparator() + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
    } else {
        const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
        if (mantissa.size() <= intDigits) {
            // Restores zeros that TrimZeros took from the integer part: 1500 arrives as "15" with
            // intDigits 4.
            out += mantissa + std::string(intDigits - mantissa.size(), '0');
        } else {
            out += mantissa.substr(0, intDigits) + DecimalSeparator() + mantissa.substr(intDigits);
        }
    }
    return out;
}

std::string FormatRoundTrip(double value) {
    if (std::isnan(value)) return "Nan";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text;
    for (const char* c = buffer; c != result.ptr; ++c) {
        // Appended rather than replaced in place, since the separator may be several bytes long.
        if (*c == '.') text += Separator();
        else text += *c == 'e' ? 'E' : *c;
    }
    return text;
}
