#include <cmath>

#include "engine/functions.h"

namespace {

const char* ActionLogText(TSwitchAction action) {
    switch (action) {
    case Q1_close: return "   next switch action: Q1_close    t=";
    case Q1_open: return "   next switch action: Q1_open    t=";
    case Q2_close: return "   next switch action: Q2_close    t=";
    case Q2_open: return "   next switch action: Q2_open    t=";
    case NoAction: break;
    }
    return "   next switch action: none    t=";
}

}  // namespace

TSwitchAction TEngine::NextSwitchAction(double t, double& T) {
    // Q1 closes at 0 and opens at Ton; Q2 closes after the dead time and opens
    // Ton later; Q1 closes again after the second dead time. The instants are
    // running sums, never products, so that the instant closing the first
    // period is bit for bit the period end ((Ton + Toff) + Ton) + Toff.
    TSwitchAction action = NoAction;
    T = 0;
    // A NaN or +inf instant passes no comparison and would be walked towards
    // forever; the same holds when the sums stop growing (zero or NaN times).
    if (!std::isnan(t) && t != HUGE_VAL) {
        for (;;) {
            if (t < T) { action = Q1_close; break; }
            const double cycleStart = T;
            T = T + Ton;
            if (t < T) { action = Q1_open; break; }
            T = T + Toff;
            if (t < T) { action = Q2_close; break; }
            T = T + Ton;
            if (t < T) { action = Q2_open; break; }
            T = T + Toff;
            if (!(T > cycleStart)) break;
        }
    }
    if (action == NoAction) T = t;
    Log([&] { return ActionLogText(action) + LogNum(T); });
    return action;
}
