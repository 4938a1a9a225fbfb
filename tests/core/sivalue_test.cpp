/*
 * Checks the conversion between text and numbers: SI-prefixed text to a double, a double to its
 * shortest round-trip text, whole numbers, and the escaping of text shown in messages. Most tests
 * walk a table of inputs and name the failing text in the assertion. The conversions depend on a
 * decimal separator that is shared between tests, so the fixture sets it to a point around each of
 * its tests.
 */
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "core/SIValue.h"
#include "numeric/numberformat.h"
#include "numeric/rootfinder.h"

namespace {

// The separator outlives a test. Resetting it on both sides keeps a test that switches to a comma
// from changing what later ones parse, even when an ASSERT ends it early.
class Conversion : public testing::Test {
protected:
    void SetUp() override { SetDecimalSeparator("."); }
    void TearDown() override { SetDecimalSeparator("."); }
};

TEST_F(Conversion, NumbersWithPrefixes) {
    struct Case { const char* text; double value; };
    // An E with digits after it is an exponent, otherwise a prefix: "2E3" is 2000, "2E" is 2e18.
    // The prefix joins the exponent before rounding, so "1e-330k" means 1e-327, less than half the
    // smallest subnormal, and gives 0.
    const Case cases[] = {
        // The decimal number the text writes, rounded once: "100n" is the
        // double nearest to 100e-9, not 100 times the double of 1e-9
        // (1.0000000000000001e-07).
        {"100n", 100e-9},
        {"5u", 5e-6}, {"5\u00B5", 5e-6}, {"700u", 700e-6}, {"40p", 40e-12}, {"42n", 4.2e-8},
        {"2.2k", 2200}, {"2.2K", 2200},   {"380", 380},          {"1e-6", 1e-6},
        {"1m", 1e-3},  {"1M", 1e6},      {"2E", 2e18},          {"2E3", 2000},
        {"-4.5", -4.5}, {"+3", 3},        {".5m", 0.5e-3},       {"5.", 5},
        {"1e+3k", 1e6}, {"1e-330k", 0.0}, {"1e305k", 1e308},
    };
    for (const Case& c : cases) {
        const TSIConversion r = ConvertSIValue(c.text);
        EXPECT_TRUE(r.Ok) << c.text;
        EXPECT_EQ(r.Value, c.value) << c.text;
    }
    EXPECT_EQ(ConvertSIValue("100n").Value, 1e-07);
}

// A figure written with all its digits reads back as the same double, in
// either separator, and as short as that allows.
TEST_F(Conversion, RoundTripTextReadsBackTheSameDouble) {
    EXPECT_EQ(FormatRoundTrip(4.2e-8), "4.2E-08");
    EXPECT_EQ(FormatRoundTrip(201.6), "201.6");
    EXPECT_EQ(FormatRoundTrip(0.1 + 0.2), "0.30000000000000004");
    // Xorshift never leaves zero, so the seed must not be zero. The state runs on into the comma
    // pass, which therefore gets different numbers.
    std::uint64_t state = 88172645463325252ULL;
    for (const char* separator : {".", ","}) {
        SetDecimalSeparator(separator);
        for (int i = 0; i < 20000; ++i) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;  // xorshift
            double x = 0;
            // Random bits, not random values, reach the whole exponent range, both signs and
            // subnormals.
            std::memcpy(&x, &state, sizeof x);
            // A NaN compares unequal to itself, and "inf" is refused as text.
            if (!std::isfinite(x)) continue;
            const std::string text = FormatRoundTrip(x);
            const TSIConversion back = ConvertSIValue(text);
            ASSERT_TRUE(back.Ok) << text;
            ASSERT_EQ(back.Value, x) << text;
        }
    }
}

TEST_F(Conversion, EverythingElseFails) {
    for (const char* text : {"k", "", "5uu", "nan", "inf", "-inf", "0x10", "1 0", " 1", "1 ", "1A", "180V", "e5",
                             ".", "-", "1e", "1e+", "2,5u", "1.2.3", "1e308k", "\u00B5"}) {
        const TSIConversion r = ConvertSIValue(text);
        EXPECT_FALSE(r.Ok) << text;
        EXPECT_TRUE(IsUndefined(r.Value)) << text;
    }
}

TEST_F(Conversion, TooSmallIsZeroTooLargeIsARangeError) {
    struct Case { const char* text; TSIFailure failure; double value; };
    // The value is compared only where the conversion succeeds. Range is judged on the whole
    // number: "100000e304" is 1e309 and too large, though both its parts look harmless.
    const Case cases[] = {
        {"1e-400", TSIFailure::None, 0},         {"-1e-400", TSIFailure::None, 0},
        {"0.0000001e-320", TSIFailure::None, 0}, {"1e-9999999999999999999", TSIFailure::None, 0},
        {"1e-310", TSIFailure::None, 1e-310},    {"1e-300y", TSIFailure::None, 1e-300 * 1e-24},
        {"1e400", TSIFailure::OutOfRange, 0},    {"100000e304", TSIFailure::OutOfRange, 0},
        {"1e308k", TSIFailure::OutOfRange, 0},   {"-1e99999999999999999", TSIFailure::OutOfRange, 0},
        {"1e300x", TSIFailure::NotANumber, 0},   {"abc", TSIFailure::NotANumber, 0},
    };
    for (const Case& c : cases) {
        const TSIConversion r = ConvertSIValue(c.text);
        EXPECT_EQ(r.Failure, c.failure) << c.text;
        EXPECT_EQ(r.Ok, c.failure == TSIFailure::None) << c.text;
        if (r.Ok) {
            EXPECT_EQ(r.Value, c.value) << c.text;
        }
    }
    EXPECT_STREQ(SIFailureText(TSIFailure::OutOfRange), "is beyond the number range (magnitudes up to 1.8e308)");
}

TEST(MessageText, ControlCharactersAreEscapedAndLongTextsCut) {
    struct Case { std::string text, expected; };
    // The explicit length 3 keeps the text from ending at its zero byte, and the split literal
    // stops \x9B from taking the 1 as another hex digit.
    const Case cases[] = {
        {"5\u00B5", "5\u00B5"},                               // UTF-8 stays readable
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},                     // terminal escapes
        {"\xC2\x9B" "1m", "\\u009B1m"},                           // C1 control in UTF-8
        {"\xFF\xC3(\xED\xA0\x80", "\\xFF\\xC3(\\xED\\xA0\\x80"},  // not UTF-8, a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(EscapedForMessage(c.text), c.expected) << c.text;
    const std::string huge(10 * 1024 * 1024, '7');
    // The limit counts bytes. With limit 3 below, the cut falls inside the second two-byte
    // character, which is kept whole, so four bytes remain.
    EXPECT_EQ(EscapedForMessage(huge, 8), "77777777... (10485760 bytes)");
    // Never cut inside a character.
    EXPECT_EQ(EscapedForMessage("\u00B5\u00B5\u00B5", 3), "\u00B5\u00B5... (6 bytes)");
}

TEST_F(Conversion, DecimalCommaLocale) {
    SetDecimalSeparator(",");
    EXPECT_TRUE(ConvertSIValue("2,5u").Ok);
    EXPECT_EQ(ConvertSIValue("2,5u").Value, 2.5e-6);
    EXPECT_FALSE(ConvertSIValue("2.5u").Ok);
}

TEST_F(Conversion, WholeNumbers) {
    struct Case { const char* text; bool ok; std::int32_t value; };
    // 2147483648 is one past the 32-bit maximum and fails rather than wrapping. A failed
    // conversion gives 0 here, not the undefined value ConvertSIValue returns.
    const Case cases[] = {
        {"20", true, 20}, {"-3", true, -3}, {"+7", true, 7}, {"2147483647", true, 2147483647},
        {"20.5", false, 0}, {"2147483648", false, 0}, {"", false, 0}, {"x", false, 0}, {" 20", false, 0},
        {"+-2", false, 0}, {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        const TIntConversion r = ConvertIntValue(c.text);
        EXPECT_EQ(r.Ok, c.ok) << c.text;
        EXPECT_EQ(r.Value, c.value) << c.text;
    }
}

}  // namespace
