// Entry texts to numbers: a number with an optional SI prefix letter ("100n",
// "5µ", "2.2k") in the process's decimal separator.
#pragma once

#include <cstdint>
#include <string>

enum class TSIFailure { None, NotANumber, OutOfRange };

struct TSIConversion {
    double Value;  // Undefined when the text does not convert
    bool Ok;
    TSIFailure Failure;
};

// Sign, digits, one decimal separator and an exponent part ("1e-6"),
// optionally followed by one prefix letter of the SI table; nothing else
// (no blanks, "nan", "inf", hexadecimal or unit letters). The result is the
// number times the prefix's factor. A number too small for a double ("1e-400")
// is 0, as the hardware's arithmetic would make it; a result beyond the
// double range fails with OutOfRange.
TSIConversion ConvertSIValue(const std::string& utf8);

// How a failed conversion reads in a message after the quoted text: "is not
// a number (with an optional SI prefix)" or "is beyond the number range
// (magnitudes up to 1.8e308)".
const char* SIFailureText(TSIFailure failure);

struct TIntConversion {
    std::int32_t Value;  // 0 when the text does not convert
    bool Ok;
};

// An optional sign and decimal digits within the 32-bit range.
TIntConversion ConvertIntValue(const std::string& text);

// A text as a message may quote it: control characters (also the C1 ones and
// bytes that are not UTF-8) as escapes such as \n, \t or \x1B, so that a
// message never moves the cursor or rings a terminal, and cut after about
// `maxBytes` bytes with "..." and the text's full length, so that a 10 MB
// entry gives a one-line message.
std::string EscapedForMessage(const std::string& text, std::size_t maxBytes = 60);
