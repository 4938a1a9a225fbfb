/*
 * Turns the computed ratings of a period into display rows and into a one-line verdict on how the
 * switches turn on. Both functions only read the ratings and format them, so they hold no state
 * and can be called in either order. Each checks Valid first and gives an empty result without it.
 * The row builder goes through three small lambdas that fix how a value, a ratio or a yes/no
 * answer becomes text, while the verdict compares the two switches' turn-on results.
 */
#include "core/Ratings.h"

#include <algorithm>

#include "numeric/numberformat.h"
#include "numeric/siformat.h"

// Rows come out in the order they are pushed here. Value keeps the unrounded number, while Text
// carries five digits.
std::vector<TRatingRow> RatingRows(const TRatings& r) {
    std::vector<TRatingRow> rows;
    const auto add = [&](const std::string& name, const std::string& key, double value, const char* unit) {
        rows.push_back({name, key, value, unit, FormatSI(value, 5) + unit});
    };
    // Ratios read as plain numbers, the efficiency in percent.
    const auto ratio = [&](const std::string& name, const std::string& key, double value) {
        rows.push_back({name, key, value, "", FormatGeneral(value, 5)});
    };
    // Value becomes 1 or 0 so that the row stays numeric, and the wording goes into Text alone.
    const auto flag = [&](const std::string& name, const std::string& key, bool value, const char* yes,
                          const char* no) { rows.push_back({name, key, value ? 1.0 : 0.0, "", value ? yes : no}); };
    if (!r.Valid) return rows;
    add("i_1 RMS", "I1Rms", r.I1Rms, "A");
    add("i_1 peak", "I1Peak", r.I1Peak, "A");
    // The pairs hold pointers into r, and the switch's name prefixes both label and key, giving
    // "Q1Rms" and "Q2Rms".
    for (const auto& [q, n] : {std::pair{&r.Q1, std::string("Q1")}, std::pair{&r.Q2, std::string("Q2")}}) {
        add(n + " RMS", n + "Rms", q->Rms, "A");
        add(n + " current at turn-on", n + "TurnOnCurrent", q->TurnOnCurrent, "A");
        add(n + " current at turn-off", n + "TurnOffCurrent", q->TurnOffCurrent, "A");
        flag(n + " turn-on", n + "Soft", q->TurnOn.Soft, "soft (ZVS)", "hard");
        add(n + " voltage at turn-on", n + "TurnOnVoltage", q->TurnOn.Voltage, "V");
        // Exactly one of the two rows appears per switch, so a reader of the keys must expect
        // either "Q1Margin" or "Q1MissingCharge".
        if (q->TurnOn.Soft)
            add(n + " dead time left after the swing", n + "Margin", q->TurnOn.Margin, "s");
        else
            add(n + " charge missing at turn-on", n + "MissingCharge", q->TurnOn.MissingCharge, "C");
    }
    add("i_h RMS", "IhRms", r.IhRms, "A");
    add("i_h peak", "IhPeak", r.IhPeak, "A");
    add("i_2* RMS", "I2Rms", r.I2Rms, "A");
    add("i_2* average (rectified)", "I2Average", r.I2Average, "A");
    add("i_2* peak", "I2Peak", r.I2Peak, "A");
    add("i_sec RMS", "ISecRms", r.ISecRms, "A");
    add("i_sec average", "ISecAverage", r.ISecAverage, "A");
    add("i_sec peak", "ISecPeak", r.ISecPeak, "A");
    add("v_Cres max", "VCresMax", r.VCresMax, "V");
    add("v_Cres min", "VCresMin", r.VCresMin, "V");
    add("v_Cres peak-to-peak", "VCresPeakToPeak", r.VCresPeakToPeak, "V");
    add("switching frequency", "Frequency", r.Frequency, "Hz");
    add("series resonance f_r1", "Fr1", r.Fr1, "Hz");
    add("resonance with Lh f_r2", "Fr2", r.Fr2, "Hz");
    ratio("fs / f_r1", "FsOverFr1", r.FsOverFr1);
    ratio("voltage gain M", "Gain", r.Gain);
    flag("rectifier", "Continuous", r.Continuous, "continuous", "discontinuous");
    // These three rows exist only with an output filter, so the row count is not fixed.
    if (r.OutputFilter) {
        add("output voltage (mean, secondary)", "VoutMean", r.VoutMean, "V");
        add("output ripple (peak to peak, secondary)", "VoutRipple", r.VoutRipple, "V");
        add("output capacitor RMS current (secondary)", "CoutRms", r.CoutRms, "A");
    }
    add("output power", "OutputPower", r.OutputPower, "W");
    add("loss in R1", "LossR1", r.LossR1, "W");
    add("loss in R2", "LossR2", r.LossR2, "W");
    add("loss in the rectifier diodes", "LossRectifier", r.LossRectifier, "W");
    add("loss at hard turn-on", "LossTurnOn", r.LossTurnOn, "W");
    add("input power", "InputPower", r.InputPower, "W");
    // Pushed directly because Text needs the factor 100 that Value must not get: 0.95 stays 0.95
    // and reads "95 %".
    rows.push_back({"efficiency", "Efficiency", r.Efficiency, "%", FormatGeneral(100 * r.Efficiency, 5) + " %"});
    return rows;
}

std::string SwitchingNote(const TRatings& r, bool& hard) {
    // Set before the early return, so invalid ratings leave hard false along with the empty note.
    hard = r.Valid && (!r.Q1.TurnOn.Soft || !r.Q2.TurnOn.Soft);
    if (!r.Valid) return "";
    const auto si = [](double v, const char* unit) { return FormatSI(v, 4) + unit; };
    // The smaller margin decides: with 50ns and 35.2ns left, the note names 35.2ns.
    if (!hard)
        return "soft switching, " + si(std::min(r.Q1.TurnOn.Margin, r.Q2.TurnOn.Margin), "s") +
               " of the dead time left after the swing";
    // The other switch's body diode held the node (capacitive), or the
    // current and the dead time did not carry it to the rail.
    const auto why = [](const TSwitchRating& q) {
        return q.TurnOn.Capacitive ? std::string("capacitive mode") : std::string("the swing is incomplete");
    };
    std::string note;
    // Voltages are compared as printed, so a difference the four digits hide does not split the
    // note into two near-identical halves.
    const bool same = !r.Q1.TurnOn.Soft && !r.Q2.TurnOn.Soft &&
                      FormatSI(r.Q1.TurnOn.Voltage, 4) == FormatSI(r.Q2.TurnOn.Voltage, 4) &&
                      why(r.Q1) == why(r.Q2);
    if (same) return "Q1 and Q2 turn on hard at " + si(r.Q1.TurnOn.Voltage, "V") + ": " + why(r.Q1);
    // Reached with at least one hard switch, so the note cannot end up empty; two differing ones
    // are joined by "; ".
    for (const auto& [q, name] : {std::pair{&r.Q1, "Q1"}, std::pair{&r.Q2, "Q2"}}) {
        if (q->TurnOn.Soft) continue;
        note += (note.empty() ? "" : "; ") + std::string(name) + " turns on hard at " + si(q->TurnOn.Voltage, "V") +
                ": " + why(*q);
    }
    return note;
}
