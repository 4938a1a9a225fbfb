/*
 * Turns entry texts into numbers by checking the syntax first and leaving the arithmetic to
 * from_chars. For a value with a prefix, the prefix is cut off and kept as a factor, the rest is
 * normalised and parsed, and the product is checked again. A text is accepted whole or not at all:
 * a failure gives a fixed value with Ok false, not the part that could be read.
 */
#include "SIValue.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "Graph2D.h"
#include "numberformat.h"
#include "settings.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the strict number syntax and rewrites the separator as "." for
// from_chars, which never depends on the C library's locale.
bool NormalizeNumber(const std::string& text, std::string& out) {
    const std::string& separator = DecimalSeparator();
    std::size_t i = 0;
    out.clear();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        // A leading plus is dropped because from_chars would refuse it; a plus in the exponent is
        // allowed there and stays.
        if (text[i] == '-') out += '-';
        ++i;
    }
    int digits = 0;
    while (i < text.size() && IsDigit(text[i])) out += text[i++], ++digits;
    // The digit count runs on across the separator, so with "." as separator both ".5" and "5."
    // pass and "." alone does not.
    if (text.compare(i, separator.size(), separator) == 0) {
        i += separator.size();
        out += '.';
        while (i < text.size() && IsDigit(text[i])) out += text[i++], ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
        int exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) out += text[i++], ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    return i == text.size();
}

}  // namespace

TSIConversion ConvertSIValue(const std::string& utf8) {
    const TSIConversion failed{Undefined, false};
    std::string number = utf8;
    double factor = 1;
    // Only the last character may be a prefix, and at most one is removed;
    // "µ" is one character of two bytes in UTF-8.
    for (const TSIPrefix& entry : SIPrefixes) {
        const std::size_t length = std::strlen(entry.Prefix);
        // An empty prefix would match the end of any text and stop the search before a real one is
        // tried.
        if (length == 0 || number.size() < length) continue;
        if (number.compare(number.size() - length, length, entry.Prefix) == 0) {
            factor = entry.Factor;
            number.erase(number.size() - length);
            break;
        }
    }
    std::string normalized;
    if (!NormalizeNumber(number, normalized)) return failed;
    double value = 0;
    const auto [end, error] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
    if (error != std::errc() || end != normalized.data() + normalized.size()) return failed;
    const double result = value * factor;
    // The product can overflow although the number itself fitted, as 1e308 with a factor of 1000
    // does.
    if (!std::isfinite(result)) return failed;
    return {result, true};
}

TIntConversion ConvertIntValue(const std::string& text) {
    const TIntConversion failed{0, false};
    std::size_t start = 0;
    if (!text.empty() && text[0] == '+') start = 1;  // from_chars takes "-" but not "+"
    // Without the second test "+-5" would pass, since from_chars would start at the minus.
    if (start >= text.size() || (text[start] == '-' && start == 1)) return failed;
    std::int32_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars stops quietly at the first character it cannot use, so "12x" is caught by the end
    // pointer and 4000000000 by the error code.
    if (error != std::errc() || end != last) return failed;
    return {value, true};
}
