#include "core/Workers.h"

#include <cmath>
#include <thread>

#include "engine/functions.h"

namespace {
using E = TSRCValues;
}  // namespace

TEngineParameters EngineParameters() {
    return {E::Vin, E::Cq1, E::Cq2, E::Cres, E::Ls1, E::Lh, E::Ls2, E::R2, E::Ton, E::Toff, E::U};
}

void ApplyEngineParameters(const TEngineParameters& p) {
    E::Vin = p.Vin;
    E::Cq1 = p.Cq1;
    E::Cq2 = p.Cq2;
    E::Cres = p.Cres;
    E::Ls1 = p.Ls1;
    E::Lh = p.Lh;
    E::Ls2 = p.Ls2;
    E::R2 = p.R2;
    E::Ton = p.Ton;
    E::Toff = p.Toff;
    E::U = p.U;
}

void ApplyWithStartGuesses(const TEngineParameters& p) {
    ApplyEngineParameters(p);
    E::Vout = p.Vin / 2;
    E::Vcres_0 = p.Vin / 2;
    E::Ih_0 = 0;
    E::I2_0 = 0;
    E::ValuesReset = false;
}

TSteadyOutcome SteadyOutcomeAt(const TEngineParameters& p, double f, double iout, double& vout) {
    const double ton = 1 / (2 * f) - p.Toff;
    if (!(ton > 0) || !std::isfinite(ton)) return TSteadyOutcome::NotFound;
    E::Ton = ton;
    if (E::FirstInvalidParameter() != nullptr) return TSteadyOutcome::NotFound;
    const double period = 2 * (ton + p.Toff);
    vout = E::SteadyState(period * iout, -1);
    if (E::SteadyOutcome == TSteadyOutcome::Found && !(std::isfinite(vout) && vout >= 0))
        return TSteadyOutcome::NotFound;
    return E::SteadyOutcome;
}

bool SteadyAt(const TEngineParameters& p, double f, double iout, double& vout) {
    return SteadyOutcomeAt(p, f, iout, vout) == TSteadyOutcome::Found;
}

int ThreadCount(int threads) {
    if (threads > 0) return threads;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 2 : static_cast<int>(hardware);
}

void StartWorkerEngine(const TEngineParameters& p) {
    E::Init();
    ApplyWithStartGuesses(p);
}

void StopWorkerEngine() { E::FreeStates(); }
