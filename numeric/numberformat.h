// The general number format shared by the run log, the plot labels and the
// table export, and the process-wide decimal separator used for writing and
// reading numbers.
#pragma once

#include <string>

// The separator is one UTF-8 character (some locales use a non-ASCII one).
const std::string& DecimalSeparator();
void SetDecimalSeparator(std::string separator);
// Takes the separator from the user's locale (LC_NUMERIC, LC_ALL, LANG);
// "." when the locale is unknown.
void UseLocaleDecimalSeparator();

// Value with `digits` significant digits (1..15; more counts as 15): plain
// form for decimal exponents -5..digits-1, otherwise scientific with "E"
// ("1.5E-7"); trailing zeros dropped; "Nan", "+Inf", "-Inf".
std::string FormatGeneral(double value, int digits = 15);

// The shortest text that reads back as the same double, with the decimal
// separator and "E" ("4.2E-08", "201.60000000000002"): a figure copied or
// saved with all its digits.
std::string FormatRoundTrip(double value);
