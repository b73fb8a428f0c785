// What a collection leaves on disk: bad files refused unchanged, private modes, no copy under an old
// password after a password change, and no collection without a key.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "BuildSettings.h"
#include "store/engine/CipherFormat.h"
#include "tests/store/FileProbes.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/Unprivileged.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Tests what creating, opening and re-keying a collection leaves on disk. Helpers build files of
// many kinds: real collections, older ones, foreign encrypted or plain databases, and planted
// journals. Parameter tables feed these files to TEST_P suites, and each test compares folder
// snapshots, modes, owners, inodes, or the key a file's pages decipher under, before and after the
// call. Tests that need another user fork through RunUnprivileged, and ReopenFault swaps the
// engine's default VFS for one scope. kDefaultKey is the key that an empty password leaves the
// files under, so the re-key checks look for pages under it.
const std::string kDefaultKey = settings::kDefaultDatabaseKey;

// A collection of a few dozen pages (documents that do not compress), closed again.
void MakeCollection(const std::string& path, int records = 40) {
    TDataModuleDb db;
    // ASSERT_* in a void helper only leaves the helper on failure, so callers that must stop wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(db.CreateDatabase(Utf8ToUtf16(path)));
    ASSERT_TRUE(db.OpenDatabase(Utf8ToUtf16(path), u""));
    // The fixed seed gives the same letters on every run, so file sizes and page contents repeat
    // between runs.
    std::mt19937 random(11);
    for (int i = 0; i < records; ++i) {
        Text doc = u"record " + Utf8ToUtf16(std::to_string(i)) + u"\n";
        for (int k = 0; k < 300; ++k) doc.push_back(static_cast<char16_t>(u'a' + random() % 26));
        QvRecordEdit edit{u"", u"", doc, u"", u"", u"secret"};
        ASSERT_TRUE(db.SaveRecord(edit));
    }
    // The file is closed before its size is measured, so the test sees what a later open will
    // find. The size check guards the truncation cases in kBadFiles, which cut at 500 bytes and at
    // 6 KiB and need a longer file than either.
    db.Connection().Close();
    ASSERT_GT(fs::file_size(path), 20u * 1024);
}

// A collection of an older kind: the tables the upgrade script adds are missing, and sql has changed its
// configuration. Closed, with no journal beside it.
void MakeOldCollection(const std::string& path, const char* sql) {
    ASSERT_NO_FATAL_FAILURE(MakeCollection(path, 3));
    TDataModuleDb db;
    ASSERT_TRUE(db.OpenDatabase(Utf8ToUtf16(path), u""));
    // Dropping the two tables leaves the open to find them missing, as in a file made before they
    // existed. The extra sql then changes the config in the way each case needs.
    db.Connection().ExecuteScript(std::string("DROP TABLE record_backups; DROP TABLE visits; ") + sql);
    db.Connection().Close();
    fs::remove(path + "-journal");
}

// A database under the default key that is not a collection.
void MakeForeignEncrypted(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_key(db, kDefaultKey.data(), static_cast<int>(kDefaultKey.size())), SQLITE_OK);
    // Applies the same cipher settings the store uses, so the key really fits. The file is then
    // refused for its content (a table other than a collection's), not for its password.
    ApplyCipherFormat(db);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void MakePlain(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    // An unencrypted database that even has a table named config. A matching table name alone must
    // not make a plain file pass as a collection.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE config (name TEXT, value TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Shown when the engine's own text says what failed.
constexpr char16_t kEngineText[] = u"<the engine's text>";

struct BadFile {
    const char* name;
    std::function<void(const std::string&)> make;
    int code;               // last error code afterwards
    const char16_t* shown;  // the message: null for none, kEngineText for the engine's
    bool unprivileged;      // refused by its mode, which root reads past: opened by an ordinary user
};

// Each entry makes one kind of bad file and states how an open must fail. It gives the error code
// left behind and the prompt, if any, the user sees. Files that only a password could rule out
// (random bytes, a damaged first page) give kErrInvalidDbPassword with no prompt. Those that
// cannot be a collection under any key give kErrInvalidDb and "invalid-db". Cases the engine
// itself reports give kErrUnknown with one prompt carrying its text.
const BadFile kBadFiles[] = {
    {"Empty", [](const std::string& p) { WriteBytes(p, ""); }, kErrInvalidDb, u"invalid-db", false},
    // Enciphered pages under another key look like this: only a password can tell.
    {"RandomBytes",
     [](const std::string& p) {
         std::mt19937 random(7);
         std::string bytes(8192, '\0');
         // The bytes are uniform, like enciphered pages, so nothing in them rules out a wrong
         // password.
         for (char& c : bytes) c = static_cast<char>(random());
         WriteBytes(p, bytes);
     },
     kErrInvalidDbPassword, nullptr, false},
    {"PlainDatabase", MakePlain, kErrInvalidDb, u"invalid-db", false},
    {"CutInsideTheFirstPage",
     [](const std::string& p) {
         MakeCollection(p);
         // At 500 bytes not even the first page is whole, so the file is refused as no collection.
         ASSERT_EQ(::truncate(p.c_str(), 500), 0);
     },
     kErrInvalidDb, u"invalid-db", false},
    {"TruncatedCollection",
     [](const std::string& p) {
         MakeCollection(p);
         // Keeps the start of a file over 20 KiB and drops the rest. The first page still
         // deciphers, and the engine fails later on the missing pages with its own message.
         ASSERT_EQ(::truncate(p.c_str(), 6 * 1024), 0);
     },
     kErrUnknown, kEngineText, false},
    {"DamagedFirstPage",
     [](const std::string& p) {
         MakeCollection(p);
         std::string bytes = ReadBytes(p);
         // Flipping 40 bytes from offset 100 spoils the first page's content. It then fails to
         // decipher just as it would under a wrong key, so the result is the password error.
         for (std::size_t i = 100; i < 140; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
         WriteBytes(p, bytes);
     },
     kErrInvalidDbPassword, nullptr, false},
    {"EncryptedButNoCollection", MakeForeignEncrypted, kErrInvalidDb, u"invalid-db", false},
    {"Directory", [](const std::string& p) { fs::create_directory(p); }, kErrInvalidDb, u"invalid-db", false},
    {"CsvFile",
     [](const std::string& p) {
         // A text file at least 4096 bytes long, made of a header line and repeated rows, must be
         // refused as no collection. It must not be taken for an enciphered one.
         std::string csv = "\"version\",\"19\",\"3\"\r\n\"uuid\",\"title\",\"doc\"\r\n";
         while (csv.size() < 4096) csv += "\"AAAAAAAAAAAAAAAAAAAAAA\",\"Bank\",\"PIN 1234, the blue card\"\r\n";
         WriteBytes(p, csv);
     },
     kErrInvalidDb, u"invalid-db", false},
    {"OneByte", [](const std::string& p) { WriteBytes(p, "x"); }, kErrInvalidDb, u"invalid-db", false},
    {"Zeros", [](const std::string& p) { WriteBytes(p, std::string(8192, '\0')); }, kErrInvalidDb, u"invalid-db",
     false},
    {"VersionTooLow",
     [](const std::string& p) { MakeOldCollection(p, "UPDATE config SET value = '5' WHERE name = 'db_ver'"); },
     kErrDbVersionTooLow, u"db-version-too-low", false},
    {"ConfigValueNotANumber",
     [](const std::string& p) { MakeOldCollection(p, "UPDATE config SET value = 'soon' WHERE name = 'created_at'"); },
     kErrUnknown, kEngineText, false},
    {"NoReadPermission",
     [](const std::string& p) {
         MakeCollection(p);
         // Mode 0 stops only an ordinary user, which is why this case runs unprivileged.
         ASSERT_EQ(::chmod(p.c_str(), 0), 0);
     },
     kErrUnknown, kEngineText, true},
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const BadFile& c, std::ostream* out) { *out << c.name; }

class BadFiles : public StoreTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFiles, AreRefusedAndLeftByteForByteUnchanged) {
    const BadFile& c = GetParam();
    // Opened before the bad file exists, so the test can show that a refused open leaves the
    // current collection open and readable.
    OpenNew("open.qvdbx");  // a collection open before: it stays open and usable
    const Text kept = Save(u"kept");
    const std::string folder = folder_ + "/bad";
    fs::create_directory(folder);
    const std::string path = folder + "/target.qvdbx";
    c.make(path);
    // A snapshot of the bad file's folder. Every later comparison with it shows that the refused
    // opens changed no byte, mode or entry and added no file.
    const auto before = FolderState(folder);

    // An ordinary user cannot read what FolderState compares: its opens are compared once they are over.
    const auto opens = [&](bool compareEach) {
        // Two tries: the second must fail in the same way, which shows the first left no state
        // behind (cached error, half-open handle, stray file).
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failed open must not spoil the next one
            prompt_.prompts.clear();
            // Set beforehand, so the check below shows that this open itself left the code, not an
            // earlier call.
            SetLastErrorCode(7);
            EXPECT_FALSE(db_.OpenDatabase(Utf8ToUtf16(path), u"")) << attempt;
            EXPECT_EQ(GetLastErrorCode(), c.code) << attempt;
            // Three cases from c.shown: null needs silence; kEngineText needs exactly one prompt
            // whose text is the engine's, so only the count is checked; any other value must be
            // the only prompt.
            if (c.shown == nullptr) {
                EXPECT_TRUE(prompt_.prompts.empty()) << attempt;
            } else if (Text(c.shown) == kEngineText) {
                EXPECT_EQ(prompt_.prompts.size(), 1u) << attempt;
            } else {
                EXPECT_EQ(prompt_.prompts, std::vector<Text>{c.shown}) << attempt;
            }
            if (compareEach) {
                EXPECT_EQ(FolderState(folder), before) << attempt;
            }
        }
        // A password does not turn any of these files into a collection. After all the failures,
        // the collection opened first is still open and its record still loads.
        EXPECT_FALSE(db_.OpenDatabase(Utf8ToUtf16(path), u"some password"));
        ASSERT_TRUE(db_.IsOpened());
        QvRecord record = RecordOf(kept);
        EXPECT_TRUE(db_.LoadRecord(record, u""));
        EXPECT_EQ(record.doc, u"kept");
    };
    if (c.unprivileged) {
        // No connection crosses the fork: the child opens the collection afresh, as the user it runs as.
        db_.Connection().Close();
        const UnprivilegedRun run = RunUnprivileged(
            folder_,
            [&] {
                ASSERT_TRUE(db_.OpenDatabase(PathOf("open.qvdbx"), u""));
                // false, because the child cannot read the mode-0 file that FolderState would
                // compare. The comparison is made once, in the parent, after the child ends.
                opens(false);
            },
            [] { return ::testing::Test::HasFailure(); });
        // A system without the ordinary user to switch to skips the case rather than failing it.
        if (run.outcome == UnprivilegedRun::kNoSuchUser) GTEST_SKIP() << run.detail;
        EXPECT_EQ(run.outcome, UnprivilegedRun::kPassed) << run.detail;
    } else {
        opens(true);
    }
    // Runs after either branch. For the unprivileged case this is the only byte-for-byte
    // comparison.
    EXPECT_EQ(FolderState(folder), before);
}

// The fourth argument names each instance after its case, as in BadFiles/Table/Zeros.
INSTANTIATE_TEST_SUITE_P(Table, BadFiles, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

using CollectionFiles = StoreTest;

TEST_F(CollectionFiles, ANonCollectionShowsInvalidDb) {
    const std::string path = folder_ + "/foreign.qvdbx";
    MakeForeignEncrypted(path);
    EXPECT_FALSE(db_.OpenDatabase(Utf8ToUtf16(path), u""));
    EXPECT_TRUE(prompt_.Saw(u"invalid-db"));
}

TEST_F(CollectionFiles, AreCreatedPrivateWhateverTheUmask) {
    // Under a umask of 022 a plain create would give 0644. Every file must still come out at 0600.
    const ScopedUmask mask(022);
    const std::string path = folder_ + "/private.qvdbx";
    auto expectPrivate = [&](const char* when) {
        // Checks every entry in the folder, not just the collection, so the journal and anything a
        // password change leaves beside it are covered too.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            EXPECT_EQ(ModeOf(entry.path().string()), 0600u) << entry.path() << " " << when;
        }
    };
    OpenNew("private.qvdbx");
    Save(u"written through the journal");
    // Ensures a journal exists at this moment, so the loop really checks its mode.
    ASSERT_TRUE(fs::exists(path + "-journal"));
    expectPrivate("new");
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"pw"));
    Save(u"after the change");
    expectPrivate("after a password change");
}

TEST_F(CollectionFiles, PasswordChangeLeavesNoPageUnderTheOldKey) {
    const std::string path = folder_ + "/change.qvdbx";
    OpenNew("change.qvdbx");
    for (int i = 0; i < 60; ++i) Save(u"secret record " + Utf8ToUtf16(std::to_string(i)), u"", u"me", u"pw");
    // The first 16 bytes of an enciphered file are its salt. Keeping them lets the test show that
    // the re-keyed file got a new one.
    const std::string saltBefore = ReadBytes(path).substr(0, 16);
    // One string holding schema, autoincrement sequences, every record's fields and the config.
    // Equal strings before and after show that the re-key carried everything over.
    const char kEverything[] =
        "SELECT (SELECT group_concat(type || name || tbl_name || ifnull(sql, ''), ';') FROM sqlite_master) || "
        "(SELECT group_concat(name || '=' || seq) FROM sqlite_sequence) || "
        "(SELECT group_concat(uuid || title || doc || record_md5) FROM records) || "
        "(SELECT group_concat(name || value) FROM config)";
    const std::string contentBefore = Scalar(kEverything);
    // Makes sure the sqlite_sequence part is really in the string, so a lost sequence would show
    // as a difference and not pass by being absent.
    ASSERT_NE(contentBefore.find("config=10"), std::string::npos) << contentBefore.substr(0, 300);
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"n3w"));
    EXPECT_EQ(Scalar(kEverything), contentBefore) << "the export keeps schema, rows and sequences";

    // Asks every file in the folder whether any of its pages decipher under the given key. This
    // covers the collection, journals and any temporary a re-key might leave.
    auto expectNoneUnder = [&](const std::string& key, const char* when) {
        for (const auto& entry : fs::directory_iterator(folder_)) {
            EXPECT_FALSE(HoldsPagesUnder(entry.path().string(), key)) << entry.path() << " " << when;
        }
    };
    // Checked three times: while the connection is open, after a write through the new key, and
    // after closing. A page under the old key could otherwise be left by the rewrite, by the
    // journal of the next save, or at close.
    expectNoneUnder(kDefaultKey, "while open");
    EXPECT_NE(ReadBytes(path).substr(0, 16), saltBefore) << "the salt must be fresh";
    // The fresh salt alone would not show the pages moved to the new key; this checks that they
    // did.
    EXPECT_TRUE(HoldsPagesUnder(path, "n3w"));
    Save(u"one more");
    expectNoneUnder(kDefaultKey, "after a save");
    db_.Connection().Close();
    expectNoneUnder(kDefaultKey, "closed");

    ASSERT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), u"n3w"));
    // The 60 records plus the one saved after the change.
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 61);
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"n3w", u""));
    // Going back to an empty password must leave no page under the password it replaces.
    expectNoneUnder("n3w", "back to the default key");
    ASSERT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), u""));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 61);
}

// A collection made at real and opened through a symbolic link at link.
void OpenThroughALink(TDataModuleDb& db, const std::string& real, const std::string& link) {
    // The real file lies in a subfolder, so tests can check that nothing is written beside the
    // link instead.
    fs::create_directories(fs::path(real).parent_path());
    ASSERT_TRUE(db.CreateDatabase(Utf8ToUtf16(real)));
    fs::create_symlink(real, link);
    ASSERT_TRUE(db.OpenDatabase(Utf8ToUtf16(link), u""));
}

TEST_F(CollectionFiles, PasswordChangeThroughALinkReplacesTheFileBehindIt) {
    const std::string real = folder_ + "/elsewhere/real.qvdbx";
    const std::string link = folder_ + "/link.qvdbx";
    ASSERT_NO_FATAL_FAILURE(OpenThroughALink(db_, real, link));
    Save(u"behind a link");
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"n3w"));
    // The change must replace the file the link names and keep the link in place, not put a
    // regular file at the link's path.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(ReadsAsDatabaseUnder(real, "n3w"));
    // Walks subfolders too, to reach the real file. Only regular files are read, so the link and
    // the folders are skipped.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_FALSE(HoldsPagesUnder(entry.path().string(), kDefaultKey)) << entry.path();
    }
    ASSERT_TRUE(db_.OpenDatabase(Utf8ToUtf16(link), u"n3w"));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 1);
}

// A journal as an older build left it beside the file: a blanked header, then the file's pages as
// page records, under the key of that time.
void PlantOldJournal(const std::string& file, const std::string& journalPath) {
    // A 512-byte zero header, then one record per whole 1024-byte page. Each record is a 4-byte
    // big-endian page number, the page's bytes as they are in the file, and 4 zero bytes. For a
    // file of 3000 bytes, pages 1 and 2 are written (2048 ≤ 3000) and the partial third is
    // dropped. Page 300 gets the number bytes 0, 0, 1, 44.
    const std::string bytes = ReadBytes(file);
    std::string journal(512, '\0');
    for (std::uint32_t page = 1; page * 1024 <= bytes.size(); ++page) {
        journal += std::string{0, 0, static_cast<char>(page >> 8), static_cast<char>(page)};
        journal += bytes.substr((page - 1) * 1024, 1024);
        journal += std::string(4, '\0');
    }
    WriteBytes(journalPath, journal);
}

TEST_F(CollectionFiles, PasswordChangeEmptiesAJournalLeftByAnOlderBuild) {
    const std::string path = folder_ + "/old.qvdbx";
    OpenNew("old.qvdbx");
    Save(u"secret");
    PlantOldJournal(path, path + "-journal");
    // The planted journal holds the file's pages, so it holds pages under the key in force before
    // the change.
    ASSERT_TRUE(HoldsPagesUnder(path + "-journal", kDefaultKey));
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"n3w"));
    EXPECT_FALSE(HoldsPagesUnder(path + "-journal", kDefaultKey));
}

// The engine keeps the journal beside the file a link names, not beside the link.
TEST_F(CollectionFiles, PasswordChangeThroughALinkEmptiesTheJournalBesideTheRealFile) {
    const std::string real = folder_ + "/elsewhere/real.qvdbx";
    const std::string link = folder_ + "/link.qvdbx";
    ASSERT_NO_FATAL_FAILURE(OpenThroughALink(db_, real, link));
    Save(u"secret behind a link");
    // The journal is planted beside the real file, where the engine looks for it, not beside the
    // link.
    PlantOldJournal(real, real + "-journal");
    ASSERT_TRUE(HoldsPagesUnder(real + "-journal", kDefaultKey));
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"n3w"));
    EXPECT_FALSE(HoldsPagesUnder(real + "-journal", kDefaultKey));
    // Checks that the change did not look for or make a journal at the link's path.
    EXPECT_FALSE(fs::exists(link + "-journal")) << "nothing is made beside the link";
}

// A killed password change leaves a temporary of our mark, which the open removes. Older builds left
// "-rekey" beside the file without a mark: a name alone says nothing of who made a file, so it stays.
TEST_F(CollectionFiles, AnOpenRemovesWhatAKilledPasswordChangeLeftAndNothingElse) {
    const std::string path = folder_ + "/left.qvdbx";
    OpenNew("left.qvdbx");
    // Closed first, so the next open is the one that meets the leftover files.
    db_.Connection().Close();
    // WriteStaleTemporary gives the file the mark the open looks for. The plain file written next
    // has the "-rekey" name but no mark.
    WriteStaleTemporary(path + ".qvtmp-Kill12", "half an export");
    WriteBytes(path + "-rekey", "what an older build or the user left");
    ASSERT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), u""));
    EXPECT_FALSE(fs::exists(path + ".qvtmp-Kill12"));
    EXPECT_EQ(ReadBytes(path + "-rekey"), "what an older build or the user left");
}

// The engine's opens of one file fail a given number of times once the file has been replaced (a
// new file at its name): what another process taking the new file's lock for a moment looks like.
class ReopenFault {
public:
    ReopenFault(const std::string& path, int failures) {
        // Copies the engine's default VFS and changes only its name and xOpen. All other calls go
        // to the original, and registering with 1 makes the copy the default.
        base_ = sqlite3_vfs_find(nullptr);
        vfs_ = *base_;
        vfs_.zName = "reopen-fault";
        vfs_.xOpen = &Open;
        // The canonical path and the inode found now describe the file before any replacement.
        // Only names equal to that path can match in Open. A path that is not a regular file
        // records inode 0.
        file_ = fs::canonical(path).string();
        inode_ = fs::status(path).type() == fs::file_type::regular ? InodeOf(file_) : 0;
        left_ = failures;
        failed_ = 0;
        // The state lives in static members because xOpen receives no pointer back to this object.
        // Only one ReopenFault may be alive at a time.
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~ReopenFault() {
        // Restores the original VFS as the default, so opens after the scope go through it
        // unchanged.
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
    }
    ReopenFault(const ReopenFault&) = delete;
    ReopenFault& operator=(const ReopenFault&) = delete;
    int Failed() const { return failed_; }

private:
    static ino_t InodeOf(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }
    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        // Fails only opens of the main database file by this exact name, once the name leads to a
        // different inode than at construction. The file must have been replaced, as a password
        // change does. Journals, other files and opens of the original file pass through.
        const bool replaced =
            name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 && file_ == name && InodeOf(file_) != inode_;
        if (replaced && left_ > 0) {
            --left_;
            ++failed_;
            // A null pMethods tells the engine there is no open file to close after the failed
            // open.
            file->pMethods = nullptr;
            return SQLITE_CANTOPEN;
        }
        return base_->xOpen(base_, name, file, flags, outFlags);
    }
    // Shared by every call into Open.
    static inline sqlite3_vfs* base_ = nullptr;
    static inline std::string file_;
    static inline ino_t inode_ = 0;
    static inline int left_ = 0;
    static inline int failed_ = 0;
    // The copy the engine calls through. It must outlive its registration, which the destructor
    // ends.
    sqlite3_vfs vfs_{};
};

TEST_F(CollectionFiles, AReopenThatFailsAfterThePasswordChangedSaysSo) {
    const std::string path = folder_ + "/main.qvdbx";
    OpenNew();
    const Text uuid = Save(u"kept across the change");
    {
        // A short hold on the new file: the change still succeeds.
        ReopenFault fault(path, 2);
        ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"n3w"));
        EXPECT_EQ(fault.Failed(), 2);
    }
    EXPECT_TRUE(prompt_.prompts.empty());
    EXPECT_TRUE(db_.IsOpened());
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 1);
    Save(u"saved after the change");
    {
        // A hold that outlasts every attempt: the user learns that the new password is in force.
        ReopenFault fault(path, 1000);
        EXPECT_FALSE(db_.ChangeDatabasePassword(u"n3w", u"newer"));
        // Shows the open was tried more than once before giving up.
        EXPECT_GT(fault.Failed(), 1);
    }
    ASSERT_EQ(prompt_.prompts.size(), 1u);
    // The file was already rewritten under the new password, so the user is told that instead of
    // being told the change failed. The collection is left closed, and only "newer" opens it.
    EXPECT_EQ(prompt_.prompts[0], Text(kMsgPasswordChangedNotReopened));
    EXPECT_FALSE(db_.IsOpened());
    EXPECT_FALSE(db_.OpenDatabase(Utf8ToUtf16(path), u"n3w"));
    EXPECT_EQ(GetLastErrorCode(), kErrInvalidDbPassword);
    ASSERT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), u"newer"));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 2);
    // The record saved before both changes is still there under its uuid.
    EXPECT_EQ(Count("SELECT count(*) FROM records WHERE uuid = :uuid", uuid), 1);
}

struct KeptFile {
    const char* name;
    // 65534 is only a uid and gid the root user can hand a file to, so that case is skipped for
    // other users.
    bool anotherOwner;  // owned by uid and gid 65534 (root alone can make that)
    mode_t mode;
};

const KeptFile kKeptFiles[] = {
    {"AnotherUsersFile", true, 0640},
    {"GroupReadable", false, 0640},
    {"ReadableByAll", false, 0644},
};

void PrintTo(const KeptFile& c, std::ostream* out) { *out << c.name; }

class PasswordChangeKeeps : public StoreTest, public ::testing::WithParamInterface<KeptFile> {};

TEST_P(PasswordChangeKeeps, TheFilesOwnerAndPermissionBits) {
    const KeptFile& c = GetParam();
    if (c.anotherOwner && ::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
    const std::string path = folder_ + "/kept.qvdbx";
    OpenNew("kept.qvdbx");
    Save(u"kept across the change");
    struct stat before {};
    // Set after the collection exists, so the change must carry over owner and mode that it did
    // not create.
    if (c.anotherOwner) ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"n3w"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A new inode shows the change wrote a new file instead of rewriting in place, so the matching
    // owner and mode were set on that new file.
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file, written whole";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // 07777 includes the setuid, setgid and sticky bits, so those must match as well as the
    // permission bits.
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_TRUE(ReadsAsDatabaseUnder(path, "n3w"));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PasswordChangeKeeps, ::testing::ValuesIn(kKeptFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CollectionFiles, APasswordChangeThatCannotKeepTheOwnerIsRefusedAndChangesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can become another user";
    // root's collection in a folder everybody may write, open to everybody: another user can open it,
    // but cannot give a new file to root.
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    const std::string folder = folder_ + "/shared";
    ASSERT_TRUE(fs::create_directory(folder));
    // The folder is writable by all, so the other user could make a new file there, but only one
    // owned by themselves.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string path = folder + "/root.qvdbx";
    ASSERT_NO_FATAL_FAILURE(MakeCollection(path, 3));
    // Mode 0666 lets the other user open and write the collection itself, so the refusal must come
    // from the owner it cannot keep.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const auto before = FolderState(folder);

    // Another user, who keeps root's file and folder as they are.
    const UnprivilegedRun run = RunUnprivileged(
        {},
        [&] {
            // The child builds its own store with its own prompt sink, so its prompts can be
            // checked inside the fork.
            RecordingPrompt prompt;
            TDataModuleDb db(StoreSinks{&prompt});
            ASSERT_TRUE(db.OpenDatabase(Utf8ToUtf16(path), u""));
            EXPECT_FALSE(db.ChangeDatabasePassword(u"", u"n3w"));
            EXPECT_EQ(prompt.prompts, std::vector<Text>{kMsgOwnerNotKept});
            // After the refusal, the child's collection is still open and answers a query.
            EXPECT_TRUE(db.IsOpened() && db.Connection().Prepare("SELECT count(*) FROM records").Step());
            db.Connection().Close();
        },
        [] { return ::testing::Test::HasFailure(); });
    if (run.outcome == UnprivilegedRun::kNoSuchUser) GTEST_SKIP() << run.detail;
    EXPECT_EQ(run.outcome, UnprivilegedRun::kPassed) << run.detail;
    // The snapshot was taken before the fork. Equality shows the refused change left no temporary
    // and touched no byte or mode.
    EXPECT_EQ(FolderState(folder), before) << "the file is left as it was, nothing beside it";
    EXPECT_TRUE(ReadsAsDatabaseUnder(path, kDefaultKey));
}

// Records every progress call in order, so the test can check the totals, their order and the
// waits.
struct RecordingProgress : ProgressSink {
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    void Progress(std::size_t done, std::size_t total) override { calls.emplace_back(done, total); }
};

TEST_F(CollectionFiles, APasswordChangeTellsItsProgressUntilTheFileIsOpenAgain) {
    const std::string path = folder_ + "/main.qvdbx";
    OpenNew();
    for (int i = 0; i < 200; ++i) Save(u"record " + Utf8ToUtf16(std::to_string(i)), u"", u"me", u"pw");
    const std::size_t size = fs::file_size(path);
    RecordingProgress progress;
    // The same sinks as the fixture's, with this progress sink added.
    db_.SetSinks({&prompt_, &records_, &history_, &tags_, nullptr, &progress});
    {
        // The new file is held elsewhere for a moment: the waits between the tries are told as well.
        ReopenFault fault(path, 2);
        ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"n3w"));
        EXPECT_EQ(fault.Failed(), 2);
    }
    ASSERT_GE(progress.calls.size(), 3u);
    const std::size_t total = progress.calls.back().second;
    // The work is counted as the file's size in bytes, plus one step for the open after it. A file
    // of 50000 bytes gives a total of 50001.
    EXPECT_EQ(total, size + 1) << "the file's bytes are the work, and the open after it";
    EXPECT_EQ(progress.calls.back().first, total);
    std::size_t waits = 0;
    for (std::size_t i = 0; i < progress.calls.size(); ++i) {
        EXPECT_EQ(progress.calls[i].second, total);
        if (i > 0) EXPECT_GE(progress.calls[i].first, progress.calls[i - 1].first) << i;
        if (i + 1 < progress.calls.size()) EXPECT_LT(progress.calls[i].first, total) << "done comes last";
        // A call at total minus one means the copy is done and the open is still to come. It is
        // counted as a wait before another try at the reopen.
        if (progress.calls[i].first == total - 1) ++waits;
    }
    // Two refused opens mean at least two waits, each of which must be reported.
    EXPECT_GE(waits, 2u) << "each wait before another try is told";
}

struct JournalLink {
    const char* name;
    bool throughALink;  // the collection itself is opened through a link: the journal lies beside its file
    bool targetExists;
};

const JournalLink kJournalLinks[] = {
    {"Dangling", false, false},
    {"ToAFileOfOurs", false, true},
    {"BesideTheFileALinkNames", true, false},
};

void PrintTo(const JournalLink& c, std::ostream* out) { *out << c.name; }

class JournalLinks : public StoreTest, public ::testing::WithParamInterface<JournalLink> {};

TEST_P(JournalLinks, AreNeverFollowedAndTheCollectionIsNotOpened) {
    const JournalLink& c = GetParam();
    OpenNew("open.qvdbx");  // a collection open before: it stays open and usable
    const Text kept = Save(u"kept");
    const std::string real = folder_ + "/real/target.qvdbx";
    fs::create_directories(folder_ + "/real");
    ASSERT_NO_FATAL_FAILURE(MakeCollection(real, 3));
    // The helper's collection may leave a journal beside it. Removing it makes room for the
    // planted link at that name.
    fs::remove(real + "-journal");
    std::string path = real;
    if (c.throughALink) {
        path = folder_ + "/link.qvdbx";
        fs::create_symlink(real, path);
    }
    const std::string victim = folder_ + "/victim";
    if (c.targetExists) WriteBytes(victim, "the user's own file");
    // The journal's name beside the real file becomes a link to a path in folder_. The path holds
    // the user's file or nothing at all, depending on the case.
    fs::create_symlink(victim, real + "-journal");
    const auto before = FolderState(folder_ + "/real");

    prompt_.prompts.clear();
    EXPECT_FALSE(db_.OpenDatabase(Utf8ToUtf16(path), u""));
    // The open is refused with this one message, before anything is written through the link.
    EXPECT_EQ(prompt_.prompts, std::vector<Text>{kMsgJournalIsLink});
    EXPECT_TRUE(fs::is_symlink(real + "-journal"));
    EXPECT_EQ(FolderState(folder_ + "/real"), before);
    if (c.targetExists) {
        EXPECT_EQ(ReadBytes(victim), "the user's own file");
    } else {
        // symlink_status does not follow links, so anything at all made at the victim's path would
        // be seen.
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "nothing is made where the link leads";
    }
    // As with bad files, the collection opened before stays open and its record loads.
    ASSERT_TRUE(db_.IsOpened());
    QvRecord record = RecordOf(kept);
    EXPECT_TRUE(db_.LoadRecord(record, u""));

    // Without the link the collection opens as ever.
    fs::remove(real + "-journal");
    EXPECT_TRUE(db_.OpenDatabase(Utf8ToUtf16(path), u""));
}

INSTANTIATE_TEST_SUITE_P(Table, JournalLinks, ::testing::ValuesIn(kJournalLinks),
                         [](const auto& info) { return std::string(info.param.name); });

// A session key maker that returns an empty key.
Text NoKey() { return Text(); }

TEST_F(CollectionFiles, NoCollectionIsCreatedWithoutAKey) {
    db_.SetSessionKeyMaker(&NoKey);
    EXPECT_FALSE(db_.CreateDatabase(PathOf("keyless.qvdbx")));
    EXPECT_TRUE(prompt_.Saw(kMsgNoCollectionKey));
    // The failed creation leaves nothing at all in the folder, neither a file nor a journal.
    EXPECT_TRUE(fs::is_empty(folder_));
    // Passing nullptr here lets the same creation succeed, which shows the empty key was the only
    // cause of the refusal.
    db_.SetSessionKeyMaker(nullptr);
    EXPECT_TRUE(db_.CreateDatabase(PathOf("keyless.qvdbx")));
}

}  // namespace
}  // namespace qv::test
