/*
 * Holds the calculator's settings as texts, flags and whole numbers and moves them to and from INI
 * text. One key table links a section and key name to a field of the record, and reading, writing
 * and lookups all go through it. A text is first split and classified by TIniText. Reading then
 * takes each table key from its first line, while writing replaces just the values in those lines
 * and adds what is missing. Files are read whole under a size limit, and saving starts from the
 * bytes already on disk, so foreign lines and comments survive.
 */
#include "core/SettingsRecord.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>

#include "numeric/OutputFile.h"
#include "numeric/siformat.h"
#include "core/SIValue.h"
#include "engine/design.h"

// Built once, on the first call, by leaving out the design table's rows whose member is listed in
// byHand. The result holds pointers into the table DesignParameters() returns, so that table has
// to stay in place.
const std::vector<const TParameter*>& PlainDesignValues() {
    static const std::vector<const TParameter*> plain = [] {
        // The values the pass and the window handle by hand: coupled entries,
        // the automatic Cres, the referral through the turns ratio, the times.
        using D = TDesign;
        // Rows are told apart by their member pointer, not by name, so renaming a row does not
        // move it between the two groups. A design value added to the table counts as plain unless
        // its member is added here.
        const double D::*const byHand[] = {&D::Vin, &D::Cq1, &D::Cq2, &D::Cres, &D::Ls1, &D::Ls2,
                                           &D::Lh,  &D::R2,  &D::Ton, &D::Toff, &D::U};
        std::vector<const TParameter*> rows;
        for (const TParameter& p : DesignParameters())
            if (std::find(std::begin(byHand), std::end(byHand), p.Member) == std::end(byHand)) rows.push_back(&p);
        return rows;
    }();
    return plain;
}

std::map<std::string, std::string> EmptyPlainTexts() {
    std::map<std::string, std::string> texts;
    // The subscript alone creates the entry with an empty text. Because this map initialises
    // TSettings::Plain, a fresh record has an entry for each plain value, and two records compare
    // equal without regard to which entries were touched.
    for (const TParameter* p : PlainDesignValues()) texts[p->Name];
    return texts;
}

// Fields not set here keep their member initialisers: LoadStep, VinStep and StartVout stay empty,
// which stands for no step and a start at 0. ReadSettingsText starts from this record, so a change
// here changes how files lacking the key are read.
TSettings TSettings::FileDefaults() {
    TSettings s;
    s.Vin = "380";
    s.Cq1 = "40p";
    s.Cq2 = "40p";
    s.Cres = "100n";
    s.Ls1 = "5u";
    s.U = "10";
    s.Lh = "700u";
    s.Ls2 = "5u";
    s.R2 = "100m";
    s.Iout = "1";
    s.Vout = "180";
    // A plain value's default is the design's, in the entries' form ("0", "100u").
    for (const TParameter* p : PlainDesignValues()) s.Plain[p->Name] = FormatSI(TDesign{}.*p->Member, 4);
    s.Cq1Cq2 = true;
    s.CresAuto = false;
    s.Ls1Ls2 = true;
    s.ShowTransformed = true;
    s.CalcI = true;
    s.Resonance = 50;
    s.Ton = "3u";
    s.Toff = "50n";
    s.Steps = "20";
    s.StartUpPeriods = "500";
    s.SoftStart = false;
    s.SoftStartTon = "1u";
    s.SoftStartPeriods = "50";
    s.ExportPath = "";
    s.ExportName = "analysis";
    s.ExportResolution = 4000;
    s.AutoDel = false;
    s.GainFMin = "50k";
    s.GainFMax = "300k";
    s.GainPoints = "100";
    s.MapVout = "";
    s.MapVinMin = "";
    s.MapVinMax = "";
    s.MapVinPoints = "41";
    s.MapIoutMin = "0";
    s.MapIoutMax = "";
    s.MapIoutPoints = "41";
    s.MapFigure = "Frequency";
    s.MapSecondary = false;
    s.LoopGain = "";
    s.LoopCrossover = "";
    s.LoopZero = "";
    s.LoopPole = "";
    s.LoopPoints = "200";
    s.LoopRamp = "100";
    s.LoopClosed = false;
    return s;
}

TSettings TSettings::WindowInitial() {
    TSettings s = FileDefaults();
    s.R2 = "2";
    s.Ls1Ls2 = false;
    return s;
}

const std::vector<TSettingsKey>& SettingsKeys() {
    using S = TSettings;
    // The order of rows is the order in which missing keys are written. Rows of one section must
    // stay together, because UpdateSettingsText writes a new section's header once and lets the
    // keys follow it. A field without a row is neither loaded nor saved.
    static const std::vector<TSettingsKey> keys = {
        {"Elements", "Vin", &S::Vin},
        {"Elements", "Cq1", &S::Cq1},
        {"Elements", "Cq2", &S::Cq2},
        {"Elements", "Cres", &S::Cres},
        {"Elements", "Ls1", &S::Ls1},
        {"Elements", "u", &S::U},
        {"Elements", "Lh", &S::Lh},
        {"Elements", "Ls2", &S::Ls2},
        {"Elements", "R2", &S::R2},
        {"Elements", "Iout", &S::Iout},
        {"Elements", "Vout", &S::Vout},
        {"Elements", "Cq1Cq2", &S::Cq1Cq2},
        {"Elements", "CresAuto", &S::CresAuto},
        {"Elements", "Ls1Ls2", &S::Ls1Ls2},
        {"Elements", "ShowTransformed", &S::ShowTransformed},
        {"Elements", "CalcI", &S::CalcI},
        {"Elements", "Resonance", &S::Resonance},
        {"Clocking", "Ton", &S::Ton},
        {"Clocking", "Toff", &S::Toff},
        {"Show", "Steps", &S::Steps},
        {"Show", "StartUpPeriods", &S::StartUpPeriods},
        {"Show", "SoftStart", &S::SoftStart},
        {"Show", "SoftStartTon", &S::SoftStartTon},
        {"Show", "SoftStartPeriods", &S::SoftStartPeriods},
        {"Show", "LoadStep", &S::LoadStep},
        {"Show", "VinStep", &S::VinStep},
        {"Show", "StartVout", &S::StartVout},
        {"Export", "Path", &S::ExportPath},
        {"Export", "Name", &S::ExportName},
        {"Export", "Resolution", &S::ExportResolution},
        {"Export", "AutoDel", &S::AutoDel},
        {"Gain", "FMin", &S::GainFMin},
        {"Gain", "FMax", &S::GainFMax},
        {"Gain", "Points", &S::GainPoints},
        {"Map", "Vout", &S::MapVout},
        {"Map", "VinMin", &S::MapVinMin},
        {"Map", "VinMax", &S::MapVinMax},
        {"Map", "VinPoints", &S::MapVinPoints},
        {"Map", "IoutMin", &S::MapIoutMin},
        {"Map", "IoutMax", &S::MapIoutMax},
        {"Map", "IoutPoints", &S::MapIoutPoints},
        {"Map", "Secondary", &S::MapSecondary},
        {"Map", "Figure", &S::MapFigure},
        {"Loop", "Gain", &S::LoopGain},
        {"Loop", "Crossover", &S::LoopCrossover},
        {"Loop", "Zero", &S::LoopZero},
        {"Loop", "Pole", &S::LoopPole},
        {"Loop", "Points", &S::LoopPoints},
        {"Loop", "Closed", &S::LoopClosed},
        {"Loop", "Ramp", &S::LoopRamp},
    };
    // The design table names a plain value's key "Section.Key"; the parts
    // live as long as the table.
    static std::deque<std::string> parts;
    // The lambda runs once and may use `keys` and `parts` without capturing them, since both are
    // static. They are declared first and so exist before it runs.
    static const std::vector<TSettingsKey> all = [] {
        std::vector<TSettingsKey> k = keys;
        for (const TParameter* p : PlainDesignValues()) {
            const std::string setting = p->Setting;
            // A setting "Show.Abc" gives the section "Show" and the key "Abc". The dot is
            // required: without one, both parts would be the whole text.
            const std::size_t dot = setting.find('.');
            // TSettingsKey keeps bare char pointers, so the strings need a lasting home. A deque
            // does not move its elements when it grows at the end, whereas a vector would, and
            // that would leave the pointers to short strings dangling.
            const char* section = parts.emplace_back(setting.substr(0, dot)).c_str();
            const char* key = parts.emplace_back(setting.substr(dot + 1)).c_str();
            // Finds the place behind the last row of the same section, or the table's end for a
            // new section. The search is repeated for each value because the insertion invalidates
            // iterators. It also sees the rows just inserted, so plain values of one section keep
            // the design table's order.
            auto after = k.end();
            for (auto it = k.begin(); it != k.end(); ++it)
                if (std::string_view(it->Section) == section) after = it + 1;
            k.insert(after, TSettingsKey{section, key, TPlainText{p->Name}});
        }
        return k;
    }();
    return all;
}

// Splits at the first dot, so a later dot belongs to the key. The returned pointer refers to the
// static table and stays valid until the program ends.
const TSettingsKey* FindSettingsKey(const std::string& sectionDotKey) {
    const std::size_t dot = sectionDotKey.find('.');
    if (dot == std::string::npos) return nullptr;
    const std::string section = sectionDotKey.substr(0, dot), key = sectionDotKey.substr(dot + 1);
    for (const TSettingsKey& k : SettingsKeys())
        if (strcasecmp(k.Section, section.c_str()) == 0 && strcasecmp(k.Key, key.c_str()) == 0) return &k;
    return nullptr;
}

namespace {

// The range an integer key's control allows; the full range for others.
std::pair<std::int32_t, std::int32_t> RangeOf(const TSettingsKey& key) {
    using S = TSettings;
    // Only whole-number fields can have a narrower range. The full 32-bit range returned otherwise
    // makes the later clamp leave the value alone.
    if (std::get_if<std::int32_t S::*>(&key.Field) != nullptr) {
        const auto member = std::get<std::int32_t S::*>(key.Field);
        if (member == &S::Resonance) return {ResonanceMin, ResonanceMax};
        if (member == &S::ExportResolution) return {ExportResolutionMin, ExportResolutionMax};
    }
    return {INT32_MIN, INT32_MAX};
}

}  // namespace

std::string* TextField(TSettings& settings, const TSettingsKey& key) {
    // get_if returns a pointer to the stored member pointer, or null for another kind. Hence two
    // steps: one star reads the member pointer, and `.*` applies it to the record.
    if (const auto* member = std::get_if<std::string TSettings::*>(&key.Field)) return &(settings.**member);
    // The subscript creates the entry if the record lacks it, so a plain key gives a writable text
    // in any case.
    if (const auto* plain = std::get_if<TPlainText>(&key.Field)) return &settings.Plain[plain->Name];
    return nullptr;
}

const std::string* TextField(const TSettings& settings, const TSettingsKey& key) {
    if (const auto* member = std::get_if<std::string TSettings::*>(&key.Field)) return &(settings.**member);
    if (const auto* plain = std::get_if<TPlainText>(&key.Field)) {
        // A const map cannot gain an entry, so a missing name reads as this shared empty text.
        // Returning nullptr instead would tell the caller that the key is not a text at all, and
        // StoredText would go on to treat it as a number.
        static const std::string none;
        const auto it = settings.Plain.find(plain->Name);
        return it != settings.Plain.end() ? &it->second : &none;
    }
    return nullptr;
}

bool* FlagField(TSettings& settings, const TSettingsKey& key) {
    const auto* member = std::get_if<bool TSettings::*>(&key.Field);
    return member != nullptr ? &(settings.**member) : nullptr;
}

std::int32_t* NumberField(TSettings& settings, const TSettingsKey& key) {
    const auto* member = std::get_if<std::int32_t TSettings::*>(&key.Field);
    return member != nullptr ? &(settings.**member) : nullptr;
}

const bool* FlagField(const TSettings& settings, const TSettingsKey& key) {
    // The cast is harmless, as the overload called only forms an address and writes nothing.
    // TextField has its own const version because its writable one may insert into the map.
    return FlagField(const_cast<TSettings&>(settings), key);
}

const std::int32_t* NumberField(const TSettings& settings, const TSettingsKey& key) {
    return NumberField(const_cast<TSettings&>(settings), key);
}

// The key's kind decides which of the three accessors returns a field, so exactly one branch runs.
// For a flag only the first character matters: "1" and "10" give true, "0" and "true" give false,
// and an empty text takes the default.
void ApplyStoredText(TSettings& settings, const TSettingsKey& key, const std::string& text,
                     const TSettings& defaults) {
    if (std::string* field = TextField(settings, key)) {
        *field = text;
    } else if (bool* flag = FlagField(settings, key)) {
        *flag = text.empty() ? *FlagField(defaults, key) : text[0] == '1';
    } else if (std::int32_t* number = NumberField(settings, key)) {
        const TIntConversion value = ConvertIntValue(text);
        // With Resonance's range of 0 to 100, "150" is stored as 100 and "-5" as 0, while "abc"
        // does not convert and takes the default.
        const auto [low, high] = RangeOf(key);
        *number = value.Ok ? std::clamp(value.Value, low, high) : *NumberField(defaults, key);
    }
}

// Repeats the conversion and range check of ApplyStoredText so that the message names the value
// really taken; the two must change together. Resonance=150 gives "lies beyond 0 … 100; 100 is
// used". Texts and flags have no problem to report.
std::string StoredTextProblem(const TSettingsKey& key, const std::string& text, const TSettings& defaults) {
    const auto* member = std::get_if<std::int32_t TSettings::*>(&key.Field);
    if (member == nullptr) return {};
    const TIntConversion number = ConvertIntValue(text);
    if (!number.Ok) return "is not a whole number; " + std::to_string(defaults.**member) + " is used";
    const auto [low, high] = RangeOf(key);
    if (number.Value < low || number.Value > high)
        return "lies beyond " + std::to_string(low) + " \u2026 " + std::to_string(high) + "; " +
               std::to_string(std::clamp(number.Value, low, high)) + " is used";
    return {};
}

std::string StoredText(const TSettings& settings, const TSettingsKey& key) {
    if (const std::string* text = TextField(settings, key)) return *text;
    if (const bool* flag = FlagField(settings, key)) return *flag ? "1" : "0";
    // Reached only when the key is neither a text nor a flag, which leaves the number kind, so the
    // pointer is not null.
    return std::to_string(*NumberField(settings, key));
}

std::string StoredText(const TSettings& settings, const std::string& sectionDotKey) {
    const TSettingsKey* key = FindSettingsKey(sectionDotKey);
    // An unknown key and a key with an empty text give the same result. A caller that must tell
    // them apart has to use FindSettingsKey.
    return key != nullptr ? StoredText(settings, *key) : std::string();
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A text of blanks alone gives an empty one: the first loop stops at the end, and the second then
// has nothing to do.
std::string Trim(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Changes the bytes A to Z only, whatever the locale, so the bytes of UTF-8 letters beyond ASCII
// pass unchanged and compare exactly.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool HasUtf16Mark(const std::string& text) {
    return text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
}

const char* const Utf8Mark = "\xEF\xBB\xBF";
const char* const OwnSections[] = {"elements", "clocking", "show", "export", "gain", "map"};

bool IsOwnSection(const std::string& lowerName) {
    return std::find(std::begin(OwnSections), std::end(OwnSections), lowerName) != std::end(OwnSections);
}

// A settings text split into lines and read by the file's rules. Reading
// and writing both go through it, so both see the same keys in the same lines.
struct TIniText {
    enum TKind { Other, Section, Key };
    struct TLine {
        // Text and Eol together are the line's exact bytes. Joining them for all lines behind Bom
        // gives the input again, which lets UpdateSettingsText leave untouched lines as they were.
        std::string Text, Eol;      // the line's bytes and its line end ("" for a last line without one)
        TKind Kind = Other;
        std::string Section, Name;  // lower-case section; the key as written
        std::size_t ValueStart = 0; // where a key's value begins in Text
        std::string Value;          // a key's value, blanks removed
        bool Counts = false;        // the line the reader takes its key from
    };
    std::string Bom;
    std::vector<TLine> Lines;
    std::vector<std::pair<std::size_t, std::string>> Ignored;  // line index, why
    // The first line of each key ("section\0key", lower case).
    std::map<std::string, std::size_t> FirstKey;
    // Per section (lower case), its first header's line and that occurrence's last key line.
    struct TPlace {
        // Both are indices into Lines. LastKey equals Header while the section has no key, so an
        // added key then goes directly below the header.
        std::size_t Header, LastKey;
    };
    std::map<std::string, TPlace> Sections;
    bool HasOwnSection = false;
    bool HasNul = false;

    explicit TIniText(const std::string& text) {
        std::size_t start = 0;
        if (text.compare(0, 3, Utf8Mark) == 0) {
            Bom = Utf8Mark;
            start = 3;
        }
        HasNul = text.find('\0') != std::string::npos;
        while (start < text.size()) {
            std::size_t end = start;
            while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
            TLine line;
            line.Text = text.substr(start, end - start);
            // CR LF is taken as one line end; treating the CR by itself would yield an empty extra
            // line for each LF. For "a=1\r\nb=2" the lines are "a=1" with "\r\n" and "b=2" with an
            // empty Eol.
            if (end < text.size()) line.Eol = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : text.substr(end, 1);
            start = end + line.Eol.size();
            Lines.push_back(std::move(line));
        }
        Classify();
    }

    // Goes through the lines once, carrying the open section along. A line that breaks a rule is
    // noted in Ignored but stays in Lines, so writing keeps it.
    void Classify() {
        std::string section;       // lower-case name of the open section
        std::string written;       // and as the file writes it
        bool inSection = false;    // false before any section and below a broken section line
        bool brokenAbove = false;
        // Null inside a repeated section. Its keys are still read, but added keys go into the
        // first occurrence.
        TPlace* place = nullptr;   // the open section's first occurrence, if this is it
        for (std::size_t i = 0; i < Lines.size(); ++i) {
            TLine& line = Lines[i];
            const auto ignore = [&](std::string why) { Ignored.push_back({i, std::move(why)}); };
            // Checked before anything else, so a header line with a NUL byte does not open or
            // close a section. It also keeps NUL out of names, which the FirstKey separator
            // depends on.
            if (line.Text.find('\0') != std::string::npos) {
                ignore("holds a NUL byte");
                continue;
            }
            const std::string text = Trim(line.Text);
            if (text.empty() || text[0] == ';' || text[0] == '#') continue;
            if (text[0] == '[') {
                const std::size_t close = text.find(']');
                const std::string name = close == std::string::npos ? "" : Trim(text.substr(1, close - 1));
                const std::string rest = close == std::string::npos ? "" : Trim(text.substr(close + 1));
                // The open section ends before the new header is judged. Otherwise the keys below
                // a broken header would be counted as belonging to the section above it.
                inSection = false;
                brokenAbove = true;
                place = nullptr;
                if (close == std::string::npos) {
                    ignore("is a section line without \"]\"; the keys below it up to the next section are ignored");
                } else if (name.empty()) {
                    ignore("is a section line without a name; the keys below it up to the next section are ignored");
                } else if (!rest.empty() && rest[0] != ';' && rest[0] != '#') {
                    ignore("has text after the section's \"]\"; the keys below it up to the next section are ignored");
                } else {
                    line.Kind = Section;
                    section = Lower(name);
                    written = name;
                    line.Section = section;
                    inSection = true;
                    brokenAbove = false;
                    HasOwnSection = HasOwnSection || IsOwnSection(section);
                    if (Sections.find(section) == Sections.end()) {
                        place = &Sections[section];
                        *place = {i, i};
                    }
                }
                continue;
            }
            const std::size_t equals = text.find('=');
            if (equals == std::string::npos) {
                ignore("is neither a section, a key=value line nor a comment");
                continue;
            }
            const std::string name = Trim(text.substr(0, equals));
            if (name.empty()) {
                ignore("has no key before the \"=\"");
                continue;
            }
            if (!inSection) {
                ignore(brokenAbove ? "lies below a broken section line" : "is a key before any section");
                continue;
            }
            line.Kind = Key;
            line.Section = section;
            line.Name = name;
            // Searched again in the untrimmed line, because ValueStart must index the raw bytes.
            // In "  Vin = 380" the "=" is at 6 and the value begins at 8, so writing 400 keeps the
            // first eight bytes and gives "  Vin = 400".
            const std::size_t rawEquals = line.Text.find('=');
            std::size_t valueStart = rawEquals + 1;
            while (valueStart < line.Text.size() && IsBlank(line.Text[valueStart])) ++valueStart;
            line.ValueStart = valueStart;
            // All that follows the first "=" is the value, further "=" signs and a ";" included:
            // comments are recognised only at the start of a line or behind a section's "]".
            line.Value = Trim(line.Text.substr(rawEquals + 1));
            // Done before the check for repeats, so an added key also lands behind a repeated or
            // unknown key line of the section.
            if (place != nullptr) place->LastKey = i;
            const std::string id = section + '\0' + Lower(name);
            // emplace leaves an existing entry alone, so the first line wins and `first` points to
            // it. Its index counts from 0, the message from 1.
            const auto [first, isNew] = FirstKey.emplace(id, i);
            if (!isNew) {
                ignore("gives the key " + name + " of [" + written + "] again; line " +
                       std::to_string(first->second + 1) + " counts");
                continue;
            }
            line.Counts = true;
            if (IsOwnSection(section) && FindSettingsKey(section + "." + name) == nullptr)
                ignore("is not a key of the settings");
        }
    }

    // Builds the same lower-case id as Classify; the two forms must agree or no key would be
    // found. The pointer leads into Lines, and ReadSettingsText derives the line index from it.
    const TLine* Find(const TSettingsKey& key) const {
        const auto it = FirstKey.find(Lower(key.Section) + '\0' + Lower(key.Key));
        return it == FirstKey.end() ? nullptr : &Lines[it->second];
    }

    // The line end for added lines: the file's own.
    std::string Eol() const {
        // The first line end found decides, also in a file that mixes them. A text without any
        // gets "\n".
        for (const TLine& line : Lines)
            if (!line.Eol.empty()) return line.Eol;
        return "\n";
    }
};

// Gives the reason for refusing a text, or an empty string. NUL bytes count against it only when
// no known section was found, so a settings file with one damaged line is still read without that
// line.
std::string Refusal(const TIniText& ini, const std::string& text) {
    if (HasUtf16Mark(text)) return "it is UTF-16 text; settings files are UTF-8 text";
    if (!ini.HasOwnSection) {
        if (ini.HasNul) return "it holds NUL bytes (binary data or UTF-16 text): not a settings file";
        return "it has none of the sections [Elements], [Clocking], [Show], [Export] and [Gain]: not a settings file";
    }
    return {};
}

// The bytes of a regular file of at most SettingsFileMaxBytes. Opened without
// blocking and checked before reading, so a pipe, folder or endless device
// is refused at once.
bool ReadRegularFile(const std::string& path, std::string& bytes, bool& missing, std::string& error) {
    missing = false;
    // Without O_NONBLOCK, opening a pipe would wait for a writer before the type check could run.
    // O_NOCTTY keeps a terminal from becoming the process's controlling one, and O_CLOEXEC keeps
    // the descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // The one exit for errors after the file is open, so the descriptor is closed each time. The
    // reason is built before the call, so close() cannot change the errno it came from.
    const auto fail = [&](std::string why) {
        ::close(fd);
        error = std::move(why);
        return false;
    };
    if (::fstat(fd, &info) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return fail("it is a folder, not a settings file");
    if (!S_ISREG(info.st_mode)) return fail("it is not a regular file (a pipe, device or socket)");
    const std::string tooLarge = "it is larger than " + std::to_string(SettingsFileMaxBytes >> 20) +
                                 " MiB, far beyond any settings file";
    if (static_cast<std::uint64_t>(info.st_size) > SettingsFileMaxBytes) return fail(tooLarge);
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any byte arrived; this is no error of the file, so
        // the read is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The size from fstat may be outdated by now. Checking after each block limits memory to
        // the maximum plus one buffer of 64 KiB.
        if (bytes.size() > SettingsFileMaxBytes) return fail(tooLarge);  // it grew while read
    }
    ::close(fd);
    return true;
}

// A record's value as a line can hold it (see UpdateSettingsText).
std::string LineValue(std::string value) {
    // A line break in a value would start a new line in the file: "a\n[Show]" would open a section
    // there. It is stored as "a [Show]" instead.
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return Trim(value);
}

}  // namespace

bool ReadSettingsText(const std::string& text, TSettings& settings, TSettingsReport& report, std::string& error) {
    const TIniText ini(text);
    if (std::string refusal = Refusal(ini, text); !refusal.empty()) {
        error = std::move(refusal);
        return false;
    }
    const TSettings defaults = TSettings::FileDefaults();
    // Values are collected in a copy that replaces `settings` only at the end, so a refusal leaves
    // the caller's record as it was. A refusal also returns before the report is cleared, so the
    // report then keeps its former content.
    TSettings read = defaults;
    std::vector<std::pair<std::size_t, std::string>> ignored = ini.Ignored;
    for (const TSettingsKey& key : SettingsKeys()) {
        const TIniText::TLine* line = ini.Find(key);
        if (line == nullptr) continue;
        ApplyStoredText(read, key, line->Value, defaults);
        if (std::string problem = StoredTextProblem(key, line->Value, defaults); !problem.empty())
            ignored.push_back({static_cast<std::size_t>(line - ini.Lines.data()), std::move(problem)});
    }
    // Problems with values were added in the table's order, behind those of the line rules;
    // sorting brings them all into the file's order. A stable sort keeps the order of several
    // remarks on one line.
    std::stable_sort(ignored.begin(), ignored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    report.Ignored.clear();
    for (const auto& [index, why] : ignored) {
        // With 25 remarks, the first 20 are listed and the 21st entry reads "and 5 more lines".
        if (report.Ignored.size() == TSettingsReport::MaxReported) {
            report.Ignored.push_back("and " + std::to_string(ignored.size() - TSettingsReport::MaxReported) +
                                     " more lines");
            break;
        }
        report.Ignored.push_back("line " + std::to_string(index + 1) + " \"" +
                                 EscapedForMessage(Trim(ini.Lines[index].Text)) + "\" " + why);
    }
    settings = read;
    return true;
}

std::string UpdateSettingsText(const std::string& original, const TSettings& settings) {
    TIniText ini(original);
    const std::string eol = ini.Eol();
    // Additions are collected by line index and merged only when the text is put together.
    // Inserting into Lines at once would shift the indices kept in FirstKey and Sections.
    std::map<std::size_t, std::vector<std::string>> after;  // lines added after a line
    std::vector<std::string> appended;                      // sections added at the end
    std::vector<std::string> appendedSections;
    for (const TSettingsKey& key : SettingsKeys()) {
        const std::string value = LineValue(StoredText(settings, key));
        const std::string section = Lower(key.Section);
        if (const auto it = ini.FirstKey.find(section + '\0' + Lower(key.Key)); it != ini.FirstKey.end()) {
            TIniText::TLine& line = ini.Lines[it->second];
            // Keeps the line up to its value, with the key's spelling and the blanks around "=".
            // Blanks behind the old value go with it.
            line.Text = line.Text.substr(0, line.ValueStart) + value;
            continue;
        }
        const std::string added = std::string(key.Key) + "=" + value;
        if (const auto place = ini.Sections.find(section); place != ini.Sections.end()) {
            after[place->second.LastKey].push_back(added);
            continue;
        }
        if (std::find(appendedSections.begin(), appendedSections.end(), section) == appendedSections.end()) {
            appendedSections.push_back(section);
            // Puts one empty line before each new section, except where the text is empty or
            // already ends in a blank line.
            const bool blankBefore = appended.empty() ? ini.Lines.empty() || Trim(ini.Lines.back().Text).empty()
                                                      : false;
            if (!blankBefore) appended.emplace_back();
            appended.push_back(std::string("[") + key.Section + "]");
        }
        // Keys of one section come together in the table, so they follow its header.
        appended.push_back(added);
    }

    std::string text = ini.Bom;
    // An open last line is given a line end below so that additions can follow it, and the final
    // line end is erased again. That end is `eol` in either case, so its size fits.
    const bool endsOpen = !ini.Lines.empty() && ini.Lines.back().Eol.empty();
    for (std::size_t i = 0; i < ini.Lines.size(); ++i) {
        const TIniText::TLine& line = ini.Lines[i];
        text += line.Text;
        text += line.Eol.empty() ? eol : line.Eol;
        if (const auto it = after.find(i); it != after.end())
            for (const std::string& added : it->second) text += added + eol;
    }
    for (const std::string& added : appended) text += added + eol;
    // A file that ended without a line end still does.
    if (endsOpen) text.erase(text.size() - eol.size());
    return text;
}

bool LoadSettings(const std::string& path, TSettings& settings, TSettingsReport& report, std::string& error) {
    std::string text;
    bool missing = false;
    if (!ReadRegularFile(path, text, missing, error)) return false;
    return ReadSettingsText(text, settings, report, error);
}

bool LoadSettings(const std::string& path, TSettings& settings, std::string& error) {
    TSettingsReport report;
    return LoadSettings(path, settings, report, error);
}

bool SaveSettings(const std::string& path, const TSettings& settings, std::string& error) {
    // The file the link names is read and written, so both see one file.
    std::string target;
    if (!ResolveLinks(path, target, error)) return false;
    // Start from what the file holds, so that nothing else in it is lost.
    std::string original;
    bool missing = false;
    if (!ReadRegularFile(target, original, missing, error)) {
        // Only a file that does not exist may be treated as empty. After any other failure its
        // content is unknown, and writing would lose it.
        if (!missing) {
            error += " (the file is not overwritten)";
            return false;
        }
        original.clear();
    }
    // Binary data or UTF-16 has no lines to keep: the user chose to overwrite it.
    if (!original.empty() && (HasUtf16Mark(original) || original.find('\0') != std::string::npos)) {
        // The trial read tells whether the reader refuses the text; its values are dropped. A file
        // with a known section and a stray NUL byte is accepted and so keeps its lines. Plain text
        // without any known section does not come here: it keeps its lines too, and the sections
        // are added below.
        TSettings ignored;
        TSettingsReport report;
        std::string refusal;
        if (!ReadSettingsText(original, ignored, report, refusal)) original.clear();
    }
    return WriteFileAtomically(target, UpdateSettingsText(original, settings), error);
}
