#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/extremum.h"

#include "numeric/rootfinder.h"

namespace {

// A function object that records where it was evaluated.
struct Recorded : IFunction {
    std::function<double(double)> f;
    mutable std::vector<double> at;
    explicit Recorded(std::function<double(double)> fn) : f(std::move(fn)) {}
    double Eval(double x) const override {
        at.push_back(x);
        return f(x);
    }
};

TEST(Undefined, IsAllOnesAndTestedByBitPattern) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Undefined), ~std::uint64_t{0});
    EXPECT_TRUE(IsUndefined(Undefined));
    volatile double zero = 0.0;
    EXPECT_FALSE(IsUndefined(zero / zero));
    EXPECT_FALSE(IsUndefined(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(IsUndefined(0.0));
    EXPECT_TRUE(Polynom<float>::IsUndefined(Polynom<float>::Undefined));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(Polynom<float>::Undefined), ~std::uint32_t{0});
    EXPECT_TRUE(Polynom<long double>::IsUndefined(Polynom<long double>::Undefined));
}

TEST(Undefined, IsTheBaseFunctionValue) {
    const IFunction base;
    EXPECT_TRUE(IsUndefined(base.Eval(1.0)));
}

TEST(FindRoot, RisingLineIsReachedByOneFullStep) {
    Recorded f([](double x) { return x - 1; });
    Recorded df([](double) { return 1.0; });
    double x = 0;
    EXPECT_TRUE(Polynom<double>::FindRoot(f, 0, df, x, 0, 2, +1));
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(f.at.size(), 2u);  // the start and the one accepted trial
}

TEST(FindRoot, RefusedSlopeJumpsOnceThenFails) {
    Recorded f([](double x) { return x - 1; });
    Recorded df([](double) { return 1.0; });
    double x = 0;
    EXPECT_FALSE(Polynom<double>::FindRoot(f, 0, df, x, 0, 2, -1));
    EXPECT_EQ(x, 1.0);  // the window middle is not below 0, so the jump goes up
}

TEST(FindRoot, StartAtRootDependsOnSlopeDirection) {
    struct Case { double dir; double slope; bool found; };
    const Case cases[] = {
        {0, 1, true}, {+1, 1, true}, {-1, 1, false},
        {0, -1, true}, {-1, -1, true}, {+1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dir=" << c.dir << " slope=" << c.slope);
        Recorded f([&](double x) { return c.slope * (x - 1); });
        Recorded df([&](double) { return c.slope; });
        double x = 1;
        EXPECT_EQ(Polynom<double>::FindRoot(f, 0, df, x, 0, 2, c.dir), c.found);
        EXPECT_EQ(x, 1.0);
    }
}

TEST(FindRoot, ZeroSlopeWithoutWindowFailsAtOnce) {
    Recorded f([](double) { return 3.0; });
    Recorded df([](double) { return 0.0; });
    double x = 0.25;
    EXPECT_FALSE(Polynom<double>::FindRoot(f, 0, df, x, 5, 5, 0));
    EXPECT_EQ(x, 0.25);
}

TEST(FindRoot, TrialsBeyondTheWindowAreHalvedBackAndNeverEvaluated) {
    // From 0 the full Newton step of tanh(x - 1) lands near 1.81, beyond hi.
    Recorded f([](double x) { return std::tanh(x - 1); });
    Recorded df([](double x) { return 1 - std::tanh(x - 1) * std::tanh(x - 1); });
    double x = 0;
    EXPECT_TRUE(Polynom<double>::FindRoot(f, 0, df, x, 0, 1.5, +1));
    EXPECT_NEAR(x, 1.0, 1e-10);
    for (double at : f.at) {
        EXPECT_GE(at, 0.0);
        EXPECT_LE(at, 1.5);
    }
}

TEST(FindRoot, FindsLevelCrossingOfSinusoidWithRequiredDirection) {
    // sin(t) = 0.5 rises at pi/6 and falls at 5pi/6; each half window holds one.
    Recorded f([](double t) { return std::sin(t); });
    Recorded df([](double t) { return std::cos(t); });
    double rising = 0.1;
    EXPECT_TRUE(Polynom<double>::FindRoot(f, 0.5, df, rising, 0, std::numbers::pi / 2, +1));
    EXPECT_NEAR(rising, std::numbers::pi / 6, 1e-12);
    double falling = std::numbers::pi / 2 + 1e-20;
    EXPECT_TRUE(Polynom<double>::FindRoot(f, 0.5, df, falling, std::numbers::pi / 2, std::numbers::pi, -1));
    EXPECT_NEAR(falling, 5 * std::numbers::pi / 6, 1e-12);
}

TEST(FindRoot, FunctionWithoutNumbersEndsWithFailure) {
    // Undefined or NaN values pass no comparison; the search must still end.
    const double values[] = {Undefined, std::numeric_limits<double>::quiet_NaN()};
    for (double value : values) {
        Recorded f([&](double) { return value; });
        Recorded df([](double) { return 1.0; });
        double x = 0;
        EXPECT_FALSE(Polynom<double>::FindRoot(f, 0, df, x, 0, 1, 0));
        Recorded dfNan([&](double) { return value; });
        EXPECT_FALSE(Polynom<double>::FindRoot(f, 0, dfNan, x, 0, 1, +1));
    }
}

TEST(FindRoot, InfiniteNewtonStepEndsWithFailure) {
    Recorded f([](double) { return 1.0; });
    Recorded df([](double) { return 1e-320; });  // -r/g overflows to -inf
    double x = 0;
    EXPECT_FALSE(Polynom<double>::FindRoot(f, 0, df, x, 0, 0, 0));
}

// The steps of the method written out plainly, every trial evaluated: the
// finder, which skips evaluations whose outcome it knows, must agree with it
// bit for bit.
bool PlainFindRoot(const IFunction& f, double y, const IFunction& df, double& x, double lo, double hi, double dir) {
    double r = f.Eval(x) - y;
    const double r0 = r * r;
    if (r == 0 && df.Eval(x) * dir <= 0 && dir != 0) return false;
    int k = 0;
    double marker = 0;
    while (k < 5 && r != 0) {
        const double g = df.Eval(x);
        if (g == 0 || g * dir < 0) {
            if (marker != 0 || lo == hi) return false;
            x = (hi + lo) / 2 < x ? x - (hi - lo) / 2 : x + (hi - lo) / 2;
            marker = 1;
            continue;
        }
        const double t = -r / g;
        double m = 1, q;
        for (;;) {
            if (m * t == 0 || std::isnan(m * t)) return false;
            const double u = x + m * t;
            if (lo != hi && (u < lo || u > hi))
                q = 2 * r;
            else if (dir != 0 && df.Eval(u) * dir < 0)
                q = 2 * r;
            else
                q = f.Eval(u) - y;
            if ((1 - 0.001 * m) * (r * r) >= q * q) break;
            m = m / 2;
        }
        if (q == r) break;
        r = q;
        x = x + m * t;
        marker = q;
        if (k != 0)
            ++k;
        else if (r * r < r0 / 10)
            k = 1;
    }
    return r * r < 1e-20;
}

TEST(FindRoot, AgreesBitForBitWithThePlainMethod) {
    // Damped sinusoids with an exponential mode, searched quarter period by
    // quarter period as the circuit states do, at levels reached and not.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> u(-1, 1);
    int found = 0;
    for (int n = 0; n < 3000; ++n) {
        const double e = u(random), s = u(random), c = u(random);
        const double rate = -std::exp(4 * u(random)), sigma = -0.3 * std::exp(2 * u(random)), w = 1 + 0.5 * u(random);
        Recorded f([=](double t) { return e * std::exp(rate * t) + std::exp(sigma * t) * (s * std::sin(w * t) + c * std::cos(w * t)); });
        Recorded df([=](double t) {
            return e * rate * std::exp(rate * t) +
                   std::exp(sigma * t) * ((s * sigma - c * w) * std::sin(w * t) + (c * sigma + s * w) * std::cos(w * t));
        });
        const double level = 0.7 * u(random);
        const double dir = n % 3 - 1;
        for (int quarter = 0; quarter < 4; ++quarter) {
            const double lo = quarter * std::numbers::pi / (2 * w), hi = (quarter + 1) * std::numbers::pi / (2 * w);
            double x1 = lo + 1e-20, x2 = x1;
            const bool r1 = Polynom<double>::FindRoot(f, level, df, x1, lo, hi, dir);
            const bool r2 = PlainFindRoot(f, level, df, x2, lo, hi, dir);
            ASSERT_EQ(r1, r2) << "case " << n << " quarter " << quarter;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(x1), std::bit_cast<std::uint64_t>(x2)) << "case " << n;
            found += r1;
        }
    }
    EXPECT_GT(found, 1000);  // the cases do reach their levels often
}

// The largest value on an interval: found to the resolution asked for,
// where a function of one hump has its top inside or at an end, past a hole
// without values, and given up at once where the stopping rule holds.
TEST(MaximumOnInterval, FindsTheTopOfOneHump) {
    struct TCase {
        const char* Name;
        double (*F)(double);
        double A, B, Top, Value;
    };
    const TCase cases[] = {
        {"parabola", [](double x) { return 3 - (x - 1.3) * (x - 1.3); }, 0, 2, 1.3, 3},
        {"skewed", [](double x) { return x * std::exp(-x); }, 0.2, 4, 1, std::exp(-1.0)},
        {"top at the end", [](double x) { return -x; }, 2, 5, 2, -2},
        {"a hole without values", [](double x) { return x > 0.2 && x < 0.5 ? NAN : std::sin(x); }, 0, 3,
         std::numbers::pi / 2, 1},
        {"gain-like, steep on one side",
         [](double x) { return 1 / std::sqrt((1 - x * x) * (1 - x * x) + 0.01 * x * x); }, 0.5, 1.5,
         std::sqrt(1 - 0.005), 1 / std::sqrt(0.01 - 0.000025)},
    };
    for (const TCase& c : cases) {
        const TMaximumSearch m = MaximumOnInterval(c.F, c.A, c.B, 1e-9, 100, [](double) { return false; });
        EXPECT_NEAR(m.X, c.Top, 1e-6) << c.Name;
        // (A top at an end is met within the resolution; one inside far closer.)
        EXPECT_NEAR(m.Value, c.Value, 1e-9 * std::fabs(c.Value)) << c.Name;
        EXPECT_FALSE(m.Stopped) << c.Name;
        EXPECT_LT(m.Evaluations, 60) << c.Name;
    }
    int evaluations = 0;
    const TMaximumSearch early = MaximumOnInterval([&](double x) { ++evaluations; return 3 - (x - 1.3) * (x - 1.3); },
                                                   0.0, 2.0, 1e-9, 100, [](double v) { return v >= 2.5; });
    EXPECT_TRUE(early.Stopped);
    EXPECT_GE(early.Value, 2.5);
    EXPECT_EQ(evaluations, early.Evaluations);
    EXPECT_LT(early.Evaluations, 6);
}

}  // namespace
