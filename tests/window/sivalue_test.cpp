/*
 * Checks how typed text becomes a number: the whole text must be a number with at most one prefix
 * letter, or a plain whole number, and anything left over is a failure. The decimal separator is
 * state shared between tests, so the fixture sets it around each one.
 */
#include <gtest/gtest.h>

#include "SIValue.h"
#include "numberformat.h"
#include "settings.h"

namespace {

class Conversion : public testing::Test {
protected:
    void SetUp() override { SetDecimalSeparator("."); }
    // Puts the point back after a test that chose the comma, so code run later does not inherit
    // it.
    void TearDown() override { SetDecimalSeparator("."); }
};

TEST_F(Conversion, NumbersWithPrefixes) {
    struct Case { const char* text; double value; };
    // An E with digits after it is an exponent, so "2E3" is 2000, while a bare "2E" is 2e18. Both
    // can occur: "1e+3k" is 1000 times 1000.
    const Case cases[] = {
        {"100n", 100 * 1e-9},  // the number times the factor: 1.0000000000000001e-07
        {"5u", 5 * 1e-6}, {"5\u00B5", 5 * 1e-6}, {"700u", 700 * 1e-6}, {"40p", 40 * 1e-12},
        {"2.2k", 2200}, {"2.2K", 2200},   {"380", 380},          {"1e-6", 1e-6},
        {"1m", 1 * 1e-3},  {"1M", 1e6},      {"2E", 2e18},          {"2E3", 2000},
        {"-4.5", -4.5}, {"+3", 3},        {".5m", 0.5 * 1e-3},       {"5.", 5},
        {"1e+3k", 1e6},
    };
    for (const Case& c : cases) {
        const TSIConversion r = ConvertSIValue(c.text);
        EXPECT_TRUE(r.Ok) << c.text;
        // Compared exactly, which is why the expected values are written as products.
        EXPECT_EQ(r.Value, c.value) << c.text;
    }
    EXPECT_EQ(ConvertSIValue("100n").Value, 1.0000000000000001e-07);
}

TEST_F(Conversion, EverythingElseFails) {
    // "1e308k" is well formed but overflows a double.
    for (const char* text : {"k", "", "5uu", "nan", "inf", "-inf", "0x10", "1 0", " 1", "1 ", "1A", "180V", "e5",
                             ".", "-", "1e", "1e+", "2,5u", "1.2.3", "1e308k", "\u00B5"}) {
        const TSIConversion r = ConvertSIValue(text);
        EXPECT_FALSE(r.Ok) << text;
        EXPECT_TRUE(IsUndefined(r.Value)) << text;
    }
}

TEST_F(Conversion, DecimalCommaLocale) {
    SetDecimalSeparator(",");
    EXPECT_TRUE(ConvertSIValue("2,5u").Ok);
    EXPECT_EQ(ConvertSIValue("2,5u").Value, 2.5 * 1e-6);
    // The point is not accepted alongside the comma.
    EXPECT_FALSE(ConvertSIValue("2.5u").Ok);
}

TEST_F(Conversion, WholeNumbers) {
    struct Case { const char* text; bool ok; std::int32_t value; };
    const Case cases[] = {
        {"20", true, 20}, {"-3", true, -3}, {"+7", true, 7}, {"2147483647", true, 2147483647},
        {"20.5", false, 0}, {"2147483648", false, 0}, {"", false, 0}, {"x", false, 0}, {" 20", false, 0},
        {"+-2", false, 0}, {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        const TIntConversion r = ConvertIntValue(c.text);
        EXPECT_EQ(r.Ok, c.ok) << c.text;
        // A failure gives 0 here, where ConvertSIValue gives an undefined value; only Ok tells it
        // from an entered 0.
        EXPECT_EQ(r.Value, c.value) << c.text;
    }
}

}  // namespace
