/*
 * Turns the typed texts of the design entries into numbers and reports what is wrong with them in
 * words. DeriveParameters is the centre: it converts the entries, refers values between the
 * primary and secondary side by the turns ratio, works out the dependent figures and collects
 * everything in a TPassResult. Conversions, failures, refusals and the texts to show in other
 * entries are kept there as lists, in the order they arose. RuleProblems then checks the finished
 * values against each parameter's allowed range, and AllProblems joins those findings to the
 * pass's own. ProblemText and ProblemCaption put a problem into words, by edit name and settings
 * key or by caption. The entry lookups at the top serve all of these, with hand-made entries from
 * a table and plain design values numbered behind them.
 */
#include "core/ParameterPass.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "plot/Graph2D.h"
#include "core/SIValue.h"
#include "engine/design.h"
#include "numeric/rootfinder.h"

namespace {

// The entries the pass handles by hand, in the order a message lists them:
// the window's edit, the settings key ("" for the secondary side, which the
// file stores primary-referred) and the caption.
struct TEntryRow {
    TEntry Entry;
    const char* Name;
    const char* Setting;
    const char* Caption;
};
constexpr TEntryRow EntryRows[] = {
    {TEntry::Vin, "EditVin", "Elements.Vin", "Vin"},
    {TEntry::Cq1, "EditCq1", "Elements.Cq1", "Cq1"},
    {TEntry::Cq2, "EditCq2", "Elements.Cq2", "Cq2"},
    {TEntry::Cres, "EditCres", "Elements.Cres", "Cres"},
    {TEntry::Ls1, "EditLs1", "Elements.Ls1", "L\u03C31"},
    {TEntry::Ls2, "EditLs2", "Elements.Ls2", "L\u03C32"},
    {TEntry::Lh, "EditLh", "Elements.Lh", "Lh"},
    {TEntry::R2, "EditR2", "Elements.R2", "R2"},
    {TEntry::Vout, "EditVout", "Elements.Vout", "V'out"},
    {TEntry::Iout, "EditIout", "Elements.Iout", "I'out"},
    {TEntry::U, "EditU", "Elements.u", "\u00FC"},
    {TEntry::Ls2U, "EditLs2U", "", "L\u03C32 (secondary)"},
    {TEntry::R2U, "EditR2U", "", "R2 (secondary)"},
    {TEntry::VoutU, "EditVoutU", "", "Vout"},
    {TEntry::IoutU, "EditIoutU", "", "Iout"},
    {TEntry::Ton, "EditTon", "Clocking.Ton", "Ton"},
    {TEntry::Toff, "EditToff", "Clocking.Toff", "Toff"},
    {TEntry::Steps, "EditSteps", "Show.Steps", "steps"},
};

// A plain design value's entry follows the hand-made ones.
constexpr std::int32_t FirstPlainEntry = 1000;

const TEntryRow* RowOf(TEntry entry) {
    for (const TEntryRow& row : EntryRows)
        if (row.Entry == entry) return &row;
    // Plain entries have no row here, so callers ask PlainValueOf first and must still expect
    // null.
    return nullptr;
}

// A plain value's edit: "Edit" and its name.
const char* PlainEntryName(const TParameter& p) {
    // Built once on first use and never changed afterwards, so the c_str() pointers handed out
    // stay valid for the rest of the run.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const TParameter* v : PlainDesignValues()) all.push_back(std::string("Edit") + v->Name);
        return all;
    }();
    const auto& plain = PlainDesignValues();
    // The search compares addresses: p must be the very object PlainDesignValues points to, not a
    // copy, or the index runs past the end of the names.
    return names[static_cast<std::size_t>(std::find(plain.begin(), plain.end(), &p) - plain.begin())].c_str();
}

}  // namespace

// The number is 1000 plus the position in PlainDesignValues, so the value at index 2 becomes entry
// 1002. It depends on that list's order and must not be stored across a change of the list. As in
// PlainEntryName, p is found by address.
TEntry PlainEntry(const TParameter& p) {
    const auto& plain = PlainDesignValues();
    return static_cast<TEntry>(FirstPlainEntry + (std::find(plain.begin(), plain.end(), &p) - plain.begin()));
}

// The inverse of PlainEntry. A hand-made entry lies below 1000 and gives a negative k, and a
// number past the list is caught by the upper bound; both return null, which is how the lookups
// below tell the two kinds apart.
const TParameter* PlainValueOf(TEntry entry) {
    const auto k = static_cast<std::int32_t>(entry) - FirstPlainEntry;
    const auto& plain = PlainDesignValues();
    return k >= 0 && k < static_cast<std::int32_t>(plain.size()) ? plain[static_cast<std::size_t>(k)] : nullptr;
}

std::vector<TEntry> AllEntries() {
    std::vector<TEntry> all;
    for (const TEntryRow& row : EntryRows) all.push_back(row.Entry);
    for (const TParameter* p : PlainDesignValues()) all.push_back(PlainEntry(*p));
    return all;
}

const char* EntryName(TEntry entry) {
    if (const TParameter* p = PlainValueOf(entry)) return PlainEntryName(*p);
    const TEntryRow* row = RowOf(entry);
    return row != nullptr ? row->Name : "";
}

// An empty result has two meanings: the entry is unknown, or it is a secondary-side entry whose
// value is stored under its primary-referred key.
const char* EntrySetting(TEntry entry) {
    if (const TParameter* p = PlainValueOf(entry)) return p->Setting;
    const TEntryRow* row = RowOf(entry);
    return row != nullptr ? row->Setting : "";
}

const char* EntryCaption(TEntry entry) {
    if (const TParameter* p = PlainValueOf(entry)) return p->Name;
    const TEntryRow* row = RowOf(entry);
    return row != nullptr ? row->Caption : "";
}

// Refusals count as well as failed conversions, because refuse in DeriveParameters adds a false
// entry to Converted. One false is enough, even if the same entry also appears as converted.
bool TPassResult::InputError() const {
    return std::any_of(Converted.begin(), Converted.end(), [](const auto& c) { return !c.second; });
}

bool TPassResult::Failed(TEntry entry) const {
    bool failed = false;
    for (const auto& [e, ok] : Converted)
        if (e == entry) failed = !ok;  // the last conversion of the entry counts
    return failed;
}

// Picks Cres so that its resonance with Ls1 + Ls2 has a period of k switching periods: sqrt(L * C)
// = T * k / (2 * pi), solved for C. The slider position maps linearly to k, with 0 giving 0.5 and
// 100 giving 2.0 before the clamp's limits apply; 50 gives 1.25. The caller must rule out ls1 +
// ls2 == 0, which would divide by zero.
double AutomaticCres(double ton, double toff, double ls1, double ls2, std::int32_t position) {
    const double period = SwitchingPeriod(ton, toff);
    position = std::clamp(position, ResonanceMin, ResonanceMax);
    // Computed in float and only then widened. Doing it in double would change the last digits of
    // Cres for positions whose factor is not exact in binary.
    const float k = static_cast<float>(position) * 1.5f / 100.0f + 0.5f;
    const double kk = static_cast<double>(k);
    return period * period * kk * kk / (4 * std::numbers::pi * std::numbers::pi * (ls1 + ls2));
}

namespace {

// The settings key whose text an entry converts, and that text as the
// message quotes it (a secondary-side entry with its primary-referred key).
std::pair<std::string, std::string> SourceOf(TEntry entry, const TSettings& s, const TSecondaryTexts& secondary) {
    const auto onSecondary = [](const std::string& stored, const std::string& shown) {
        return EscapedForMessage(stored) + "\" (\"" + EscapedForMessage(shown) + "\" on the secondary side)";
    };
    // These four have an empty setting in EntryRows, so the general lookup after the switch has no
    // key for them; their primary-referred key is named here instead.
    switch (entry) {
    case TEntry::Ls2U: return {"Elements.Ls2", onSecondary(s.Ls2, secondary.Ls2U)};
    case TEntry::R2U: return {"Elements.R2", onSecondary(s.R2, secondary.R2U)};
    case TEntry::VoutU: return {"Elements.Vout", onSecondary(s.Vout, secondary.VoutU)};
    case TEntry::IoutU: return {"Elements.Iout", onSecondary(s.Iout, secondary.IoutU)};
    default: break;
    }
    const std::string key = EntrySetting(entry);
    return {key, EscapedForMessage(StoredText(s, key))};
}

}  // namespace

// Conversion failures come first, then the pass's refusals, each group in the order it arose.
// Steps gets its own wording because DeriveParameters stores NotANumber for any failed
// whole-number conversion, whatever the cause.
std::vector<TEntryProblem> EntryProblems(const TPassResult& pass) {
    std::vector<TEntryProblem> problems;
    for (const auto& [entry, failure] : pass.Failures)
        problems.push_back(
            {{entry}, true, entry == TEntry::Steps ? "is not a whole number" : SIFailureText(failure)});
    problems.insert(problems.end(), pass.Problems.begin(), pass.Problems.end());
    return problems;
}

// Three forms: the bare words when no entry is named, the key with its quoted text when one
// entry's text is at fault, and otherwise a list of names and keys. A zero period reads "EditTon,
// EditToff (Clocking.Ton, Clocking.Toff): Ton + Toff is 0, ...". The quoted form uses the first
// entry only.
std::string ProblemText(const TEntryProblem& problem, const TSettings& entries, const TSecondaryTexts& secondary) {
    if (problem.Entries.empty()) return problem.What;
    if (problem.Quoted) {
        const auto [key, text] = SourceOf(problem.Entries.front(), entries, secondary);
        return key + " = \"" + text + "\" " + problem.What;
    }
    std::string names, keys;
    for (const TEntry entry : problem.Entries) {
        names += (names.empty() ? "" : ", ") + std::string(EntryName(entry));
        keys += (keys.empty() ? "" : ", ") + std::string(EntrySetting(entry));
    }
    return names + " (" + keys + "): " + problem.What;
}

// The counterpart of ProblemText for showing beside the entries: captions replace edit names and
// keys, and the quoted text is the first of the texts the caller passes in, empty if there is
// none.
std::string ProblemCaption(const TEntryProblem& problem, const std::vector<std::string>& shown) {
    if (problem.Entries.empty()) return problem.What;
    if (problem.Quoted) {
        const std::string text = shown.empty() ? std::string() : EscapedForMessage(shown.front());
        return std::string(EntryCaption(problem.Entries.front())) + " = \"" + text + "\" " + problem.What;
    }
    std::string names;
    for (const TEntry entry : problem.Entries) names += (names.empty() ? "" : ", ") + std::string(EntryCaption(entry));
    return names + ": " + problem.What;
}

std::vector<TEntryProblem> RuleProblems(const TPassResult& pass, const TSettings& e, bool voltageSearched) {
    // The entry that gives each value: its coupled or secondary-side twin
    // where that is the one typed; a coupled value is checked at its source.
    const auto entryOf = [&e](const TParameter& p, bool& checked) {
        // Cleared when the value has no entry of its own to blame; the returned entry is then not
        // used for a check.
        checked = true;
        const std::string_view name = p.Name;
        if (name == "Cq2") {
            // A coupled Cq2 equals Cq1, which is checked in its own right, so checking both would
            // report one mistake twice. Ls2 follows the same rule with Ls1.
            checked = !e.Cq1Cq2;
            return e.Cq1Cq2 ? TEntry::Cq1 : TEntry::Cq2;
        }
        if (name == "Ls2") {
            checked = !e.Ls1Ls2;
            return e.Ls1Ls2 ? TEntry::Ls1 : e.ShowTransformed ? TEntry::Ls2 : TEntry::Ls2U;
        }
        if (name == "R2") return e.ShowTransformed ? TEntry::R2 : TEntry::R2U;
        for (const TEntry entry : AllEntries())
            if (EntryName(entry) == "Edit" + std::string(name)) return entry;
        // No edit carries this parameter's name, so it goes unchecked and Vin is only a filler for
        // the return value.
        checked = false;
        return TEntry::Vin;
    };
    const TDesign design = pass.Design();
    std::vector<TEntryProblem> problems;
    // A value that is not there (NaN) comes from an entry that did not
    // convert or a relation refused: that problem is reported already.
    const auto check = [&problems, &pass](double value, TEntry entry, TRule rule) {
        if (std::isnan(value) || pass.Failed(entry)) return;
        if (!Accepts(rule, value))
            problems.push_back({{entry}, true, std::string("is out of range: ") + Requirement(rule, value)});
    };
    for (const TParameter& p : DesignParameters()) {
        bool checked = false;
        const TEntry entry = entryOf(p, checked);
        if (checked) check(design.*p.Member, entry, p.Rule);
        // The load, given or searched for, right after the input.
        if (p.Member == &TDesign::Vin) {
            // Exactly one of the two is checked, the voltage or the current. The other is the one
            // the run finds, so its entry is not held to the rule.
            if (!voltageSearched) check(pass.Vout, e.ShowTransformed ? TEntry::Vout : TEntry::VoutU, TRule::NotNegative);
            if (voltageSearched)
                check(pass.IoutValue, e.ShowTransformed ? TEntry::Iout : TEntry::IoutU, TRule::NotNegative);
        }
    }
    return problems;
}

// RuleProblems passes over entries whose last conversion failed and values that are NaN, so a text
// that did not convert is not reported a second time as out of range.
std::vector<TEntryProblem> AllProblems(const TPassResult& pass, const TSettings& entries, bool voltageSearched) {
    std::vector<TEntryProblem> problems = EntryProblems(pass);
    for (TEntryProblem& rule : RuleProblems(pass, entries, voltageSearched)) problems.push_back(std::move(rule));
    return problems;
}

// Design parameters are looked up first; other names go through the edits, so "Vout" finds
// "EditVout" and gives "Elements.Vout". An unknown name gives an empty string, as does a
// secondary-side name such as "VoutU".
std::string ParameterSetting(const std::string& parameter) {
    if (const TParameter* p = FindParameter(parameter)) return p->Setting;
    for (const TEntry entry : AllEntries())
        if (EntryName(entry) == "Edit" + parameter) return EntrySetting(entry);
    return "";
}

TSecondaryTexts SecondaryTexts(const TSettings& entries) {
    const auto value = [](const std::string& text) { return ConvertSIValue(text).Value; };
    double u = value(entries.U);
    // An unreadable or zero ratio counts as 1, which avoids dividing by zero and shows the primary
    // figures unchanged.
    if (IsUndefined(u) || u == 0) u = 1;
    const auto format = [](double v) { return TGraph2D::FormatSI(v, 4); };
    // Inductance and resistance scale with the square of the ratio, voltage and current with the
    // ratio itself in opposite directions, so power is the same on both sides. With u = 10, 400 V
    // and 1 A become 40 V and 10 A.
    return {format(value(entries.Ls2) / (u * u)), format(value(entries.R2) / (u * u)),
            format(value(entries.Vout) / u), format(value(entries.Iout) * u)};
}

// The order matters: Ls1 and the ratio come before the referral, and the times and both leakage
// inductances before the automatic Cres. A bad entry does not stop the pass, so one call collects
// the problems of all entries.
TPassResult DeriveParameters(const TSettings& e, const TSecondaryTexts& secondary) {
    TPassResult r;
    const auto parse = [&r](TEntry entry, const std::string& text) {
        const TSIConversion c = ConvertSIValue(text);
        r.Converted.push_back({entry, c.Ok});
        if (!c.Ok) r.Failures.push_back({entry, c.Failure});
        return c.Value;
    };
    // The figure a run computes (V'out with the current given, I'out with the
    // voltage given) is empty until a run shows it, and after a run that
    // found none: no entry of the user's, and no error.
    bool noFigure = false;  // its twin stays empty too
    // With a load resistor and the current given, the resistor sets the
    // current: its entry is a figure too, empty where the last run failed.
    const auto rload = e.Plain.find("Rload");
    // Converted here only to look at the value, without an entry in Converted. The loop over the
    // plain values below converts it again and records the outcome once.
    const TSIConversion rloadValue = ConvertSIValue(rload != e.Plain.end() ? rload->second : std::string());
    const bool resistorSetsCurrent = e.CalcI && rloadValue.Ok && rloadValue.Value > 0;
    bool noCurrent = false;
    const auto parseFigure = [&](TEntry entry, const std::string& text, bool voltage) {
        if (text.empty() && voltage == e.CalcI) {
            r.Converted.push_back({entry, true});
            noFigure = true;
            return 0.0;
        }
        if (text.empty() && !voltage && resistorSetsCurrent) {
            r.Converted.push_back({entry, true});
            noCurrent = true;
            return 0.0;
        }
        return parse(entry, text);
    };
    const auto write = [&r](TEntry entry, std::string text) { r.Written.push_back({entry, std::move(text)}); };
    const auto format = [](double v) { return TGraph2D::FormatSI(v, 4); };
    // A value the pass cannot divide by makes its entry count as not converted.
    const auto refuse = [&r](std::vector<TEntry> named, TEntry marked, std::string what) {
        // Appended after the entry's own successful conversion, and Failed goes by the last one,
        // so the refusal wins. Only the marked entry is affected; where the message names two, the
        // caller marks the other itself.
        r.Converted.push_back({marked, false});
        r.Problems.push_back({std::move(named), false, std::move(what)});
    };

    r.Vin = parse(TEntry::Vin, e.Vin);
    r.Cq1 = parse(TEntry::Cq1, e.Cq1);
    if (e.Cq1Cq2) {
        r.Cq2 = r.Cq1;
        // The typed text is copied as it stands rather than formatted from the value, so both
        // edits read the same. No conversion is recorded for Cq2.
        write(TEntry::Cq2, e.Cq1);
    } else {
        r.Cq2 = parse(TEntry::Cq2, e.Cq2);
    }
    r.Ls1 = parse(TEntry::Ls1, e.Ls1);
    r.Lh = parse(TEntry::Lh, e.Lh);
    r.U = parse(TEntry::U, e.U);
    const bool ratioDefined = !IsUndefined(r.U);
    // Comparisons with NaN are false, so an undefined ratio also counts as out of range here;
    // ratioDefined keeps it from being refused on top of its conversion failure.
    const bool ratioInRange = r.U >= MinTurnsRatio && r.U <= MaxTurnsRatio;
    if (ratioDefined && !ratioInRange)
        refuse({TEntry::U}, TEntry::U,
               r.U == 0  ? "the turns ratio \u00FC must not be 0"
               : r.U < 0 ? "the turns ratio \u00FC must be greater than 0"
                         : "the turns ratio \u00FC must lie within 1e-6 \u2026 1e6, "
                           "so that the secondary side's figures stay within the number range");
    // With 1 in its place the divisions by u and uu below stay finite and the other entries can
    // still be converted and checked.
    if (!ratioDefined || !ratioInRange) r.U = 1;  // the entry stays marked
    const double u = r.U, uu = u * u;

    if (e.Ls1Ls2) {
        r.Ls2 = r.Ls1;
        write(TEntry::Ls2, e.Ls1);
        write(TEntry::Ls2U, format(r.Ls2 / uu));
    }
    // The side that is shown is the one typed; the other side is derived and written back. On the
    // secondary side the values are multiplied up first: with u = 10, an R2 of 0.01 becomes 1
    // referred to the primary.
    if (e.ShowTransformed) {
        if (!e.Ls1Ls2) r.Ls2 = parse(TEntry::Ls2, e.Ls2);
        r.R2 = parse(TEntry::R2, e.R2);
        r.Vout = parseFigure(TEntry::Vout, e.Vout, true);
        r.IoutValue = parseFigure(TEntry::Iout, e.Iout, false);
        write(TEntry::Ls2U, format(r.Ls2 / uu));
        write(TEntry::R2U, format(r.R2 / uu));
        write(TEntry::VoutU, noFigure && e.CalcI ? "" : format(r.Vout / u));
        write(TEntry::IoutU, (noFigure && !e.CalcI) || noCurrent ? "" : format(r.IoutValue * u));
    } else {
        if (!e.Ls1Ls2) r.Ls2 = parse(TEntry::Ls2U, secondary.Ls2U) * uu;
        r.R2 = parse(TEntry::R2U, secondary.R2U) * uu;
        r.Vout = parseFigure(TEntry::VoutU, secondary.VoutU, true) * u;
        r.IoutValue = parseFigure(TEntry::IoutU, secondary.IoutU, false) / u;
        write(TEntry::Ls2, format(r.Ls2));
        write(TEntry::R2, format(r.R2));
        write(TEntry::Vout, noFigure && e.CalcI ? "" : format(r.Vout));
        write(TEntry::Iout, (noFigure && !e.CalcI) || noCurrent ? "" : format(r.IoutValue));
    }

    // The plain design values as they are typed, whichever side the entries
    // show (R1 on the primary side, Vf on the secondary side).
    for (const TParameter* p : PlainDesignValues()) {
        const auto text = e.Plain.find(p->Name);
        r.*p->Member = parse(PlainEntry(*p), text != e.Plain.end() ? text->second : std::string());
    }

    r.Ton = parse(TEntry::Ton, e.Ton);
    r.Toff = parse(TEntry::Toff, e.Toff);
    const bool timesDefined = !IsUndefined(r.Ton) && !IsUndefined(r.Toff);
    // Tests the sum, so times of opposite sign that cancel are caught as well as two zeros.
    const bool noPeriod = timesDefined && r.Ton + r.Toff == 0;
    if (noPeriod) {
        // Refuse marks one entry only, so Ton is marked here and Toff by the call; both edits then
        // count as failed.
        r.Converted.push_back({TEntry::Ton, false});
        refuse({TEntry::Ton, TEntry::Toff}, TEntry::Toff, "Ton + Toff is 0, so there is no switching frequency");
    }

    if (e.CresAuto) {
        const bool defined = timesDefined && !IsUndefined(r.Ls1) && !IsUndefined(r.Ls2);
        const bool noInductance = defined && r.Ls1 + r.Ls2 == 0;
        if (noInductance) {
            // Ls2 is marked only where it was typed, on whichever side is shown. When coupled it
            // merely repeats Ls1, which the refusal marks.
            if (!e.Ls1Ls2) r.Converted.push_back({e.ShowTransformed ? TEntry::Ls2 : TEntry::Ls2U, false});
            refuse({TEntry::Ls1, TEntry::Ls2}, TEntry::Ls1, "Ls1 + Ls2 is 0, so there is no automatic Cres");
        }
        if (!defined || noPeriod || noInductance) {
            // No conversion is recorded for Cres: the cause is already reported at the times or
            // inductances, and RuleProblems skips the undefined value.
            r.Cres = Undefined;
            write(TEntry::Cres, "");
        } else {
            r.Cres = AutomaticCres(r.Ton, r.Toff, r.Ls1, r.Ls2, e.Resonance);
            write(TEntry::Cres, format(r.Cres));
        }
    } else {
        r.Cres = parse(TEntry::Cres, e.Cres);
    }

    // An undefined time gives NaN here, shown as "NaN" like every derived
    // value of an entry that did not convert.
    r.FrequencyText = noPeriod ? TGraph2D::FormatSI(Undefined, 7)
                               : TGraph2D::FormatSI(1 / SwitchingPeriod(r.Ton, r.Toff), 7);
    r.HasFrequency = !noPeriod && timesDefined;

    const TIntConversion steps = ConvertIntValue(e.Steps);
    r.Converted.push_back({TEntry::Steps, steps.Ok});
    // The whole-number conversion has no SI failure of its own, so NotANumber merely fills the
    // field; EntryProblems words this case by the entry.
    if (!steps.Ok) r.Failures.push_back({TEntry::Steps, TSIFailure::NotANumber});
    r.SweepSteps = steps.Value;
    if (steps.Ok && steps.Value > MaxSweepSteps) {
        refuse({TEntry::Steps}, TEntry::Steps,
               "a sweep takes at most " + std::to_string(MaxSweepSteps) + " points, not " + std::to_string(steps.Value));
        r.SweepSteps = 0;  // nothing is swept
    }

    // Referral can still overflow with extreme entries; the engine never
    // gets an infinite value.
    struct Derived { double* Value; TEntry Entry; };
    // Multiplying by uu can leave the range of a double: at u = 1e6 the factor is 1e12, and 1e300
    // would become infinite. The entry blamed is the one on the side shown. Setting the value to
    // Undefined also keeps RuleProblems from reporting it again.
    for (const Derived d : {Derived{&r.Ls2, e.ShowTransformed ? TEntry::Ls2 : TEntry::Ls2U},
                            Derived{&r.R2, e.ShowTransformed ? TEntry::R2 : TEntry::R2U},
                            Derived{&r.Vout, e.ShowTransformed ? TEntry::Vout : TEntry::VoutU},
                            Derived{&r.IoutValue, e.ShowTransformed ? TEntry::Iout : TEntry::IoutU},
                            Derived{&r.Cres, TEntry::Cres}})
        if (std::isinf(*d.Value)) {
            refuse({d.Entry}, d.Entry, "the value is beyond the number range");
            *d.Value = Undefined;
        }
    return r;
}
