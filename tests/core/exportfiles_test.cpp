// The export folder's housekeeping and the log page's text, without widgets.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/ExportName.h"
#include "core/Views.h"

namespace {

namespace fs = std::filesystem;

// Real files in a temporary folder show which names DeleteOlderExports removes for the export name
// "design" and which it leaves. The other tests need no files: they check how export paths are
// resolved against a base folder, and how LogTail cuts a log to a given number of lines.
TEST(ExportFiles, OlderExportsOfTheNameAreDeletedAndNothingElse) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path base = fs::temp_directory_path() / ("srccalc-exports-" + std::to_string(::getpid()));
    fs::create_directories(base / "out" / "design_data");
    // The prefix "design_" is enough: nothing need follow the underscore, and the extension does
    // not matter.
    const std::vector<std::string> deleted = {"design_old.table", "design_.txt"};
    // Each name misses the prefix in its own way: no underscore, a capital letter, another letter
    // before the underscore, and the prefix not at the start.
    const std::vector<std::string> kept = {"design.table", "Design_1.table", "designx_1.table", "other_design_1.table"};
    for (const auto& names : {deleted, kept})
        for (const std::string& name : names) std::ofstream(base / "out" / name) << "old";

    DeleteOlderExports(base.string(), ExportFolder("out"), "design");
    for (const std::string& name : deleted) EXPECT_FALSE(fs::exists(base / "out" / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(base / "out" / name)) << name;
    // The folder's name has the prefix too, but only files are deleted.
    EXPECT_TRUE(fs::is_directory(base / "out" / "design_data"));

    // The export just written is spared.
    std::ofstream(base / "out" / "design_new.table") << "new";
    std::ofstream(base / "out" / "design_older.table") << "old";
    DeleteOlderExports(base.string(), ExportFolder("out"), "design", (base / "out" / "design_new.table").string());
    EXPECT_TRUE(fs::exists(base / "out" / "design_new.table"));
    EXPECT_FALSE(fs::exists(base / "out" / "design_older.table"));

    // A folder that is not there is no error.
    DeleteOlderExports(base.string(), ExportFolder("missing"), "design");
    // The checks above are EXPECTs, so this cleanup is reached even when one of them fails.
    fs::remove_all(base);
}

TEST(ExportFiles, PathsAreTakenFromTheSettingsFilesFolder) {
    EXPECT_EQ(ExportBase("/designs/a.ini", "/opt/srccalc"), "/designs");
    EXPECT_EQ(ExportBase("", "/opt/srccalc"), "/opt/srccalc");
    EXPECT_EQ(ExportPath("/designs", "out/a.table"), "/designs/out/a.table");
    // An absolute export path is used as it stands, without the base.
    EXPECT_EQ(ExportPath("/designs", "/tmp/a.table"), "/tmp/a.table");
}

TEST(LogPage, ShowsTheLastLinesAfterAMarkForTheRest) {
    struct Case { int lines; std::string shown; };
    const Case cases[] = {
        {0, ""},
        {1, "l0"},
        {3, "l0\nl1\nl2"},
        {4, "[...]\nl1\nl2\nl3"},
    };
    // With a limit of 3, four lines lose l0 and keep l1 to l3; the mark comes on top of the three
    // lines and does not count as one.
    for (const Case& c : cases) {
        std::vector<std::string> log;
        for (int i = 0; i < c.lines; ++i) log.push_back("l" + std::to_string(i));
        EXPECT_EQ(LogTail(log, 3), c.shown) << c.lines << " lines";
    }
}

}  // namespace
