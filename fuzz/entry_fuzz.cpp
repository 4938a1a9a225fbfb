// Entry text -> number. The first byte picks the decimal separator; the rest
// is the text. Each conversion is checked against C's strtod and strtoll in
// the "C" locale, the rules of the entries written out a second time.
#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/SIValue.h"
#include "numeric/numberformat.h"
#include "numeric/rootfinder.h"

namespace {

// Aborting makes libFuzzer record the input as a crash and ends a replay run at once. Because this
// never returns, code after a check can rely on the condition that was checked.
[[noreturn]] void Mismatch(const std::string& text, const char* what) {
    std::fprintf(stderr, "mismatch for \"%s\": %s\n", EscapedForMessage(text, 200).c_str(), what);
    std::abort();
}

// Plain comparisons don't depend on the locale and are also valid for negative chars, where
// std::isdigit is not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number syntax, said once more: sign, digits with at most one
// separator (at least one digit), then an optional exponent with digits.
bool Syntax(const std::string& t) {
    std::size_t i = 0, digits = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    }
    // Digits on both sides of the separator count together, so "5." and ".5" pass while "." and
    // "+" fail.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < t.size() && IsDigit(t[i])) ++i;
        // Refuses "1e" and "1e+", where strtod would read the 1 and stop before the e.
        if (i == start) return false;
    }
    return i == t.size();
}

void CheckSI(const std::string& text, char separator) {
    const TSIConversion r = ConvertSIValue(text);
    if (r.Ok != (r.Failure == TSIFailure::None)) Mismatch(text, "Ok and Failure disagree");
    if (r.Ok && !std::isfinite(r.Value)) Mismatch(text, "a converted value is not finite");
    if (!r.Ok && !IsUndefined(r.Value)) Mismatch(text, "a failed conversion is not Undefined");

    static const struct { const char* Suffix; int Power; } prefixes[] = {
        {"y", -24}, {"z", -21}, {"a", -18}, {"f", -15}, {"p", -12}, {"n", -9},
        {"\xC2\xB5", -6}, {"u", -6}, {"m", -3}, {"K", 3}, {"k", 3}, {"M", 6},
        {"G", 9}, {"T", 12}, {"P", 15}, {"E", 18}, {"Z", 21}, {"Y", 24}};
    std::string number = text;
    int power = 0;
    // At most one prefix comes off: "1kk" leaves "1k", which Syntax refuses. A final E always
    // counts as a prefix, so "2E" is 2 with power 18, while "2E3" ends in a digit and keeps its
    // exponent.
    for (const auto& p : prefixes) {
        const std::size_t n = std::strlen(p.Suffix);
        if (number.size() >= n && number.compare(number.size() - n, n, p.Suffix) == 0) {
            number.erase(number.size() - n);
            power = p.Power;
            break;
        }
    }
    // In the "C" locale's spelling: the other separator is just a wrong character.
    for (char& c : number) {
        // With ',' as separator, "1,5" becomes "1.5" and "1.5" becomes "1!5", which Syntax
        // refuses.
        if (c == '.' && separator != '.') c = '!';
        else if (c == separator) c = '.';
    }
    // Must come before the c_str() calls below: it refuses NUL bytes, which would cut the text
    // short, and also leading blanks, "inf" and hex, which strtod accepts.
    if (!Syntax(number)) {
        if (r.Ok || r.Failure != TSIFailure::NotANumber) Mismatch(text, "accepted text that is not a number");
        return;
    }
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    errno = 0;
    strtod_l(number.c_str(), &end, c);
    if (end != number.c_str() + number.size()) Mismatch(text, "strtod reads less than the syntax allows");
    // The prefix is a power of ten of the decimal number, rounded once.
    std::string joined = number;
    // The power is added to the written exponent, as multiplying afterwards could round a second
    // time: "1.5e3k" becomes "1.5e6".
    if (power != 0) {
        const std::size_t e = joined.find_first_of("eE");
        long long exponent = 0;
        if (e != std::string::npos) {
            exponent = std::strtoll(joined.c_str() + e + 1, nullptr, 10);  // saturates
            // Clamped so that adding the power can't overflow a saturated exponent.
            exponent = exponent > 1000000000LL ? 1000000000LL : exponent < -1000000000LL ? -1000000000LL : exponent;
            joined.erase(e);
        }
        joined += "e" + std::to_string(exponent + power);
    }
    const double expected = strtod_l(joined.c_str(), nullptr, c);
    // Only overflow ends here. Underflow gives a finite zero or subnormal, so "1e-400" must
    // convert to 0.
    if (!std::isfinite(expected)) {
        if (r.Failure != TSIFailure::OutOfRange) Mismatch(text, "a number beyond the range is not OutOfRange");
        return;
    }
    if (!r.Ok) Mismatch(text, "refused a number strtod reads");
    // Exact comparison without a tolerance; it doesn't tell -0 from 0.
    if (r.Value != expected) Mismatch(text, "a different value than strtod's");
}

void CheckInt(const std::string& text) {
    const TIntConversion r = ConvertIntValue(text);
    std::size_t i = text.size() > 0 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    bool syntax = i < text.size();
    for (; i < text.size(); ++i) syntax = syntax && IsDigit(text[i]);
    long long expected = 0;
    bool ok = false;
    if (syntax) {
        errno = 0;
        expected = std::strtoll(text.c_str(), nullptr, 10);
        // errno catches what exceeds 64 bits, the comparisons what exceeds 32, such as 2147483648.
        ok = errno == 0 && expected >= INT32_MIN && expected <= INT32_MAX;
    }
    if (r.Ok != ok) Mismatch(text, "whole number accepted or refused unlike strtoll");
    // A refused text must also leave Value at 0.
    if (r.Value != (ok ? expected : 0)) Mismatch(text, "whole number differs from strtoll's");
}

void CheckEscaped(const std::string& text) {
    const std::string shown = EscapedForMessage(text, 60);
    // The last match is taken because the text itself may contain "... (". Without a match the
    // whole result counts as body.
    const std::size_t cut = shown.rfind("... (");
    const std::size_t body = cut == std::string::npos ? shown.size() : cut;
    if (body > 60 + 6) Mismatch(text, "an escaped text is not cut");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto b = static_cast<unsigned char>(shown[i]);
        if (b < 0x20 || b == 0x7F) Mismatch(text, "a control character in an escaped text");
        // UTF-8 encodes U+0080 to U+009F as C2 80 to C2 9F; from C2 A0 on, as in the micro sign C2
        // B5, the characters are allowed.
        if (b == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0)
            Mismatch(text, "a C1 control character in an escaped text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char separator = (data[0] & 1) != 0 ? ',' : '.';
    // Set anew for each input, before CheckSI, because ConvertSIValue isn't passed the separator
    // and an earlier input may have chosen the other one.
    SetDecimalSeparator(std::string(1, separator));
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckSI(text, separator);
    CheckInt(text);
    CheckEscaped(text);
    return 0;
}
