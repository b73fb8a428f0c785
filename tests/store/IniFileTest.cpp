/*
 * Checks the settings-file layer in memory and on disk. It covers how values, names and integers
 * round-trip, which writes are refused with the file left byte for byte as it was, how lines not
 * set are kept, and how line ends and leading marks are normalised. On the file side, writes must
 * leave a 0600 file and no temporary. A path that cannot be read, or is not this user's regular
 * file, is never replaced, and writers on separate threads lose no keys. Each IniFile test works
 * in its own temporary folder, which is removed afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "store/support/IniFile.h"
#include "tests/store/FileProbes.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/Unprivileged.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = TempFolder();
        path_ = folder_ + "/quivra.ini";
    }
    void TearDown() override {
        ::chmod(path_.c_str(), 0600);
        fs::remove_all(folder_);
    }
    // Counts the folder's entries, so a temporary left beside the settings file shows up as one
    // entry too many.
    std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }
    std::string folder_;
    std::string path_;
};

TEST_F(IniFile, ValuesComeBackAsWritten) {
    // Each value is written alone to section S, must read back exactly, and must stand in the file
    // as the line shown. Values with leading or trailing blanks, or that both start and end with a
    // quote, are wrapped in quotes. A lone or unbalanced quote, separators and comment signs are
    // written bare.
    const struct {
        std::string value;
        std::string line;  // as it stands in the file
    } cases[] = {
        {"plain", "k=plain"},
        {" lead", "k=\" lead\""},
        {"trail\t", "k=\"trail\t\""},
        {"\"quoted\"", "k=\"\"quoted\"\""},
        {"\"", "k=\""},
        {"\"half", "k=\"half"},
        {"a=b;c#d [x]", "k=a=b;c#d [x]"},
        {"", "k="},
        {"\xE7\xAC\x94\xE8\xAE\xB0 /my notes.qvdbx", "k=\xE7\xAC\x94\xE8\xAE\xB0 /my notes.qvdbx"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(IniWriteStrings(path_, "S", {{"k", c.value}})) << c.line;
        EXPECT_EQ(IniReadString(path_, "S", "k", "missing"), c.value) << c.line;
        // The whole file is compared, so each write must replace the previous value of k rather
        // than add a line.
        EXPECT_EQ(ReadBytes(path_), "[S]\n" + c.line + "\n");
    }
}

TEST_F(IniFile, HandWrittenValuesAreTrimmedAndUnquotedOnce) {
    // Reading trims blanks around key and value, then strips one pair of surrounding quotes. So b
    // keeps its inner blanks, c reads empty, and d loses only its outer pair. The CR LF ending d's
    // line is not part of the value.
    WriteBytes(path_, "[S]\n  a  =  x y  \nb=\" y \"\nc=\"\"\nd=\"\"z\"\"\r\n");
    const std::pair<const char*, const char*> cases[] = {{"a", "x y"}, {"b", " y "}, {"c", ""}, {"d", "\"z\""}};
    for (const auto& [key, value] : cases) EXPECT_EQ(IniReadString(path_, "S", key, "missing"), value) << key;
}

TEST_F(IniFile, NamesMatchIgnoringCaseAndKeepTheFilesSpelling) {
    WriteBytes(path_, "[notify]\nlastmessageat=12\n");
    EXPECT_EQ(IniReadInt(path_, "Notify", "LastMessageAt", 0), 12);
    EXPECT_EQ(IniReadInt(path_, "NOTIFY", "LASTMESSAGEAT", 0), 12);
    // The write finds the existing section and key despite the difference in case, and keeps their
    // lowercase spelling in the file.
    ASSERT_TRUE(IniWriteStrings(path_, "Notify", {{"LastMessageAt", "13"}}));
    EXPECT_EQ(ReadBytes(path_), "[notify]\nlastmessageat=13\n");
}

TEST_F(IniFile, IntegersAreDecimalOrHexadecimal) {
    // Accepted are optional blanks and sign with decimal or 0x/0X hex within int range. 2147483648
    // and 0x80000000 overflow int and fall back, and so do words, empty text, a bare prefix or
    // sign, a fraction and trailing letters.
    const struct {
        const char* text;
        int value;  // -99 is the fallback
    } cases[] = {
        {"12", 12},
        {" -5 ", -5},
        {"+7", 7},
        {"0x1F", 31},
        {"0X10", 16},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", -99},
        {"0x80000000", -99},
        {"soon", -99},
        {"", -99},
        {"0x", -99},
        {"1.5", -99},
        {"12abc", -99},
        {"-", -99},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(IniWriteStrings(path_, "Notify", {{"LastMessageAt", c.text}}));
        EXPECT_EQ(IniReadInt(path_, "Notify", "LastMessageAt", -99), c.value) << '"' << c.text << '"';
    }
    EXPECT_EQ(IniReadInt(path_, "Notify", "Missing", -99), -99);
}

// A value with a line break would add a key of its own choosing (say "ready=1") to the file.
TEST_F(IniFile, RefusedWritesLeaveTheFileAsItWas) {
    // Each case leaves the key empty, or puts a line break, a bracket, a leading or trailing
    // blank, an equals sign or a leading comment sign where it would change how the written line
    // parses.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Update", "target", "/opt\nready=1"},
        {"Update", "target", "a\rb"},
        {"Update", "a\nb", "1"},
        {"Up\ndate", "k", "1"},
        {"Up]date", "k", "1"},
        {" Update", "k", "1"},
        {"Update", "", "1"},
        {"Update", " k", "1"},
        {"Update", "k ", "1"},
        {"Update", "a=b", "1"},
        {"Update", "[k", "1"},
        {"Update", ";k", "1"},
        {"Update", "#k", "1"},
    };
    const std::string before = "; mine\n[Update]\nready=0\n";
    WriteBytes(path_, before);
    for (const auto& c : cases) {
        // Nothing at all is written: not even the good value before the bad one.
        EXPECT_FALSE(IniWriteStrings(path_, c.section, {{"good", "1"}, {c.key, c.value}})) << c.section << "/" << c.key;
        EXPECT_EQ(ReadBytes(path_), before) << c.section << "/" << c.key;
        // CanSet gives the same verdict with no file involved.
        EXPECT_FALSE(IniDocument::CanSet(c.section, c.key, c.value));
    }
    EXPECT_EQ(IniReadString(path_, "Update", "ready"), "0");
}

TEST_F(IniFile, LinesNotSetAreWrittenBackAsTheyWere) {
    // The input mixes a leading mark, CR LF, comments, stray text, a key with no name, an unclosed
    // section header and undecodable bytes; the writes below must leave all of these as they are.
    WriteBytes(path_,
               "\xEF\xBB\xBF; comment\r\n# hash\n\nstray text\n[ Cloud ]\n  user = u  \n=novalue\n[broken\n\n"
               "[Other] ; note\nx=1\n\xFF\xFE raw bytes\n[Update]\nready=1");
    // "cloud" matches "[ Cloud ]" despite blanks and case. The new key goes at the end of that
    // section, which runs through the "[broken" line and stops before the blank line after it.
    ASSERT_TRUE(IniWriteStrings(path_, "cloud", {{"new", "1"}}));
    ASSERT_TRUE(IniWriteStrings(path_, "Other", {{"X", "2"}}));
    // A section missing from the file is appended at the end, after a line break is added to the
    // last line, which lacked one.
    ASSERT_TRUE(IniWriteStrings(path_, "Last", {{"k", "v"}}));
    // Only the leading mark and the CRs are gone. x changed in place under "[Other] ; note", which
    // still counts as that section's header.
    EXPECT_EQ(ReadBytes(path_),
              "; comment\n# hash\n\nstray text\n[ Cloud ]\n  user = u  \n=novalue\n[broken\nnew=1\n\n"
              "[Other] ; note\nx=2\n\xFF\xFE raw bytes\n[Update]\nready=1\n[Last]\nk=v\n");
    EXPECT_EQ(IniReadString(path_, "Cloud", "user"), "u");
    EXPECT_EQ(IniReadString(path_, "Update", "ready"), "1");
}

TEST(IniDocumentLines, EveryCrBeforeTheLineBreakIsPartOfTheLineEnd) {
    for (const char* text : {"a=1\r\n", "a=1\r\r\n", "a=1\r\r\r\n", "a=1\r"}) {
        // Any run of CRs before an LF, or a CR at the end of the text, becomes one LF, and a
        // second pass changes nothing.
        const std::string once = IniDocument::Parse(text).Serialise();
        EXPECT_EQ(once, "a=1\n") << text;
        EXPECT_EQ(IniDocument::Parse(once).Serialise(), once) << text;
    }
}

// The mark is dropped on writing, so a mark repeated after it would become the file's own mark and
// change what the first line reads after the next write.
TEST_F(IniFile, AWriteLeavesTheFirstLineReadingAsItDid) {
    // One, two and three marks in a row are all stripped on parsing.
    for (const char* marks : {"\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF"}) {
        const std::string text = std::string(marks) + "[Config]\nPath=/a\n";
        EXPECT_EQ(IniDocument::Parse(text).Serialise(), "[Config]\nPath=/a\n") << text.size();
        WriteBytes(path_, text);
        const std::string before = IniReadString(path_, "Config", "Path", "none");
        ASSERT_TRUE(IniWriteStrings(path_, "Other", {{"k", "v"}}));
        ASSERT_TRUE(IniWriteStrings(path_, "Other", {{"k", "w"}}));
        EXPECT_EQ(IniReadString(path_, "Config", "Path", "none"), before) << text.size();
        EXPECT_EQ(before, "/a") << text.size();
    }
}

TEST(IniDocumentLines, ACrAloneEndsALineSoEveryValueReadCanBeWrittenBack) {
    // A CR alone, CR LF and an unterminated last line all end a line, so Path reads /a rather than
    // the rest of the text, and setting that value back succeeds.
    IniDocument doc = IniDocument::Parse("[Config]\rPath=/a\rb=c\r\nTagTitle=t");
    std::string value;
    ASSERT_TRUE(doc.Find("Config", "Path", &value));
    EXPECT_EQ(value, "/a");
    EXPECT_TRUE(doc.Set("Config", "Path", value));
    ASSERT_TRUE(doc.Find("Config", "b", &value));
    EXPECT_EQ(value, "c");
    EXPECT_EQ(doc.Serialise(), "[Config]\nPath=/a\nb=c\nTagTitle=t\n");
}

TEST_F(IniFile, SectionsAreClearedInPlaceAndErasedEverywhere) {
    IniDocument doc = IniDocument::Parse("[Recent]\ndb0=/a\n[Cloud]\nuser=u\n[recent]\ndb1=/b\n");
    // ClearSection empties only the first matching section and keeps its header in place, so the
    // Set that follows refills it there; the later [recent] keeps db1.
    doc.ClearSection("RECENT");
    ASSERT_TRUE(doc.Set("Recent", "db0", "/c"));
    EXPECT_EQ(doc.Serialise(), "[Recent]\ndb0=/c\n[Cloud]\nuser=u\n[recent]\ndb1=/b\n");
    // EraseSection removes every section matching without regard to case, headers included.
    doc.EraseSection("Recent");
    EXPECT_EQ(doc.Serialise(), "[Cloud]\nuser=u\n");
    std::string value;
    EXPECT_FALSE(doc.Find("Recent", "db1", &value));
    ASSERT_TRUE(IniWriteStrings(path_, "Recent", {{"db0", "/a"}}));
    ASSERT_TRUE(IniWriteStrings(path_, "Cloud", {{"user", "u"}}));
    ASSERT_TRUE(IniEraseSection(path_, "recent"));
    EXPECT_EQ(ReadBytes(path_), "[Cloud]\nuser=u\n");
}

TEST_F(IniFile, WritesAreOwnerOnlyAndNeverWiden) {
    // A umask of 022 would let group and others read a new file; the writes must still give 0600.
    const ScopedUmask mask(022);
    // Folders missing from a fresh path are created.
    const std::string fresh = folder_ + "/new/folder/quivra.ini";
    ASSERT_TRUE(IniWriteStrings(fresh, "Notify", {{"LastMessageAt", "5"}}));
    EXPECT_EQ(ModeOf(fresh), 0600u);
    WriteBytes(path_, "[option]\nlang=cn\n");
    // A file that is already 0644 is narrowed to 0600 by the write, and its other section
    // survives.
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    ASSERT_TRUE(IniWriteStrings(path_, "Notify", {{"LastMessageAt", "6"}}));
    EXPECT_EQ(ModeOf(path_), 0600u);
    EXPECT_EQ(IniReadString(path_, "option", "lang"), "cn");
    EXPECT_EQ(Entries(), 2u) << "a temporary was left beside the file";
}

TEST_F(IniFile, AFileThatCannotBeReadIsNeverReplaced) {
    const std::string folderAtPath = folder_ + "/folder.ini";
    fs::create_directory(folderAtPath);
    bool readable = true;
    // A folder at the path cannot be read as a file, so no write may replace it.
    IniLoad(folderAtPath, &readable);
    EXPECT_FALSE(readable);
    EXPECT_FALSE(IniWriteStrings(folderAtPath, "Notify", {{"LastMessageAt", "1"}}));
    EXPECT_TRUE(fs::is_directory(folderAtPath));

    IniLoad(folder_ + "/missing.ini", &readable);
    EXPECT_TRUE(readable) << "a missing file is an empty one";
    EXPECT_EQ(IniReadString(folder_ + "/missing.ini", "Notify", "LastMessageAt", "none"), "none");

    // A file its owner may write but not read. Root reads every file: the owner is an ordinary user.
    WriteBytes(path_, "[Recent]\ndb0=/a\n");
    ASSERT_EQ(::chmod(path_.c_str(), 0200), 0);
    // The work runs as an ordinary user, since root could read the 0200 file. The second lambda
    // tells whether the work recorded a gtest failure.
    const UnprivilegedRun run = RunUnprivileged(
        folder_,
        [&] {
            bool readable = true;
            IniLoad(path_, &readable);
            EXPECT_FALSE(readable);
            EXPECT_FALSE(IniWriteStrings(path_, "Notify", {{"LastMessageAt", "1"}}));
            EXPECT_FALSE(IniEraseSection(path_, "Recent"));
            EXPECT_FALSE(IniUpdate(path_, [](IniDocument&) {}));
        },
        [] { return ::testing::Test::HasFailure(); });
    // The test is skipped rather than failed when no ordinary user is available to run as.
    if (run.outcome == UnprivilegedRun::kNoSuchUser) GTEST_SKIP() << run.detail;
    EXPECT_EQ(run.outcome, UnprivilegedRun::kPassed) << run.detail;
    // The file is made readable again only to check that none of the four calls changed it.
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
    EXPECT_EQ(ReadBytes(path_), "[Recent]\ndb0=/a\n");
    EXPECT_EQ(Entries(), 2u) << "a temporary was left beside the file";
}

// False when work has not returned within the limit: a read that waits on a FIFO fails the test instead
// of holding it. The work keeps its own state, as it may outlive the test.
bool ReturnsWithin(std::chrono::milliseconds limit, std::function<void()> work) {
    // The promise is shared with the thread, so setting it after a timeout still has a live
    // target. The thread is detached because work stuck on a FIFO could never be joined.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([done, work = std::move(work)] {
        work();
        done->set_value();
    }).detach();
    return returned.wait_for(limit) == std::future_status::ready;
}

// Only a regular file of this user is read or written at the settings path: a FIFO there would hold the
// start for ever, a link is not followed, and a device or another user's file is left as it is.
TEST_F(IniFile, OnlyARegularFileOfThisUserIsReadOrWritten) {
    enum class Kind { Fifo, Link, Device, OtherUsersFile };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {{"a FIFO", Kind::Fifo},
                 {"a link to a settings file", Kind::Link},
                 {"a device", Kind::Device},
                 {"another user's file", Kind::OtherUsersFile}};
    const std::string target = folder_ + "/elsewhere.ini";
    const std::string content = "[Recent]\ndb0=/a\n";
    WriteBytes(target, content);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool root = ::geteuid() == 0;
        // Only root can make a device or a file owned by someone else, so other users skip those
        // two cases.
        if ((c.kind == Kind::Device || c.kind == Kind::OtherUsersFile) && !root) continue;  // only root makes them
        // Each kind gets its own path numbered by its enum value; for example, the FIFO is at
        // 0.ini.
        const std::string path = folder_ + "/" + std::to_string(static_cast<int>(c.kind)) + ".ini";
        switch (c.kind) {
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Kind::Link:
                fs::create_symlink(target, path);
                break;
            case Kind::Device:
                ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);  // what /dev/null is
                break;
            case Kind::OtherUsersFile:
                WriteBytes(path, content);
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                break;
        }
        struct stat before {};
        // The entry's inode, mode and owner are taken with lstat beforehand, to show afterwards
        // that it was neither replaced nor changed.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        // The results live in shared_ptrs because hung work may outlive this loop iteration.
        auto readable = std::make_shared<bool>(true);
        auto wrote = std::make_shared<bool>(true);
        ASSERT_TRUE(ReturnsWithin(std::chrono::seconds(5), [path, readable, wrote] {
            IniLoad(path, readable.get());
            *wrote = IniWriteStrings(path, "Notify", {{"LastMessageAt", "1"}});
        })) << "the read waits";
        EXPECT_FALSE(*readable);
        EXPECT_FALSE(*wrote);
        // Reads also give the fallback: neither the content behind the link nor the other user's
        // file is used.
        EXPECT_EQ(IniReadString(path, "Recent", "db0", "none"), "none");
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // The link's target keeps its content, so no write went through the link.
        EXPECT_EQ(ReadBytes(target), content);
        if (c.kind == Kind::OtherUsersFile) {
            EXPECT_EQ(ReadBytes(path), content);
        }
    }
}

// The cloud code writes from its workers while the main thread writes the settings.
TEST_F(IniFile, WritesFromThreadsDoNotLoseKeys) {
    constexpr int kCount = 40;
    // Three threads each write 40 keys, one write per key, to their own section of the same file.
    // If the read and replace of two writes interleaved, one of them would drop the other's key.
    auto writer = [&](const std::string& section) {
        for (int i = 0; i < kCount; ++i) IniWriteStrings(path_, section, {{"k" + std::to_string(i), "v"}});
    };
    std::thread a(writer, "Notify");
    std::thread b(writer, "Update");
    writer("Recent");
    a.join();
    b.join();
    for (const char* section : {"Notify", "Update", "Recent"})
        for (int i = 0; i < kCount; ++i)
            EXPECT_EQ(IniReadString(path_, section, "k" + std::to_string(i)), "v") << section << i;
}

}  // namespace
}  // namespace qv::test
