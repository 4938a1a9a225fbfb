// An engine's period as data for a plot or a table: its states in time order
// and their waveforms at any instant, evaluated from the states' closed forms
// when asked.
#pragma once

#include <vector>

class TEngine;
class TSRCValues;

enum class TWave { I1, Ih, I2, VLh, VMid, VCres, ISec };

// One state of the period: valid until the next run on its engine (which may
// solve it again or replace it).
using TPeriodState = const TSRCValues*;
std::vector<TPeriodState> PeriodStates(const TEngine& engine);

// Its interval: start and end instant, and the last instant it shows (for
// the period's last state the period's end, which may lie one rounding step
// beyond its own).
double StateStart(TPeriodState state);
double StateEnd(TPeriodState state);
double StateShownEnd(TPeriodState state);

// A waveform of the state at instant t of the period; Undefined outside the
// state's interval [start, shown end].
double WaveAt(TPeriodState state, TWave wave, double t);
