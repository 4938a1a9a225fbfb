#include "core/SIValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "numeric/numberformat.h"
#include "numeric/rootfinder.h"
#include "numeric/siformat.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the strict number syntax and rewrites the separator as "." for
// from_chars, which never depends on the C library's locale.
bool NormalizeNumber(const std::string& text, std::string& out) {
    const std::string& separator = DecimalSeparator();
    std::size_t i = 0;
    out.clear();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') out += '-';
        ++i;
    }
    int digits = 0;
    while (i < text.size() && IsDigit(text[i])) out += text[i++], ++digits;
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

// The exponent part of a number that has passed NormalizeNumber (0 without
// one), saturated: far beyond the double's range only its sign matters.
long long ExponentOf(const std::string& normalized) {
    const std::size_t e = normalized.find('e');
    long long exponent = 0;
    if (e == std::string::npos) return exponent;
    std::size_t j = e + 1;
    const bool negative = normalized[j] == '-';
    if (normalized[j] == '-' || normalized[j] == '+') ++j;
    for (; j < normalized.size(); ++j) exponent = std::min(exponent * 10 + (normalized[j] - '0'), 1000000000LL);
    return negative ? -exponent : exponent;
}

// Whether a number that from_chars finds out of range is too small (its
// leading digit lies below the units) rather than too large. `normalized`
// has passed NormalizeNumber.
bool TooSmall(const std::string& normalized) {
    std::size_t i = normalized[0] == '-' ? 1 : 0;
    long long magnitude = 0;  // decimal exponent of the leading non-zero digit, before the exponent part
    bool found = false;
    long long integerDigits = 0;
    for (; i < normalized.size() && IsDigit(normalized[i]); ++i, ++integerDigits)
        if (!found && normalized[i] != '0') found = true, magnitude = -integerDigits;
    if (found) {
        magnitude += integerDigits - 1;
    } else if (i < normalized.size() && normalized[i] == '.') {
        for (long long place = 1; ++i < normalized.size() && IsDigit(normalized[i]); ++place)
            if (normalized[i] != '0') {
                magnitude = -place;
                found = true;
                break;
            }
    }
    if (!found) return true;  // zero never leaves the range; treat alike
    return magnitude + ExponentOf(normalized) < 0;
}

}  // namespace

const char* SIFailureText(TSIFailure failure) {
    switch (failure) {
    case TSIFailure::None: return "";
    case TSIFailure::NotANumber: return "is not a number (with an optional SI prefix)";
    case TSIFailure::OutOfRange: return "is beyond the number range (magnitudes up to 1.8e308)";
    }
    return "";
}

TSIConversion ConvertSIValue(const std::string& utf8) {
    const TSIConversion failed{Undefined, false, TSIFailure::NotANumber};
    const TSIConversion outOfRange{Undefined, false, TSIFailure::OutOfRange};
    std::string number = utf8;
    long long power = 0;  // the prefix's power of ten
    // Only the last character may be a prefix, and at most one is removed;
    // "µ" is one character of two bytes in UTF-8.
    for (const TSIPrefix& entry : SIPrefixes) {
        const std::size_t length = std::strlen(entry.Prefix);
        if (length == 0 || number.size() < length) continue;
        if (number.compare(number.size() - length, length, entry.Prefix) == 0) {
            power = std::lround(std::log10(entry.Factor));
            number.erase(number.size() - length);
            break;
        }
    }
    std::string normalized;
    if (!NormalizeNumber(number, normalized)) return failed;
    // The prefix joins the exponent: "42n" is read as the decimal number
    // 42e-9 and rounded once, to the double nearest to it (4.2e-08), where
    // 42 times the double of 1e-9 would be rounded twice (4.2000000000000006e-08).
    if (power != 0) {
        const long long exponent = ExponentOf(normalized);
        normalized.erase(std::min(normalized.find('e'), normalized.size()));
        normalized += "e" + std::to_string(exponent + power);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
    if (end != normalized.data() + normalized.size()) return failed;
    if (error == std::errc::result_out_of_range) {
        if (!TooSmall(normalized)) return outOfRange;
        value = 0;
    } else if (error != std::errc()) {
        return failed;
    }
    if (!std::isfinite(value)) return outOfRange;
    return {value, true, TSIFailure::None};
}

TIntConversion ConvertIntValue(const std::string& text) {
    const TIntConversion failed{0, false};
    std::size_t start = 0;
    if (!text.empty() && text[0] == '+') start = 1;  // from_chars takes "-" but not "+"
    if (start >= text.size() || (text[start] == '-' && start == 1)) return failed;
    std::int32_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return failed;
    return {value, true};
}

namespace {

// Length of the UTF-8 sequence at `i` and its code point; 0 when the bytes
// there are not well-formed UTF-8 (overlong forms and surrogates included).
std::size_t Utf8Sequence(const std::string& text, std::size_t i, char32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    if (lead < 0x80) length = 1, code = lead;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
    else return 0;
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    return length;
}

}  // namespace

std::string EscapedForMessage(const std::string& text, std::size_t maxBytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < maxBytes) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(text, i, code);
        if (length == 0) {
            const auto b = static_cast<unsigned char>(text[i]);
            out += std::string("\\x") + hex[b >> 4] + hex[b & 15];
            ++i;
        } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
            switch (code) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += code < 0x80 ? std::string("\\x") : std::string("\\u00");
                out += hex[(code >> 4) & 15];
                out += hex[code & 15];
            }
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    if (i < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}
