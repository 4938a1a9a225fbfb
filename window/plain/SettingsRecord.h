// The settings file: every entry and option of the calculator that is saved,
// with its section, key and default, read and written as INI text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct TSettings {
    // "Elements": texts as the entries show them; output side primary-referred.
    std::string Vin, Cq1, Cq2, Cres, Ls1, U, Lh, Ls2, R2, Iout, Vout;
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

    // What a key takes when the file does not have it.
    static TSettings FileDefaults();
    // The calculator's entries at start, before any file (R2 "2" and "=Lσ1"
    // off, where the file defaults say "100m" and on).
    static TSettings WindowInitial();

    friend bool operator==(const TSettings&, const TSettings&) = default;
};

// One key of the file, in the order keys are read and written.
struct TSettingsKey {
    const char* Section;
    const char* Key;
    std::variant<std::string TSettings::*, bool TSettings::*, std::int32_t TSettings::*> Field;
};
const std::vector<TSettingsKey>& SettingsKeys();

// Finds "Section.Key" (letter case ignored, as in the file); nullptr if unknown.
const TSettingsKey* FindSettingsKey(const std::string& sectionDotKey);

// Sets one key from its stored text by the file's reading rules: a text as
// it is; a boolean true when the text begins with "1", the default when the
// text is empty; an integer the default unless the text is a decimal integer.
void ApplyStoredText(TSettings& settings, const TSettingsKey& key, const std::string& text,
                     const TSettings& defaults);

// A key's value as the file stores it: a text as it is, "1"/"0", decimal.
std::string StoredText(const TSettings& settings, const TSettingsKey& key);
// The stored text of "Section.Key"; empty for an unknown key.
std::string StoredText(const TSettings& settings, const std::string& sectionDotKey);

// Reads every key of the table from an INI file; missing keys take the file
// defaults. False with a reason when the file cannot be read.
bool LoadSettings(const std::string& path, TSettings& settings, std::string& error);
// Writes every key of the table into the file, creating it if needed. Only
// the values of the table's keys change (missing keys and sections are
// added); every other line of an existing file stays byte for byte, so a
// design kept under version control shows just what changed. False with a
// reason when it cannot be written.
bool SaveSettings(const std::string& path, const TSettings& settings, std::string& error);
