/*
 * Runs tables of cases through the static helpers of TGraph2D that turn a number into text with an
 * SI prefix, round a value to a pixel and choose axis ticks. No graph is built; the only state set
 * is the decimal separator, which the expected texts depend on. The cases concentrate on the
 * edges: rounding across a prefix, values beyond the prefixes, NaN, infinities and ranges that
 * cannot carry ticks.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plot/Graph2D.h"
#include "numeric/numberformat.h"

namespace {

TEST(FormatSI, Table) {
    SetDecimalSeparator(".");
    struct Case { double value; int digits; const char* text; };
    // The digits are significant ones of the number part, so -1234.56 with 4 gives -1.235K. Below
    // the smallest prefix y stays in use, with an exponent if needed (1E-6y); above Y the prefix
    // is dropped (2E30). Negative zero loses its sign.
    const Case cases[] = {
        {5000, 4, "5K"},
        {0.0047, 4, "4.7m"},
        {4.7e-6, 4, "4.7\u00B5"},
        {0.0005, 4, "500\u00B5"},
        {12e-12, 4, "12p"},
        {100, 4, "100"},
        {-1234.56, 4, "-1.235K"},
        {123456.789, 10, "123.456789K"},
        {7.5e3, 10, "7.5K"},
        // A number part that rounds to 1000 takes the next prefix.
        {0.99996, 4, "1"},
        {999.96e-9, 4, "1\u00B5"},
        {1e-6, 10, "1\u00B5"},
        {0.99994e-3, 4, "999.9\u00B5"},
        {1.5e-25, 4, "0.15y"},
        {1e-30, 4, "1E-6y"},
        {9.999e26, 4, "999.9Y"},
        {2e30, 4, "2E30"},
        {0.0, 4, "0"},
        {-0.0, 10, "0"},
        {std::numeric_limits<double>::quiet_NaN(), 4, "NaN"},
        {Undefined, 10, "NaN"},
        {std::numeric_limits<double>::infinity(), 4, "+Inf"},
        {1.0 / (2 * (3e-6 + 50e-9)), 10, "163.9344262K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value);
        EXPECT_EQ(TGraph2D::FormatSI(c.value, static_cast<std::uint8_t>(c.digits)), c.text);
    }
}

TEST(FormatSI, PrefixTableOrder) {
    // Equal neighbours are allowed; only a falling factor fails.
    for (std::size_t i = 1; i < std::size(SIPrefixes); ++i) EXPECT_LE(SIPrefixes[i - 1].Factor, SIPrefixes[i].Factor);
}

TEST(SafeRound, BoundsAndHalvesToEven) {
    struct Case { double value; std::int32_t pixel; };
    // The bounds are symmetric: even -2147483648 comes back as -2147483647. NaN gives 0.
    const Case cases[] = {
        {1e12, 2147483647}, {-1e12, -2147483647}, {2147483647.0, 2147483647}, {-2147483648.0, -2147483647},
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {12.5, 12}, {-0.4, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(TGraph2D::SafeRound(c.value), c.pixel) << c.value;
}

TEST(TickStep, Examples) {
    struct Case { double min, max; int ticks; double step, first; };
    // Each step is span / ticks taken up to 1, 2 or 5 times a power of ten: 3e-5 / 20 = 1.5e-6
    // becomes 2e-6. The first tick is the lowest multiple of the step inside the range, so 0.6 ..
    // 9.4 starts at 1.
    const Case cases[] = {
        {0, 3e-5, 20, 2e-6, 0},
        {0, 400, 5, 100, 0},
        {-1, 1, 20, 0.1, -1},
        {0, 1e-5, 25, 5e-7, 0},
        {0.6, 9.4, 10, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max << " / " << c.ticks);
        // No case expects 99, so an output left unset cannot pass.
        double first = 99, step = 99;
        ASSERT_TRUE(TGraph2D::TickStep(c.min, c.max, static_cast<std::uint16_t>(c.ticks), first, step));
        EXPECT_DOUBLE_EQ(step, c.step);
        EXPECT_DOUBLE_EQ(first, c.first);
    }
}

TEST(TickStep, UnusableRangesGiveNoTicks) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double min, max; int ticks; };
    // Finite ends are not enough: -1.7e308 .. 1.7e308 has a span that overflows to infinity.
    const Case cases[] = {
        {1, 1, 10}, {2, 1, 10}, {0, inf, 10}, {-inf, 0, 10}, {nan, 1, 10}, {0, nan, 10},
        {0, 1, 0}, {-1.7e308, 1.7e308, 10}, {0, 1e-320, 10},
    };
    for (const Case& c : cases) {
        double first = 0, step = 0;
        EXPECT_FALSE(TGraph2D::TickStep(c.min, c.max, static_cast<std::uint16_t>(c.ticks), first, step))
            << c.min << " .. " << c.max << " / " << c.ticks;
    }
}

}  // namespace
