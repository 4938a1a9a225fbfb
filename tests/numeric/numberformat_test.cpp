/*
 * Checks the text FormatGeneral gives for a double at a digit count: plain or scientific form,
 * rounding, zero, NaN and the infinities. The decimal separator is process-wide state, so the
 * fixture sets it to a point around each test.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "numeric/numberformat.h"

namespace {

class GeneralFormat : public testing::Test {
protected:
    void SetUp() override { SetDecimalSeparator("."); }
    // Runs after failed expectations too, so the comma set below cannot leak into later tests.
    void TearDown() override { SetDecimalSeparator("."); }
};

TEST_F(GeneralFormat, Table) {
    struct Case { double value; int digits; const char* text; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Large values turn scientific once the rounded exponent reaches the digit count: 123456 has
    // exponent 5, so 3 digits give 1.23E5 while 6 keep it plain.
    const Case cases[] = {
        {1.5e-7, 15, "1.5E-7"},
        {2e30, 15, "2E30"},
        {-3.25e21, 15, "-3.25E21"},
        {0.00001, 15, "0.00001"},       // exponent -5: still plain
        {0.000001, 15, "1E-6"},         // exponent -6: scientific
        {12.5, 15, "12.5"},
        {1000, 15, "1000"},
        {-0.0, 15, "0"},
        {0.0, 4, "0"},
        {999999.9999999999, 15, "1000000"},  // rounding carries into a new digit
        {999999.95, 6, "1E6"},               // ... and then into the exponent rule
        {123456, 3, "1.23E5"},
        {123456, 6, "123456"},
        {-0.25, 15, "-0.25"},
        {0.1, 20, "0.1"},                    // more than 15 digits count as 15
        {1.0 / 3, 4, "0.3333"},
        {3e-6, 15, "3E-6"},
        {nan, 15, "Nan"},
        {inf, 15, "+Inf"},
        {-inf, 15, "-Inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " with " << c.digits << " digits");
        EXPECT_EQ(FormatGeneral(c.value, c.digits), c.text);
    }
}

TEST_F(GeneralFormat, UsesTheProcessWideSeparator) {
    SetDecimalSeparator(",");
    EXPECT_EQ(FormatGeneral(12.5), "12,5");
    EXPECT_EQ(FormatGeneral(-1.5e-7), "-1,5E-7");
    // No fraction, so no separator appears.
    EXPECT_EQ(FormatGeneral(1000), "1000");
    EXPECT_EQ(FormatGeneral(0.00001), "0,00001");
}

}  // namespace
