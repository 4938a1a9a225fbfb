// The search for the first instant at which a state's signal reaches a
// level: it must never miss a crossing nor take a later one, whatever the
// size of the numbers, and must not call a graze within rounding a crossing.
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "engine/modes.h"

namespace {

constexpr double NoCrossing = TModes::NoCrossing;

// The first crossing by dense sampling and bisection: slow, but plainly right
// where the samples are fine enough to see every sign change.
double SampledCrossing(const TModes& m, const TSignal& f, double level, bool rising, double limit, int samples) {
    const double dir = rising ? 1 : -1;
    const auto g = [&](double t) { return dir * (m.Value(f, t) - level); };
    double a = 0, ga = g(0);
    for (int k = 1; k <= samples; ++k) {
        double b = limit * k / samples;
        const double gb = g(b);
        if (ga <= 0 && gb > 0) {
            for (int i = 0; i < 200; ++i) {
                const double mid = (a + b) / 2;
                (g(mid) > 0 ? b : a) = mid;
            }
            return b;
        }
        a = b;
        ga = gb;
    }
    return NoCrossing;
}

TEST(Crossing, FindsTheFirstCrossingOfRandomSignals) {
    // Oscillating, real-pair and double-root modes with and without the real
    // mode, on scales from milliamperes to 1e7 A/s, levels inside and
    // outside the range. The search starts where the sampled signal is clear
    // of the level, so that both must agree.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> unit(-1, 1);
    int compared = 0;
    for (int n = 0; n < 3000; ++n) {
        TModes m;
        const double omega = 1e5 * std::pow(10, 2 * (unit(random) + 1));
        const int kind = n % 3;
        const double sigma = -omega * std::pow(10, 2 * unit(random) - 1.5);
        const double mu = kind == 0 ? omega * omega : kind == 1 ? -0.5 * sigma * sigma * (1 + unit(random)) : 0;
        m.Set(-omega * std::pow(10, unit(random) - 1), sigma, mu, n % 2 == 0);
        const double scale = std::pow(10, 5 * unit(random) + 2);
        TSignal f{scale * unit(random), m.Real ? scale * unit(random) : 0, scale * omega * unit(random),
                  scale * unit(random)};
        const double level = scale * 1.2 * unit(random);
        const bool rising = unit(random) > 0;
        const double limit = 10 / omega;
        const double dir = rising ? 1 : -1;
        if (dir * (m.Value(f, 0) - level) > -1e-6 * scale) continue;  // starts on or beyond the level
        SCOPED_TRACE(testing::Message() << "case " << n);
        const double found = m.FindCrossing(f, level, rising, limit, 0, 1e-16 * limit);
        const double sampled = SampledCrossing(m, f, level, rising, limit, 20000);
        ++compared;
        if (sampled == NoCrossing) {
            // No sample saw it: at most a graze between two samples.
            if (found != NoCrossing) {
                const double peak = dir * (m.Value(f, found + 1e-9 * limit) - level);
                EXPECT_LT(peak, 1e-6 * scale);
            }
        } else {
            EXPECT_NEAR(found, sampled, 1e-9 * limit);
        }
    }
    EXPECT_GT(compared, 1000);
}

// A fourth-order state's signals: a second pair (oscillating or real, far
// slower or faster than the first) and a ramp besides the real mode. The
// search agrees with the samples, the derivative with a difference quotient,
// the integral with a quadrature.
TEST(Crossing, SignalsWithASecondPairAndARamp) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    int compared = 0;
    for (int n = 0; n < 1000; ++n) {
        TModes m;
        const double omega = 1e5 * std::pow(10, unit(random) + 1);
        const double sigma = -omega * std::pow(10, 2 * unit(random) - 1.5);
        m.Set(-omega * std::pow(10, unit(random) - 1), sigma, n % 4 == 0 ? -0.3 * sigma * sigma : omega * omega,
              n % 2 == 0);
        // The output's pair: from a thousandth to ten times the tank's rate.
        const double omega2 = omega * std::pow(10, 2 * unit(random) - 1);
        const double sigma2 = -omega2 * std::pow(10, unit(random) - 1.5);
        m.SetSecondPair(sigma2, n % 3 == 0 ? -0.5 * sigma2 * sigma2 : omega2 * omega2);
        const double scale = std::pow(10, 3 * unit(random) + 1);
        TSignal f{scale * unit(random), m.Real ? scale * unit(random) : 0, scale * omega * unit(random),
                  scale * unit(random), n % 5 == 0 ? scale * omega * 0.1 * unit(random) : 0,
                  scale * omega2 * unit(random), scale * unit(random)};
        const double limit = 10 / omega;
        SCOPED_TRACE(testing::Message() << "case " << n);
        // Value at 0, derivative and integral.
        EXPECT_NEAR(m.Value(f, 0), f.C + f.K + f.K2, 1e-12 * scale);
        const double t = 0.37 * limit, h = 1e-6 * limit;
        const double slope = (m.Value(f, t + h) - m.Value(f, t - h)) / (2 * h);
        EXPECT_NEAR(m.Value(m.Derivative(f), t), slope, 1e-5 * (std::fabs(slope) + scale * omega));
        double sum = 0;
        const int steps = 4000;
        for (int k = 0; k < steps; ++k) {
            const double a = t * k / steps, b = t * (k + 1) / steps;
            sum += (b - a) / 6 * (m.Value(f, a) + 4 * m.Value(f, (a + b) / 2) + m.Value(f, b));
        }
        EXPECT_NEAR(m.Integral(f, t), sum, 1e-8 * scale * t);
        // The first crossing.
        const double level = scale * 1.2 * unit(random);
        const bool rising = unit(random) > 0;
        const double dir = rising ? 1 : -1;
        if (dir * (m.Value(f, 0) - level) > -1e-6 * scale) continue;
        const double found = m.FindCrossing(f, level, rising, limit, 0, 1e-16 * limit);
        const double sampled = SampledCrossing(m, f, level, rising, limit, 20000);
        ++compared;
        if (sampled == NoCrossing) {
            if (found != NoCrossing) {
                const double peak = dir * (m.Value(f, found + 1e-9 * limit) - level);
                EXPECT_LT(peak, 1e-6 * scale);
            }
        } else {
            EXPECT_NEAR(found, sampled, 1e-9 * limit);
        }
    }
    EXPECT_GT(compared, 250);
}

TEST(Crossing, OnTheLevelAtTheStart) {
    TModes m;
    m.Set(0, 0, 1, false);  // ω = 1: sn = sin t, cs = cos t
    struct Case {
        const char* name;
        TSignal f;
        bool rising;
        double expected;
    };
    const Case cases[] = {
        // sin t from 0 upwards: reached at once.
        {"moving on", {0, 0, 1, 0}, true, 0},
        // −sin t: falls away first, rises through 0 at π.
        {"moving away, crossing later", {0, 0, -1, 0}, true, std::numbers::pi},
        // 1 − cos t rises from its minimum on the level: reached at once,
        // or where it first clears the rounding of the level (t ≈ 2e-7).
        {"turning on", {1, 0, 0, -1}, true, 0},
        // cos t − 1 touches 0 from below at 0 and 2π: a graze, no crossing.
        {"grazing", {-1, 0, 0, 1}, true, NoCrossing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double found = m.FindCrossing(c.f, 0, c.rising, 10, 0, 1e-15);
        if (c.expected == NoCrossing) {
            EXPECT_EQ(found, NoCrossing);
        } else {
            EXPECT_NEAR(found, c.expected, 1e-6);
        }
    }
}

TEST(Crossing, LevelsOfLargeSlopesAreFoundFromEveryStart) {
    // The rectifier onset of a blocking state: the slope of the tank current
    // (near 1e6 A/s) reaching Vout/Lh. A search that judged success by an
    // absolute residual missed a quarter of these.
    const double omega = 1.19e5, amplitude = 1.5e6, level = 7.8e5;
    TModes m;
    m.Set(0, 0, omega * omega, false);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    for (int n = 0; n < 2000; ++n) {
        const double p = phase(random);
        // amplitude·cos(ωt + p) as a signal
        const TSignal f{0, 0, -amplitude * std::sin(p) * omega, amplitude * std::cos(p)};
        if (amplitude * std::cos(p) <= level) continue;  // starts beyond the level
        const double found = m.FindCrossing(f, level, false, 1e-3, 0, 1e-20);
        // Falling through the level where ωt + p = acos(level/amplitude) (mod 2π).
        double expected = (std::acos(level / amplitude) - p) / omega;
        while (expected <= 0) expected += 2 * std::numbers::pi / omega;
        ASSERT_NEAR(found, expected, 1e-14) << "phase " << p;
    }
}

TEST(Crossing, DecayingSignalsThatNeverGetThereEndEarly) {
    // A decaying signal whose envelope stays below the level: no crossing,
    // however long the state (the tail bound ends the search).
    TModes m;
    m.Set(-1e3, -2e3, 1e12, true);
    const TSignal f{0.5, 0.2, 1e5, 0.3};  // tends to 0.3, starts at 0.8
    EXPECT_EQ(m.FindCrossing(f, 1.5, true, 1e3, 0, 1e-15), NoCrossing);
    // One whose first swing reaches below 0.25 crosses it there; one that
    // settles beyond the level crosses it as it settles.
    EXPECT_LT(m.FindCrossing(f, 0.25, false, 1e3, 0, 1e-15), 1e-5);
    EXPECT_LT(m.FindCrossing(f, 0.35, false, 1e3, 0, 1e-15), NoCrossing);
}

}  // namespace
