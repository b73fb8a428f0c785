// The collection file keeps one page-cipher format whatever the engine's defaults are: SQLCipher 4
// defaults to other settings than the files have, and this engine's defaults are changed here to
// stand in for it.
#include <sqlite3.h>

#include <functional>
#include <optional>

#include "BuildSettings.h"
#include "store/engine/CipherFormat.h"
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

const std::string kDefaultKey = settings::kDefaultDatabaseKey;

// The format's settings, named here once more rather than taken from the store: 1 KiB pages,
// PBKDF2-HMAC-SHA1 with 64 000 iterations, HMAC-SHA1. SQLCipher 3 ignores the two algorithm pragmas,
// which it has no choice of.
const char kStoredFormatPragmas[] =
    "PRAGMA cipher_page_size = 1024; PRAGMA kdf_iter = 64000; PRAGMA cipher_use_hmac = ON;"
    "PRAGMA cipher_hmac_algorithm = HMAC_SHA1; PRAGMA cipher_kdf_algorithm = PBKDF2_HMAC_SHA1;";

std::string ScalarOf(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string value = "<error>";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(statement);
        const unsigned char* text = rc == SQLITE_ROW ? sqlite3_column_text(statement, 0) : nullptr;
        if (text != nullptr) value = reinterpret_cast<const char*>(text);
        if (rc == SQLITE_DONE) value = "<no row>";
    }
    sqlite3_finalize(statement);
    return value;
}

// The number of records, read by a connection of its own under the key; "<error>" when it cannot.
std::string RecordCountUnder(const std::string& path, const std::string& key, bool storedFormat) {
    sqlite3* db = nullptr;
    std::string count = "<error>";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_key(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK &&
        (!storedFormat || sqlite3_exec(db, kStoredFormatPragmas, nullptr, nullptr, nullptr) == SQLITE_OK)) {
        count = ScalarOf(db, "SELECT count(*) FROM records");
    }
    sqlite3_close(db);
    return count;
}

// Changes the engine's defaults for new connections (its page size and KDF iterations) for the
// life of the object.
class OtherEngineDefaults {
public:
    OtherEngineDefaults() {
        sqlite3_open(":memory:", &db_);
        pageSize_ = ScalarOf(db_, "PRAGMA cipher_default_page_size");
        kdfIter_ = ScalarOf(db_, "PRAGMA cipher_default_kdf_iter");
        sqlite3_exec(db_, "PRAGMA cipher_default_page_size = 2048; PRAGMA cipher_default_kdf_iter = 4000", nullptr,
                     nullptr, nullptr);
    }
    ~OtherEngineDefaults() {
        const std::string restore =
            "PRAGMA cipher_default_page_size = " + pageSize_ + "; PRAGMA cipher_default_kdf_iter = " + kdfIter_;
        sqlite3_exec(db_, restore.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    OtherEngineDefaults(const OtherEngineDefaults&) = delete;
    OtherEngineDefaults& operator=(const OtherEngineDefaults&) = delete;
    // Other than the stored format and other than the engine's own (SQLCipher 4 has 4 KiB pages).
    bool Changed() {
        return ScalarOf(db_, "PRAGMA cipher_default_page_size") == "2048" &&
               ScalarOf(db_, "PRAGMA cipher_default_kdf_iter") == "4000" && pageSize_ != "2048" && kdfIter_ != "4000";
    }

private:
    sqlite3* db_ = nullptr;
    std::string pageSize_;
    std::string kdfIter_;
};

struct FormatCase {
    const char* name;
    bool madeUnderOtherDefaults;  // else made with the engine's own defaults, then used under others
    // Works on the open collection under the other defaults; gives the key the file is under.
    std::function<std::string(TDataModuleDb&)> work;
    int records;
};

const FormatCase kFormatCases[] = {
    {"ANewCollection", true, [](TDataModuleDb&) { return kDefaultKey; }, 2},
    {"ASave", false,
     [](TDataModuleDb& db) {
         QvRecordEdit edit{u"", u"", u"saved under other defaults", u"", u"", u""};
         EXPECT_TRUE(db.SaveRecord(edit));
         return kDefaultKey;
     },
     3},
    {"APasswordChange", false,
     [](TDataModuleDb& db) {
         EXPECT_TRUE(db.ChangeDatabasePassword(u"", u"n3w pass"));
         return std::string("n3w pass");
     },
     2},
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class CipherFormat : public StoreTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CipherFormat, TheFileKeepsTheStoredFormatWhateverTheEngineDefaults) {
    const FormatCase& c = GetParam();
    const Text path = PathOf("format.qvdbx");
    std::string key;
    {
        std::optional<OtherEngineDefaults> other;
        if (c.madeUnderOtherDefaults) other.emplace();
        ASSERT_TRUE(db_.CreateDatabase(path));
        ASSERT_TRUE(db_.OpenDatabase(path, u""));
        Save(u"first record", u"https://first.example", u"me", u"pw");
        Save(u"second record");
        db_.Connection().Close();
        if (!other) other.emplace();
        ASSERT_TRUE(other->Changed()) << "the engine's defaults did not change";
        // Made with the engine's own defaults, the file still opens under the others.
        ASSERT_TRUE(db_.OpenDatabase(path, u"")) << GetLastErrorCode();
        QvRecord first = RecordOf(Utf8ToUtf16(Scalar("SELECT uuid FROM records ORDER BY rowid LIMIT 1")));
        ASSERT_TRUE(db_.LoadRecord(first, u""));
        EXPECT_EQ(first.url_account, u"me");
        key = c.work(db_);
        db_.Connection().Close();
        EXPECT_EQ(RecordCountUnder(U8(path), key, false), "<error>") << "the other defaults read the file";
    }
    EXPECT_EQ(RecordCountUnder(U8(path), key, true), std::to_string(c.records));
    ASSERT_TRUE(db_.OpenDatabase(path, Utf8ToUtf16(key)));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), c.records);
}

INSTANTIATE_TEST_SUITE_P(Table, CipherFormat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CipherMajorVersion, OfTheEnginesAnswer) {
    const std::pair<const char*, int> cases[] = {
        {"3.4.1", 3}, {"4.5.5 community", 4}, {"4.6.1 community", 4}, {"10.0.1", 10}, {"", 0}, {"community", 0},
    };
    for (const auto& [answer, major] : cases) EXPECT_EQ(CipherMajorVersion(answer), major) << answer;
}

}  // namespace
}  // namespace qv::test
