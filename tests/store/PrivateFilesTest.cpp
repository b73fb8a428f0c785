/*
 * Checks the basic promises of the private-file layer. A write leaves its file owner-only or
 * narrower, never replaces a file that is read-only to its owner, writes through a link and keeps
 * it, leaves nothing behind when it fails, and still reaches a folder that can be written but not
 * listed. The no-replace move and the temporaries and files made under a strict umask are checked
 * too. Each test works in a folder from TempFolder, which TearDown removes. Checks that need an
 * ordinary user go through RunUnprivileged and are dropped when no such user exists.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "store/files/FileAccess.h"
#include "tests/store/FileProbes.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/Unprivileged.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_ = TempFolder(); }
    void TearDown() override { fs::remove_all(folder_); }
    // Tests compare this count with the files they made, so any temporary left beside them raises
    // it.
    std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }
    std::string folder_;
};

TEST_F(PrivateFiles, WritesAreOwnerOnlyAndNeverWiden) {
    // Under umask 022 a new file would be 0644, so the expected 0600 shows that the write sets the
    // mode itself.
    const ScopedUmask mask(022);
    struct Case {
        const char* name;
        int existing;  // -1: no file before
        mode_t after;
    } cases[] = {{"new", -1, 0600}, {"wide", 0644, 0600}, {"private", 0600, 0600}, {"narrower", 0400, 0400}};
    for (const auto& c : cases) {
        const std::string path = folder_ + "/" + c.name;
        if (c.existing >= 0) {
            WriteBytes(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        if (c.existing == 0400) {
            // Read-only to its owner: not replaced behind their back. Root writes whatever the mode, so
            // the owner here is an ordinary user; root's own write below still keeps the narrower mode.
            const UnprivilegedRun run = RunUnprivileged(
                folder_,
                [&] {
                    EXPECT_FALSE(WritePrivateFile(path, "new"));
                    EXPECT_EQ(ReadBytes(path), "old");
                },
                [] { return ::testing::Test::HasFailure(); });
            if (run.outcome != UnprivilegedRun::kNoSuchUser) {
                EXPECT_EQ(run.outcome, UnprivilegedRun::kPassed) << run.detail;
            }
            // Only root goes on to write the 0400 file; the file made above still counts in
            // Entries.
            if (::geteuid() != 0) continue;
            // Handed to that user for the check: root's write below is of a file of root's own.
            ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
        }
        std::string error;
        ASSERT_TRUE(WritePrivateFile(path, "new content", &error)) << c.name << ": " << error;
        EXPECT_EQ(ReadBytes(path), "new content") << c.name;
        EXPECT_EQ(ModeOf(path), c.after) << c.name;
    }
    EXPECT_EQ(Entries(), std::size(cases)) << "a temporary was left";
}

TEST_F(PrivateFiles, ALinkIsWrittenThroughAndKept) {
    const std::string target = folder_ + "/real.ini";
    const std::string link = folder_ + "/link.ini";
    WriteBytes(target, "old");
    fs::create_symlink(target, link);
    ASSERT_TRUE(WritePrivateFile(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), "new");
    // The two entries are the target and the link; a replaced link or a leftover temporary would
    // change the count.
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(PrivateFiles, AFailedWriteLeavesNothing) {
    const std::string path = folder_ + "/a folder";
    fs::create_directory(path);
    std::string error;
    EXPECT_FALSE(WritePrivateFile(path, "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WritePrivateFile(folder_ + "/missing/file", "x"));
    // The one entry is the folder itself: neither failed write left a temporary, and the missing
    // subfolder was not made.
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(PrivateFiles, MovingIntoPlaceNeverReplacesWhatIsThere) {
    const std::string from = folder_ + "/from";
    const std::string to = folder_ + "/to";
    WriteBytes(from, "mine");
    WriteBytes(to, "theirs");
    EXPECT_FALSE(MoveIntoPlaceNoReplace(from, to));
    // errno separates a taken name, EEXIST, from other failures.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadBytes(to), "theirs");
    EXPECT_EQ(ReadBytes(from), "mine");
    ASSERT_EQ(::unlink(to.c_str()), 0);
    EXPECT_TRUE(MoveIntoPlaceNoReplace(from, to));
    EXPECT_EQ(ReadBytes(to), "mine");
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(PrivateFiles, AFolderThatCanBeWrittenButNotListedTakesTheFile) {
    const std::string drop = folder_ + "/drop";
    ASSERT_EQ(::mkdir(drop.c_str(), 0700), 0);
    // Root lists every folder: the write is an ordinary user's.
    const UnprivilegedRun run = RunUnprivileged(
        folder_,
        [&] {
            // 0300 allows writing and searching but not reading, so the folder cannot be listed.
            // The mode is put back before the assert so that a failure still leaves the folder
            // removable.
            ASSERT_EQ(::chmod(drop.c_str(), 0300), 0);
            DIR* listing = ::opendir(drop.c_str());
            EXPECT_EQ(listing, nullptr) << "the folder can still be listed";
            if (listing != nullptr) ::closedir(listing);
            const bool written = WritePrivateFile(drop + "/export.csv", "secret");
            ASSERT_EQ(::chmod(drop.c_str(), 0700), 0);
            ASSERT_TRUE(written);
            EXPECT_EQ(ReadBytes(drop + "/export.csv"), "secret");
            EXPECT_EQ(ModeOf(drop + "/export.csv"), 0600u);
            // Exactly one entry: nothing was left beside the file even though the writer could not
            // list the folder.
            EXPECT_EQ(std::distance(fs::directory_iterator(drop), {}), 1);
        },
        [] { return ::testing::Test::HasFailure(); });
    if (run.outcome == UnprivilegedRun::kNoSuchUser) GTEST_SKIP() << run.detail;
    EXPECT_EQ(run.outcome, UnprivilegedRun::kPassed) << run.detail;
}

TEST_F(PrivateFiles, TemporariesAreOwnerOnlyUnderAStrictUmask) {
    // umask 0277 strips the owner's write bit as well, so 0600 below shows that temporaries and
    // new files get their mode regardless of the umask.
    const ScopedUmask mask(0277);
    std::string temp;
    const int fd = CreatePrivateTempBeside(folder_ + "/target", temp);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ModeOf(temp), 0600u);
    // rfind at position 0 is a starts-with check on the target's name followed by ".qvtmp-".
    EXPECT_EQ(fs::path(temp).filename().string().rfind("target.qvtmp-", 0), 0u) << temp;
    const int made = CreatePrivateFile(folder_ + "/made");
    ASSERT_GE(made, 0);
    ::close(made);
    EXPECT_EQ(ModeOf(folder_ + "/made"), 0600u);
    // An existing name is refused with EEXIST, not opened.
    EXPECT_LT(CreatePrivateFile(folder_ + "/made"), 0);
    EXPECT_EQ(errno, EEXIST);
}

}  // namespace
}  // namespace qv::test
