#include "core/Workers.h"

#include <cmath>
#include <thread>

TStatus TCurveWalk::At(double f, double iout, double& vout) {
    TDesign at = Design;
    at.Ton = 1 / (2 * f) - Design.Toff;
    if (!(at.Ton > 0) || !std::isfinite(at.Ton)) return TStatus::NotFound;
    // A guess below 0 is no voltage to start a search from (and a design the
    // engine refuses is a point without a state).
    if (Start.Vout < 0) return TStatus::NotFound;
    TRunOptions options;
    options.Start = Start;
    options.StartOfDesign = false;
    options.Residual = false;
    const TResult r = FindSteadyState(Engine, at, TLoad::OutputCurrent(iout), options);
    Periods += r.Figures.Periods;
    if (r.Status == TStatus::InvalidDesign) return TStatus::NotFound;
    Start = r.Next;
    vout = r.Figures.Vout;
    if (r.Ok() && !(std::isfinite(vout) && vout >= 0)) return TStatus::NotFound;
    return r.Status;
}

int ThreadCount(int threads) {
    if (threads > 0) return threads;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 2 : static_cast<int>(hardware);
}
