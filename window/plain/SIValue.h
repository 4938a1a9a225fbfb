// Entry texts to numbers: a number with an optional SI prefix letter ("100n",
// "5µ", "2.2k") in the process's decimal separator.
#pragma once

#include <cstdint>
#include <string>

struct TSIConversion {
    double Value;  // Undefined when the text does not convert
    bool Ok;
};

// Sign, digits, one decimal separator and an exponent part ("1e-6"),
// optionally followed by one prefix letter of the SI table; nothing else
// (no blanks, "nan", "inf", hexadecimal or unit letters). The result is the
// number times the prefix's factor; a result beyond the double range fails.
TSIConversion ConvertSIValue(const std::string& utf8);

struct TIntConversion {
    std::int32_t Value;  // 0 when the text does not convert
    bool Ok;
};

// An optional sign and decimal digits within the 32-bit range.
TIntConversion ConvertIntValue(const std::string& text);
