// The engine's tests compare figures relative to a scale: |actual − expected|
// at most `relative` × scale, the scale being |expected| unless given. NaN
// matches only NaN, so that a figure that should be undefined is checked too
// and an undefined one never passes for a number.
#pragma once

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

inline ::testing::AssertionResult RelativelyNear(double actual, double expected, double relative,
                                                 double scale = NAN) {
    if (std::isnan(actual) || std::isnan(expected)) {
        if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual << " where " << expected << " was expected";
    }
    const double by = std::isnan(scale) ? std::fabs(expected) : scale;
    const double difference = std::fabs(actual - expected);
    if (difference <= relative * by) return ::testing::AssertionSuccess();
    std::ostringstream text;
    text.precision(17);
    text << actual << " differs from " << expected << " by " << difference / (by > 0 ? by : 1) << " of "
         << (std::isnan(scale) ? "it" : "the scale ") << (std::isnan(scale) ? "" : std::to_string(scale))
         << ", more than " << relative;
    return ::testing::AssertionFailure() << text.str();
}
