/*
 * Lists the states in an engine's chain as borrowed pointers, then reads one chosen signal of such
 * a state, turning period time into the state's own time.
 */
#include "engine/periodwaves.h"

#include "engine/functions.h"

std::vector<TPeriodState> PeriodStates(const TEngine& engine) {
    std::vector<TPeriodState> states;
    for (const auto& state : engine.StateChain)
        if (state) states.push_back(state.get());
    return states;
}

double StateStart(TPeriodState state) { return state->T0; }
double StateEnd(TPeriodState state) { return state->TEnd; }
double StateShownEnd(TPeriodState state) { return state->PlotEnd; }

double WaveAt(TPeriodState state, TWave wave, double t) {
    // Both ends belong to the state; outside them the wave has no value.
    if (t < state->T0 || t > state->PlotEnd) return Undefined;
    // The signals count time from the state's start: with T0 = 2 µs, t = 5 µs is evaluated at 3
    // µs.
    const double local = t - state->T0;
    switch (wave) {
    case TWave::I1: return state->I1(local);
    case TWave::Ih: return state->Ih(local);
    case TWave::I2: return state->I2(local);
    case TWave::VLh: return state->VLh(local);
    case TWave::VMid: return state->VMid(local);
    case TWave::VCres: return state->VCres(local);
    case TWave::ISec: return state->ISec(local);
    }
    // Reached only when wave holds none of the enumerators.
    return Undefined;
}
