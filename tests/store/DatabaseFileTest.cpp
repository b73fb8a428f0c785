/*
 * Exercises the encrypted collection file through the `StoreTest` fixture's module (`db_`), its
 * prompt sink and its record list. The file is created encrypted from its first page, with its
 * config rows, tables and indexes. `CheckEncryption` tells apart a plain file, a wrong key and the
 * right key. Wrong passwords, plain files, missing files, files held by another module and
 * temporary names are all refused, and after each refusal the collection that was already open
 * stays open and keeps saving. A password change takes effect at once and, if it fails, leaves the
 * file and its old password as they were. The file lock survives every operation, and the stock
 * `sqlcipher` shell can read the file.
 */
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "BuildSettings.h"
#include "store/engine/StoreSchema.h"
#include "store/files/FileAccess.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/LockProbe.h"

namespace qv::test {
namespace {

// Returns the whole file as bytes; a file that cannot be opened yields an empty string, because
// the stream buffer reports end of input at once.
std::string ReadFile(const Text& path) {
    std::ifstream in(U8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A plain SQLite file, written without any key.
void MakePlainDatabase(const Text& path) {
    // Uses the raw SQLite API and never sets a key, so the file carries the standard SQLite header
    // and plain pages.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(U8(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE config (name TEXT, value TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

using DatabaseFile = StoreTest;

// The first 16 bytes must differ from the plain SQLite header, and no schema text may appear
// anywhere in the bytes. A non-empty cipher version after opening shows that the cipher is active
// on the connection.
TEST_F(DatabaseFile, NewFileIsEncryptedFromTheFirstPage) {
    const Text path = PathOf("new.qvdbx");
    ASSERT_TRUE(db_.CreateDatabase(path));
    const std::string bytes = ReadFile(path);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
    EXPECT_EQ(bytes.find("CREATE TABLE"), std::string::npos) << "schema text readable in the file";
    ASSERT_TRUE(db_.OpenDatabase(path, u""));
    EXPECT_FALSE(db_.Connection().CipherVersion().empty());
}

// Ten config rows with `db_ver` 19, six empty tables, and five indexes; the count excludes the
// `sqlite_` internal ones.
TEST_F(DatabaseFile, NewDatabaseHoldsTheTenConfigRowsAndEmptyTables) {
    OpenNew();
    EXPECT_EQ(Count("SELECT count(*) FROM config"), 10);
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'db_ver'"), "19");
    for (const char* table : {"records", "record_headers", "record_backups", "visits", "deletes", "tags"}) {
        EXPECT_EQ(Count(std::string("SELECT count(*) FROM ") + table), 0) << table;
    }
    EXPECT_EQ(Count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"), 5);
}

// A wrong key yields the encrypted answer and a plain file yields the unencrypted one even with a
// key given. The right key yields a third, non-empty answer that matches neither.
TEST_F(DatabaseFile, CheckEncryptionAnswers) {
    const Text encrypted = PathOf("enc.qvdbx");
    const Text plain = PathOf("plain.db");
    ASSERT_TRUE(db_.CreateDatabase(encrypted));
    MakePlainDatabase(plain);
    const SecretBytes defaultKey(settings::kDefaultDatabaseKey);
    EXPECT_EQ(SqliteConnection::CheckEncryption(U8(encrypted), SecretBytes("wrong")), kEncryptedAnswer);
    EXPECT_EQ(SqliteConnection::CheckEncryption(U8(plain), defaultKey), kUnencryptedAnswer);
    const std::string answer = SqliteConnection::CheckEncryption(U8(encrypted), defaultKey);
    EXPECT_NE(answer, kEncryptedAnswer);
    EXPECT_NE(answer, kUnencryptedAnswer);
    EXPECT_FALSE(answer.empty());
}

TEST_F(DatabaseFile, OpensWithEmptyPasswordAndWithTheDefaultKeyTyped) {
    const Text path = PathOf("a.qvdbx");
    ASSERT_TRUE(db_.CreateDatabase(path));
    EXPECT_TRUE(db_.OpenDatabase(path, u""));
    EXPECT_TRUE(db_.OpenDatabase(path, Utf8ToUtf16(settings::kDefaultDatabaseKey)));
    EXPECT_TRUE(db_.IsOpened());
}

// One refused open. `plainFile` chooses a raw SQLite file over a created collection; `password` is
// what the open is given.
struct RefusedCase {
    const char* name;
    bool plainFile;
    const char16_t* password;
    int code;               // last error code afterwards
    const char16_t* shown;  // the message, or null for none
};

class RefusedFiles : public StoreTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFiles, AreRefusedAndTheOpenCollectionStaysOpen) {
    const RefusedCase& c = GetParam();
    // The collection opened here is the one that must survive each refusal below.
    OpenNew("open.qvdbx");  // a collection open before: it stays open and usable
    const Text kept = Save(u"kept");
    const Text path = PathOf("target");
    if (c.plainFile) {
        MakePlainDatabase(path);
    } else {
        ASSERT_TRUE(db_.CreateDatabase(path));
    }
    // Clearing the prompts keeps the creation's prompts out of the comparison. Presetting the code
    // to 7 shows that the refusal overwrote it.
    prompt_.prompts.clear();
    SetLastErrorCode(7);
    EXPECT_FALSE(db_.OpenDatabase(path, c.password));
    EXPECT_EQ(GetLastErrorCode(), c.code);
    if (c.shown == nullptr) {
        EXPECT_TRUE(prompt_.prompts.empty());
    } else {
        EXPECT_EQ(prompt_.prompts, std::vector<Text>{c.shown});
    }
    // The earlier collection is still the one connected: same path, its record loads, and a
    // further save succeeds.
    ASSERT_TRUE(db_.IsOpened());
    EXPECT_EQ(db_.Connection().Path(), U8(PathOf("open.qvdbx")));
    QvRecord record = RecordOf(kept);
    EXPECT_TRUE(db_.LoadRecord(record, u""));
    EXPECT_EQ(record.doc, u"kept");
    Save(u"and still saves");
}

// Lets gtest print the case's name instead of its raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// A plain database is no collection, whatever password is given: it is refused as such, with no question.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFiles,
    ::testing::Values(RefusedCase{"WrongPassword", false, u"wrong", kErrInvalidDbPassword, nullptr},
                      RefusedCase{"PlainEmptyPassword", true, u"", kErrInvalidDb, u"invalid-db"},
                      RefusedCase{"PlainWithPassword", true, u"secret", kErrInvalidDb, u"invalid-db"},
                      RefusedCase{"PlainDefaultKey", true, u"Qz#4w!Rt$8yU^1p", kErrInvalidDb, u"invalid-db"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file shows `file-not-existed` and sets the code to 0 instead of leaving the 5; the
// open collection keeps its record.
TEST_F(DatabaseFile, MissingFileKeepsTheOpenCollectionAndResetsTheCode) {
    OpenNew();
    const Text uuid = Save(u"kept");
    SetLastErrorCode(5);
    EXPECT_FALSE(db_.OpenDatabase(PathOf("missing.qvdbx"), u""));
    EXPECT_EQ(GetLastErrorCode(), 0);
    EXPECT_TRUE(prompt_.Saw(u"file-not-existed"));
    ASSERT_TRUE(db_.IsOpened());
    QvRecord record = RecordOf(uuid);
    EXPECT_TRUE(db_.LoadRecord(record, u""));
    EXPECT_EQ(record.doc, u"kept");
}

// `holder` keeps its own connection open, so `db_` is refused with the in-use message. The count
// of 2 shows that both saves went into the collection `db_` still holds.
TEST_F(DatabaseFile, ACollectionHeldByAnotherProgramIsRefusedAndTheOpenOneStays) {
    OpenNew();
    const Text kept = Save(u"kept");
    const Text other = PathOf("held.qvdbx");
    TDataModuleDb holder;
    ASSERT_TRUE(holder.CreateDatabase(other));
    ASSERT_TRUE(holder.OpenDatabase(other, u""));
    prompt_.prompts.clear();
    EXPECT_FALSE(db_.OpenDatabase(other, u""));
    EXPECT_EQ(prompt_.prompts, std::vector<Text>{kMsgDatabaseInUse});
    ASSERT_TRUE(db_.IsOpened());
    QvRecord record = RecordOf(kept);
    EXPECT_TRUE(db_.LoadRecord(record, u""));
    Save(u"saved after the refusal");
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 2);
}

// A path that already exists is refused with `file-existed`; its bytes stay unchanged, and the
// error code is left as it was (5).
TEST_F(DatabaseFile, CreateOnAnExistingPathLeavesItUntouched) {
    const Text path = PathOf("exists");
    { std::ofstream(U8(path)) << "my data"; }
    SetLastErrorCode(5);
    EXPECT_FALSE(db_.CreateDatabase(path));
    EXPECT_TRUE(prompt_.Saw(u"file-existed"));
    EXPECT_EQ(ReadFile(path), "my data");
    EXPECT_EQ(GetLastErrorCode(), 5);
}

// A file that appears after the store's own existence check must survive the
// failed creation, so the connection claims the path itself.
TEST_F(DatabaseFile, ConnectionNeverCreatesOverOrRemovesAFileThatAppeared) {
    // The callback writes a file at the path while `Create` is working. `Create` must then fail
    // without replacing or removing that file, and leave no other file behind: the folder holds
    // exactly one entry.
    const Text path = PathOf("appeared");
    const bool created =
        SqliteConnection::Create(U8(path), SecretBytes(settings::kDefaultDatabaseKey),
                                 [&](SqliteConnection&) { std::ofstream(U8(path)) << "someone else's"; });
    EXPECT_FALSE(created);
    EXPECT_EQ(ReadFile(path), "someone else's");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1) << "a temporary was left";
}

// After the change, saving, loading and listing work on the same connection. From then on the
// empty password is refused with the password error until the password is changed back.
TEST_F(DatabaseFile, PasswordChangeWorksAtOnceAndGovernsTheNextOpen) {
    const Text path = PathOf("pwd.qvdbx");
    OpenNew("pwd.qvdbx");
    const Text uuid = Save(u"before");
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"", u"n3w"));
    // Without reopening: save, load and list go on.
    const Text second = Save(u"after");
    QvRecord record = RecordOf(uuid);
    ASSERT_TRUE(db_.LoadRecord(record, u""));
    EXPECT_EQ(record.doc, u"before");
    EXPECT_EQ(records_.items.size(), 2u);

    EXPECT_FALSE(db_.OpenDatabase(path, u""));
    EXPECT_EQ(GetLastErrorCode(), kErrInvalidDbPassword);
    ASSERT_TRUE(db_.OpenDatabase(path, u"n3w"));
    ASSERT_TRUE(db_.ChangeDatabasePassword(u"n3w", u""));
    ASSERT_TRUE(db_.OpenDatabase(path, u""));
    QvRecord again = RecordOf(second);
    EXPECT_TRUE(db_.LoadRecord(again, u""));
    EXPECT_EQ(again.doc, u"after");
}

// A wrong old password shows exactly one prompt, sets the password error code and leaves the
// file's bytes unchanged. A module with nothing open refuses any change.
TEST_F(DatabaseFile, WrongOldPasswordChangesNothingAndKeepsTheCollectionUsable) {
    const Text path = PathOf("pwd.qvdbx");
    OpenNew("pwd.qvdbx");
    const std::string before = ReadFile(path);
    SetLastErrorCode(0);
    EXPECT_FALSE(db_.ChangeDatabasePassword(u"not-it", u"other"));
    EXPECT_EQ(prompt_.prompts, std::vector<Text>{u"invalid-db-password"});
    EXPECT_EQ(GetLastErrorCode(), kErrInvalidDbPassword);
    EXPECT_EQ(ReadFile(path), before);
    Save(u"still works");
    EXPECT_TRUE(db_.OpenDatabase(path, u""));
    TDataModuleDb closed;
    EXPECT_FALSE(closed.ChangeDatabasePassword(u"", u"x"));
}

TEST_F(DatabaseFile, APasswordChangeThatCannotWriteTheNewFileSaysSoAndKeepsTheOldPassword) {
    const Text path = PathOf("pwd.qvdbx");
    OpenNew("pwd.qvdbx");
    Save(u"kept");
    // A disk that refuses to keep the new file.
    PrivateFileSeams seams;
    // Every file sync fails with `EIO`, so the new file can never be made durable.
    seams.syncFile = [](int) {
        errno = EIO;
        return -1;
    };
    const std::string before = ReadFile(path);
    prompt_.prompts.clear();
    SetPrivateFileSeams(seams);
    const bool changed = db_.ChangeDatabasePassword(u"", u"new one");
    // The seams are reset straight after the call, so the reopens below use the real file
    // operations.
    SetPrivateFileSeams({});
    EXPECT_FALSE(changed);
    // Only the collection and its journal may remain, so no half-written file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "pwd.qvdbx" || name == "pwd.qvdbx-journal") << "left beside it: " << name;
    }
    ASSERT_EQ(prompt_.prompts.size(), 1u);
    // Exactly one prompt, starting with the `msgPasswordNotChanged` key.
    EXPECT_TRUE(prompt_.prompts[0].starts_with(u"msgPasswordNotChanged ")) << U8(prompt_.prompts[0]);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(db_.IsOpened());
    Save(u"still works");
    // The new password never took effect: it is refused, and the empty one still opens the file.
    EXPECT_FALSE(db_.OpenDatabase(path, u"new one"));
    EXPECT_TRUE(db_.OpenDatabase(path, u""));
}

// A temporary's name is what killed work leaves and what the user is told to remove, whoever made the file:
// no collection is opened or made under it and no export written to it, and each says so.
TEST_F(DatabaseFile, NothingIsOpenedMadeOrExportedUnderATemporarysName) {
    OpenNew("main.qvdbx");
    Save(u"the open one");
    const std::string model = folder_ + "/model.qvdbx";
    {
        TDataModuleDb maker;
        ASSERT_TRUE(maker.CreateDatabase(Utf8ToUtf16(model)));
    }
    // Covers names that carry the `.qvtmp-` mark directly, names that reach such a file through a
    // symbolic link, and a name starting with a dot.
    const std::string leftover = folder_ + "/notes.qvdbx.qvtmp-AbC123";
    std::filesystem::copy_file(model, leftover);
    std::filesystem::create_symlink(leftover, folder_ + "/link.qvdbx");
    const std::string bytes = ReadFile(Utf8ToUtf16(leftover));
    const std::string diary = folder_ + "/diary.qvtmp-backup";
    std::ofstream(diary, std::ios::binary) << "the user's own";
    std::filesystem::create_symlink(diary, folder_ + "/link.csv");
    enum Action { kOpen, kCreate, kExport };
    struct Case {
        const char* name;
        Action action;
    } cases[] = {{"notes.qvdbx.qvtmp-AbC123", kOpen},
                 {"link.qvdbx", kOpen},
                 {"new.qvdbx.qvtmp-Zz9Zz9", kCreate},
                 {".old.qvdbx.qvtmp-Zz9Zz9", kCreate},
                 {"passwords.qvtmp-backup", kExport},
                 {"export.csv.qvtmp-AbC123", kExport},
                 {"link.csv", kExport}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Text path = PathOf(c.name);
        prompt_.prompts.clear();
        switch (c.action) {
            case kOpen:
                EXPECT_FALSE(db_.OpenDatabase(path, u""));
                break;
            case kCreate:
                EXPECT_FALSE(db_.CreateDatabase(path));
                break;
            case kExport:
                EXPECT_FALSE(db_.ExportRecords(path));
                break;
        }
        // Each refusal shows `msgTemporaryName` followed by the path as given, and the open
        // collection keeps its single record.
        EXPECT_EQ(prompt_.prompts, std::vector<Text>{u"msgTemporaryName " + path});
        EXPECT_TRUE(db_.IsOpened());
        EXPECT_EQ(Count("SELECT count(*) FROM records"), 1) << "the open collection stays";
    }
    // Neither target reached through a link was changed, and none of the refused creations or
    // exports made a file.
    EXPECT_EQ(ReadFile(Utf8ToUtf16(leftover)), bytes);
    EXPECT_EQ(ReadFile(Utf8ToUtf16(diary)), "the user's own");
    for (const char* made :
         {"new.qvdbx.qvtmp-Zz9Zz9", ".old.qvdbx.qvtmp-Zz9Zz9", "passwords.qvtmp-backup", "export.csv.qvtmp-AbC123"}) {
        EXPECT_FALSE(std::filesystem::exists(folder_ + "/" + made)) << made;
    }
}

// Opening a file that lacks `record_backups` and `visits` recreates both tables with their
// indexes. A second open leaves the schema text unchanged, so nothing is created twice.
TEST_F(DatabaseFile, OpenCreatesMissingHistoryAndVisitTables) {
    const Text path = PathOf("old.qvdbx");
    OpenNew("old.qvdbx");
    Exec("DROP TABLE record_backups; DROP TABLE visits;");
    ASSERT_TRUE(db_.OpenDatabase(path, u""));
    EXPECT_EQ(Count("SELECT count(*) FROM sqlite_master WHERE name IN "
                    "('record_backups','visits','backups_idx_uuid','visits_idx_uuid')"),
              4);
    const std::string schema = Scalar("SELECT group_concat(sql, ';') FROM sqlite_master");
    ASSERT_TRUE(db_.OpenDatabase(path, u""));
    EXPECT_EQ(Scalar("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
}

// While the collection is open, a second reader of the file gets a `SqliteError` from the lock
// instead of an answer.
TEST_F(DatabaseFile, LockIsHeldWhileTheCollectionIsOpen) {
    const Text path = PathOf("locked.qvdbx");
    OpenNew("locked.qvdbx");
    EXPECT_THROW(SqliteConnection::CheckEncryption(U8(path), SecretBytes(settings::kDefaultDatabaseKey)), SqliteError);
}

// A probe that could not run fails the test instead of passing as unlocked.
bool LockedForOtherProcesses(const std::string& path) {
    const LockSeen seen = LockSeenFromAnotherProcess(path);
    EXPECT_NE(seen, LockSeen::kProbeFailed) << path;
    return seen == LockSeen::kLocked;
}

// A process loses its locks on a file when it closes any descriptor of that file, so nothing the store does
// with the collection it holds, or with its name, may leave a descriptor of the file of its own to close.
TEST_F(DatabaseFile, LockOfTheOpenCollectionOutlivesWhatIsDoneWithIt) {
    OpenNew("held.qvdbx");
    const Text path = PathOf("held.qvdbx");
    const std::string link = folder_ + "/link.qvdbx";
    std::filesystem::create_symlink(U8(path), link);
    // Each step returns true when it behaves as expected; steps that must be refused are negated.
    const std::pair<const char*, std::function<bool()>> steps[] = {
        {"the check for a readable file", [&] { return IsReadableRegularFile(U8(path)); }},
        {"the open of the same collection again", [&] { return db_.OpenDatabase(path, u""); }},
        {"its open through a link", [&] { return db_.OpenDatabase(Utf8ToUtf16(link), u""); }},
        {"a wrong password for it", [&] { return !db_.OpenDatabase(path, u"wrong"); }},
        {"a password change",
         [&] { return db_.ChangeDatabasePassword(u"", u"new") && db_.ChangeDatabasePassword(u"new", u""); }},
        // Refused by its name: the collection is no CSV file, and an export would take its place.
        {"an import of it", [&] { return !db_.ImportRecords(path); }},
        {"an import of it through a link", [&] { return !db_.ImportRecords(Utf8ToUtf16(link)); }},
        {"an export onto it", [&] { return !db_.ExportRecords(path); }},
        {"an export onto a link to it", [&] { return !db_.ExportRecords(Utf8ToUtf16(link)); }},
    };
    for (const auto& [step, run] : steps) {
        // Each step starts from a connection of its own, which takes the lock afresh.
        db_.Connection().Close();
        ASSERT_TRUE(db_.OpenDatabase(path, u"")) << step;
        ASSERT_TRUE(LockedForOtherProcesses(U8(path))) << "before " << step;
        EXPECT_TRUE(run()) << step;
        EXPECT_TRUE(LockedForOtherProcesses(U8(path))) << "after " << step;
    }
}

// The stock shell, given the default key, must read what the store wrote.
TEST_F(DatabaseFile, IndependentReaderOpensTheFile) {
    // Skipped when the shell is not installed at that path.
    if (::access("/usr/bin/sqlcipher", X_OK) != 0) GTEST_SKIP() << "sqlcipher shell missing";
    const Text path = PathOf("shared.qvdbx");
    OpenNew("shared.qvdbx");
    Save(u"one");
    Save(u"two", u"https://example.org");
    db_.Connection().Close();  // release the exclusive lock

    std::string key = settings::kDefaultDatabaseKey;
    std::string quoted;
    // Single quotes are doubled so the key stays one SQL string literal.
    for (char c : key) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    const std::string script = folder_ + "/script.sql";
    std::ofstream(script) << "PRAGMA key = '" << quoted << "';\n.tables\nSELECT 'count=' || count(*) FROM records;\n";
    // Standard error is merged into the output, so a refused key shows up in the failure message.
    const std::string command = "/usr/bin/sqlcipher '" + U8(path) + "' < '" + script + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
    ::pclose(pipe);
    for (const char* table : {"config", "deletes", "visits", "records", "record_backups", "tags", "record_headers"}) {
        EXPECT_NE(output.find(table), std::string::npos) << table << " in " << output;
    }
    // The two saves above must both be counted.
    EXPECT_NE(output.find("count=2"), std::string::npos) << output;
}

// `ErrorKeyOf` maps the known codes to their keys and returns an empty key for any other code,
// including negative ones and codes next to known ones such as 15 and 6665.
TEST(ErrorCodes, KeysOfTheTable) {
    const std::pair<int, const char16_t*> cases[] = {
        {0, u"unknown-error"},
        {1, u"file-not-existed"},
        {3, u"invalid-db-password"},
        {5, u"invalid-record-pwd"},
        {9, u"db-version-too-low"},
        {14, u"invalid-password"},
        {6666, u"ok"},
        {15, u""},
        {-1, u""},
        {6665, u""},
    };
    for (const auto& [code, key] : cases) EXPECT_EQ(ErrorKeyOf(code), key) << code;
}

}  // namespace
}  // namespace qv::test
