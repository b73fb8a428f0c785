// Applying the sync answer: every step on a real collection, all-or-nothing on failures, and hostile answers.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "store/sync/QvSyncData.h"
#include "tests/bulk/BulkFixture.h"

namespace qv::test {
namespace {

// Fixture helpers that build answer texts the way the server would, with fields encrypted under
// the open collection's record key, so each test can splice them into a JSON answer.
class SyncApplyTest : public BulkFixture {
protected:
    // Encrypts a short field with the record key (the flag true; the same call with false
    // decrypts, as the title checks below do) and turns the UTF-16 result into UTF-8 for splicing
    // into JSON.
    std::string Short(const Text& plain) {
        return Utf16ToUtf8(CryptShortField(plain, db_->GetConfig().recordKey, true));
    }
    // Same as Short for a long field; compress is passed through so the doc member can be sent
    // compressed.
    std::string Long(const Text& plain, bool compress) {
        return Utf16ToUtf8(CryptLongField(plain, db_->GetConfig().recordKey, true, compress));
    }

    // A server record object; created_at omitted when created < 0.
    std::string ServerRecord(const std::string& uuid, const Text& title, const Text& doc, int created) {
        // Every record carries the same fixed header values (locked 0, favorited as the text "1",
        // open_url_key 2, paste_key 3, browser 4), so sums over them give known totals; doc_size
        // is the plain doc's length in UTF-16 units.
        std::string json = "{\"uuid\":\"" + uuid + "\",\"title\":\"" + Short(title) + "\",\"doc\":\"" +
                           Long(doc, true) + "\",\"url\":\"" + Short(u"https://server") + "\",\"tags\":\"" +
                           Short(u"srv,") + "\",\"doc_size\":" + std::to_string(doc.size()) +
                           ",\"locked\":0,\"favorited\":\"1\"," +
                           "\"open_url_key\":2,\"paste_key\":3,\"browser\":4,\"record_md5\":\"md5\"";
        // A negative created leaves the member out entirely, which is how the zero-creation-time
        // test builds a record without one.
        if (created >= 0) {
            json += ",\"created_at\":" + std::to_string(created);
        }
        return json + "}";
    }

    // Identifiers are 22 characters long, the same length the conflict-copy check below requires
    // of a generated identifier.
    std::string Uuid(char c) { return std::string(22, c); }
};

// One answer uses every member (deletions, tags, records, conflicts, accepted client items and an
// unknown member) against a collection holding one item for each case.
TEST_F(SyncApplyTest, AppliesEveryStepInOrder) {
    // Already local with created 100; the server sends it again with created_at 5, and the local
    // time must win.
    const std::string kept = AddRecord(*db_, PlainRecord{.created = 100, .title = u"kept local", .doc = u"old"});
    // Named both in conflict_records and in records, so the server's version replaces it and the
    // local content survives only as a copy.
    const std::string conflict = AddRecord(
        *db_,
        PlainRecord{.created = 200, .title = u"mine", .favorite = 1, .tip = u"t", .doc = u"my doc", .tags = u"a,"});
    // Unchanged since the last sync: the server's deletion takes it.
    const std::string gone = AddRecord(*db_, PlainRecord{.created = 300, .title = u"gone", .doc = u"g"}, 1);
    // The deletion must remove the backup row with the record but leave the visits row alone, as
    // checked after applying.
    AddBackup(*db_, gone, PlainRecord{.title = u"gone v1", .doc = u"g1"});
    Exec(*db_, "INSERT INTO visits (uuid) VALUES ('" + gone + "')");
    // Named in synced_client_records, so both of its rows become synced.
    const std::string unsynced = AddRecord(*db_, PlainRecord{.title = u"accepted", .doc = u"a"});
    // Named nowhere in the answer, so it stays unsynced and keeps the config's synced mark at 0.
    const std::string untouched = AddRecord(*db_, PlainRecord{.title = u"untouched", .doc = u"u"});
    const std::string tagGone = AddTag(*db_, u"old tag");
    // Shares the title "same" with the server's tag and is gone afterwards: the server tag takes
    // its place.
    const std::string tagSameTitle = AddTag(*db_, u"same");
    // Listed in synced_client_tags, so it becomes synced without being resent.
    const std::string tagAccepted = AddTag(*db_, u"accepted tag");
    // No request was built before this answer, and both pending deletions (record type 0, tag type
    // 2) are cleared once it is applied.
    Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('x', 0), ('y', 2)");
    const std::string fresh = Uuid('N');
    const std::string serverTag = Uuid('S');

    // Deletion lists are quoted, comma-separated identifiers ending in an empty '' entry;
    // is_writable is given as text here, and the unknown member must be ignored, not refused.
    const std::string answer =
        "{\"is_writable\":\"1\",\"synced_at\":1700000500,"
        "\"deleted_tags\":\"'" +
        tagGone + "',''\",\"deleted_records\":\"'" + gone +
        "',''\","
        "\"tags\":[{\"uuid\":\"" +
        serverTag + "\",\"title\":\"" + Short(u"same") +
        "\",\"counts\":2}],"
        "\"conflict_records\":\"" +
        conflict + "\",\"records\":[" + ServerRecord(kept, u"kept server", u"server doc", 5) + "," +
        ServerRecord(fresh, u"fresh", u"fresh doc", 77) + "," + ServerRecord(conflict, u"theirs", u"their doc", 6) +
        "],"
        "\"synced_client_tags\":\"'" +
        tagAccepted +
        "'\","
        "\"synced_client_records\":\"'" +
        unsynced + "',''\",\"unknown\":[1,2]}";
    ASSERT_TRUE(db_->ApplySync(answer));

    EXPECT_EQ(db_->GetConfig().syncedAt, 1700000500);
    // The record the answer did not name still waits for the next sync.
    EXPECT_EQ(db_->GetConfig().synced, 0);
    // The sync time and mark are checked in the config table too, not only in memory.
    EXPECT_EQ(TextScalar(*db_, "SELECT value FROM config WHERE name = 'synced_at'"), "1700000500");
    EXPECT_EQ(TextScalar(*db_, "SELECT value FROM config WHERE name = 'synced'"), "0");
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM deletes"), 0);

    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM tags WHERE uuid IN ('" + tagGone + "','" + tagSameTitle + "')"), 0);
    // The server tag arrives with counts 2 and is stored synced, so the sum is 2 + 1 = 3.
    EXPECT_EQ(Scalar(*db_, "SELECT synced + counts FROM tags WHERE uuid = '" + serverTag + "'"), 3);
    EXPECT_EQ(Scalar(*db_, "SELECT synced FROM tags WHERE uuid = '" + tagAccepted + "'"), 1);

    // The deleted record leaves its data, header and backup rows; the visits row checked next is
    // kept.
    for (const char* table : {"records", "record_headers", "record_backups"}) {
        EXPECT_EQ(Scalar(*db_, std::string("SELECT COUNT(*) FROM ") + table + " WHERE uuid = '" + gone + "'"), 0);
    }
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM visits WHERE uuid = '" + gone + "'"), 1);

    // Existing records keep their local creation time in both tables; new ones take the server's.
    EXPECT_EQ(Scalar(*db_, "SELECT created_at FROM records WHERE uuid = '" + kept + "'"), 100);
    // The server sent created_at 5 for this record, but both tables keep the local 100.
    EXPECT_EQ(Scalar(*db_, "SELECT created_at FROM record_headers WHERE uuid = '" + kept + "'"), 100);
    EXPECT_EQ(Scalar(*db_, "SELECT created_at FROM record_headers WHERE uuid = '" + fresh + "'"), 77);
    // favorited sent as the text "1" is stored as 1, browser is 4 and the new record is synced: 1
    // + 4 + 1 = 6.
    EXPECT_EQ(Scalar(*db_, "SELECT favorited + browser + synced FROM record_headers WHERE uuid = '" + fresh + "'"), 6);

    // Accepted records are marked synced in both tables: 1 + 1 = 2.
    EXPECT_EQ(Scalar(*db_,
                     "SELECT records.synced + record_headers.synced FROM records JOIN record_headers "
                     "USING (uuid) WHERE uuid = '" +
                         unsynced + "'"),
              2);
    EXPECT_EQ(Scalar(*db_, "SELECT synced FROM record_headers WHERE uuid = '" + untouched + "'"), 0);

    // The conflict: the server's version under the old identifier, the local one copied.
    const auto records = ReadRecords(*db_);
    // The conflict row now holds the server's "their doc", so the only row still holding the local
    // doc text is the copy.
    std::vector<PlainRecord> copies;
    for (const auto& r : records) {
        if (r.doc == u"my doc") {
            copies.push_back(r);
        }
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].title, u"");  // the records row of a copy takes the default title
    EXPECT_EQ(copies[0].created, 200);
    EXPECT_EQ(copies[0].favorite, 1);
    EXPECT_EQ(copies[0].tags, u"a,");
    EXPECT_EQ(copies[0].tip, u"t");
    // After the deletion the collection holds five known records plus the copy, so excluding the
    // five leaves exactly the copy's header title.
    const std::string copyTitle =
        TextScalar(*db_, "SELECT title FROM record_headers WHERE uuid NOT IN ('" + kept + "','" + conflict + "','" +
                             fresh + "','" + unsynced + "','" + untouched + "')");
    // Decrypting the stored title shows the local title with the suffix "(Local copy)" appended.
    EXPECT_EQ(CryptShortField(Utf8ToUtf16(copyTitle), db_->GetConfig().recordKey, false), u"mine(Local copy)");
    // The copy gets a fresh 22-character identifier and is stored synced; untouched is not
    // excluded here but has synced 0, so the count is the copy alone.
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records WHERE synced = 1 AND length(uuid) = 22 AND uuid NOT IN ('" +
                               kept + "','" + conflict + "','" + fresh + "','" + unsynced + "')"),
              1);
    // The server sent created_at 6 for the conflict record, yet it keeps the local 200.
    EXPECT_EQ(Scalar(*db_, "SELECT created_at FROM records WHERE uuid = '" + conflict + "'"), 200);
}

// Any answer whose synced_at is missing, misspelled, non-positive, non-integer or out of range is
// refused whole, showing one message and writing nothing.
TEST_F(SyncApplyTest, AnAnswerWithoutAUsableSyncTimeChangesNothing) {
    const std::string local = AddRecord(*db_, PlainRecord{.title = u"local", .doc = u"l"}, 1);
    AddTag(*db_, u"tag");
    Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('x', 0)");
    // A known nonzero sync time lets each case prove the refused answer left it untouched.
    db_->GetConfig().syncedAt = 11;
    const std::string before = Dump(*db_);
    // The shared tail would delete the local record and add a new one if applied, so any partial
    // write would show in the dump.
    const std::string rest = ",\"deleted_records\":\"'" + local + "'\",\"records\":[{\"uuid\":\"" + Uuid('A') + "\"}]}";
    // The cases cover an empty object, a misspelled member, a number-typed is_writable with no
    // time, zero as number and text, a negative, a non-numeric text, a fraction, null, 99999999999
    // (beyond 32 bits) and an array.
    for (const std::string& answer : {
             std::string("{}"),
             std::string("{\"cords\":[{\"uuid\":\"") + Uuid('A') + "\"}]}",
             "{\"is_writable\":1" + rest,
             "{\"synced_at\":0" + rest,
             "{\"synced_at\":\"0\"" + rest,
             "{\"synced_at\":-5" + rest,
             "{\"synced_at\":\"soon\"" + rest,
             "{\"synced_at\":1.5" + rest,
             "{\"synced_at\":null" + rest,
             "{\"synced_at\":99999999999" + rest,
             "{\"synced_at\":[1]" + rest,
         }) {
        // Cleared per case so the check sees only this answer's messages.
        prompt_.shown.clear();
        EXPECT_FALSE(db_->ApplySync(answer)) << answer;
        EXPECT_EQ(Dump(*db_), before) << answer;
        EXPECT_EQ(prompt_.shown, std::vector<Text>{kMsgSyncAnswerRefused}) << answer;
        EXPECT_EQ(db_->GetConfig().syncedAt, 11);
        EXPECT_EQ(db_->GetConfig().synced, 0);
    }
    // A time given as a decimal text is a time.
    ASSERT_TRUE(db_->ApplySync("{\"synced_at\":\"12\"" + rest));
    EXPECT_EQ(db_->GetConfig().syncedAt, 12);
    // The accepted answer also applied its deletion of the local record.
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records WHERE uuid = '" + local + "'"), 0);
}

// A write that fails midway because the file may not grow must undo everything, close the
// transaction and show the disk-full message.
TEST_F(SyncApplyTest, AFullDiskWhileWritingChangesNothingAndSaysSo) {
    AddRecord(*db_, PlainRecord{.title = u"local", .doc = u"l"});
    db_->GetConfig().syncedAt = 11;
    std::string records;
    // 300 records with 4000-character docs make about 1.2 MB of data, far more than the capped
    // file can take.
    for (int i = 0; i < 300; ++i) {
        char id[23];
        // "R" plus 21 zero-padded digits makes a 22-character identifier; the 23-byte buffer
        // leaves room for the terminating null.
        std::snprintf(id, sizeof id, "R%021d", i);
        records += std::string(i ? "," : "") + "{\"uuid\":\"" + id + "\",\"doc\":\"" + std::string(4000, 'd') + "\"}";
    }
    const std::string answer = "{\"synced_at\":20,\"records\":[" + records + "]}";
    const std::string before = Dump(*db_);
    // The file may not grow: the engine reports the disk full.
    Exec(*db_, "PRAGMA max_page_count = " + std::to_string(Scalar(*db_, "PRAGMA page_count")));
    prompt_.shown.clear();
    EXPECT_FALSE(db_->ApplySync(answer));
    EXPECT_EQ(prompt_.shown, std::vector<Text>{kMsgSyncDiskFull});
    // The failed apply must not leave a transaction open, or later statements would run inside it.
    EXPECT_FALSE(db_->Connection().InTransaction());
    // The cap is lifted before the dump and the retry; the retry proves the refused answer is not
    // half-remembered.
    Exec(*db_, "PRAGMA max_page_count = 1073741823");
    EXPECT_EQ(Dump(*db_), before);
    EXPECT_EQ(db_->GetConfig().syncedAt, 11);
    EXPECT_EQ(db_->GetConfig().synced, 0);
    // With room again the same answer goes in.
    ASSERT_TRUE(db_->ApplySync(answer));
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM record_headers WHERE synced = 1"), 300);
}

// Conflict copies are made only when is_writable is 1 (number) or "1" (text), and only for listed
// identifiers that match a local record exactly.
TEST_F(SyncApplyTest, ConflictCopiesOnlyWhenWritableAndForCleanItems) {
    const std::string a = AddRecord(*db_, PlainRecord{.title = u"a", .doc = u"a"});
    const std::string b = AddRecord(*db_, PlainRecord{.title = u"b", .doc = u"b"});
    // writable is the member text spliced before synced_at, list the raw conflict_records value,
    // copies the expected rise in the record count.
    struct Case {
        std::string writable, list;
        int copies;
    } cases[] = {
        {"", a, 0},
        {"\"is_writable\":0,", a, 0},
        {"\"is_writable\":1,", a + "," + b, 2},
        {"\"is_writable\":\"1\",", " " + a + ",'" + b + "'", 0},
        {"\"is_writable\":1,", a + "," + Uuid('Z'), 1},
    };
    for (const auto& c : cases) {
        // Counted per case, because copies made by earlier cases stay in the collection.
        const auto before = Scalar(*db_, "SELECT COUNT(*) FROM records");
        ASSERT_TRUE(db_->ApplySync("{" + c.writable + "\"synced_at\":1,\"conflict_records\":\"" + c.list + "\"}"))
            << c.list;
        EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records"), before + c.copies) << c.writable << c.list;
    }
}

// A record whose created_at member is absent is stored with 0 in both tables.
TEST_F(SyncApplyTest, ANewRecordWithoutCreationTimeGetsZero) {
    ASSERT_TRUE(db_->ApplySync("{\"synced_at\":3,\"records\":[" + ServerRecord(Uuid('Q'), u"q", u"q", -1) + "]}"));
    EXPECT_EQ(Scalar(*db_, "SELECT created_at FROM records WHERE uuid = '" + Uuid('Q') + "'"), 0);
    EXPECT_EQ(Scalar(*db_, "SELECT created_at FROM record_headers WHERE uuid = '" + Uuid('Q') + "'"), 0);
}

// Whether the engine aborts a write or a member has the wrong type, the whole answer leaves no
// trace and reports which of the two happened.
TEST_F(SyncApplyTest, AFailureAnywhereRollsEverythingBack) {
    const std::string local = AddRecord(*db_, PlainRecord{.title = u"local", .doc = u"l"});
    const std::string tag = AddTag(*db_, u"tag");
    Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('x', 0)");
    // The trigger makes the engine abort only the header insert for the F record, after earlier
    // steps have already written.
    Exec(*db_, "CREATE TRIGGER refuse BEFORE INSERT ON record_headers WHEN NEW.uuid = '" + Uuid('F') +
                   "' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const std::string before = Dump(*db_);
    // Every case starts with a deletion of the local record, a deletion of the tag and a new tag,
    // so an equal dump proves those steps were undone too.
    const std::string prefix = "{\"synced_at\":9,\"is_writable\":1,\"deleted_records\":\"'" + local +
                               "'\",\"deleted_tags\":\"'" + tag + "'\",\"tags\":[{\"uuid\":\"" + Uuid('T') +
                               "\",\"title\":\"x\",\"counts\":1}],";
    // The engine refuses the second record: the first is undone with it.
    const std::string refusedByTheEngine = prefix + "\"records\":[" + ServerRecord(Uuid('G'), u"g", u"g", 1) + "," +
                                           ServerRecord(Uuid('F'), u"f", u"f", 1) + "]}";
    // A member of the wrong kind: refused before anything is written.
    const std::string cases[] = {
        refusedByTheEngine,
        prefix + "\"records\":[" + ServerRecord(Uuid('G'), u"g", u"g", 1) + ",{\"uuid\":\"" + Uuid('H') +
            "\",\"locked\":\"abc\"}]}",
        prefix + "\"records\":[" + ServerRecord(Uuid('G'), u"g", u"g", 1) + ",[]]}",
        prefix + "\"records\":{}}",
        prefix + "\"synced_client_records\":[\"" + Uuid('G') + "\"]}",
        prefix + "\"records\":[{\"uuid\":\"" + Uuid('G') + "\",\"doc\":{\"nested\":1}}]}",
        prefix + "\"records\":[{\"uuid\":\"" + Uuid('G') + "\",\"doc_size\":1.5}]}",
        prefix + "\"records\":[{\"uuid\":\"" + Uuid('G') + "\",\"favorited\":null}]}",
        prefix + "\"records\":[{\"uuid\":\"" + Uuid('G') + "\",\"created_at\":99999999999}]}",
        prefix + "\"conflict_records\":{}}",
        "{\"synced_at\":true}",
        "{\"synced_at\":1,\"is_writable\":[]}",
    };
    for (const auto& answer : cases) {
        prompt_.shown.clear();
        EXPECT_FALSE(db_->ApplySync(answer)) << answer;
        EXPECT_EQ(Dump(*db_), before) << answer;
        EXPECT_FALSE(db_->Connection().InTransaction());
        // Only the engine's refusal reports that storing failed; every malformed answer reports
        // the answer itself as refused.
        EXPECT_EQ(prompt_.shown,
                  std::vector<Text>{answer == refusedByTheEngine ? kMsgSyncNotStored : kMsgSyncAnswerRefused})
            << answer;
    }
    // The config keeps its starting values, with no sync time recorded.
    EXPECT_EQ(db_->GetConfig().synced, 0);
    EXPECT_EQ(db_->GetConfig().syncedAt, 0);
}

// Malformed input of any kind is refused, and identifiers that are not plain identifiers are
// skipped while the rest applies.
TEST_F(SyncApplyTest, HostileAnswersChangeNothingOrApplyCleanly) {
    const std::string local = AddRecord(*db_, PlainRecord{.title = u"local", .doc = u"l"}, 1);
    const std::string before = Dump(*db_);
    // Refused outright.
    for (const std::string& answer :
         std::vector<std::string>{"", "not json", "[1,2]", "\"text\"", "null", "{\"a\":", std::string(200000, '['),
                                  std::string("{\"synced_at\":1}\0garbage", 24)}) {
        // Only the first 40 characters are printed, as the nesting case is 200000 long.
        EXPECT_FALSE(db_->ApplySync(answer)) << answer.substr(0, 40);
        EXPECT_EQ(Dump(*db_), before);
    }
    // Identifiers made of SQL are skipped; nothing is spliced into a statement.
    const std::string sql = "'x'); DROP TABLE records; --";
    // The same SQL text appears in every identifier list and as a tag and record identifier; the
    // answer is still accepted.
    ASSERT_TRUE(db_->ApplySync("{\"synced_at\":5,\"deleted_records\":\"" + sql + "\",\"conflict_records\":\"" + sql +
                               "\",\"is_writable\":1,\"tags\":[{\"uuid\":\"" + sql +
                               "\",\"title\":\"t\"}],"
                               "\"records\":[{\"uuid\":\"" +
                               sql + "\"}],\"synced_client_records\":\"" + sql + "\"}"));
    // The local record survives and no tag or record with the SQL identifier is added.
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records"), 1);
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM tags"), 0);
    // Duplicate members: the first one counts.
    ASSERT_TRUE(db_->ApplySync("{\"synced_at\":7,\"synced_at\":0,\"deleted_records\":\"'" + local +
                               "'\",\"deleted_records\":\"\"}"));
    // The later synced_at 0 and the later empty deletion list are ignored: the time is 7 and the
    // local record is deleted.
    EXPECT_EQ(db_->GetConfig().syncedAt, 7);
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records"), 0);
}

// 5000 tags, 5000 records and 100000 deletion identifiers must all go through in a single
// ApplySync.
TEST_F(SyncApplyTest, HugeArraysApplyInOneGo) {
    std::string tags, records, deleted;
    for (int i = 0; i < 5000; ++i) {
        char id[23];
        std::snprintf(id, sizeof id, "T%021d", i);
        tags += std::string(i ? "," : "") + "{\"uuid\":\"" + id + "\",\"title\":\"" + Short(Utf8ToUtf16(id)) +
                "\",\"counts\":" + std::to_string(i) + "}";
        // The same buffer is reused with its first character changed, so record identifiers differ
        // from tag identifiers.
        id[0] = 'R';
        records += std::string(i ? "," : "") + "{\"uuid\":\"" + id + "\",\"created_at\":" + std::to_string(i) + "}";
    }
    // None of these 100000 identifiers exists locally; the long list must be accepted, not
    // refused.
    for (int i = 0; i < 100000; ++i) {
        char id[23];
        std::snprintf(id, sizeof id, "D%021d", i);
        deleted += std::string("'") + id + "',";
    }
    ASSERT_TRUE(db_->ApplySync("{\"synced_at\":1,\"tags\":[" + tags + "],\"records\":[" + records +
                               "],\"deleted_records\":\"" + deleted + "\"}"));
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM tags WHERE synced = 1"), 5000);
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM record_headers WHERE synced = 1"), 5000);
}

// When the server deletes a record with an unsynced local change, the change is kept as a copy; a
// synced record simply goes.
TEST_F(SyncApplyTest, ADeletionOfARecordWithALocalChangeKeepsThatChangeAsACopy) {
    // synced is the local record's mark before the answer; copies is how many records should
    // remain.
    struct Case {
        int synced;
        int copies;
    } cases[] = {{0, 1}, {1, 0}};
    for (const Case& c : cases) {
        // Each case starts from empty record tables, so ReadRecords can return only the copy.
        Exec(*db_, "DELETE FROM records; DELETE FROM record_headers");
        const std::string uuid = AddRecord(
            *db_, PlainRecord{.created = 42, .title = u"mine", .favorite = 1, .doc = u"my edit", .tags = u"a,"},
            c.synced);
        ASSERT_TRUE(db_->ApplySync("{\"synced_at\":5,\"deleted_records\":\"'" + uuid + "',''\"}"));
        // The server's identifier is removed in both cases; only the copy, under a new identifier,
        // can remain.
        EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM records WHERE uuid = '" + uuid + "'"), 0) << c.synced;
        const auto records = ReadRecords(*db_);
        ASSERT_EQ(records.size(), std::size_t(c.copies)) << c.synced;
        if (c.copies == 0) continue;
        EXPECT_EQ(records[0].doc, u"my edit");
        EXPECT_EQ(records[0].created, 42);
        EXPECT_EQ(records[0].tags, u"a,");
        EXPECT_EQ(CryptShortField(Utf8ToUtf16(TextScalar(*db_, "SELECT title FROM record_headers")),
                                  db_->GetConfig().recordKey, false),
                  u"mine(Local copy)");
        EXPECT_EQ(
            Scalar(*db_, "SELECT record_headers.synced + records.synced FROM record_headers JOIN records USING (uuid)"),
            2)
            << "kept on this device, as a copy of two edits is";
    }
}

// Only records and tags whose content matches what the last request carried are marked synced, and
// only deletions it carried are cleared.
TEST_F(SyncApplyTest, OnlyWhatTheRequestCarriedIsMarkedSyncedOrCleared) {
    const std::string sentAsIs = AddRecord(*db_, PlainRecord{.title = u"as sent", .doc = u"a"});
    const std::string editedSince = AddRecord(*db_, PlainRecord{.title = u"edited", .doc = u"e1"});
    const std::string tagAsIs = AddTag(*db_, u"as sent");
    const std::string tagChanged = AddTag(*db_, u"changed", 1);
    const std::string gone = std::string(22, 'G');
    Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('" + gone + "', 0)");
    // Building the request records what it carried; the answer below is checked against that.
    ASSERT_FALSE(db_->MakeSyncRequest().empty());

    // While the request is out.
    Exec(*db_, "UPDATE records SET doc = 'another', synced = 0 WHERE uuid = '" + editedSince + "'");
    // The tag's counts change from the 1 it was sent with to 2.
    Exec(*db_, "UPDATE tags SET counts = 2 WHERE uuid = '" + tagChanged + "'");
    const std::string created = AddRecord(*db_, PlainRecord{.title = u"new", .doc = u"n"});
    const std::string later = std::string(22, 'L');
    Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('" + later + "', 0)");

    // Formats ids as the server's list, e.g. {"a","b"} becomes "'a','b',".
    const auto list = [](std::initializer_list<std::string> ids) {
        std::string text;
        for (const auto& id : ids) text += "'" + id + "',";
        return text;
    };
    // The answer claims all three records and both tags, including the record created after the
    // request.
    ASSERT_TRUE(db_->ApplySync("{\"synced_at\":9,\"synced_client_records\":\"" +
                               list({sentAsIs, editedSince, created}) + "\",\"synced_client_tags\":\"" +
                               list({tagAsIs, tagChanged}) + "\"}"));
    auto synced = [&](const std::string& table, const std::string& uuid) {
        return Scalar(*db_, "SELECT synced FROM " + table + " WHERE uuid = '" + uuid + "'");
    };
    EXPECT_EQ(synced("record_headers", sentAsIs), 1);
    EXPECT_EQ(synced("records", sentAsIs), 1);
    // The claimed record changed since sending, so it stays unsynced.
    EXPECT_EQ(synced("record_headers", editedSince), 0);
    EXPECT_EQ(synced("record_headers", created), 0) << "never sent";
    EXPECT_EQ(synced("tags", tagAsIs), 1);
    // Likewise the tag whose counts changed after the request stays unsynced.
    EXPECT_EQ(synced("tags", tagChanged), 0);
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM deletes WHERE uuid = '" + gone + "'"), 0);
    // The deletion made after the request was not carried, so it waits.
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM deletes WHERE uuid = '" + later + "'"), 1);
    EXPECT_EQ(db_->GetConfig().syncedAt, 9);
    EXPECT_EQ(db_->GetConfig().synced, 0) << "changes wait for the next sync";
    EXPECT_EQ(TextScalar(*db_, "SELECT value FROM config WHERE name = 'synced'"), "0");

    // The next request carries what waits; its answer leaves nothing behind.
    ASSERT_FALSE(db_->MakeSyncRequest().empty());
    ASSERT_TRUE(db_->ApplySync("{\"synced_at\":10,\"synced_client_records\":\"" + list({editedSince, created}) +
                               "\",\"synced_client_tags\":\"" + list({tagChanged}) + "\"}"));
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM record_headers WHERE synced = 0"), 0);
    EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM deletes"), 0);
    // With nothing left waiting the mark becomes 1.
    EXPECT_EQ(db_->GetConfig().synced, 1);
}

// The mark and the config say what the store holds: anything the next body would carry keeps them at 0,
// whatever the answer took, with or without what the request carried.
TEST_F(SyncApplyTest, TheUnsyncedMarkStaysWhileAnythingWaitsWhateverTheAnswerTook) {
    // Formats one identifier as a list; an empty id gives "'',".
    const auto list = [](const std::string& id) { return "'" + id + "',"; };
    struct Case {
        const char* name;
        // Which kinds of change exist locally before the request is built.
        bool record, tag, deletion;  // what waits before the request
        bool takeAll;                // the answer names the record and the tag
        // Whether MakeSyncRequest runs before the answer, so the answer is judged against a known
        // request.
        bool requestBuilt;
        int synced;  // after the answer
    } cases[] = {
        {"a notebook the user may not write takes no record", true, false, false, false, false, 0},
        {"the same, the request known", true, false, false, false, true, 0},
        {"a tag not taken", false, true, false, false, true, 0},
        {"a deletion made while the request was out", false, false, true, false, true, 0},
        {"everything taken", true, true, false, true, true, 1},
        {"nothing waited", false, false, false, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from empty tables, so only its own changes can keep the mark at 0.
        Exec(*db_, "DELETE FROM records; DELETE FROM record_headers; DELETE FROM tags; DELETE FROM deletes");
        const std::string record = c.record ? AddRecord(*db_, PlainRecord{.title = u"waits", .doc = u"w"}) : "";
        const std::string tag = c.tag ? AddTag(*db_, u"waits") : "";
        if (c.requestBuilt) ASSERT_FALSE(db_->MakeSyncRequest().empty());
        // Added after the request so the request cannot carry it.
        if (c.deletion) Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('" + std::string(22, 'D') + "', 0)");
        // Every answer says the collection is not writable.
        std::string answer = "{\"synced_at\":1700000000,\"is_writable\":0";
        if (c.takeAll) {
            answer += ",\"synced_client_records\":\"" + list(record) + "\",\"synced_client_tags\":\"" + list(tag) + "\"";
        }
        ASSERT_TRUE(db_->ApplySync(answer + "}"));
        EXPECT_EQ(db_->GetConfig().synced, c.synced);
        EXPECT_EQ(TextScalar(*db_, "SELECT value FROM config WHERE name = 'synced'"), std::to_string(c.synced));
        // The in-memory mark, the config row and HasUnsyncedChanges must all agree.
        EXPECT_EQ(db_->HasUnsyncedChanges(), c.synced == 0);
    }
}

// A deletion from the server does not remove a tag whose title is still an entry in some record's
// tags text; that tag is marked unsynced so it goes out again.
TEST_F(SyncApplyTest, ATagThatARecordStillCarriesIsNotDeleted) {
    // The record's tags text holds "used" as a whole entry.
    AddRecord(*db_, PlainRecord{.title = u"r", .doc = u"d", .tags = u"home,used,"}, 1);
    for (const bool alsoTaken : {true, false}) {  // taken first: no request built yet
        Exec(*db_, "DELETE FROM tags");
        const std::string used = AddTag(*db_, u"used", 1, 1);
        const std::string part = AddTag(*db_, u"use", 1, 1);  // inside "used", but no record carries it
        // When alsoTaken is set, the answer also claims the used tag as accepted, with no request
        // built before it.
        const std::string taken = alsoTaken ? ",\"synced_client_tags\":\"'" + used + "'\"" : "";
        ASSERT_TRUE(
            db_->ApplySync("{\"synced_at\":3,\"deleted_tags\":\"'" + used + "','" + part + "',''\"" + taken + "}"));
        EXPECT_EQ(Scalar(*db_, "SELECT COUNT(*) FROM tags WHERE uuid = '" + part + "'"), 0);
        // Kept and unsynced in both cases, even when the answer claimed to take it.
        EXPECT_EQ(Scalar(*db_, "SELECT synced FROM tags WHERE uuid = '" + used + "'"), 0) << "sent again" << alsoTaken;
        EXPECT_EQ(db_->GetConfig().synced, 0);
        // The next body carries the kept tag back to the server.
        EXPECT_NE(db_->MakeSyncRequest().find("\"uuid\":\"" + used + "\""), std::string::npos);
    }
}

// A request built for one collection gives no authority to apply its answer to another collection
// opened afterwards.
TEST_F(SyncApplyTest, AnAnswerForAnotherCollectionIsRefused) {
    AddRecord(*db_, PlainRecord{.title = u"first", .doc = u"f"});
    ASSERT_FALSE(db_->MakeSyncRequest().empty());
    // A different file is created and opened, so the pending request no longer belongs to the open
    // collection.
    ASSERT_TRUE(db_->CreateDatabase(PathOf("other.qvdbx")));
    ASSERT_TRUE(db_->OpenDatabase(PathOf("other.qvdbx"), Text()));
    const std::string victim = AddRecord(*db_, PlainRecord{.title = u"other", .doc = u"o"}, 1);
    const std::string before = Dump(*db_);
    prompt_.shown.clear();
    EXPECT_FALSE(db_->ApplySync("{\"synced_at\":4,\"deleted_records\":\"'" + victim + "'\"}"));
    EXPECT_EQ(Dump(*db_), before);
    EXPECT_EQ(prompt_.shown, std::vector<Text>{kMsgSyncOtherCollection});
}

// Even at the same path, a different collection is recognised and the answer refused, so the
// refusal does not rest on the path.
TEST_F(SyncApplyTest, AnAnswerForAnotherCollectionAtTheSamePathIsRefused) {
    AddRecord(*db_, PlainRecord{.title = u"first", .doc = u"f"});
    ASSERT_FALSE(db_->MakeSyncRequest().empty());
    // Another collection takes the file's name (a copy put back, say) and is opened there.
    auto other = NewCollection("other.qvdbx");
    ASSERT_NE(other, nullptr);
    const std::string victim = AddRecord(*other, PlainRecord{.title = u"other", .doc = u"o"}, 1);
    // Closes the other collection so its file can be renamed.
    other.reset();
    std::filesystem::rename(dir_ / "main.qvdbx", dir_ / "main-before.qvdbx");
    std::filesystem::rename(dir_ / "other.qvdbx", dir_ / "main.qvdbx");
    ASSERT_TRUE(db_->OpenDatabase(PathOf("main.qvdbx"), Text()));
    const std::string before = Dump(*db_);
    prompt_.shown.clear();
    EXPECT_FALSE(db_->ApplySync("{\"synced_at\":4,\"deleted_records\":\"'" + victim + "'\"}"));
    EXPECT_EQ(Dump(*db_), before);
    EXPECT_EQ(prompt_.shown, std::vector<Text>{kMsgSyncOtherCollection});
}

}  // namespace
}  // namespace qv::test
