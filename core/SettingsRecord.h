// The settings file: every entry and option of the calculator that is saved,
// with its section, key and default, read and written as INI text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// Every plain design value's name with an empty text.
std::map<std::string, std::string> EmptyPlainTexts();

struct TSettings {
    // "Elements": texts as the entries show them; output side primary-referred.
    std::string Vin, Cq1, Cq2, Cres, Ls1, U, Lh, Ls2, R2, Iout, Vout;
    // The texts of the plain design values (the design table's values that the
    // pass takes as typed, R1 and Vf among them), by the table's name.
    std::map<std::string, std::string> Plain = EmptyPlainTexts();
    bool Cq1Cq2 = true;           // "= Cq1"
    bool CresAuto = false;        // "auto" resonant capacitor
    bool Ls1Ls2 = true;           // "=Lσ1"
    bool ShowTransformed = true;  // primary-referred entries shown and entered
    bool CalcI = true;            // the output current is given (else the voltage)
    std::int32_t Resonance = 50;  // resonance slider 0..100
    // "Clocking", "Show", "Export"
    std::string Ton, Toff, Steps, ExportPath, ExportName;
    std::int32_t ExportResolution = 4000;
    bool AutoDel = false;
    // "Show": the start-up run's periods and its soft start.
    std::string StartUpPeriods, SoftStartTon, SoftStartPeriods;
    bool SoftStart = false;
    // With the output capacitor: a step of the load and one of the input
    // ("PERIOD:VALUE", empty: none) and the output's start voltage (V'out,
    // empty: 0).
    std::string LoadStep, VinStep, StartVout;
    // "Gain": the design curves' frequency range and points.
    std::string GainFMin, GainFMax, GainPoints;
    // "Map": the operating map's regulated output voltage and its ranges of
    // input voltage and load (an empty text takes the design's own: the
    // entries' output, their input ±10 %, no load to their load), on the
    // primary side or, with MapSecondary, behind the transformer; the figure
    // its picture shows.
    std::string MapVout, MapVinMin, MapVinMax, MapVinPoints, MapIoutMin, MapIoutMax, MapIoutPoints, MapFigure;
    bool MapSecondary = false;
    // "Loop": the compensator (its integrator gain, or the crossover it is
    // to give; its zero and pole), the response's points, and whether the
    // start-up run closes the loop on V'out with its reference rising over
    // LoopRamp periods.
    std::string LoopGain, LoopCrossover, LoopZero, LoopPole, LoopPoints, LoopRamp;
    bool LoopClosed = false;

    // What a key takes when the file does not have it.
    static TSettings FileDefaults();
    // The calculator's entries at start, before any file (R2 "2" and "=Lσ1"
    // off, where the file defaults say "100m" and on).
    static TSettings WindowInitial();

    friend bool operator==(const TSettings&, const TSettings&) = default;
};

// The window's slider and spin edit ranges. A stored value beyond them is
// taken at the nearer end, as the control would show it.
constexpr std::int32_t ResonanceMin = 0, ResonanceMax = 100;
constexpr std::int32_t ExportResolutionMin = 10, ExportResolutionMax = 10000;

// A plain design value's text in a settings record (TSettings::Plain).
struct TPlainText {
    const char* Name;  // the design table's name: "R1"
};

// One key of the file, in the order keys are read and written. The plain
// design values' keys come from the design table, each at the end of its
// section's keys.
struct TSettingsKey {
    const char* Section;
    const char* Key;
    std::variant<std::string TSettings::*, bool TSettings::*, std::int32_t TSettings::*, TPlainText> Field;
};
const std::vector<TSettingsKey>& SettingsKeys();

// A key's field in a record: its text (an entry's or a path's), its flag or
// its number; nullptr where the key is of another kind.
std::string* TextField(TSettings& settings, const TSettingsKey& key);
const std::string* TextField(const TSettings& settings, const TSettingsKey& key);
bool* FlagField(TSettings& settings, const TSettingsKey& key);
const bool* FlagField(const TSettings& settings, const TSettingsKey& key);
std::int32_t* NumberField(TSettings& settings, const TSettingsKey& key);
const std::int32_t* NumberField(const TSettings& settings, const TSettingsKey& key);

// The design table's plain values: those whose entries the pass takes as
// typed (no coupling, no referral, no derived text), in table order. Each
// has its text in TSettings::Plain, its key in the file and its entry.
struct TParameter;
const std::vector<const TParameter*>& PlainDesignValues();

// Finds "Section.Key" (letter case ignored, as in the file); nullptr if unknown.
const TSettingsKey* FindSettingsKey(const std::string& sectionDotKey);

// Sets one key from its stored text by the file's reading rules: a text as
// it is; a boolean true when the text begins with "1", the default when the
// text is empty; an integer the default unless the text is a decimal integer,
// and within the range of its control (Resonance, Export.Resolution).
void ApplyStoredText(TSettings& settings, const TSettingsKey& key, const std::string& text,
                     const TSettings& defaults);
// Why a stored text does not become the key's value as it stands, such as
// "is not a whole number; 4000 is used"; empty when it does.
std::string StoredTextProblem(const TSettingsKey& key, const std::string& text, const TSettings& defaults);

// A key's value as the file stores it: a text as it is, "1"/"0", decimal.
std::string StoredText(const TSettings& settings, const TSettingsKey& key);
// The stored text of "Section.Key"; empty for an unknown key.
std::string StoredText(const TSettings& settings, const std::string& sectionDotKey);

// The file's rules, one set for reading and writing, so that the value read
// is the value that was written:
// - lines end with LF, CR LF or a bare CR; a UTF-8 byte-order mark is kept;
// - "[name]" opens a section (a comment may follow the "]"); a section given
//   twice continues; "key=value" belongs to the section above it; names
//   match without regard to ASCII letter case; blanks around names and
//   values do not count; lines beginning with ";" or "#" are comments;
// - the first line of a key in its section counts;
// - lines that follow none of these rules are ignored and reported: a NUL
//   byte, a "[" without "]", a key outside any section (also below a broken
//   section line), a line that is none of the above, a key given again, a
//   key the settings do not have in one of their sections, an integer that
//   does not convert or lies beyond its control's range.
// A text that is not a settings file is refused: a UTF-16 text, or no line
// of the sections "Elements", "Clocking", "Show", "Export", "Gain" or "Map"
// (binary data).
struct TSettingsReport {
    // One entry per ignored line, "line 7: ..." (the line's text escaped and
    // cut), at most MaxReported of them, then how many more there were.
    std::vector<std::string> Ignored;
    static constexpr std::size_t MaxReported = 20;
};

// Settings files are a few hundred bytes; more is not a settings file.
constexpr std::size_t SettingsFileMaxBytes = 1 << 20;

// Reads the table's keys from a settings text; missing keys take the file
// defaults. False with a reason, and `settings` unchanged, when the text is
// refused.
bool ReadSettingsText(const std::string& text, TSettings& settings, TSettingsReport& report, std::string& error);
// The text `original` with every key of the table set to the record's value:
// keys are changed in the line the reader takes them from, missing keys are
// added after the last key of their section, missing sections at the end;
// every other byte stays as it was, so that a design under version control
// shows just what changed. Values lose line breaks, NUL bytes and the
// blanks around them, which no line can hold. `original` must be a text the
// reader takes (or empty).
std::string UpdateSettingsText(const std::string& original, const TSettings& settings);

// Reads a settings file: only a regular file of at most SettingsFileMaxBytes
// (a folder, pipe or device is refused without reading it). False with a
// reason, and `settings` unchanged, when the file cannot be read or is
// refused; lines that were ignored are listed in `report`.
bool LoadSettings(const std::string& path, TSettings& settings, TSettingsReport& report, std::string& error);
// The same without the list of ignored lines.
bool LoadSettings(const std::string& path, TSettings& settings, std::string& error);
// Writes every key of the table into the file, creating it if needed, by
// UpdateSettingsText on what the file holds, through WriteFileAtomically (a
// link is written through, permissions stay, a failure keeps the old file).
// An existing file that is not a settings text (binary, UTF-16) is replaced
// as a whole; one that is not a regular file or too large is refused. False
// with a reason when it cannot be written.
bool SaveSettings(const std::string& path, const TSettings& settings, std::string& error);
