/*
 * Resets topology keys and turns them into the short names used in log and failure texts.
 */
#include "engine/statekey.h"

void InitKey(TStateKey& key, bool closed) {
    key.Q1 = closed ? swClosed : swOff;
    key.Q2 = closed ? swClosed : swOff;
    key.D = false;
}

std::string KeyToStr(const TStateKey& key) {
    // Returning here leaves at most one switch on below, and drops D from the name.
    if (key.Q1 != swOff && key.Q2 != swOff) return "i";
    std::string text;
    if (key.Q1 != swOff)
        text = key.Q1 == swDiode ? "Qd1" : "Qc1";
    else if (key.Q2 != swOff)
        text = key.Q2 == swDiode ? "Qd2" : "Qc2";
    else
        text = "0";
    if (key.D) text += "_D";
    return text;
}
