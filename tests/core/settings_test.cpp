/*
 * Checks how a TSettings record gets into the text of an ini file and back. ReadSettingsText and
 * UpdateSettingsText are tried on strings, LoadSettings and SaveSettings on files in a temporary
 * folder that the fixture makes for each test and removes again. Reading fills missing keys with
 * the file defaults and reports the lines it passes over. Saving edits the text already there, so
 * many tests save over an odd file and look at what remains.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/SettingsRecord.h"
#include "engine/design.h"

namespace {

namespace fs = std::filesystem;

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run side by side out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("srccalc-settings-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        // Binary mode keeps line ends and NUL bytes as given. The unnamed stream closes at the end
        // of the statement, so the text is complete before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    TSettings Load(const std::string& text) {
        // Starts from the window's values, which differ from the file defaults, so a missing key
        // that reading left alone would show.
        TSettings s = TSettings::WindowInitial();
        std::string error;
        EXPECT_TRUE(LoadSettings(Write("in.ini", text), s, error)) << error;
        return s;
    }

    fs::path folder;
};

TEST_F(SettingsFile, MissingKeysTakeTheFileDefaults) {
    const TSettings s = Load("[Elements]\nVin=230\n");
    TSettings expected = TSettings::FileDefaults();
    expected.Vin = "230";
    EXPECT_EQ(s, expected);
    // Not the window's start values: the file's R2 default is 100m, "=Lσ1" on.
    EXPECT_EQ(s.R2, "100m");
    EXPECT_TRUE(s.Ls1Ls2);
}

TEST_F(SettingsFile, ReadingRules) {
    const TSettings s = Load(
        "[Elements]\nCalcI=0\nShowTransformed=1\nCq1Cq2=\nCresAuto=10\nLs1=\nu=5\xC2\xB5\n"
        "[Export]\nAutoDel=yes\nResolution=abc\nName=\n[Show]\nSteps=x\n");
    EXPECT_FALSE(s.CalcI);
    EXPECT_TRUE(s.ShowTransformed);
    EXPECT_TRUE(s.Cq1Cq2);         // empty: the default
    EXPECT_TRUE(s.CresAuto);       // begins with "1"
    EXPECT_FALSE(s.AutoDel);       // "yes" does not begin with "1"
    // "abc" is no number, so the default stands in. A text entry such as Steps keeps even "x";
    // converting it is the pass's business.
    EXPECT_EQ(s.ExportResolution, 4000);
    EXPECT_EQ(s.Ls1, "");          // a text is taken as it stands, also empty
    EXPECT_EQ(s.ExportName, "");
    EXPECT_EQ(s.U, "5\u00B5");     // UTF-8 kept byte for byte
    EXPECT_EQ(s.Steps, "x");
}

TEST_F(SettingsFile, SaveAndLoadGiveTheSameRecord) {
    // A decimal comma, a non-ASCII character and an empty text: saving has to carry them as they
    // stand, whether they convert or not.
    TSettings odd = TSettings::WindowInitial();
    odd.Vin = "2,5k";
    odd.Ls2 = "5\u00B5";
    odd.R2 = "";
    odd.Cq1Cq2 = false;
    odd.CresAuto = true;
    odd.CalcI = false;
    odd.Resonance = 0;
    odd.ExportPath = "out/tables";
    odd.ExportName = "design A";
    odd.ExportResolution = 10000;
    odd.AutoDel = true;
    odd.GainFMin = "10k";
    odd.GainPoints = "7";
    for (const TSettings& record : {TSettings::WindowInitial(), TSettings::FileDefaults(), odd}) {
        const std::string path = (folder / "round.ini").string();
        std::string error;
        ASSERT_TRUE(SaveSettings(path, record, error)) << error;
        TSettings loaded = TSettings::FileDefaults();
        ASSERT_TRUE(LoadSettings(path, loaded, error)) << error;
        EXPECT_EQ(loaded, record);
        // Saving edits an existing file, so without the removal the next record would be written
        // into the text of this one.
        fs::remove(path);
    }
    // The format: one key per line, "key=value", booleans 1/0.
    std::string error;
    const std::string path = (folder / "plain.ini").string();
    ASSERT_TRUE(SaveSettings(path, TSettings::WindowInitial(), error));
    const std::string text = Read(path);
    EXPECT_NE(text.find("[Elements]\nVin=380\nCq1=40p\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Ls1Ls2=0\n"), std::string::npos);
    EXPECT_NE(text.find("[Export]\nPath=\nName=analysis\nResolution=4000\nAutoDel=0\n"), std::string::npos);
    EXPECT_NE(text.find("[Gain]\nFMin=50k\nFMax=300k\nPoints=100\n"), std::string::npos);
}

TEST_F(SettingsFile, SavingKeepsWhatElseTheFileHolds) {
    // A file as the calculator writes it, with a user's notes around its keys.
    std::string error;
    const std::string path = (folder / "kept.ini").string();
    ASSERT_TRUE(SaveSettings(path, TSettings::WindowInitial(), error));
    const std::string notes = "[Notes]\n; who and why\nauthor = me\nrevision=7\n\n";
    std::string original = Read(path);
    const std::size_t clocking = original.find("[Clocking]");
    // This insertion comes first because the one at Vin lies ahead of [Clocking] and would make
    // the offset stale.
    original.insert(clocking, notes);
    original.insert(original.find("Vin=380"), "; measured at the bench\n");
    original.replace(original.find("Toff=50n"), 8, "Toff = 50n   ");
    Write("kept.ini", original);

    TSettings changed = TSettings::WindowInitial();
    changed.Vin = "400";
    ASSERT_TRUE(SaveSettings(path, changed, error)) << error;
    // Only two things may differ: the value of Vin, and the three blanks after Toff's value, which
    // go although the value is the same. The blanks around its "=" stay.
    std::string expected = original;
    expected.replace(expected.find("Vin=380"), 7, "Vin=400");
    expected.replace(expected.find("Toff = 50n   "), 13, "Toff = 50n");
    EXPECT_EQ(Read(path), expected);

    // Keys and sections the file lacks are added where they belong.
    Write("partial.ini", "; design B\r\n[Elements]\r\nVin=100\r\n\r\n[Mine]\r\nx=1\r\n");
    const std::string partial = (folder / "partial.ini").string();
    ASSERT_TRUE(SaveSettings(partial, changed, error)) << error;
    const std::string text = Read(partial);
    // rfind from position 0 can match only at the very start, so this tests a prefix. The added
    // Cq1 line takes over the file's "\r\n".
    EXPECT_EQ(text.rfind("; design B\r\n[Elements]\r\nVin=400\r\nCq1=40p\r\n", 0), 0u) << text;
    // The plain design values (R1, Vf, …) end their section's keys.
    std::string plain;
    for (const TParameter* p : PlainDesignValues()) {
        const std::string key = std::string(p->Setting).substr(std::string(p->Setting).find('.') + 1);
        plain += key + "=" + changed.Plain[p->Name] + "\r\n";
    }
    // Missing keys go behind the last key of their section, ahead of the blank line before [Mine];
    // missing sections follow at the end of the file.
    const std::string after = "Resonance=50\r\n" + plain + "\r\n[Mine]\r\nx=1\r\n\r\n[Clocking]\r\nTon=3u\r\n";
    EXPECT_NE(text.find(after), std::string::npos) << text;
    TSettings loaded;
    ASSERT_TRUE(LoadSettings(partial, loaded, error));
    EXPECT_EQ(loaded, changed);
}

TEST_F(SettingsFile, UnreadableAndUnwritableFiles) {
    TSettings s = TSettings::WindowInitial();
    std::string error;
    EXPECT_FALSE(LoadSettings((folder / "missing.ini").string(), s, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(s, TSettings::WindowInitial());
    // Cleared so that the check after the save cannot pass on the message of the failed load.
    error.clear();
    EXPECT_FALSE(SaveSettings((folder / "no" / "such" / "folder.ini").string(), s, error));
    EXPECT_FALSE(error.empty());
}

// Every value changed, so that a save has to touch every key's line.
TSettings Changed(const TSettings& s) {
    TSettings c = s;
    // Each lookup gives null for a key of another kind, so the chain finds the field's type. A
    // number becomes 10, or 11 if it was 10 already; both lie within the slider's 0 … 100, as a
    // value beyond it would be limited on reading and spoil the round trip.
    for (const TSettingsKey& key : SettingsKeys()) {
        if (std::string* text = TextField(c, key))
            *text += "7";
        else if (bool* flag = FlagField(c, key))
            *flag = !*flag;
        else if (std::int32_t* number = NumberField(c, key))
            *number = *number == 10 ? 11 : 10;
    }
    return c;
}

TEST(SettingsText, OddFilesReadBackWhatWasSaved) {
    // vin is "380", the file default, where no line for Vin counts. In "[ without ]" the broken
    // line and the two keys below it make 3 ignored lines; in "section twice" only the repeated
    // VIN is ignored, not the new Cq1.
    struct Case {
        const char* name;
        std::string text;
        std::string vin;      // what the reader takes
        std::size_t ignored;  // lines reported
    };
    const Case cases[] = {
        {"key twice", "[Elements]\nVin=100\nVin=200\n", "100", 1},
        {"section twice", "[Elements]\nVin=100\n[Clocking]\nTon=1u\n[elements]\nVIN=200\nCq1=1p\n", "100", 1},
        {"[ without ]", "[Elements]\nVin=100\n[Clocking\nVin=300\nTon=9u\n", "100", 3},
        {"broken section first", "[Elements\nVin=300\n[Elements]\nCq1=1p\n", "380", 2},
        {"text after ]", "[Elements] x\nVin=300\n[Show]\nSteps=3\n", "380", 2},
        {"NUL byte", std::string("[Elements]\nVin=23\0" "0\nCq1=1p\n", 25), "380", 1},
        {"bare CR", "[Elements]\rVin=100\r\rCq1=1p\r", "100", 0},
        {"mixed ends, no last end", "; x\r\n[Elements]\rVin=100\nCq1=1p", "100", 0},
        {"BOM, blanks, comments", "\xEF\xBB\xBF[Elements] ; main\n  vin \t=  250  \n#Vin=1\n", "250", 0},
        {"key before any section", "Vin=999\n[Elements]\nVin=100\n", "100", 1},
        {"junk lines", "[Elements]\ngarbage\n=5\nVinn=4\nVin=100\n", "100", 3},
        {"integers out of range", "[Elements]\nResonance=150\n[Export]\nResolution=abc\n", "380", 2},
        {"other sections only around", "[Mine]\nVin=5\n[Show]\n", "380", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSettings first = TSettings::WindowInitial();
        TSettingsReport report;
        std::string error;
        ASSERT_TRUE(ReadSettingsText(c.text, first, report, error)) << error;
        EXPECT_EQ(first.Vin, c.vin);
        EXPECT_EQ(report.Ignored.size(), c.ignored) << testing::PrintToString(report.Ignored);
        // Saving the record read changes nothing a reader sees; saving a
        // changed record is read back as that record.
        for (const TSettings& record : {first, Changed(first)}) {
            // The record is saved into the odd text itself, so the writer must change the line
            // that the reader counts: with Vin given twice, a change to the second alone would be
            // read back as the old value.
            const std::string saved = UpdateSettingsText(c.text, record);
            TSettings again;
            ASSERT_TRUE(ReadSettingsText(saved, again, report, error)) << error;
            EXPECT_EQ(again, record) << saved;
            // A second save of the same record must change no byte, or a file would alter with
            // each save.
            EXPECT_EQ(UpdateSettingsText(saved, record), saved);
        }
    }
}

TEST(SettingsText, ReportsIgnoredLinesAndTheFirstThatCounts) {
    TSettings s;
    TSettingsReport report;
    std::string error;
    using namespace std::string_literals;
    // The literal is split after \0 because "\00" would be one octal escape and swallow the digit.
    // The suffix s keeps the text beyond the NUL.
    ASSERT_TRUE(ReadSettingsText("[Elements]\nVin=1\nvin=2\nVin=23\0" "0\x1B\n[Elements\nResonance=150\n"
                                 "[Elements]\nResonance=150\n"s,
                                 s, report, error));
    EXPECT_EQ(report.Ignored, (std::vector<std::string>{
                                  "line 3 \"vin=2\" gives the key vin of [Elements] again; line 2 counts",
                                  "line 4 \"Vin=23\\x000\\x1B\" holds a NUL byte",
                                  "line 5 \"[Elements\" is a section line without \"]\"; the keys below it up to the "
                                  "next section are ignored",
                                  "line 6 \"Resonance=150\" lies below a broken section line",
                                  "line 8 \"Resonance=150\" lies beyond 0 \u2026 100; 100 is used",
                              }));
    EXPECT_EQ(s.Resonance, 100);  // where the window's slider stops
    // A long list ends with a count.
    std::string many = "[Elements]\n";
    for (int i = 0; i < 30; ++i) many += "junk\n";
    ASSERT_TRUE(ReadSettingsText(many, s, report, error));
    // The 30 junk lines give 20 entries and a last one for the other 10. The report held lines
    // from the read before, so the exact size also shows that each read starts a new list.
    ASSERT_EQ(report.Ignored.size(), TSettingsReport::MaxReported + 1);
    EXPECT_EQ(report.Ignored.back(), "and 10 more lines");
}

TEST(SettingsText, TextsThatAreNotSettingsAreRefused) {
    // The NUL bytes before digits are written \000, since an octal escape takes up to three digits
    // and "\02" would be a single byte. The length is given because a bare literal would end at
    // its first NUL.
    const std::string utf16 = std::string("\xFF\xFE[\0E\0l\0e\0m\0e\0n\0t\0s\0]\0\n\0V\0i\0n\0=\0002\0003\0000\0\n\0", 38);
    struct Case { const char* name; std::string text, error; };
    const Case cases[] = {
        {"UTF-16", utf16, "UTF-16"},
        {"UTF-16 without mark", utf16.substr(2), "NUL bytes"},
        {"binary", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "NUL bytes"},
        {"no section", "Vin=230\n", "none of the sections"},
        {"unclosed section", "[Elements\nVin=230\n", "none of the sections"},
        {"empty", "", "none of the sections"},
    };
    for (const Case& c : cases) {
        TSettings s = TSettings::WindowInitial();
        TSettingsReport report;
        std::string error;
        EXPECT_FALSE(ReadSettingsText(c.text, s, report, error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(s, TSettings::WindowInitial()) << c.name;  // nothing changed
    }
}

TEST_F(SettingsFile, OnlyRegularFilesOfSettingsSizeAreRead) {
    const std::string fifo = (folder / "fifo.ini").string();
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a loader
    // that opened it before looking at its type would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The section line puts the file 11 bytes over the limit. The filling is a comment, so only
    // the size speaks against it.
    const std::string large = Write("large.ini", "[Elements]\n" + std::string(SettingsFileMaxBytes, ';'));
    struct Case { std::string path, error; };
    for (const Case& c : {Case{folder.string(), "folder"}, Case{fifo, "not a regular file"},
                          Case{"/dev/full", "not a regular file"}, Case{large, "larger than"}}) {
        TSettings s = TSettings::WindowInitial();
        std::string error;
        EXPECT_FALSE(LoadSettings(c.path, s, error)) << c.path;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(s, TSettings::WindowInitial());
        error.clear();
        EXPECT_FALSE(SaveSettings(c.path, s, error)) << c.path;
        EXPECT_NE(error.find("not overwritten"), std::string::npos) << c.path << ": " << error;
    }
    // A save that renamed a new file over the path would leave a regular file here.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(SettingsFile, SavingKeepsLinksPermissionsAndTheUsersFiles) {
    std::string error;
    const std::string target = Write("design.ini", "[Elements]\nVin=100\n");
    ::chmod(target.c_str(), 0600);
    fs::create_symlink("design.ini", folder / "link.ini");
    // Names a save might pick for its temporary file; the user's own files under them must
    // survive.
    const std::string own = Write("link.ini.tmp", "mine");
    const std::string ownToo = Write("design.ini.tmp", "mine too");
    TSettings s = TSettings::FileDefaults();
    s.Vin = "300";
    ASSERT_TRUE(SaveSettings((folder / "link.ini").string(), s, error)) << error;
    // A new file renamed over the link would replace it and leave design.ini at 100, so both the
    // link and its target are looked at.
    EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
    TSettings loaded;
    ASSERT_TRUE(LoadSettings(target, loaded, error));
    EXPECT_EQ(loaded.Vin, "300");
    // The mode 0600 set above; a file made anew could get other permissions.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Read(own), "mine");
    EXPECT_EQ(Read(ownToo), "mine too");
    // design.ini, link.ini and the two .tmp files: a fifth entry would be a temporary file left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

TEST_F(SettingsFile, SavingOverDataReplacesItAndOverTextKeepsIt) {
    std::string error;
    // Holds NUL bytes and so is no text worth keeping: the settings start the file. The notes
    // below are text, and the settings go behind them after a blank line.
    const std::string binary = Write("picture.ini", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    ASSERT_TRUE(SaveSettings(binary, TSettings::FileDefaults(), error)) << error;
    EXPECT_EQ(Read(binary).rfind("[Elements]\nVin=380\n", 0), 0u);
    const std::string notes = Write("notes.ini", "[Notes]\nauthor=me\n");
    ASSERT_TRUE(SaveSettings(notes, TSettings::FileDefaults(), error)) << error;
    EXPECT_EQ(Read(notes).rfind("[Notes]\nauthor=me\n\n[Elements]\nVin=380\n", 0), 0u);
}

TEST_F(SettingsFile, KeysAreFoundAsSectionDotKey) {
    ASSERT_NE(FindSettingsKey("Clocking.Ton"), nullptr);
    // Section and key match without regard to case, and the row found gives the key in the table's
    // own spelling.
    EXPECT_STREQ(FindSettingsKey("elements.VIN")->Key, "Vin");
    EXPECT_EQ(FindSettingsKey("Elements.Nope"), nullptr);
    EXPECT_EQ(FindSettingsKey("Ton"), nullptr);
}

}  // namespace
