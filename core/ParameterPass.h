// The parameter pass: from the entries' texts and the options to the
// engine's parameter set, with the coupling options, the referral of the
// output side through the turns ratio ü, the automatic resonant capacitor
// and the texts the pass shows in derived entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Requests.h"
#include "core/SIValue.h"
#include "engine/design.h"
#include "core/SettingsRecord.h"

// The entries a pass reads and writes (the window's edits by another name):
// those it handles by hand, and after them one for each plain design value
// (PlainEntry).
enum class TEntry : std::int32_t { Vin, Cq1, Cq2, Cres, Ls1, Ls2, Lh, R2, Vout, Iout, U, Ls2U, R2U, VoutU, IoutU, Ton, Toff, Steps };
TEntry PlainEntry(const TParameter& value);     // a plain design value's entry ("EditR1")
const TParameter* PlainValueOf(TEntry entry);   // and back; nullptr for the others
std::vector<TEntry> AllEntries();
const char* EntryName(TEntry entry);     // "EditVin", ...
const char* EntrySetting(TEntry entry);  // "Elements.Vin", ... ("" for the secondary side)
const char* EntryCaption(TEntry entry);  // what the window calls it: "Vin", "Lσ1", "I'out", ...

// Something wrong with entries: an entry's text that does not convert or
// that a rule refuses (the text is quoted), or a relation of entries the
// pass cannot compute with (a division by 0, a range).
struct TEntryProblem {
    std::vector<TEntry> Entries;  // the entries concerned
    bool Quoted = false;          // "<entry> = "<text>" <What>", else "<entries>: <What>"
    std::string What;             // "is not a number …", "is out of range: it must …", "Ton + Toff is 0, …"
};

// The four output-side entries on the secondary side, shown instead of their
// primary-referred twins when "show transformed" is off.
struct TSecondaryTexts {
    std::string Ls2U, R2U, VoutU, IoutU;
};

// What the engine gets and what the entries show after a pass: the design's
// values (Undefined where an entry did not convert) and the load.
struct TPassResult : TDesign {
    double Vout = 0;             // primary-referred output voltage
    double IoutValue = 0;        // primary-referred output current
    std::int32_t SweepSteps = 0;
    std::string FrequencyText;   // switching frequency with SI prefix, in Hz
    bool HasFrequency = false;   // the times give one (FrequencyText is no "NaN")
    // Texts the pass writes into entries, in the order it writes them.
    std::vector<std::pair<TEntry, std::string>> Written;
    // Every conversion of the pass in its order, and whether it succeeded.
    std::vector<std::pair<TEntry, bool>> Converted;
    // Values the pass refused (a division by 0, a range), each with its entries.
    std::vector<TEntryProblem> Problems;
    // Why each failed conversion failed, in order (NotANumber also for a step
    // count that is not a whole number). Entries refused by a rule are not
    // here but in Problems, so a message can tell the two apart.
    std::vector<std::pair<TEntry, TSIFailure>> Failures;

    bool InputError() const;
    TDesign Design() const { return *this; }  // the engine's values as they stand (undefined ones too)
    bool Failed(TEntry entry) const;  // a conversion of this entry failed
};

// The pass itself, in the order the entries are converted.
TPassResult DeriveParameters(const TSettings& entries, const TSecondaryTexts& secondary);

// What is wrong with the entries of a pass that failed: each entry that did
// not convert and why (a step count that is not a whole number says so),
// then each value a rule of the pass refused.
std::vector<TEntryProblem> EntryProblems(const TPassResult& pass);

// The engine's rules on the values of a pass that converted, for a view:
// each value it would refuse ("it must be greater than 0"), with the entry
// that gives it (its coupled or secondary-side twin where that is the one
// typed), and a load current below 0 where the view searches the voltage.
// `voltageSearched`: the output voltage is the search's, not an entry's.
std::vector<TEntryProblem> RuleProblems(const TPassResult& pass, const TSettings& entries, bool voltageSearched);

// Every problem of a pass at once: each entry that did not convert or that a
// relation refuses, then each value the engine's rules refuse among the
// others (a file with three wrong entries names all three).
std::vector<TEntryProblem> AllProblems(const TPassResult& pass, const TSettings& entries, bool voltageSearched);

// A problem in the batch tool's words, by the settings keys: an entry by its
// key, its text (escaped and cut; a secondary-side entry with its
// primary-referred key and both texts) and what is wrong
// ("Elements.Vin = "abc" is not a number (with an optional SI prefix)"), a
// relation by the entries' names and keys ("EditU (Elements.u): …").
std::string ProblemText(const TEntryProblem& problem, const TSettings& entries, const TSecondaryTexts& secondary);
// The same in the window's words, by the entries' captions and the texts
// they show ("Cq1 = "0" is out of range: it must be greater than 0").
std::string ProblemCaption(const TEntryProblem& problem, const std::vector<std::string>& shown);

// The settings key behind an engine parameter ("Cres": "Elements.Cres"); ""
// for one no entry sets.
std::string ParameterSetting(const std::string& parameter);

// The secondary-side texts for loaded primary-referred values, as a pass in
// the primary-referred display would show them.
TSecondaryTexts SecondaryTexts(const TSettings& entries);

// Resonant capacitor for the slider position p (0..100): the series
// resonance of Cres with Ls1 + Ls2 lies at the switching frequency divided
// by k = 0.5 … 2, k computed in single precision. A position beyond the
// slider's range is taken at its nearer end, as the slider would show it.
double AutomaticCres(double ton, double toff, double ls1, double ls2, std::int32_t position);

// Limits shared by the window and the batch tool. The turns ratio keeps the
// secondary side's figures (ü², 1/ü² times the primary ones) within the
// number range; a sweep of more points takes minutes for nothing a plot can
// show; table rows are the window's export resolution.
constexpr double MinTurnsRatio = 1e-6, MaxTurnsRatio = 1e6;
constexpr std::int32_t MaxSweepSteps = LimitOf(TQuantity::SweepSteps).Max;
constexpr std::int32_t MinTableRows = LimitOf(TQuantity::TableRows).Min, MaxTableRows = LimitOf(TQuantity::TableRows).Max;
