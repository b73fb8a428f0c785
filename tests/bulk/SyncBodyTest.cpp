// The sync request body: members, order, types and the ASCII-only compact form.
#include <rapidjson/document.h>

#include "store/sync/QvSyncData.h"
#include "store/sync/QvSyncDataSent.h"
#include "tests/bulk/BulkFixture.h"

namespace qv::test {
namespace {

using SyncBodyTest = BulkFixture;

// Member names in document order, so tests can compare the exact order the body writes.
std::vector<std::string> MemberNames(const rapidjson::Value& object) {
    std::vector<std::string> names;
    for (const auto& m : object.GetObject()) {
        names.emplace_back(m.name.GetString());
    }
    return names;
}

// With nothing unsynced, all six members are still written, with empty arrays, empty lists and the
// session as checksum.
TEST_F(SyncBodyTest, NothingUnsyncedGivesAllSixMembers) {
    AddRecord(*db_, PlainRecord{.title = u"synced", .doc = u"d"}, 1);
    AddTag(*db_, u"tag", 1, 1);
    const std::string session = Utf16ToUtf8(db_->GetConfig().session);
    EXPECT_EQ(db_->MakeSyncRequest(), "{\"checksum\":\"" + session +
                                          "\",\"synced_at\":0,\"records\":[],\"tags\":[],\"deleted_records\":\"\","
                                          "\"deleted_tags\":\"\"}");
    db_->GetConfig().syncedAt = -2;  // read back as unsigned
    // -2 read back as 32-bit unsigned is 2^32 - 2 = 4294967294.
    EXPECT_NE(db_->MakeSyncRequest().find("\"synced_at\":4294967294,"), std::string::npos);
}

TEST_F(SyncBodyTest, RecordsAndTagsTravelAsStoredWithTheirTypes) {
    const std::string uuid = AddRecord(*db_, PlainRecord{.title = u"123", .url = u"https://x", .doc = u"doc"});
    // Its records row stays unsynced but its header is marked synced, and it is left out of the
    // body: the header's mark decides.
    const std::string onlyRecordsUnsynced = AddRecord(*db_, PlainRecord{.title = u"skip", .doc = u"d"});
    Exec(*db_, "UPDATE record_headers SET synced = 1 WHERE uuid = '" + onlyRecordsUnsynced + "'");
    // A NULL doc goes out as an empty string while doc_size keeps 7.
    Exec(*db_, "UPDATE records SET doc = NULL, doc_size = 7 WHERE uuid = '" + uuid + "'");
    // titleex holds digits but must still go out as text, not as a number.
    Exec(*db_,
         "UPDATE record_headers SET open_url_key = 3, paste_key = 4, browser = 5, titleex = '42' "
         "WHERE uuid = '" +
             uuid + "'");
    // The tag's counts of 9 must go out as an integer.
    const std::string tag = AddTag(*db_, u"t", 9);
    const std::string body = db_->MakeSyncRequest();

    rapidjson::Document d;
    d.Parse(body.c_str());
    ASSERT_TRUE(d.IsObject()) << body;
    EXPECT_EQ(MemberNames(d), (std::vector<std::string>{"checksum", "synced_at", "records", "tags", "deleted_records",
                                                        "deleted_tags"}));
    ASSERT_EQ(d["records"].Size(), 1u);
    const auto& r = d["records"][0];
    EXPECT_EQ(MemberNames(r), (std::vector<std::string>{"uuid", "created_at", "title", "locked", "favorited",
                                                        "open_url_key", "paste_key", "browser", "tags", "titleex",
                                                        "url", "urlex", "record_md5", "password_mask", "password_tip",
                                                        "url_account", "url_password", "doc", "doc_size"}));
    for (const char* integer :
         {"created_at", "locked", "favorited", "open_url_key", "paste_key", "browser", "doc_size"}) {
        EXPECT_TRUE(r[integer].IsInt64()) << integer;
    }
    for (const char* text : {"uuid", "title", "tags", "titleex", "url", "urlex", "record_md5", "password_mask",
                             "password_tip", "url_account", "url_password", "doc"}) {
        EXPECT_TRUE(r[text].IsString()) << text;
    }
    EXPECT_EQ(r["uuid"].GetString(), uuid);
    EXPECT_EQ(r["doc"].GetString(), std::string());
    EXPECT_EQ(r["doc_size"].GetInt(), 7);
    EXPECT_EQ(r["browser"].GetInt(), 5);
    EXPECT_EQ(r["titleex"].GetString(), std::string("42"));
    // Title and url go out exactly as stored, encrypted, not decrypted.
    EXPECT_EQ(r["title"].GetString(), TextScalar(*db_, "SELECT title FROM record_headers WHERE uuid = '" + uuid + "'"));
    EXPECT_EQ(r["url"].GetString(), TextScalar(*db_, "SELECT url FROM record_headers WHERE uuid = '" + uuid + "'"));
    ASSERT_EQ(d["tags"].Size(), 1u);
    EXPECT_EQ(MemberNames(d["tags"][0]), (std::vector<std::string>{"uuid", "title", "counts"}));
    EXPECT_EQ(d["tags"][0]["uuid"].GetString(), tag);
    EXPECT_EQ(d["tags"][0]["counts"].GetInt(), 9);
}

// Deletions of type 0 go to deleted_records and every other type (2 and 5 here) to deleted_tags,
// each list ending in ''; order within a list is not fixed.
TEST_F(SyncBodyTest, DeletionsGoToTheirListsByType) {
    Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('a', 0), ('b', 0), ('c', 0), ('t', 2), ('u', 5)");
    rapidjson::Document d;
    d.Parse(db_->MakeSyncRequest().c_str());
    ASSERT_TRUE(d.IsObject());
    std::string records = d["deleted_records"].GetString();
    // Compared by length with a search for each entry, since the order may vary.
    EXPECT_EQ(records.size(), std::string("'a','b','c',''").size());
    for (const char* id : {"'a','", "'b','", "'c','"}) {
        EXPECT_NE(records.find(id), std::string::npos) << records;
    }
    EXPECT_TRUE(records.ends_with("',''"));
    const std::string tags = d["deleted_tags"].GetString();
    EXPECT_TRUE(tags == "'t','u',''" || tags == "'u','t',''") << tags;
}

TEST_F(SyncBodyTest, EveryCharacterOutsidePrintableAsciiIsEscaped) {
    const std::string uuid = AddRecord(*db_, PlainRecord{.title = u"x", .doc = u"d"});
    // Stored texts are normally hexadecimal or Base64; long short fields and empty keys keep plain text.
    db_->Connection()
        .Prepare("UPDATE records SET doc = :doc WHERE uuid = :uuid")
        .Bind(":doc", std::string("\xE4\xB8\xAD\n\t\x01\"\\/\x7F\xF0\x9F\x98\x80 \xFF"))
        .Bind(":uuid", uuid)
        .Run();
    const std::string body = db_->MakeSyncRequest();
    // No byte outside 32..127 may appear; DEL (127) is allowed and stays unescaped.
    for (const unsigned char c : body) {
        EXPECT_TRUE(c >= 32 && c <= 127) << int(c);
    }
    EXPECT_NE(body.find("\"doc\":\"\\u4E2D\\u000A\\u0009\\u0001\\\"\\\\/\x7F\\uD83D\\uDE00 \\uFFFD\""),
              std::string::npos)
        << body;
    rapidjson::Document d;
    d.Parse(body.c_str());
    ASSERT_TRUE(d.IsObject());
    // Parsing back restores the original except the invalid byte, now U+FFFD (EF BF BD in UTF-8).
    EXPECT_EQ(std::string(d["records"][0]["doc"].GetString()),
              "\xE4\xB8\xAD\n\t\x01\"\\/\x7F\xF0\x9F\x98\x80 \xEF\xBF\xBD");
}

// If any of the four tables the body reads cannot be read, no body is built at all, rather than
// one missing that part.
TEST_F(SyncBodyTest, ABodyWithAPartThatCannotBeReadIsNotBuilt) {
    AddRecord(*db_, PlainRecord{.title = u"waits", .doc = u"d"});
    AddTag(*db_, u"tag");
    Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('a', 0), ('t', 2)");
    ASSERT_FALSE(db_->MakeSyncRequest().empty());
    // Each query of the body in turn meets a table it cannot read.
    for (const char* table : {"records", "record_headers", "tags", "deletes"}) {
        Exec(*db_, std::string("ALTER TABLE ") + table + " RENAME TO unreadable");
        EXPECT_EQ(db_->MakeSyncRequest(), "") << table;
        QvSyncSent sent;
        // Called directly, the failed build also leaves the sent-items record empty, so a later
        // answer cannot be judged against a partial list.
        EXPECT_EQ(QvSyncData(&db_->Connection()).BuildSyncRequest(u"x", 0, &sent), "") << table;
        EXPECT_TRUE(sent.records.empty() && sent.tags.empty() && sent.deletes.empty()) << table;
        // The table gets its name back before the next case.
        Exec(*db_, std::string("ALTER TABLE unreadable RENAME TO ") + table);
    }
    // Without a connection no body is built.
    EXPECT_TRUE(QvSyncData(nullptr).BuildSyncRequest(u"x", 0).empty());
    // Readable again: the same changes go out.
    rapidjson::Document d;
    d.Parse(db_->MakeSyncRequest().c_str());
    ASSERT_TRUE(d.IsObject());
    EXPECT_EQ(d["records"].Size(), 1u);
    EXPECT_EQ(d["tags"].Size(), 1u);
    // The deletion made before the loop is still carried, with the trailing ''.
    EXPECT_STREQ(d["deleted_records"].GetString(), "'a',''");
}

TEST_F(SyncBodyTest, OneChangedRecordInALargeCollectionReservesLittle) {
    // 4000 synced records, each doc holding 2000 hexadecimal characters from 1000 random bytes,
    // make a file of several megabytes.
    Exec(*db_,
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
         "INSERT INTO records (uuid, title, doc, synced) SELECT substr(hex(randomblob(11)), 1, 22), '', "
         "hex(randomblob(1000)), 1 FROM n");
    Exec(*db_, "INSERT INTO record_headers (uuid, synced) SELECT uuid, 1 FROM records");
    const std::string changed = AddRecord(*db_, PlainRecord{.title = u"changed", .doc = u"the one change"});
    // Checks the file exceeds 8 MiB, so a buffer sized from the file would stand out against the
    // 64 KiB limit below.
    ASSERT_GT(Scalar(*db_, "PRAGMA page_count") * Scalar(*db_, "PRAGMA page_size"), 8 * 1024 * 1024);

    const std::string body = db_->MakeSyncRequest();
    rapidjson::Document d;
    d.Parse(body.c_str());
    ASSERT_TRUE(d.IsObject());
    ASSERT_EQ(d["records"].Size(), 1u);
    EXPECT_EQ(std::string(d["records"][0]["uuid"].GetString()), changed);
    // The body's buffer must stay near the size of the one record it carries, not the file's size.
    EXPECT_LT(body.capacity(), 64u * 1024) << "the whole file's size was reserved for " << body.size() << " bytes";

    // Everything unsynced: the body holds every record, whatever was reserved for it.
    Exec(*db_, "UPDATE record_headers SET synced = 0");
    d.Parse(db_->MakeSyncRequest().c_str());
    ASSERT_TRUE(d.IsObject());
    // 4000 generated records plus the changed one.
    EXPECT_EQ(d["records"].Size(), 4001u);
}

}  // namespace
}  // namespace qv::test
