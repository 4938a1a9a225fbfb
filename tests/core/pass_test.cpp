/*
 * Checks the pass that turns the calculator's entry texts into design values. A test changes a
 * TSettings record, hands it to DeriveParameters together with the texts of the secondary side,
 * and looks at the result: converted numbers, texts written back to entries, texts that failed to
 * convert and rules that were broken. Two further tests cover the name of an export file and the
 * agreement of the engine's parameter table with the settings.
 */
#include <gtest/gtest.h>

#include "core/ExportName.h"
#include "core/ParameterPass.h"
#include "core/SettingsRecord.h"
#include "numeric/numberformat.h"
#include "numeric/rootfinder.h"

namespace {

// GoogleTest builds a new fixture object for each test, so changes to entries do not reach the
// next one. The decimal separator is not part of the object, which is why TearDown sets it again.
class Pass : public testing::Test {
protected:
    void SetUp() override { SetDecimalSeparator("."); }
    void TearDown() override { SetDecimalSeparator("."); }

    // The start value "(not written)" keeps an entry that got no write apart from one that was
    // written empty, which gives "".
    static std::string WrittenText(const TPassResult& r, TEntry entry) {
        std::string text = "(not written)";
        for (const auto& [e, t] : r.Written)
            if (e == entry) text = t;  // the last write counts
        return text;
    }
    TSettings entries = TSettings::WindowInitial();
};

// With the turns ratio 10, inductance and resistance go to the secondary side by 10², so 5u
// becomes 50n and 2 becomes 20m; the voltage is divided by 10, 180 to 18, and the current
// multiplied, 1 to 10.
TEST_F(Pass, InitialEntries) {
    const TPassResult r = DeriveParameters(entries, SecondaryTexts(entries));
    EXPECT_FALSE(r.InputError());
    EXPECT_EQ(r.Vin, 380);
    EXPECT_EQ(r.Cq2, r.Cq1);            // "= Cq1"
    EXPECT_EQ(WrittenText(r, TEntry::Cq2), "40p");
    EXPECT_EQ(r.Cres, 100e-9);
    EXPECT_EQ(r.Ls2, 5e-6);
    EXPECT_EQ(r.R2, 2);
    EXPECT_EQ(r.U, 10);
    EXPECT_EQ(r.IoutValue, 1);
    EXPECT_EQ(r.SweepSteps, 20);
    // The period is 2·(Ton + Toff) = 2·(3u + 50n) = 6.1u, and 1 / 6.1u = 163934.4 Hz.
    EXPECT_EQ(r.FrequencyText, "163.9344K");
    // The hidden secondary side: ü = 10.
    EXPECT_EQ(WrittenText(r, TEntry::Ls2U), "50n");
    EXPECT_EQ(WrittenText(r, TEntry::R2U), "20m");
    EXPECT_EQ(WrittenText(r, TEntry::VoutU), "18");
    EXPECT_EQ(WrittenText(r, TEntry::IoutU), "10");
}

// A coupled entry takes its partner's text, not the number formatted anew, so "4.7000u" keeps its
// trailing zeros.
TEST_F(Pass, CoupledEntriesCopyTheTextUnchanged) {
    entries.Cq1 = "47p";
    entries.Ls1Ls2 = true;
    entries.Ls1 = "4.7000u";
    entries.Ls2 = "junk";  // not read while coupled
    const TPassResult r = DeriveParameters(entries, SecondaryTexts(entries));
    EXPECT_FALSE(r.InputError());
    EXPECT_EQ(WrittenText(r, TEntry::Cq2), "47p");
    EXPECT_EQ(WrittenText(r, TEntry::Ls2), "4.7000u");
    EXPECT_EQ(r.Ls2, r.Ls1);
}

// The way back: 50n · 10² = 5u, 20m · 10² = 2, 18 · 10 = 180 and 10 / 10 = 1. With ShowTransformed
// off the secondary texts are the input and the primary entries are written.
TEST_F(Pass, SecondarySideEntriesAreReferredThroughTheTurnsRatio) {
    entries.ShowTransformed = false;
    const TSecondaryTexts secondary{"50n", "20m", "18", "10"};
    const TPassResult r = DeriveParameters(entries, secondary);
    EXPECT_FALSE(r.InputError());
    EXPECT_DOUBLE_EQ(r.Ls2, 5e-6);
    EXPECT_DOUBLE_EQ(r.R2, 2);
    EXPECT_DOUBLE_EQ(r.Vout, 180);
    EXPECT_DOUBLE_EQ(r.IoutValue, 1);
    EXPECT_EQ(WrittenText(r, TEntry::Iout), "1");
    EXPECT_EQ(WrittenText(r, TEntry::R2), "2");
}

TEST_F(Pass, AutomaticResonantCapacitor) {
    // The slider sets k = f_sw / f_res: 0.5 at position 0, 1.25 at 50 and 2 at 100. Cres is (k /
    // (2π·f_sw))² / (Ls1 + Ls2) and so grows with k²: 23.56n · (2 / 0.5)² = 377n.
    entries.CresAuto = true;
    struct Case { int position; const char* text; };
    // Beyond the slider's range: where the slider stops.
    for (const Case c : {Case{0, "23.56n"}, Case{50, "147.3n"}, Case{100, "377n"}, Case{150, "377n"},
                         Case{2147483647, "377n"}, Case{-5, "23.56n"}}) {
        entries.Resonance = c.position;
        const TPassResult r = DeriveParameters(entries, SecondaryTexts(entries));
        EXPECT_EQ(WrittenText(r, TEntry::Cres), c.text) << c.position;
    }
    // The factor k = 1.25 at the middle: resonance at f_sw / 1.25.
    const double cres = AutomaticCres(3e-6, 50e-9, 5e-6, 5e-6, 50);
    // 10e-6 is Ls1 + Ls2 and 6.1e-6 below the switching period, so the resonance has to lie at
    // 163934.4 / 1.25 = 131147.5 Hz.
    const double fres = 1 / (2 * 3.141592653589793 * std::sqrt(10e-6 * cres));
    EXPECT_NEAR(fres, 1 / 6.1e-6 / 1.25, 1e-6);
    // An undefined time empties the entry and leaves Cres undefined.
    entries.Ton = "x";
    const TPassResult r = DeriveParameters(entries, SecondaryTexts(entries));
    EXPECT_TRUE(IsUndefined(r.Cres));
    EXPECT_EQ(WrittenText(r, TEntry::Cres), "");
    EXPECT_TRUE(r.Failed(TEntry::Ton));
    EXPECT_EQ(r.FrequencyText, "NaN");
}

TEST_F(Pass, FailedEntriesAreMarkedAndUndefined) {
    entries.Vin = "380V";
    entries.U = "x";
    entries.Steps = "20.5";
    const TPassResult r = DeriveParameters(entries, SecondaryTexts(entries));
    EXPECT_TRUE(r.InputError());
    EXPECT_TRUE(r.Failed(TEntry::Vin));
    EXPECT_TRUE(IsUndefined(r.Vin));
    EXPECT_TRUE(r.Failed(TEntry::U));
    EXPECT_EQ(r.U, 1);  // an undefined ü counts as 1
    // With the ratio taken as 1, the 180 goes across unchanged; an undefined ratio would make this
    // figure undefined too.
    EXPECT_EQ(WrittenText(r, TEntry::VoutU), "180");
    EXPECT_TRUE(r.Failed(TEntry::Steps));
    EXPECT_EQ(r.SweepSteps, 0);
    EXPECT_FALSE(r.Failed(TEntry::Cq1));
    using F = std::pair<TEntry, TSIFailure>;
    EXPECT_EQ(r.Failures, (std::vector<F>{{TEntry::Vin, TSIFailure::NotANumber}, {TEntry::U, TSIFailure::NotANumber},
                                         {TEntry::Steps, TSIFailure::NotANumber}}));
    // Well formed, but beyond the largest double of about 1.8e308, hence a failure of its own
    // kind. U and Steps still fail, but Vin comes first in the list.
    entries.Vin = "1e400";
    EXPECT_EQ(DeriveParameters(entries, SecondaryTexts(entries)).Failures.front(),
              F(TEntry::Vin, TSIFailure::OutOfRange));
}

// With a load resistor and the current given, I'out is the resistor's
// figure: empty after a failed run (the window clears figures then), it
// does not stop the next pass; without the resistor it still does.
TEST_F(Pass, ALoadResistorsCurrentMayBeEmpty) {
    entries.Iout = "";
    entries.Plain["Cout"] = "20u";
    entries.Plain["Rload"] = "40";
    const TPassResult r = DeriveParameters(entries, SecondaryTexts(entries));
    EXPECT_FALSE(r.InputError());
    EXPECT_FALSE(r.Failed(TEntry::Iout));
    EXPECT_EQ(WrittenText(r, TEntry::IoutU), "");
    // Emptying Rload is the only change, so the same empty Iout now fails for want of the resistor
    // alone.
    entries.Plain["Rload"] = "";
    EXPECT_TRUE(DeriveParameters(entries, SecondaryTexts(entries)).Failed(TEntry::Iout));
}

// The losses go to the engine as they are typed, on either side's display
// (Vf is a secondary-side value, R1 a primary one); the rules refuse them
// below 0 by their own entries.
TEST_F(Pass, LossesPassUnreferredAndTheirRulesNameTheirEntries) {
    entries.Plain["R1"] = "150m";
    entries.Plain["Vf"] = "0.7";
    // Both displays must give the same values: a Vf referred through the ratio 10 would come out
    // as 7 or 0.07.
    for (const bool primary : {true, false}) {
        entries.ShowTransformed = primary;
        const TPassResult r = DeriveParameters(entries, SecondaryTexts(entries));
        EXPECT_FALSE(r.InputError());
        EXPECT_DOUBLE_EQ(r.Design().R1, 0.15);
        EXPECT_DOUBLE_EQ(r.Design().Vf, 0.7);
    }
    // "-1" converts and "x" does not, so EntryProblems lists Vf alone. The sign of R1 is left to
    // RuleProblems, asked below once Vf converts again.
    entries.Plain["R1"] = "-1";
    entries.Plain["Vf"] = "x";
    const TSecondaryTexts secondary = SecondaryTexts(entries);
    const TPassResult r = DeriveParameters(entries, secondary);
    EXPECT_TRUE(r.Failed(PlainEntry(*FindParameter("Vf"))));
    const std::vector<TEntryProblem> refused = EntryProblems(r);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(ProblemText(refused.front(), entries, secondary),
              "Elements.Vf = \"x\" is not a number (with an optional SI prefix)");
    entries.Plain["Vf"] = "0";
    const TPassResult negative = DeriveParameters(entries, secondary);
    const std::vector<TEntryProblem> rules = RuleProblems(negative, entries, true);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(ProblemCaption(rules.front(), {"-1"}), "R1 = \"-1\" is out of range: it must not be negative");
}

TEST_F(Pass, DivisionsByZeroAreRefusedNamingTheEntries) {
    // marked is the entry that bears the failure, mentioned the entries the message has to name;
    // where a sum is zero, these are both of its addends.
    struct Case { const char* name; void (*change)(TSettings&); TEntry marked; const char* mentioned; };
    const Case cases[] = {
        {"u = 0", [](TSettings& s) { s.U = "0"; }, TEntry::U, "EditU"},
        {"Ton + Toff = 0", [](TSettings& s) { s.Ton = "0"; s.Toff = "0"; }, TEntry::Toff, "EditTon, EditToff"},
        {"auto, Ls1 + Ls2 = 0", [](TSettings& s) { s.CresAuto = true; s.Ls1 = "0"; s.Ls2 = "0"; }, TEntry::Ls1, "EditLs1, EditLs2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSettings s = TSettings::WindowInitial();
        c.change(s);
        const TPassResult r = DeriveParameters(s, SecondaryTexts(s));
        EXPECT_TRUE(r.Failed(c.marked));
        ASSERT_EQ(r.Problems.size(), 1u);
        const std::string text = ProblemText(r.Problems[0], s, SecondaryTexts(s));
        EXPECT_NE(text.find(c.mentioned), std::string::npos) << text;
        // A value may be undefined (NaN) after a refusal, but an infinity would show that the
        // division by zero was carried out.
        for (double v : {r.Vin, r.Cq1, r.Cq2, r.Cres, r.Ls1, r.Ls2, r.Lh, r.R2, r.Vout, r.U, r.Ton, r.Toff, r.IoutValue})
            EXPECT_FALSE(std::isinf(v));
        EXPECT_EQ(r.FrequencyText.find("Inf"), std::string::npos);
    }
}

TEST_F(Pass, TurnsRatioAndStepCountOutsideTheirRanges) {
    // A null problem means the case must pass. The limits themselves are allowed: 1e-6 passes and
    // 1e-7 does not, 10000 steps pass and 10001 do not.
    struct Case { const char* u; const char* steps; TEntry marked; const char* problem; };
    const Case cases[] = {
        {"-10", "20", TEntry::U, "must be greater than 0"},
        {"1e308", "20", TEntry::U, "within 1e-6"},
        {"1e-7", "20", TEntry::U, "within 1e-6"},
        {"10", "10001", TEntry::Steps, "at most 10000 points, not 10001"},
        {"1e6", "10000", TEntry::Steps, nullptr},
        {"1e-6", "0", TEntry::Steps, nullptr},  // no sweep, but no error either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.u) + ", " + c.steps);
        TSettings s = TSettings::WindowInitial();
        s.U = c.u;
        s.Steps = c.steps;
        const TPassResult r = DeriveParameters(s, SecondaryTexts(s));
        EXPECT_EQ(r.Failed(c.marked), c.problem != nullptr);
        EXPECT_EQ(r.InputError(), c.problem != nullptr);
        EXPECT_TRUE(r.Failures.empty());  // the entries converted: a rule refused them
        if (c.problem == nullptr) continue;
        ASSERT_EQ(r.Problems.size(), 1u);
        const std::string text = ProblemText(r.Problems[0], s, SecondaryTexts(s));
        EXPECT_NE(text.find(c.problem), std::string::npos) << text;
        if (c.marked == TEntry::U) {
            EXPECT_EQ(r.U, 1);
        } else {
            EXPECT_EQ(r.SweepSteps, 0);  // nothing is swept
        }
    }
}

TEST_F(Pass, ExportFileName) {
    // The figures come in as entry texts and go into the name as plain numbers, the frequency in
    // whole kHz: "163.9344K" gives 164.
    EXPECT_EQ(ExportFileName(ExportFolder("out"), "analysis", "380", "10", "17.23", "163.9344K"),
              "out/analysis_380#V_10#A_17.23#V_164kHz.table");
    // Halfway between two kHz: to the even one.
    EXPECT_EQ(ExportFileName("", "a", "380", "10", "17.23", "162.5K"), "a_380#V_10#A_17.23#V_162kHz.table");
    EXPECT_EQ(ExportFileName("", "a", "380", "10", "17.23", "163.5K"), "a_380#V_10#A_17.23#V_164kHz.table");
    // A text that does not convert, an empty name.
    EXPECT_EQ(ExportFileName("", "", "x", "1.5m", "2E3", "NaN"), "_Nan#V_0.0015#A_2000#V_NankHz.table");
    // An empty folder stays empty, since an added "/" would lead to the root folder. One that
    // already ends in a separator gets no second one.
    EXPECT_EQ(ExportFolder(""), "");
    EXPECT_EQ(ExportFolder("out/"), "out/");
    EXPECT_EQ(ExportFolder("out\\"), "out\\");
}

// The engine's parameter table and the settings meet: each parameter's key
// is a key of the file, and the calculator's start entries are the design's
// defaults.
TEST(ParameterTable, KeysAreSettingsAndDefaultsAreTheStartEntries) {
    const TSettings start = TSettings::WindowInitial();
    const TDesign passed = DeriveParameters(start, SecondaryTexts(start)).Design();
    const TDesign defaults;
    // Member is a pointer to a member of TDesign, so one loop compares the value of each row; the
    // trace names the row that fails.
    for (const TParameter& p : DesignParameters()) {
        SCOPED_TRACE(p.Name);
        EXPECT_NE(FindSettingsKey(p.Setting), nullptr);
        EXPECT_EQ(ParameterSetting(p.Name), p.Setting);
        EXPECT_DOUBLE_EQ(passed.*p.Member, defaults.*p.Member);
    }
}

}  // namespace
