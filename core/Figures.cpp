/*
 * Holds three constant tables of named figures, each row pairing a name and unit with a small
 * function that reads the value from a result. Callers walk a table through its span and call the
 * row's function, so a new row reaches them without further code here. Period figures need the
 * result alone, sample figures also take the ratings, and map figures take a whole map point and
 * give NaN where it has no value. The index functions turn a name into a row's position, which
 * therefore depends on the order of the rows.
 */
#include "core/Figures.h"

#include <algorithm>

// The flags at the end of a row are positional: Secondary, Column, Search. A row that leaves them
// out is not repeated for the secondary side, is a column and is no search figure. To set Search a
// row must therefore spell out the two before it, as "false, true, true" does.
std::span<const TPeriodFigure> PeriodFigures() {
    using R = const TResult&;
    // Static because the returned span only points at the rows; a plain local array would be gone
    // when the caller reads it. The lambdas capture nothing, which is what lets them convert to
    // the plain function pointers of the struct. The first row divides charge by period: 20 µC
    // over 10 µs is 2 A.
    static const TPeriodFigure table[] = {
        {"OutputCurrentDelivered", "A", "the output current the period passes: its charge over the period",
         [](R r) { return r.Figures.Qout / r.Design.Period(); }, true},
        {"PeriodicityResidual", "", "how far the period is from periodic, relative to its peaks",
         [](R r) { return r.Figures.PeriodicityResidual; }, false, true, true},
        {"ChargeWanted", "C", "the charge per period the load asks for (the current given)",
         [](R r) { return r.Figures.ChargeWanted; }, false, true, true},
        {"ChargeError", "", "the charge's relative miss", [](R r) { return r.Figures.ChargeError; }, false, true, true},
        {"Qout", "C", "charge through the rectifier per period", [](R r) { return r.Figures.Qout; }},
        {"IntIh", "C", "integral of the magnetising current over the period", [](R r) { return r.Figures.IntIh; }},
        {"VOnMax", "V", "largest switch voltage at a turn-on", [](R r) { return r.Figures.VOnMax; }},
        {"IOnMax", "A", "largest current at a turn-on", [](R r) { return r.Figures.IOnMax; }},
        {"IOffMax", "A", "largest current at a turn-off", [](R r) { return r.Figures.IOffMax; }},
        {"Vcres_0", "V", "v_Cres where the next period starts", [](R r) { return r.Next.VCres; }, false, false},
        {"Ih_0", "A", "i_h where the next period starts", [](R r) { return r.Next.Ih; }, false, false},
        {"I2_0", "A", "i_2 where the next period starts", [](R r) { return r.Next.I2; }, false, false},
    };
    return table;
}

// Output voltage and current come from the load where the load fixes them and from the simulated
// figures otherwise. The stresses at switching come from the result, the remaining rows from the
// ratings.
std::span<const TSampleFigure> SampleFigures() {
    using R = const TResult&;
    using Q = const TRatings&;
    // With a voltage load Vout is the value given, not the simulated one; with another kind of
    // load it is the voltage found. Iout below mirrors this for a current load.
    static const TSampleFigure table[] = {
        {"Vout", "V", [](R r, Q) { return r.Load.Kind == TLoad::Voltage ? r.Load.Value : r.Figures.Vout; }},
        // (A load resistor takes what it takes at the voltage found.)
        {"Iout", "A",
         [](R r, Q) {
             // The given current counts only when no load resistor is set. Written as !(Rload >
             // 0), the test also takes a NaN resistance as no resistor.
             return r.Load.Kind == TLoad::Current && !(r.Design.Rload > 0) ? r.Load.Value : r.Figures.Iout;
         }},
        {"VOnMax", "V", [](R r, Q) { return r.Figures.VOnMax; }},
        {"IOnMax", "A", [](R r, Q) { return r.Figures.IOnMax; }},
        {"IOffMax", "A", [](R r, Q) { return r.Figures.IOffMax; }},
        {"I1Rms", "A", [](R, Q q) { return q.I1Rms; }},
        {"I1Peak", "A", [](R, Q q) { return q.I1Peak; }},
        {"IhPeak", "A", [](R, Q q) { return q.IhPeak; }},
        {"I2Rms", "A", [](R, Q q) { return q.I2Rms; }},
        {"I2Peak", "A", [](R, Q q) { return q.I2Peak; }},
        {"VCresMax", "V", [](R, Q q) { return q.VCresMax; }},
        {"VCresMin", "V", [](R, Q q) { return q.VCresMin; }},
        {"Q1TurnOffCurrent", "A", [](R, Q q) { return q.Q1.TurnOffCurrent; }},
        {"Q2TurnOffCurrent", "A", [](R, Q q) { return q.Q2.TurnOffCurrent; }},
        {"Soft", "", [](R, Q q) { return q.Q1.TurnOn.Soft && q.Q2.TurnOn.Soft ? 1.0 : 0.0; }},
        {"Margin", "s",
         [](R, Q q) {
             // The switch with less time left decides: margins of 40 ns and 25 ns give 25 ns. One
             // hard turn-on makes the result 0 whatever the other switch has left, so 0 has to be
             // read together with Soft.
             return q.Q1.TurnOn.Soft && q.Q2.TurnOn.Soft ? std::min(q.Q1.TurnOn.Margin, q.Q2.TurnOn.Margin) : 0;
         }},
        {"OutputPower", "W", [](R, Q q) { return q.OutputPower; }},
        {"Efficiency", "", [](R, Q q) { return q.Efficiency; }},
    };
    return table;
}

// Compares the characters, not the pointers, since the string_view side turns the comparison into
// one of text. The match is exact, including case, and the result indexes SampleFigures().
int SampleFigureIndex(std::string_view name) {
    const auto figures = SampleFigures();
    const auto at = std::find_if(figures.begin(), figures.end(), [&](const TSampleFigure& f) { return f.Name == name; });
    return at == figures.end() ? -1 : static_cast<int>(at - figures.begin());
}

namespace {

// A figure of the regulated state's ratings; NaN where the point is not regulated.
template <class TRead>
double Rated(const TMapPoint& p, TRead read) {
    // The order of the tests matters: the ratings are read only after the point is Ok and its
    // ratings are marked valid. NaN, unlike 0, cannot be mistaken for a real value, and a reader
    // has to test for it with isnan.
    return p.Ok() && p.State.Ratings.Valid ? read(p.State.Ratings) : NAN;
}

}  // namespace

// Rows that go through Rated need valid ratings as well as an Ok point. Frequency, Ton, the loop's
// figures and Periods test Ok alone, so they keep their value at an Ok point whose ratings are not
// valid.
std::span<const TMapFigure> MapFigures() {
    using P = const TMapPoint&;
    using Q = const TRatings&;
    // After the function come the worst case, the two words for a flag, and Asked, again by
    // position. The loop's rows pass nullptr twice to reach Asked while staying numbers. A row
    // without a worst case, such as Ton or OutputPower, falls back to None.
    static const TMapFigure table[] = {
        {"Frequency", "Hz", "switching frequency", [](P p) { return p.Ok() ? p.State.Figures.Frequency : NAN; },
         TMapFigure::Range},
        {"FsOverFr1", "", "fs / f_r1", [](P p) { return Rated(p, [](Q q) { return q.FsOverFr1; }); }},
        {"Ton", "s", "on-time", [](P p) { return p.Ok() ? p.Ton : NAN; }},
        {"DeadTimeLeft", "s", "dead time left after the swing",
         [](P p) {
             // A hard turn-on of either switch gives 0 rather than NaN, so the point stays in the
             // search for the smallest value instead of dropping out of it. With both soft, 60 ns
             // and 35 ns give 35 ns.
             return Rated(p, [](Q q) {
                 return q.Q1.TurnOn.Soft && q.Q2.TurnOn.Soft ? std::min(q.Q1.TurnOn.Margin, q.Q2.TurnOn.Margin) : 0.0;
             });
         },
         TMapFigure::Smallest},
        {"Q1Soft", "", "Q1 turn-on", [](P p) { return Rated(p, [](Q q) { return q.Q1.TurnOn.Soft ? 1.0 : 0.0; }); },
         TMapFigure::None, "soft (ZVS)", "hard"},
        {"Q2Soft", "", "Q2 turn-on", [](P p) { return Rated(p, [](Q q) { return q.Q2.TurnOn.Soft ? 1.0 : 0.0; }); },
         TMapFigure::None, "soft (ZVS)", "hard"},
        {"TurnOnVoltage", "V", "largest switch voltage at turn-on",
         [](P p) { return Rated(p, [](Q q) { return std::max(q.Q1.TurnOn.Voltage, q.Q2.TurnOn.Voltage); }); },
         TMapFigure::Largest},
        {"I1Rms", "A", "i_1 RMS", [](P p) { return Rated(p, [](Q q) { return q.I1Rms; }); }, TMapFigure::Largest},
        {"I1Peak", "A", "i_1 peak", [](P p) { return Rated(p, [](Q q) { return q.I1Peak; }); }, TMapFigure::Largest},
        {"TurnOffCurrent", "A", "current at turn-off",
         [](P p) { return Rated(p, [](Q q) { return std::max(q.Q1.TurnOffCurrent, q.Q2.TurnOffCurrent); }); },
         TMapFigure::Largest},
        {"VCresMax", "V", "v_Cres max", [](P p) { return Rated(p, [](Q q) { return q.VCresMax; }); },
         TMapFigure::Largest},
        {"VCresMin", "V", "v_Cres min", [](P p) { return Rated(p, [](Q q) { return q.VCresMin; }); },
         TMapFigure::Smallest},
        {"ISecRms", "A", "i_sec RMS", [](P p) { return Rated(p, [](Q q) { return q.ISecRms; }); },
         TMapFigure::Largest},
        {"OutputPower", "W", "output power", [](P p) { return Rated(p, [](Q q) { return q.OutputPower; }); }},
        {"InputPower", "W", "input power", [](P p) { return Rated(p, [](Q q) { return q.InputPower; }); },
         TMapFigure::Largest},
        {"LossR1", "W", "loss in R1", [](P p) { return Rated(p, [](Q q) { return q.LossR1; }); }, TMapFigure::Largest},
        {"LossR2", "W", "loss in R2", [](P p) { return Rated(p, [](Q q) { return q.LossR2; }); }, TMapFigure::Largest},
        {"LossRectifier", "W", "loss in the rectifier diodes",
         [](P p) { return Rated(p, [](Q q) { return q.LossRectifier; }); }, TMapFigure::Largest},
        {"LossTurnOn", "W", "loss at hard turn-on", [](P p) { return Rated(p, [](Q q) { return q.LossTurnOn; }); },
         TMapFigure::Largest},
        // Without load there is no output to be efficient with: no value, rather than the 0 that would
        // always be the map's worst case.
        {"Efficiency", "", "efficiency",
         [](P p) { return Rated(p, [](Q q) { return q.OutputPower > 0 ? q.Efficiency : NAN; }); },
         TMapFigure::Smallest},
        // The loop's figures, where the map was asked to rate a compensator.
        {"Crossover", "Hz", "loop crossover", [](P p) { return p.Ok() ? p.Crossover : NAN; }, TMapFigure::Range,
         nullptr, nullptr, true},
        {"PhaseMargin", "\u00B0", "phase margin", [](P p) { return p.Ok() ? p.PhaseMargin : NAN; },
         TMapFigure::Smallest, nullptr, nullptr, true},
        // Unlimited (the phase never reaches −180°) has no colour: no value.
        {"GainMargin", "dB", "gain margin",
         [](P p) { return p.Ok() && std::isfinite(p.GainMargin) ? p.GainMargin : NAN; }, TMapFigure::Smallest,
         nullptr, nullptr, true},
        {"Periods", "", "periods simulated", [](P p) { return p.Ok() ? p.Periods : NAN; }},
    };
    return table;
}

// Searches the table in order, so the result is a valid index into MapFigures() or -1, which
// callers must test before indexing.
int MapFigureIndex(const std::string& name) {
    const auto figures = MapFigures();
    const auto at = std::find_if(figures.begin(), figures.end(), [&](const TMapFigure& f) { return f.Name == name; });
    return at == figures.end() ? -1 : static_cast<int>(at - figures.begin());
}

std::string MapFigureNames() {
    std::string names;
    // The separator is empty only while nothing has been added, which gives "Frequency, FsOverFr1,
    // Ton" with no comma at either end. Name is turned into a string first because two C strings
    // cannot be added.
    for (const TMapFigure& f : MapFigures()) names += (names.empty() ? "" : ", ") + std::string(f.Name);
    return names;
}
