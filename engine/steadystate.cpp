// The periodic steady state: periods chained from the end of the one before,
// with the output voltage fixed or searched for a wanted charge per period.
#include <cmath>

#include "functions.h"

double TSRCValues::SteadyState(double q, double v) {
    Log([] { return std::string("goto steady state"); });
    double estimate = Vin * 0.5;
    double step = estimate / 5;
    double last = step;
    int withCharge = 0;     // periods in which the rectifier conducted
    int withoutCharge = 0;  // periods in which it did not
    const int limit = v >= 0 ? 30 : 80;

    if (q >= 0 && v >= 0 && ShowMessage) ShowMessage("Not Implemented");

    for (;;) {
        if (v >= 0) {
            Vout = v;
            ++withCharge;
            if (!CalcPeriod()) break;
        } else {
            Vout = estimate;
            if (!CalcPeriod()) break;
            const double delivered = Qout;
            if (delivered == 0) {
                // No conduction: the voltage is too high. Step down by half the
                // last step taken after a period with charge.
                step = -std::fabs(last) * 0.5;
                ++withoutCharge;
            } else {
                // Too much charge: raise the voltage; too little: lower it. The
                // step shrinks geometrically with the periods with charge.
                const double size = std::pow(0.8, withCharge) * Vin * 0.25;
                step = q < delivered ? size : -size;
                last = step;
                ++withCharge;
            }
            estimate = estimate + step;
        }

        // The end of this period starts the next; the magnetising current is
        // corrected by its period average, which the real circuit cannot hold
        // (Lh carries no DC through Cres).
        if (!StateChain.empty()) {
            const TSRCValues& lastState = *StateChain.back();
            const double d = lastState.Duration();
            I2_0 = lastState.I2(d);
            Ih_0 = lastState.Ih(d) - IntIh / ((Ton + Toff) * 2);
            Vcres_0 = lastState.VCres(d);
        }

        if (estimate < 0) break;
        if (withoutCharge > 2 * limit) {
            LastError = "Cannot find stationary state!";
            break;
        }
        if (withCharge > limit) break;
    }
    return estimate;
}
