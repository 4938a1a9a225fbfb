// The laws a simulated period must obey, checked on samples of every state:
// a blocking rectifier sees no more than Vout (and its diodes' forward
// voltages), a conducting one passes
// current one way only, the switch node stays between its rails in the dead
// time, and a body diode conducts only forwards.
#pragma once

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "engine/functions.h"
#include "tests/common/engine.h"

// The first broken rule of the chain, or an empty text. Tolerances are
// relative to each quantity's peak over the period: the closed forms and the
// event instants are exact to about 1e-12 of them.
inline std::string BrokenCircuitRule(double relTol = 1e-9) {
    double peakI = 0, peakV = std::max(E.Vin, E.Vout);
    for (const auto& s : E.StateChain)
        for (int k = 0; k <= 16; ++k) {
            const double t = s->Duration() * k / 16;
            peakI = std::max({peakI, std::fabs(s->Ih(t)), std::fabs(s->I2(t))});
            peakV = std::max(peakV, std::fabs(s->VLh(t)));
        }
    const double tolI = relTol * peakI, tolV = relTol * peakV;
    constexpr int Samples = 64;
    for (std::size_t n = 0; n < E.StateChain.size(); ++n) {
        const TSRCValues& s = *E.StateChain[n];
        const TStateKey key = s.Key;
        // A state of no duration is only the instant at which its event
        // hands over: its own topology never holds.
        if (s.Duration() == 0) continue;
        for (int k = 0; k <= Samples; ++k) {
            const double t = s.Duration() * k / Samples;
            std::ostringstream where;
            where.precision(10);
            where << "state " << n << " (" << KeyToStr(key) << ") at t=" << s.T0 + t << ": ";
            if (!key.D && std::fabs(s.VLh(t)) > E.Clamp() + tolV) {
                where << "rectifier blocks with |v_Lh| = " << std::fabs(s.VLh(t)) << " > Vout + 2·ü·Vf = " << E.Clamp();
                return where.str();
            }
            if (key.D && (s.Positive ? s.I2(t) < -tolI : s.I2(t) > tolI)) {
                where << "rectifier conducts backwards: I2 = " << s.I2(t) << (s.Positive ? " (positive)" : " (negative)");
                return where.str();
            }
            if (key.Q1 == swOff && key.Q2 == swOff && (s.VMid(t) < -tolV || s.VMid(t) > E.Vin + tolV)) {
                where << "switch node beyond its rails: v_mid = " << s.VMid(t) << ", Vin = " << E.Vin;
                return where.str();
            }
            if (key.Q1 == swDiode && s.I1(t) > tolI) {
                where << "body diode of Q1 conducts backwards: i1 = " << s.I1(t);
                return where.str();
            }
            if (key.Q2 == swDiode && s.I1(t) < -tolI) {
                where << "body diode of Q2 conducts backwards: i1 = " << s.I1(t);
                return where.str();
            }
        }
    }
    return {};
}
