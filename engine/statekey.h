// Topology key of a circuit state and the gate actions of the half bridge.
#pragma once

#include <cstdint>
#include <string>

enum TSwitchState : std::int32_t {
    swOff = 0,    // switch and body diode block
    swDiode = 1,  // the body diode conducts
    swClosed = 2, // the switch is closed
};

struct TStateKey {
    TSwitchState Q1 = swOff;  // high-side switch
    TSwitchState Q2 = swOff;  // low-side switch
    bool D = false;           // the output rectifier conducts

    friend bool operator==(const TStateKey&, const TStateKey&) = default;
};

enum TSwitchAction : std::int32_t {
    Q1_open = 0,
    Q1_close = 1,
    Q2_open = 2,
    Q2_close = 3,
    // Returned for an instant that is not a number or lies beyond every
    // switching instant; no state's follower table has an entry for it.
    NoAction = 4,
};

// Both switches closed (the none key, a shoot-through that is never a state)
// when `closed`, both off otherwise; the rectifier blocks.
void InitKey(TStateKey& key, bool closed);

// "Qc1", "Qd1", "Qc2", "Qd2" or "0" with "_D" while the rectifier conducts;
// "i" for any key with both switches on.
std::string KeyToStr(const TStateKey& key);
