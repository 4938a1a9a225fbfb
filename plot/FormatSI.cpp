#include <cmath>

#include "plot/Graph2D.h"
#include "numeric/siformat.h"

std::string TGraph2D::FormatSI(double value, std::uint8_t digits) { return ::FormatSI(value, digits); }

std::pair<std::string, std::string> TGraph2D::FormatSIParts(double value, std::uint8_t digits) {
    return ::FormatSIParts(value, digits);
}

std::int32_t TGraph2D::SafeRound(double value) {
    if (value > 2147483647.0) return 2147483647;
    if (value < -2147483647.0) return -2147483647;
    if (std::isnan(value)) return 0;
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<std::int32_t>(std::nearbyint(value));
}

double TGraph2D::IntPower(double base, std::int32_t exponent) {
    // Repeated multiplication, so that the tick steps are the same numbers on
    // every platform (a library pow may differ in the last bit).
    double product = 1.0;
    const std::int64_t count = exponent < 0 ? -static_cast<std::int64_t>(exponent) : exponent;
    for (std::int64_t i = 0; i < count; ++i) product *= base;
    return exponent < 0 ? 1.0 / product : product;
}

bool TGraph2D::TickStep(double min, double max, std::uint16_t maxTicks, double& first, double& step) {
    const double range = max - min;
    // The series search below ends only for a positive finite range.
    if (!(range > 0) || !std::isfinite(range) || maxTicks == 0) return false;

    const int e = static_cast<int>(std::floor(std::log(std::fabs(range)) / 2.302585092994046));
    int k = e + 1;
    int m = 2;
    step = m * IntPower(10, k);
    bool found = false;
    for (;;) {
        if (m == 5) {
            m = 2;
        } else if (m == 2) {
            m = 1;
        } else {
            m = 5;
            --k;
        }
        const double g = m * IntPower(10, k);
        if (!(range <= maxTicks * g)) break;
        step = g;
        first = std::ceil(min / g) * g;
        found = true;
    }
    return found && step > 0 && std::isfinite(first);
}
