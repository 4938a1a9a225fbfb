/*
 * Moves the settings between the record and INI text by way of one table that ties each section
 * and key to a member. Loading parses the file with SimpleIni and passes each text through
 * ApplyStoredText. Saving does not write through that parser: it edits the lines the file already
 * has, using StoredText for the values, and then replaces the file by a rename. A member missing
 * from the table is neither loaded nor saved.
 */
#define SI_NO_CONVERSION  // the file is UTF-8 and kept as bytes
#include "SettingsRecord.h"

#include <SimpleIni.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Graph2D.h"
#include "SIValue.h"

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
    s.Cq1Cq2 = true;
    s.CresAuto = false;
    s.Ls1Ls2 = true;
    s.ShowTransformed = true;
    s.CalcI = true;
    s.Resonance = 50;
    s.Ton = "3u";
    s.Toff = "50n";
    s.Steps = "20";
    s.ExportPath = "";
    s.ExportName = "analysis";
    s.ExportResolution = 4000;
    s.AutoDel = false;
    return s;
}

TSettings TSettings::WindowInitial() {
    // Starting from the file defaults keeps the two sets equal except for the members overridden
    // here.
    TSettings s = FileDefaults();
    s.R2 = "2";
    s.Ls1Ls2 = false;
    return s;
}

const std::vector<TSettingsKey>& SettingsKeys() {
    using S = TSettings;
    // Built once on the first call and constant afterwards, so pointers to its entries stay valid.
    // The order matters when saving: keys missing from a section are added in this order. The
    // member's type alone decides how a value is stored and read.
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
        {"Export", "Path", &S::ExportPath},
        {"Export", "Name", &S::ExportName},
        {"Export", "Resolution", &S::ExportResolution},
        {"Export", "AutoDel", &S::AutoDel},
    };
    return keys;
}

const TSettingsKey* FindSettingsKey(const std::string& sectionDotKey) {
    // The split is at the first dot: "Elements.Vin" becomes "Elements" and "Vin", and a name
    // without a dot is unknown.
    const std::size_t dot = sectionDotKey.find('.');
    if (dot == std::string::npos) return nullptr;
    const std::string section = sectionDotKey.substr(0, dot), key = sectionDotKey.substr(dot + 1);
    for (const TSettingsKey& k : SettingsKeys())
        if (strcasecmp(k.Section, section.c_str()) == 0 && strcasecmp(k.Key, key.c_str()) == 0) return &k;
    return nullptr;
}

void ApplyStoredText(TSettings& settings, const TSettingsKey& key, const std::string& text,
                     const TSettings& defaults) {
    // The lambda is compiled once for each member type the variant can hold, and T picks the
    // reading rule.
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(settings.*member)>;
            if constexpr (std::is_same_v<T, std::string>) {
                settings.*member = text;
            } else if constexpr (std::is_same_v<T, bool>) {
                // Just the first character counts, so "true" reads as false; the default is used
                // for an empty text alone.
                settings.*member = text.empty() ? defaults.*member : text[0] == '1';
            } else {
                // A text such as "4k" is not a plain integer and therefore yields the default.
                const TIntConversion number = ConvertIntValue(text);
                settings.*member = number.Ok ? number.Value : defaults.*member;
            }
        },
        key.Field);
}

std::string StoredText(const TSettings& settings, const TSettingsKey& key) {
    return std::visit(
        [&](auto member) -> std::string {
            using T = std::remove_cvref_t<decltype(settings.*member)>;
            if constexpr (std::is_same_v<T, std::string>)
                return settings.*member;
            else if constexpr (std::is_same_v<T, bool>)
                return settings.*member ? "1" : "0";
            else
                return std::to_string(settings.*member);
        },
        key.Field);
}

bool LoadSettings(const std::string& path, TSettings& settings, std::string& error) {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetMultiKey(false);
    // Cleared so that a leftover error from an earlier call is not reported as the reason for this
    // one.
    errno = 0;
    const SI_Error rc = ini.LoadFile(path.c_str());
    if (rc < 0) {
        error = rc == SI_FILE && errno != 0 ? std::strerror(errno) : "not a readable settings file";
        return false;
    }
    // Reached only after the file was parsed, so a failed load leaves the caller's settings
    // untouched.
    const TSettings defaults = TSettings::FileDefaults();
    for (const TSettingsKey& key : SettingsKeys()) {
        const char* text = ini.GetValue(key.Section, key.Key, nullptr);
        // A null pointer means the key is absent; a key present with an empty value goes to the
        // other branch, so "Name=" gives an empty name and not "analysis".
        if (text == nullptr) {
            ApplyStoredText(settings, key, StoredText(defaults, key), defaults);
        } else {
            ApplyStoredText(settings, key, text, defaults);
        }
    }
    return true;
}

std::string StoredText(const TSettings& settings, const std::string& sectionDotKey) {
    const TSettingsKey* key = FindSettingsKey(sectionDotKey);
    return key != nullptr ? StoredText(settings, *key) : std::string();
}

namespace {

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Handles blank text here, so the search from the back below is sure to find a character.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The section named by a header line "[name]", if the line is one.
bool SectionHeader(const std::string& line, std::string& name) {
    const std::string text = Trim(line);
    if (text.size() < 2 || text.front() != '[') return false;
    // Text after the closing bracket is ignored, so "[Show] x" still opens the section Show.
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    name = Trim(text.substr(1, close - 1));
    return true;
}

// The key of a "key=value" line, if the line is one (not a comment).
bool KeyLine(const std::string& line, std::string& key) {
    const std::string text = Trim(line);
    // The bracket test keeps a header such as "[a=b]" from being taken for a key.
    if (text.empty() || text[0] == ';' || text[0] == '#' || text[0] == '[') return false;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    key = Trim(text.substr(0, equals));
    return !key.empty();
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Writes the table's keys into the file's text line by line: a key that is
// there gets its new value after its "=" (the rest of its line as it was);
// a missing key goes after the last key of its section, a missing section
// to the end. Every other byte of the file stays as it is.
std::string UpdatedText(const std::string& original, const TSettings& settings) {
    std::vector<std::string> lines;
    const bool crlf = original.find("\r\n") != std::string::npos;
    const std::string eol = crlf ? "\r\n" : "\n";
    // Remembered so that the joined text ends as the original did; an empty or new file counts as
    // ended, which gives it a final line break.
    const bool endsWithEol = original.empty() || original.back() == '\n';
    // "a\nb\n" yields two lines and no empty third one, because the start then equals the size;
    // without the last break the result is the same two lines.
    for (std::size_t start = 0; start < original.size();) {
        std::size_t end = original.find('\n', start);
        if (end == std::string::npos) end = original.size();
        std::string line = original.substr(start, end - start);
        if (crlf && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    std::string bom;
    // The byte order mark would hide a header on the first line from SectionHeader, so it is set
    // aside and put back when the lines are joined.
    if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) {
        bom = "\xEF\xBB\xBF";
        lines[0].erase(0, 3);
    }

    // Positions are searched anew for each key, since an insertion for the previous one shifts the
    // lines below it.
    for (const TSettingsKey& key : SettingsKeys()) {
        std::string value = StoredText(settings, key);
        for (char& c : value)
            if (c == '\r' || c == '\n') c = ' ';  // one line per key
        // The key's section: from its header to the next header.
        std::size_t header = lines.size();
        std::string name;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (SectionHeader(lines[i], name) && SameName(name, key.Section)) {
                header = i;
                break;
            }
        // The section does not exist yet. In a new file Vin creates "[Elements]" with its own line
        // below; Cq1 then finds that header and takes the ordinary path. The empty line separates
        // the new section from what stands before it.
        if (header == lines.size()) {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back(std::string("[") + key.Section + "]");
            lines.push_back(std::string(key.Key) + "=" + value);
            continue;
        }
        // From here on the name is scratch space for the header test.
        std::size_t end = header + 1;
        while (end < lines.size() && !SectionHeader(lines[end], name)) ++end;
        // Starting at the header puts the first key of an empty section directly below it.
        std::size_t lastKey = header;
        bool found = false;
        for (std::size_t i = header + 1; i < end && !found; ++i) {
            std::string k;
            if (!KeyLine(lines[i], k)) continue;
            // Advances over keys the table does not know too, so a new key lands after the last
            // one, ahead of any comments or blank lines that close the section.
            lastKey = i;
            if (SameName(k, key.Key)) {
                const std::size_t equals = lines[i].find('=');
                // The blanks after the equals sign are kept: in "Vin = 400" the value starts at
                // position 6, so "Vin = " stays and the new value follows. With nothing but blanks
                // there, the value is appended to the line.
                const std::size_t valueStart = lines[i].find_first_not_of(" \t", equals + 1);
                lines[i] = lines[i].substr(0, valueStart == std::string::npos ? lines[i].size() : valueStart) + value;
                found = true;
            }
        }
        if (!found) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastKey) + 1, std::string(key.Key) + "=" + value);
    }

    std::string text = bom;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || endsWithEol) text += eol;
    }
    return text;
}

}  // namespace

bool SaveSettings(const std::string& path, const TSettings& settings, std::string& error) {
    // Start from what the file holds, so that nothing else in it is lost.
    std::string original;
    if (std::FILE* existing = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, existing)) > 0) original.append(buffer, n);
        // Asked before closing, because the stream cannot be queried afterwards. A partial read
        // must stop the save, or the unread rest of the file would be lost.
        const bool failed = std::ferror(existing) != 0;
        std::fclose(existing);
        if (failed) {
            error = "the existing file cannot be read, so it is not overwritten";
            return false;
        }
    } else if (errno != ENOENT) {
        // A file that does not exist is the normal first save and goes on with empty text; any
        // other failure to open may mean there is content that would be replaced.
        error = std::string(std::strerror(errno)) + " (the existing file is not overwritten)";
        return false;
    }
    const std::string text = UpdatedText(original, settings);

    // Written to a neighbour first and then renamed over the file, so that a
    // full disk or a crash never leaves a half-written settings file.
    const std::string temporary = path + ".tmp";
    // The temporary file sits in the same folder, as a rename cannot move a file to another file
    // system.
    TMemoryStream stream;
    stream.Write(text);
    if (!stream.SaveToFile(temporary, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The reason is taken before the removal, which may change errno.
        error = std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
