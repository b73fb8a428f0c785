// What a private write follows, what it leaves beside the file and what a failing disk does to it: links
// only where the protected-link rule follows them, no temporary of a dead writer left behind, the named
// way for file systems without unnamed files, and a failed folder sync failing the write.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "store/collection/TDataModuleDb.h"
#include "store/files/FileAccess.h"
#include "store/support/IniFile.h"
#include "tests/store/FileProbes.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/LockProbe.h"
#include "tests/support/Unprivileged.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Puts the system's own file layer back whatever the test did.
class ScopedSeams {
public:
    explicit ScopedSeams(const PrivateFileSeams& seams) { SetPrivateFileSeams(seams); }
    ~ScopedSeams() { SetPrivateFileSeams({}); }
};

class PrivateFileWrites : public ::testing::Test {
protected:
    void SetUp() override { folder_ = TempFolder(); }
    void TearDown() override {
        SetPrivateFileSeams({});
        fs::remove_all(folder_);
    }
    std::string folder_;
};

TEST_F(PrivateFileWrites, ALinkIsFollowedOnlyWhereTheProtectedLinkRuleFollowsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"sticky shared folder, link of another user", 01777, 0, kOtherUser, false},
        {"sticky shared folder, link of the user", 01777, 0, 0, true},
        {"sticky shared folder of the link's owner", 01777, kOtherUser, kOtherUser, true},
        {"shared folder without the sticky bit", 0777, 0, kOtherUser, true},
        {"sticky folder not writable by all", 01775, 0, kOtherUser, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string victim = folder_ + "/victim.ini";
        const std::string shared = folder_ + "/shared";
        fs::remove_all(shared);
        WriteBytes(victim, "the user's own file");
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
        const std::string link = shared + "/export.csv";
        fs::create_symlink(victim, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);

        FileFailure failure;
        const bool written = WritePrivateFile(link, "the export", failure);
        EXPECT_EQ(written, c.followed) << failure.text;
        EXPECT_EQ(ReadBytes(victim), c.followed ? "the export" : "the user's own file");
        EXPECT_TRUE(fs::is_symlink(link)) << "the link itself is never replaced";
        EXPECT_EQ(Names(shared), std::set<std::string>{"export.csv"}) << "nothing else is written";
        if (!c.followed) {
            EXPECT_EQ(failure.kind, FileRefusal::kForeignLink);
            EXPECT_FALSE(failure.text.empty());
        }
    }
}

TEST_F(PrivateFileWrites, ALinkToAForeignLinkIsRefusedToo) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    const std::string victim = folder_ + "/victim";
    const std::string shared = folder_ + "/shared";
    WriteBytes(victim, "kept");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    fs::create_symlink(victim, shared + "/planted");
    ASSERT_EQ(::lchown((shared + "/planted").c_str(), kOtherUser, 0), 0);
    fs::create_symlink(shared + "/planted", folder_ + "/mine");
    FileFailure failure;
    EXPECT_FALSE(WritePrivateFile(folder_ + "/mine", "export", failure));
    EXPECT_EQ(failure.kind, FileRefusal::kForeignLink);
    EXPECT_EQ(ReadBytes(victim), "kept");
}

// What a dead writer left in the folder goes, whatever file it was for (an export, a creation, a password
// change, a settings write): a file named as a temporary that bears the mark of its name. What a writer
// still at work holds, another user's file, a folder, and every file without the mark stay: files the user
// named alike ("diary.qvtmp-backup"), a copy that carries the mark of another name, and what older builds
// left without a mark (hidden temporaries).
TEST_F(PrivateFileWrites, TheNextWriteCreationAndOpenRemoveWhatDeadWritersLeft) {
    struct Operation {
        const char* name;
        const char* file;
        std::function<bool(const std::string&)> run;
    } operations[] = {
        {"export", "export.csv", [](const std::string& path) { return WritePrivateFile(path, "rows"); }},
        {"creation", "main.qvdbx",
         [](const std::string& path) { return TDataModuleDb().CreateDatabase(Utf8ToUtf16(path)); }},
        {"open", "main.qvdbx",
         [](const std::string& path) {
             if (!TDataModuleDb().CreateDatabase(Utf8ToUtf16(path + ".model"))) return false;
             fs::rename(path + ".model", path);
             return TDataModuleDb().OpenDatabase(Utf8ToUtf16(path), u"");
         }},
        {"password change", "main.qvdbx",
         [](const std::string& path) {
             if (!TDataModuleDb().CreateDatabase(Utf8ToUtf16(path + ".model"))) return false;
             fs::rename(path + ".model", path);
             TDataModuleDb db;
             if (!db.OpenDatabase(Utf8ToUtf16(path), u"")) return false;
             // What the open removed comes back, so that the change alone has to clear it.
             WriteStaleTemporary((fs::path(path).parent_path() / "other.csv.qvtmp-XyZ789").string(), "left again");
             return db.ChangeDatabasePassword(u"", u"n3w");
         }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        const std::string folder = folder_ + "/" + operation.name;
        fs::create_directory(folder);
        const std::string name = operation.file;
        auto beside = [&](const std::string& entry) { return folder + "/" + entry; };
        const std::string stale[] = {name + ".qvtmp-AbC123", "other.csv.qvtmp-XyZ789", "new.qvdbx.qvtmp-Q1w2E3",
                                     "quivra.ini.qvtmp-zzzzzz"};
        const std::string busy = name + ".qvtmp-Busy42";
        const std::string foreign = name + ".qvtmp-Other7";
        const std::string copy = name + ".qvtmp-Copy12";
        std::set<std::string> kept = {
            name + ".backup",         "." + name + ".AbC123",       name + ".qvtmp-AbC12",
            ".qvtmp-AbC123",          "notes.qvtmp-AbC1_3",         "diary.qvtmp-backup",
            "passwords.qvtmp-backup", "." + name + ".qvtmp-Old123", ".other.csv.qvtmp-AbC123"};
        for (const std::string& entry : kept) WriteBytes(beside(entry), "not a stale temporary");
        for (const std::string& entry : stale) WriteStaleTemporary(beside(entry), "plain text a killed writer left");
        WriteStaleTemporary(beside(busy), "at work");
        WriteStaleTemporary(beside(copy), "a copy of a temporary", name + ".qvtmp-AbC123");
        kept.insert({busy, copy});
        fs::create_directory(beside(name + ".qvtmp-Folder"));
        kept.insert(name + ".qvtmp-Folder");
        if (::geteuid() == 0) {
            WriteStaleTemporary(beside(foreign), "another user's");
            ASSERT_EQ(::chown(beside(foreign).c_str(), kOtherUser, 0), 0);
            kept.insert(foreign);
        }
        // Held by a writer at work: its lock cannot be taken.
        const int holder = ::open(beside(busy).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);

        ASSERT_TRUE(operation.run(beside(name)));
        ::close(holder);
        std::set<std::string> left = Names(folder);
        left.erase(name);
        left.erase(name + "-journal");
        EXPECT_EQ(left, kept);
        for (const std::string& entry : kept) {
            if (fs::is_regular_file(beside(entry)) && entry != foreign && entry != copy && entry != busy) {
                EXPECT_EQ(ReadBytes(beside(entry)), "not a stale temporary") << entry;
            }
        }
    }
}

TEST_F(PrivateFileWrites, WithoutUnnamedFilesALockedNamedTemporaryTakesTheContent) {
    const std::string target = folder_ + "/export.csv";
    struct Case {
        const char* name;
        bool noUnnamedFiles;
        bool existing;
    } cases[] = {{"unnamed, new", false, false},
                 {"unnamed, replacing", false, true},
                 {"named, new", true, false},
                 {"named, replacing", true, true}};
    static std::string g_target;
    static std::set<std::string> g_seenWhileWriting;
    g_target = target;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        if (c.existing) WriteBytes(target, "old");
        g_seenWhileWriting.clear();
        PrivateFileSeams seams;
        seams.noUnnamedFiles = c.noUnnamedFiles;
        // Another writer's clean-up while this one writes: it must leave the temporary at work alone.
        seams.atStep = [](PrivateWriteStep step) {
            if (step != PrivateWriteStep::kWritten) return;
            RemoveStaleTemporaries(fs::path(g_target).parent_path().string());
            g_seenWhileWriting = Names(fs::path(g_target).parent_path().string());
        };
        const ScopedSeams scoped(seams);
        const ScopedUmask mask(022);
        ASSERT_TRUE(WritePrivateFile(target, "new content"));
        EXPECT_EQ(ReadBytes(target), "new content");
        EXPECT_EQ(ModeOf(target), 0600u);
        EXPECT_EQ(Names(folder_), std::set<std::string>{"export.csv"});
        std::size_t temporaries = 0;
        for (const std::string& name : g_seenWhileWriting) temporaries += name.starts_with("export.csv.qvtmp-");
        EXPECT_EQ(temporaries, c.noUnnamedFiles ? 1u : 0u) << "while writing, only the named way has a name";
    }
}

// Where the folder's file system takes no lock, no clean-up could tell what a crash left from a temporary
// at work: every creation and write there is refused, says why, and leaves the folder as it was.
TEST_F(PrivateFileWrites, AWriteOrCreationWhoseLockCannotBeTakenLeavesNothingAndSaysWhy) {
    const std::string why = std::strerror(ENOLCK);
    auto exportRows = [](const std::string& folder, std::string& said) {
        FileFailure failure;
        const bool written = WritePrivateFile(folder + "/export.csv", "rows", failure);
        said = std::strerror(failure.error);
        return written;
    };
    RecordingPrompt changingPrompt;
    TDataModuleDb changing({&changingPrompt});
    struct Case {
        const char* name;
        bool noUnnamedFiles;
        std::function<void(const std::string& folder)> prepare;
        // True when it did what it was asked; said receives the reason it gave otherwise.
        std::function<bool(const std::string& folder, std::string& said)> run;
    } cases[] = {
        {"export, unnamed way", false, [](const std::string&) {}, exportRows},
        {"export, named way", true, [](const std::string&) {}, exportRows},
        {"export over a file, named way", true,
         [](const std::string& folder) { WriteBytes(folder + "/export.csv", "old rows"); }, exportRows},
        {"settings write", true, [](const std::string&) {},
         [](const std::string& folder, std::string& said) {
             errno = 0;
             const bool written = IniWriteStrings(folder + "/quivra.ini", "option", {{"Path", "x"}});
             said = std::strerror(errno);
             return written;
         }},
        {"creation", false, [](const std::string&) {},
         [](const std::string& folder, std::string& said) {
             RecordingPrompt prompt;
             const bool created = TDataModuleDb({&prompt}).CreateDatabase(Utf8ToUtf16(folder + "/main.qvdbx"));
             for (const Text& text : prompt.prompts) said += Utf16ToUtf8(text);
             return created;
         }},
        {"password change", false,
         [&](const std::string& folder) {
             ASSERT_TRUE(TDataModuleDb().CreateDatabase(Utf8ToUtf16(folder + "/main.qvdbx")));
             ASSERT_TRUE(changing.OpenDatabase(Utf8ToUtf16(folder + "/main.qvdbx"), u""));
         },
         [&](const std::string&, std::string& said) {
             const bool changed = changing.ChangeDatabasePassword(u"", u"n3w");
             for (const Text& text : changingPrompt.prompts) said += Utf16ToUtf8(text);
             EXPECT_TRUE(changing.IsOpened()) << "the collection stays open";
             return changed;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = folder_ + "/" + c.name;
        fs::create_directory(folder);
        c.prepare(folder);
        const auto before = FolderState(folder);
        PrivateFileSeams seams;
        seams.noLocks = true;
        seams.noUnnamedFiles = c.noUnnamedFiles;
        std::string said;
        bool done = false;
        {
            const ScopedSeams scoped(seams);
            done = c.run(folder, said);
        }
        EXPECT_FALSE(done);
        EXPECT_NE(said.find(why), std::string::npos) << said;
        EXPECT_EQ(FolderState(folder), before) << "nothing is made, nothing changed";
    }
}

// A temporary bears the mark of its name from before its first byte for as long as it has that name, so
// that a killed writer's one is known as ours; the file that takes the content keeps no mark.
TEST_F(PrivateFileWrites, ATemporaryBearsTheMarkOfItsNameAndTheFileWrittenNone) {
    static std::string g_folder;
    static std::vector<std::pair<std::string, std::string>> g_seen;  // a temporary's name, the mark it bore
    g_folder = folder_;
    struct Case {
        const char* name;
        bool noUnnamedFiles;
        bool existing;
        std::size_t named;  // how many steps see a named temporary
    } cases[] = {{"unnamed, new", false, false, 0},
                 {"unnamed, replacing", false, true, 1},
                 {"named, new", true, false, 4},
                 {"named, replacing", true, true, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder_ + "/export.csv";
        fs::remove(target);
        if (c.existing) WriteBytes(target, "old");
        g_seen.clear();
        PrivateFileSeams seams;
        seams.noUnnamedFiles = c.noUnnamedFiles;
        seams.atStep = [](PrivateWriteStep step) {
            if (step == PrivateWriteStep::kInPlace || step == PrivateWriteStep::kFolderSynced) return;
            for (const auto& entry : fs::directory_iterator(g_folder)) {
                const std::string name = entry.path().filename().string();
                if (name != "export.csv") g_seen.emplace_back(name, MarkOf(entry.path().string()));
            }
        };
        {
            const ScopedSeams scoped(seams);
            ASSERT_TRUE(WritePrivateFile(target, "new content"));
        }
        EXPECT_EQ(g_seen.size(), c.named);
        for (const auto& [name, mark] : g_seen) {
            EXPECT_TRUE(name.starts_with("export.csv.qvtmp-")) << name;
            EXPECT_EQ(mark, name);
        }
        EXPECT_EQ(MarkOf(target), "");
        EXPECT_EQ(Names(folder_), std::set<std::string>{"export.csv"});
    }
    const std::string collection = folder_ + "/main.qvdbx";
    ASSERT_TRUE(TDataModuleDb().CreateDatabase(Utf8ToUtf16(collection)));
    EXPECT_EQ(MarkOf(collection), "") << "a new collection keeps no mark";
    TDataModuleDb db;
    ASSERT_TRUE(db.OpenDatabase(Utf8ToUtf16(collection), u""));
    ASSERT_TRUE(db.ChangeDatabasePassword(u"", u"n3w"));
    EXPECT_EQ(MarkOf(collection), "") << "nor does a re-keyed one";
}

// Where the file system keeps no extended attributes, writes work as anywhere; what a killed writer left
// there bears no mark, so it stays for the user to see and remove.
TEST_F(PrivateFileWrites, WithoutExtendedAttributesWritesWorkAndNothingUnmarkedIsRemoved) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named way" : "unnamed way");
        PrivateFileSeams seams;
        seams.noAttributes = true;
        seams.noUnnamedFiles = named;
        const ScopedSeams scoped(seams);
        const std::string left = folder_ + "/export.csv.qvtmp-Kill12";
        WriteBytes(left, "what a killed writer left unmarked");
        ASSERT_TRUE(WritePrivateFile(folder_ + "/export.csv", "rows"));
        ASSERT_TRUE(WritePrivateFile(folder_ + "/export.csv", "more rows"));
        EXPECT_EQ(ReadBytes(folder_ + "/export.csv"), "more rows");
        EXPECT_EQ(Names(folder_), (std::set<std::string>{"export.csv", "export.csv.qvtmp-Kill12"}));
        fs::remove(left);
    }
}

int FailingSync(int) {
    errno = EIO;
    return -1;
}

TEST_F(PrivateFileWrites, AFailedFolderSyncFailsTheWriteItBelongsTo) {
    PrivateFileSeams seams;
    seams.syncFolder = FailingSync;
    const ScopedSeams scoped(seams);
    {
        FileFailure failure;
        EXPECT_FALSE(WritePrivateFile(folder_ + "/export.csv", "rows", failure));
        EXPECT_EQ(failure.kind, FileRefusal::kSystem);
        EXPECT_EQ(failure.error, EIO);
    }
    {
        const std::string from = folder_ + "/from";
        const std::string to = folder_ + "/to";
        WriteBytes(from, "mine");
        EXPECT_FALSE(MoveIntoPlaceNoReplace(from, to));
        EXPECT_FALSE(fs::exists(to)) << "a name the disk may lose is given back";
        EXPECT_EQ(ReadBytes(from), "mine");
        fs::remove(from);
    }
    {
        RecordingPrompt prompt;
        TDataModuleDb db({&prompt});
        EXPECT_FALSE(db.CreateDatabase(Utf8ToUtf16(folder_ + "/main.qvdbx")));
        EXPECT_FALSE(prompt.prompts.empty()) << "the creation says it failed";
        EXPECT_FALSE(fs::exists(folder_ + "/main.qvdbx"));
    }
    std::set<std::string> left = Names(folder_);
    left.erase("export.csv");  // in place, but the write says it may not survive a crash
    EXPECT_TRUE(left.empty()) << *left.begin();
    EXPECT_FALSE(SyncFolderOf(folder_ + "/export.csv"));
}

std::vector<std::string> g_syncedFolders;

int RecordingFolderSync(int fd) {
    char path[4096];
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    g_syncedFolders.emplace_back(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    return ::fsync(fd);
}

// A power cut keeps a new folder only once its parent is synced: until then it can take every file
// later reported saved in it.
TEST_F(PrivateFileWrites, EveryNewFolderIsSyncedIntoItsParentBeforeAnythingIsWrittenInIt) {
    PrivateFileSeams seams;
    seams.syncFolder = RecordingFolderSync;
    const ScopedSeams scoped(seams);
    const std::string top = fs::canonical(folder_).string();
    g_syncedFolders.clear();
    ASSERT_TRUE(MakePrivateFolders(top + "/Documents/quivra/run"));
    EXPECT_EQ(g_syncedFolders, (std::vector<std::string>{top, top + "/Documents", top + "/Documents/quivra"}));
    g_syncedFolders.clear();
    ASSERT_TRUE(MakePrivateFolders(top + "/Documents/quivra/run"));
    EXPECT_TRUE(g_syncedFolders.empty()) << "folders that exist are left as they are";

    // The settings file's first write into a new folder: the folder, then the file's name.
    g_syncedFolders.clear();
    ASSERT_TRUE(IniWriteStrings(top + "/settings/quivra.ini", "option", {{"Path", "x"}}));
    EXPECT_EQ(g_syncedFolders, (std::vector<std::string>{top, top + "/settings"}));
}

TEST_F(PrivateFileWrites, AFolderThatCannotBeSyncedFailsWhatWasToBeWrittenInIt) {
    PrivateFileSeams seams;
    seams.syncFolder = FailingSync;
    const ScopedSeams scoped(seams);
    errno = 0;
    EXPECT_FALSE(MakePrivateFolders(folder_ + "/a/b"));
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(fs::exists(folder_ + "/a")) << "nothing stays of a failed making";
    EXPECT_FALSE(IniWriteStrings(folder_ + "/settings/quivra.ini", "option", {{"Path", "x"}}));
    EXPECT_FALSE(fs::exists(folder_ + "/settings/quivra.ini"));
}

// Whatever takes the name while the content is written is judged as the open judges a file that is there:
// a folder, a link, another user's file or a read-only one is never replaced, and the write says why.
TEST_F(PrivateFileWrites, AFileThatAppearsAtTheNameWhileWritingGetsTheOpensChecksAgain) {
    enum Appears { kNothing, kOwnFile, kFolder, kLink, kForeignFile, kReadOnlyFile };
    struct Case {
        const char* name;
        Appears appears;
        bool existedBefore;
        bool written;
        FileRefusal refusal;
        bool unprivileged;  // read-only holds for ordinary users only
    } cases[] = {
        {"nothing", kNothing, false, true, FileRefusal::kNone, false},
        // Nobody chose to replace it: the open found no file there.
        {"an own file", kOwnFile, false, false, FileRefusal::kAppeared, false},
        {"an own file in place of the old one", kOwnFile, true, true, FileRefusal::kNone, false},
        {"a folder", kFolder, false, false, FileRefusal::kNotAFile, false},
        {"a link", kLink, false, false, FileRefusal::kNotAFile, false},
        {"a folder in place of the old file", kFolder, true, false, FileRefusal::kNotAFile, false},
        {"another user's file", kForeignFile, false, false, FileRefusal::kForeignFile, false},
        {"a read-only file", kReadOnlyFile, false, false, FileRefusal::kReadOnly, true},
    };
    static std::string g_target;
    static Appears g_appears;
    for (const bool named : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (named ? ", named way" : ", unnamed way"));
            if (c.appears == kForeignFile && ::geteuid() != 0) continue;  // only root makes another user's file
            const std::string folder = folder_ + "/" + std::to_string(named) + "-" + std::to_string(c.appears) +
                                       "-" + std::to_string(c.existedBefore);
            fs::create_directory(folder);
            g_target = folder + "/export.csv";
            g_appears = c.appears;
            auto run = [&] {
                if (c.existedBefore) WriteBytes(g_target, "old");
                PrivateFileSeams seams;
                seams.noUnnamedFiles = named;
                seams.atStep = [](PrivateWriteStep step) {
                    if (step != PrivateWriteStep::kWritten) return;
                    fs::remove(g_target);
                    switch (g_appears) {
                        case kNothing:
                            break;
                        case kOwnFile:
                            WriteBytes(g_target, "appeared");
                            break;
                        case kFolder:
                            fs::create_directory(g_target);
                            break;
                        case kLink:
                            fs::create_symlink(g_target + ".elsewhere", g_target);
                            break;
                        case kForeignFile:
                            WriteBytes(g_target, "appeared");
                            (void)::chown(g_target.c_str(), kOtherUser, kOtherUser);
                            break;
                        case kReadOnlyFile:
                            WriteBytes(g_target, "appeared");
                            ::chmod(g_target.c_str(), 0400);
                            break;
                    }
                };
                const ScopedSeams scoped(seams);
                FileFailure failure;
                EXPECT_EQ(WritePrivateFile(g_target, "new content", failure), c.written) << failure.text;
                EXPECT_EQ(failure.kind, c.refusal) << failure.text;
                if (c.written) {
                    EXPECT_EQ(ReadBytes(g_target), "new content");
                } else if (c.appears == kOwnFile || c.appears == kForeignFile || c.appears == kReadOnlyFile) {
                    EXPECT_EQ(ReadBytes(g_target), "appeared");
                } else {
                    EXPECT_EQ(fs::symlink_status(g_target).type(),
                              c.appears == kLink ? fs::file_type::symlink : fs::file_type::directory);
                }
                std::set<std::string> left = Names(folder);
                left.erase("export.csv");
                EXPECT_TRUE(left.empty()) << *left.begin();
            };
            if (c.unprivileged) {
                const UnprivilegedRun result =
                    RunUnprivileged(folder_, run, [] { return ::testing::Test::HasFailure(); });
                if (result.outcome == UnprivilegedRun::kNoSuchUser) continue;
                EXPECT_EQ(result.outcome, UnprivilegedRun::kPassed) << result.detail;
            } else {
                run();
            }
        }
    }
}

// A move into place cut short where the file system has no no-replace rename leaves the collection with a
// second name that bears the mark of that name. The clean-up takes that name away without an open: any close
// of a descriptor of the open collection would take its lock away, and another copy could then write it.
TEST_F(PrivateFileWrites, ASecondNameOfTheOpenCollectionGoesWithoutTakingItsLock) {
    const std::string path = folder_ + "/main.qvdbx";
    TDataModuleDb db;
    ASSERT_TRUE(db.CreateDatabase(Utf8ToUtf16(path)));
    ASSERT_TRUE(db.OpenDatabase(Utf8ToUtf16(path), u""));
    ASSERT_EQ(LockSeenFromAnotherProcess(path), LockSeen::kLocked);
    // The user's own second name stays; the one the move left bears the mark of its name, set through the
    // path as the temporary had it before the move.
    const std::string mine = folder_ + "/main.qvdbx.qvtmp-Mine12";
    const std::string second = folder_ + "/main.qvdbx.qvtmp-AbC123";
    ASSERT_EQ(::link(path.c_str(), mine.c_str()), 0);
    ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
    const std::string mark = fs::path(second).filename().string();
    ASSERT_EQ(::lsetxattr(second.c_str(), kTemporaryMark, mark.data(), mark.size(), 0), 0);
    ASSERT_TRUE(WritePrivateFile(folder_ + "/export.csv", "rows"));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_EQ(LockSeenFromAnotherProcess(path), LockSeen::kLocked) << "the collection is still held";
    QvRecordEdit edit{u"", u"", u"still saved", u"", u"", u""};
    EXPECT_TRUE(db.SaveRecord(edit));
}

}  // namespace
}  // namespace qv::test
