/*
 * Exercises WriteFileAtomically and SamePath on a real file system: replacement, failed writes,
 * symbolic links, devices and read-only places. Each test gets a fresh folder from the fixture,
 * calls the function there and reads back the contents, and the folder's listing where leftovers
 * matter. It needs a POSIX system that has /dev/full.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "numeric/OutputFile.h"

namespace {

namespace fs = std::filesystem;

class OutputFile : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("srccalc-output-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // A test may leave the folder at mode 0555, in which nothing can be deleted, so the
        // owner's rights must return before remove_all.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    std::string Put(const std::string& name, const std::string& text) const {
        // The stream is a temporary: the file is flushed and closed when this statement ends,
        // before a test reads it or changes its mode.
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The folder's entries, to show that no temporary file stays behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // directory_iterator promises no order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

TEST_F(OutputFile, ReplacesTheFileAndLeavesNothingElse) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("a.table"), "new", error)) << error;
    EXPECT_EQ(Read(Path("a.table")), "new");
    // A name that a writer might pick for its own temporary file; it must be neither overwritten
    // nor removed.
    const std::string user = Put("a.table.tmp", "the user's own file");
    ASSERT_TRUE(WriteFileAtomically(Path("a.table"), "newer", error)) << error;
    EXPECT_EQ(Read(Path("a.table")), "newer");
    EXPECT_EQ(Read(user), "the user's own file");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.table", "a.table.tmp"}));
}

TEST_F(OutputFile, AFailedWriteKeepsTheOldFile) {
    // Written before the limit drops, since 420 KiB would not fit under 64 KiB either.
    const std::string old(420 * 1024, 'o');
    const std::string path = Put("old.table", old);
    // A file size limit makes the write fail part way, as a full disk would;
    // its signal must not end the program.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    // Only the soft limit is lowered, so the process may raise it again without privileges. Of the
    // 500 KiB to write, at most the first 64 fit.
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string error;
    const bool written = WriteFileAtomically(path, std::string(500 * 1024, 'n'), error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // signal returns the disposition it replaces, so SIG_DFL here shows that the write left no
    // handler of its own behind.
    EXPECT_EQ(::signal(SIGXFSZ, SIG_DFL), SIG_DFL);  // the disposition is restored
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("old file is kept"), std::string::npos) << error;
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"old.table"});
}

TEST_F(OutputFile, WritesThroughALinkAndKeepsPermissions) {
    const std::string target = Put("design.ini", "old");
    ::chmod(target.c_str(), 0600);
    // The link's text is relative, so it has to be resolved from the link's folder, not from the
    // working directory.
    fs::create_symlink("design.ini", Path("link.ini"));
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path("link.ini"), "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(Path("link.ini")));
    EXPECT_EQ(Read(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A link whose target does not exist yet creates the target.
    fs::create_symlink("later.ini", Path("dangling.ini"));
    ASSERT_TRUE(WriteFileAtomically(Path("dangling.ini"), "made", error)) << error;
    EXPECT_EQ(Read(Path("later.ini")), "made");
    EXPECT_TRUE(fs::is_symlink(Path("dangling.ini")));
    // Links in a loop are an error, not a hang.
    fs::create_symlink("loop2", Path("loop1"));
    fs::create_symlink("loop1", Path("loop2"));
    EXPECT_FALSE(WriteFileAtomically(Path("loop1"), "x", error));
    EXPECT_NE(error.find("loop"), std::string::npos) << error;
}

TEST_F(OutputFile, ReportsWhatFailed) {
    struct Case {
        std::string Path, Expected;
    } cases[] = {
        {Path("missing/x.table"), "creating a file in the folder"},
        {folder.string(), "is a folder"},
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(c.Path, "x", error)) << c.Path;
        EXPECT_NE(error.find(c.Expected), std::string::npos) << c.Path << ": " << error;
    }
    // Devices take the bytes directly.
    std::string error;
    EXPECT_TRUE(WriteFileAtomically("/dev/null", "x", error)) << error;
    // This device can be opened but fails each write with ENOSPC, so an error on the direct path
    // must be reported too.
    EXPECT_FALSE(WriteFileAtomically("/dev/full", "x", error));
    EXPECT_NE(error.find("No space"), std::string::npos) << error;
}

TEST_F(OutputFile, ReadOnlyFilesAndFoldersStayUnchanged) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write anything";
    const std::string path = Put("ro.table", "old");
    ::chmod(path.c_str(), 0444);
    std::string error;
    // Renaming a new file over this one would need write permission on the folder only, which is
    // still there, so the refusal has to come from the file's own mode.
    EXPECT_FALSE(WriteFileAtomically(path, "new", error));
    EXPECT_EQ(Read(path), "old");
    ::chmod(path.c_str(), 0644);
    ::chmod(folder.c_str(), 0555);
    // Now the file is writable but its folder takes no new entries; the write must fail rather
    // than change the file in place.
    EXPECT_FALSE(WriteFileAtomically(path, "new", error));
    EXPECT_EQ(Read(path), "old");
}

TEST_F(OutputFile, SamePathSeesThroughSpellingsAndLinks) {
    Put("a.ini", "x");
    fs::create_symlink("a.ini", Path("link.ini"));
    fs::create_directories(folder / "sub");
    EXPECT_TRUE(SamePath(Path("a.ini"), Path("sub/../a.ini")));
    EXPECT_TRUE(SamePath(Path("a.ini"), Path("link.ini")));
    EXPECT_TRUE(SamePath(Path("new.table"), Path("sub/../new.table")));  // neither exists
    EXPECT_FALSE(SamePath(Path("a.ini"), Path("b.ini")));
    // Both are missing, like the matching pair above, so the answer has to rest on the names.
    EXPECT_FALSE(SamePath(Path("new.table"), Path("new.log")));
}

}  // namespace
