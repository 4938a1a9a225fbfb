/*
 * Takes settings through real files in both directions: text into a record, and a record into text
 * that may already hold other lines. Each test works in a folder made before it and removed after
 * it. Load starts from the window's initial record, so a key the loader failed to set would show a
 * stale value. The saving tests compare the text itself, spacing and line ends included, since
 * loading alone would not reveal a lost note.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "SettingsRecord.h"

namespace {

namespace fs = std::filesystem;

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs that go on at the same time out of each
        // other's files.
        folder = fs::temp_directory_path() / ("srccalc-settings-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Binary mode keeps "\r\n" as given. The stream is a temporary, closed at the end of its
    // statement, so the text is complete when the path is returned. A file of that name is
    // replaced.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Read in binary so that comparisons see the true line ends. A file that does not open gives
    // an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // EXPECT rather than ASSERT, which cannot leave a function that returns a value; after a
    // failed load the test goes on with the record as it is.
    TSettings Load(const std::string& text) {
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
    // A number that cannot be read gives 4000, not 0.
    EXPECT_EQ(s.ExportResolution, 4000);
    EXPECT_EQ(s.Ls1, "");          // a text is taken as it stands, also empty
    EXPECT_EQ(s.ExportName, "");
    EXPECT_EQ(s.U, "5\u00B5");     // UTF-8 kept byte for byte
    // Loading does not check a text that stands for a number; "x" is kept as it is.
    EXPECT_EQ(s.Steps, "x");
}

TEST_F(SettingsFile, SaveAndLoadGiveTheSameRecord) {
    // Values unlike the defaults, among them a decimal comma and an empty R2, which must not come
    // back as 100m.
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
    for (const TSettings& record : {TSettings::WindowInitial(), TSettings::FileDefaults(), odd}) {
        const std::string path = (folder / "round.ini").string();
        std::string error;
        ASSERT_TRUE(SaveSettings(path, record, error)) << error;
        // Starting from the file defaults, a key that was not saved comes back as its default and
        // differs from the record wherever the record does.
        TSettings loaded = TSettings::FileDefaults();
        ASSERT_TRUE(LoadSettings(path, loaded, error)) << error;
        EXPECT_EQ(loaded, record);
        // Saving merges into an existing file, so the next record needs a path where none is left.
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
}

TEST_F(SettingsFile, SavingKeepsWhatElseTheFileHolds) {
    // A file as the calculator writes it, with a user's notes around its keys.
    std::string error;
    const std::string path = (folder / "kept.ini").string();
    ASSERT_TRUE(SaveSettings(path, TSettings::WindowInitial(), error));
    const std::string notes = "[Notes]\n; who and why\nauthor = me\nrevision=7\n\n";
    std::string original = Read(path);
    // The notes go in front of [Clocking], between two sections the calculator writes itself.
    const std::size_t clocking = original.find("[Clocking]");
    original.insert(clocking, notes);
    original.insert(original.find("Vin=380"), "; measured at the bench\n");
    original.replace(original.find("Toff=50n"), 8, "Toff = 50n   ");
    Write("kept.ini", original);

    TSettings changed = TSettings::WindowInitial();
    changed.Vin = "400";
    ASSERT_TRUE(SaveSettings(path, changed, error)) << error;
    // Only two lines may differ. Vin takes its new value; Toff keeps its value and the blanks
    // around "=", but loses the three at its end.
    std::string expected = original;
    expected.replace(expected.find("Vin=380"), 7, "Vin=400");
    expected.replace(expected.find("Toff = 50n   "), 13, "Toff = 50n");
    EXPECT_EQ(Read(path), expected);

    // Keys and sections the file lacks are added where they belong.
    Write("partial.ini", "; design B\r\n[Elements]\r\nVin=100\r\n\r\n[Mine]\r\nx=1\r\n");
    const std::string partial = (folder / "partial.ini").string();
    ASSERT_TRUE(SaveSettings(partial, changed, error)) << error;
    const std::string text = Read(partial);
    // rfind from position 0 tests for a beginning. The added Cq1 line takes the "\r\n" of the
    // file.
    EXPECT_EQ(text.rfind("; design B\r\n[Elements]\r\nVin=400\r\nCq1=40p\r\n", 0), 0u) << text;
    // Missing keys follow the last one of their section, before the blank line; a missing section
    // goes to the end, behind the user's own.
    EXPECT_NE(text.find("Resonance=50\r\n\r\n[Mine]\r\nx=1\r\n\r\n[Clocking]\r\nTon=3u\r\n"), std::string::npos) << text;
    TSettings loaded;
    ASSERT_TRUE(LoadSettings(partial, loaded, error));
    EXPECT_EQ(loaded, changed);
}

TEST_F(SettingsFile, UnreadableAndUnwritableFiles) {
    TSettings s = TSettings::WindowInitial();
    std::string error;
    EXPECT_FALSE(LoadSettings((folder / "missing.ini").string(), s, error));
    EXPECT_FALSE(error.empty());
    // A failed load leaves the record as it was.
    EXPECT_EQ(s, TSettings::WindowInitial());
    error.clear();
    // Saving does not create missing folders; it fails with a message.
    EXPECT_FALSE(SaveSettings((folder / "no" / "such" / "folder.ini").string(), s, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SettingsFile, KeysAreFoundAsSectionDotKey) {
    ASSERT_NE(FindSettingsKey("Clocking.Ton"), nullptr);
    // Section and key match in either case, and the entry found gives the key's own spelling.
    EXPECT_STREQ(FindSettingsKey("elements.VIN")->Key, "Vin");
    EXPECT_EQ(FindSettingsKey("Elements.Nope"), nullptr);
    EXPECT_EQ(FindSettingsKey("Ton"), nullptr);
}

}  // namespace
