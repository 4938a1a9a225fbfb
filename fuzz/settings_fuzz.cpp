// Settings text -> load -> save -> load: every value read must be the value
// saved, saving again must change nothing, and a refused text must leave the
// record as it was. Saved both as read and with every value changed, the
// changed texts taken from the input's last bytes so that odd characters
// reach the writer too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/SIValue.h"
#include "core/SettingsRecord.h"

namespace {

[[noreturn]] void Mismatch(const std::string& text, const std::string& what) {
    std::fprintf(stderr, "%s for the settings text \"%s\"\n", what.c_str(), EscapedForMessage(text, 400).c_str());
    std::abort();
}

// What a line can hold of a value: no line breaks or NUL bytes (blanks in
// their place), no blanks around it.
std::string AsLineHolds(std::string value) {
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    const std::size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

TSettings Changed(const TSettings& s, const std::string& extra, bool forSaving) {
    TSettings c = s;
    int n = 0;
    for (const TSettingsKey& key : SettingsKeys()) {
        if (std::string* text = TextField(c, key)) {
            const std::string value = *text + extra.substr(0, static_cast<std::size_t>(n++ % 5));
            *text = forSaving ? value : AsLineHolds(value);
        } else if (bool* flag = FlagField(c, key)) {
            *flag = !*flag;
        } else if (std::int32_t* number = NumberField(c, key)) {
            *number = *number == 10 ? 11 : 10;  // within every control's range
        }
    }
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TSettings first = TSettings::WindowInitial();
    TSettingsReport report;
    std::string error;
    if (!ReadSettingsText(text, first, report, error)) {
        if (!(first == TSettings::WindowInitial())) Mismatch(text, "a refused text changed the record");
        if (error.empty()) Mismatch(text, "a refused text gave no reason");
        return 0;
    }
    if (report.Ignored.size() > TSettingsReport::MaxReported + 1) Mismatch(text, "the report is not cut");
    const std::string extra = text.substr(text.size() > 4 ? text.size() - 4 : 0);
    const TSettings saved[] = {first, Changed(first, extra, true)};
    const TSettings expected[] = {first, Changed(first, extra, false)};
    for (int i = 0; i < 2; ++i) {
        const std::string written = UpdateSettingsText(text, saved[i]);
        TSettings again = TSettings::FileDefaults();
        if (!ReadSettingsText(written, again, report, error)) Mismatch(text, "the saved text is refused: " + error);
        for (const TSettingsKey& key : SettingsKeys())
            if (StoredText(again, key) != StoredText(expected[i], key))
                Mismatch(text, std::string("saved ") + key.Section + "." + key.Key + "=\"" +
                                   EscapedForMessage(StoredText(expected[i], key)) + "\" but read \"" +
                                   EscapedForMessage(StoredText(again, key)) + "\"");
        if (UpdateSettingsText(written, saved[i]) != written) Mismatch(text, "saving again changed the text");
    }
    return 0;
}
