// The sync's wire format, pinned: the body built from fixed rows, byte for byte, and what a fixed answer
// leaves in the collection, column for column. Every stored text is written literally (nothing is
// enciphered here), so the expected texts below do not depend on the collection's keys.
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "tests/bulk/BulkFixture.h"

namespace qv::test {
namespace {

// Each identifier is 22 characters and ends in its own digit, which AddRow turns into the number
// that marks every column of that row.
const std::string kFull = "FullFullFullFullFull01";
const std::string kNullDoc = "NullDocNullDocNullDoc2";
const std::string kSynced = "SyncedSyncedSyncedSyn3";
const std::string kEdited = "EditedEditedEditedEdi4";
const std::string kConflict = "ConflictConflictConfl5";
const std::string kFresh = "FreshFreshFreshFreshF6";
const std::string kTagOpen = "TagOpenTagOpenTagOpen7";
const std::string kTagDone = "TagDoneTagDoneTagDone8";
const std::string kTagNew = "TagNewTagNewTagNewTag9";

class SyncWireTest : public BulkFixture {
protected:
    void SetUp() override {
        BulkFixture::SetUp();
        // The session and the sync time come back in the body as "checksum" and "synced_at".
        db_->GetConfig().session = u"session-text";
        db_->GetConfig().syncedAt = 1700000000;
        // Without a record key no tag name is read, and the conflict suffix is the same in every run.
        db_->GetConfig().recordKey.clear();
        AddRow(kFull, 0, "'doc \"quoted\"\n\\ \xC3\xA9 \xE4\xB8\xAD'");
        // A NULL doc is sent as an empty string.
        AddRow(kNullDoc, 0, "NULL");
        // A row already synced is left out of the body, which holds only the four unsynced
        // records.
        AddRow(kSynced, 1, "'synced doc'");
        AddRow(kEdited, 0, "'edited doc'");
        AddRow(kConflict, 0, "'conflict doc'");
        // Only the unsynced tag is sent. Delete type 0 goes to deleted_records and type 2 to
        // deleted_tags.
        Exec(*db_,
             "INSERT INTO tags (uuid, synced, counts, title) VALUES ('" + kTagOpen + "', 0, 3, 'tag-open'), ('" +
                 kTagDone + "', 1, 4, 'tag-done');"
                 "INSERT INTO deletes (uuid, type) VALUES ('GoneRecordGoneRecordGo', 0), ('GoneTagGoneTagGoneTagG', "
                 "2), ('OtherGoneOtherGoneOthe', 0)");
    }

    // Every column of both rows set to a value of its own, so a column sent or stored in the wrong place
    // shows in the text.
    void AddRow(const std::string& uuid, int synced, const std::string& docSql) {
        // For kFull the digit is 1, so records.created_at is 1000000001 and
        // record_headers.created_at is 2000000001.
        const std::string n = std::to_string(uuid.back() - '0');
        // Both tables have created_at and title with different values. The golden body shows that
        // created_at comes from records (1000000001) and title from record_headers ("title-1", not
        // "records-title-1").
        Exec(*db_, "INSERT INTO records (uuid, created_at, doc_size, synced, doc_compressed, record_md5, "
                   "password_mask, title, password_tip, url_account, url_password, doc) VALUES ('" +
                       uuid + "', 100000000" + n + ", 12345678901" + n + ", " + std::to_string(synced) +
                       ", 1, 'md5-" + n + "', 'mask-" + n + "', 'records-title-" + n + "', 'tip-" + n +
                       "', 'login-" + n + "', 'password-" + n + "', " + docSql +
                       ");"
                       "INSERT INTO record_headers (uuid, created_at, visited_at, synced, locked, favorited, "
                       "open_url_key, paste_key, browser, tags, title, titleex, url, urlex) VALUES ('" +
                       uuid + "', 200000000" + n + ", 30" + n + ", " + std::to_string(synced) + ", 1, 1, 2" + n +
                       ", 3" + n + ", 4" + n + ", 'tags-" + n + "', 'title-" + n + "', '4" + n + "', 'url-" + n +
                       "', 'urlex-" + n + "')");
    }

    // The body with its record objects in identifier order (the store imposes no order on them).
    static std::string SortedRecords(const std::string& body) {
        // The "records" array is cut out between these markers. If either is missing, the body
        // comes back unchanged, so the comparison fails and shows it.
        const std::string open = "\"records\":[", close = "],\"tags\":";
        const auto from = body.find(open), to = body.find(close);
        if (from == std::string::npos || to == std::string::npos) return body;
        const std::string inner = body.substr(from + open.size(), to - from - open.size());
        std::vector<std::string> objects;
        for (std::size_t at = 0; at < inner.size();) {
            // Objects are split at "},{". end + 1 keeps the closing brace with the object, and end
            // + 2 starts the next object at its opening brace.
            const auto end = inner.find("},{", at);
            objects.push_back(inner.substr(at, (end == std::string::npos ? inner.size() : end + 1) - at));
            at = end == std::string::npos ? inner.size() : end + 2;
        }
        std::sort(objects.begin(), objects.end());
        std::string joined;
        for (const auto& object : objects) joined += (joined.empty() ? "" : ",") + object;
        // The text before the array and everything from "],\"tags\":" on is kept as it was, so
        // only the order of the objects changes.
        return body.substr(0, from + open.size()) + joined + body.substr(to);
    }

    // Every sync column of every row, and the config's sync values; identifiers the test did not make
    // (conflict copies) read as "<copy>".
    std::string Stored() {
        const std::set<std::string> known = {kFull,    kNullDoc, kSynced,  kEdited, kConflict,
                                             kFresh,   kTagOpen, kTagDone, kTagNew};
        std::vector<std::string> lines;
        for (const char* table : {"records", "record_headers", "tags", "deletes"}) {
            Statement row = db_->Connection().Prepare(std::string("SELECT * FROM ") + table);
            while (row.Step()) {
                std::string line = std::string(table) + ":";
                for (int i = 0; i < row.ColumnCount(); ++i) {
                    std::string value = row.IsNull(i) ? "<null>" : row.Text(i);
                    // Column 0 of every table but deletes is the identifier. Conflict copies get
                    // new identifiers each run, so they are masked.
                    if (i == 0 && table != std::string("deletes") && known.count(value) == 0) value = "<copy>";
                    // Column 2 of deletes is masked because it changes from run to run.
                    if (std::string(table) == "deletes" && i == 2) value = "<time>";
                    line += value + "|";
                }
                lines.push_back(line);
            }
        }
        // SELECT * returns rows in no set order, so the lines are sorted to make the text stable.
        std::sort(lines.begin(), lines.end());
        std::ostringstream out;
        for (const auto& line : lines) out << line << "\n";
        // The sync values are read both from the config table and from the in-memory config, so
        // one updated without the other would show.
        out << "config synced=" << TextScalar(*db_, "SELECT value FROM config WHERE name = 'synced'")
            << " synced_at=" << TextScalar(*db_, "SELECT value FROM config WHERE name = 'synced_at'")
            << " memory synced=" << db_->GetConfig().synced << " synced_at=" << db_->GetConfig().syncedAt << "\n";
        return out.str();
    }
};

// The records are in sorted identifier order to match SortedRecords, and each deleted list ends
// with the empty quoted item.
const char kGoldenBody[] =
    "{\"checksum\":\"session-text\",\"synced_at\":1700000000,\"records\":["
    "{\"uuid\":\"ConflictConflictConfl5\",\"created_at\":1000000005,\"title\":\"title-5\",\"locked\":1,"
    "\"favorited\":1,\"open_url_key\":25,\"paste_key\":35,\"browser\":45,\"tags\":\"tags-5\",\"titleex\":\"45\","
    "\"url\":\"url-5\",\"urlex\":\"urlex-5\",\"record_md5\":\"md5-5\",\"password_mask\":\"mask-5\","
    "\"password_tip\":\"tip-5\",\"url_account\":\"login-5\",\"url_password\":\"password-5\","
    "\"doc\":\"conflict doc\",\"doc_size\":123456789015},"
    "{\"uuid\":\"EditedEditedEditedEdi4\",\"created_at\":1000000004,\"title\":\"title-4\",\"locked\":1,"
    "\"favorited\":1,\"open_url_key\":24,\"paste_key\":34,\"browser\":44,\"tags\":\"tags-4\",\"titleex\":\"44\","
    "\"url\":\"url-4\",\"urlex\":\"urlex-4\",\"record_md5\":\"md5-4\",\"password_mask\":\"mask-4\","
    "\"password_tip\":\"tip-4\",\"url_account\":\"login-4\",\"url_password\":\"password-4\","
    "\"doc\":\"edited doc\",\"doc_size\":123456789014},"
    "{\"uuid\":\"FullFullFullFullFull01\",\"created_at\":1000000001,\"title\":\"title-1\",\"locked\":1,"
    "\"favorited\":1,\"open_url_key\":21,\"paste_key\":31,\"browser\":41,\"tags\":\"tags-1\",\"titleex\":\"41\","
    "\"url\":\"url-1\",\"urlex\":\"urlex-1\",\"record_md5\":\"md5-1\",\"password_mask\":\"mask-1\","
    "\"password_tip\":\"tip-1\",\"url_account\":\"login-1\",\"url_password\":\"password-1\","
    "\"doc\":\"doc \\\"quoted\\\"\\u000A\\\\ \\u00E9 \\u4E2D\",\"doc_size\":123456789011},"
    "{\"uuid\":\"NullDocNullDocNullDoc2\",\"created_at\":1000000002,\"title\":\"title-2\",\"locked\":1,"
    "\"favorited\":1,\"open_url_key\":22,\"paste_key\":32,\"browser\":42,\"tags\":\"tags-2\",\"titleex\":\"42\","
    "\"url\":\"url-2\",\"urlex\":\"urlex-2\",\"record_md5\":\"md5-2\",\"password_mask\":\"mask-2\","
    "\"password_tip\":\"tip-2\",\"url_account\":\"login-2\",\"url_password\":\"password-2\","
    "\"doc\":\"\",\"doc_size\":123456789012}"
    "],\"tags\":[{\"uuid\":\"TagOpenTagOpenTagOpen7\",\"title\":\"tag-open\",\"counts\":3}],"
    "\"deleted_records\":\"'GoneRecordGoneRecordGo','OtherGoneOtherGoneOthe',''\","
    "\"deleted_tags\":\"'GoneTagGoneTagGoneTagG',''\"}";

TEST_F(SyncWireTest, TheBodyIsTheSameTextByteForByte) {
    EXPECT_EQ(SortedRecords(db_->MakeSyncRequest()), kGoldenBody);
}

// An answer that uses every member: the server's version of a sent record (integers as numbers and as
// decimal strings), a new record with every member, a conflict, a record edited while the request was out,
// deletions, tags and the synced lists.
std::string GoldenAnswer() {
    // With asStrings, every integer member is sent as a quoted decimal string, so reading both
    // forms is checked.
    const auto record = [](const std::string& uuid, const std::string& n, bool asStrings) {
        const auto integer = [asStrings](const std::string& value) {
            return asStrings ? "\"" + value + "\"" : value;
        };
        return "{\"uuid\":\"" + uuid + "\",\"created_at\":" + integer("170000000" + n) +
               ",\"title\":\"srv-title-" + n + "\",\"locked\":" + integer("0") + ",\"favorited\":" + integer("0") +
               ",\"open_url_key\":" + integer("5" + n) + ",\"paste_key\":" + integer("6" + n) +
               ",\"browser\":" + integer("7" + n) + ",\"tags\":\"srv-tags-" + n + "\",\"titleex\":\"srv-titleex-" +
               n + "\",\"url\":\"srv-url-" + n + "\",\"urlex\":\"srv-urlex-" + n + "\",\"record_md5\":\"srv-md5-" + n +
               "\",\"password_mask\":\"srv-mask-" + n + "\",\"password_tip\":\"srv-tip-" + n +
               "\",\"url_account\":\"srv-login-" + n + "\",\"url_password\":\"srv-password-" + n +
               "\",\"doc\":\"srv-doc-" + n + "\",\"doc_size\":" + integer("9" + n) + "}";
    };
    // conflict_records is a bare item, read the way ParseConflictList reads it. The other lists
    // are quoted and end in ''.
    return "{\"is_writable\":1,\"synced_at\":1700000999,"
           "\"deleted_tags\":\"'" +
           kTagDone + "',''\",\"deleted_records\":\"'" + kSynced +
           "',''\","
           "\"tags\":[{\"uuid\":\"" +
           kTagNew + "\",\"title\":\"srv-tag\",\"counts\":\"8\"}],\"conflict_records\":\"" + kConflict +
           "\",\"records\":[" + record(kFull, "1", false) + "," + record(kFresh, "6", true) + "," +
           record(kConflict, "5", false) + "," + record(kEdited, "4", true) +
           "],"
           "\"synced_client_tags\":\"'" +
           kTagOpen + "',''\",\"synced_client_records\":\"'" + kNullDoc + "','" + kEdited + "',''\"}";
}

// kSynced and kTagDone are gone, and so are the three deletes sent in the body, while the one
// added later stays. NullDoc keeps its local values. kConflict and kEdited each keep their local
// columns under a new identifier and hold the server's version under their own.
const char kGoldenStored[] =
    "deletes:LaterLaterLaterLaterLa|0|<time>|\n"
    "record_headers:<copy>|2000000004|0|1|1|1|24|34|44|tags-4|title-4edited90F4D7DBD9D498DBD7C8C191|44|url-4|urlex-4|\n"
    "record_headers:<copy>|2000000005|0|1|1|1|25|35|45|tags-5|title-590F4D7DBD9D498DBD7C8C191|45|url-5|urlex-5|\n"
    "record_headers:ConflictConflictConfl5|1000000005|0|1|0|0|55|65|75|srv-tags-5|srv-title-5|srv-titleex-5|"
    "srv-url-5|srv-urlex-5|\n"
    "record_headers:EditedEditedEditedEdi4|1000000004|0|1|0|0|54|64|74|srv-tags-4|srv-title-4|srv-titleex-4|"
    "srv-url-4|srv-urlex-4|\n"
    "record_headers:FreshFreshFreshFreshF6|1700000006|0|1|0|0|56|66|76|srv-tags-6|srv-title-6|srv-titleex-6|"
    "srv-url-6|srv-urlex-6|\n"
    "record_headers:FullFullFullFullFull01|1000000001|0|1|0|0|51|61|71|srv-tags-1|srv-title-1|srv-titleex-1|"
    "srv-url-1|srv-urlex-1|\n"
    "record_headers:NullDocNullDocNullDoc2|2000000002|302|1|1|1|22|32|42|tags-2|title-2|42|url-2|urlex-2|\n"
    "records:<copy>|1000000004|123456789014|1|0|md5-4|mask-4||tip-4|login-4|password-4|edited doc|\n"
    "records:<copy>|1000000005|123456789015|1|0|md5-5|mask-5||tip-5|login-5|password-5|conflict doc|\n"
    "records:ConflictConflictConfl5|1000000005|95|1|0|srv-md5-5|srv-mask-5|srv-title-5|srv-tip-5|srv-login-5|"
    "srv-password-5|srv-doc-5|\n"
    "records:EditedEditedEditedEdi4|1000000004|94|1|0|srv-md5-4|srv-mask-4|srv-title-4|srv-tip-4|srv-login-4|"
    "srv-password-4|srv-doc-4|\n"
    "records:FreshFreshFreshFreshF6|1700000006|96|1|0|srv-md5-6|srv-mask-6|srv-title-6|srv-tip-6|srv-login-6|"
    "srv-password-6|srv-doc-6|\n"
    "records:FullFullFullFullFull01|1000000001|91|1|0|srv-md5-1|srv-mask-1|srv-title-1|srv-tip-1|srv-login-1|"
    "srv-password-1|srv-doc-1|\n"
    "records:NullDocNullDocNullDoc2|1000000002|123456789012|1|1|md5-2|mask-2|records-title-2|tip-2|login-2|"
    "password-2|<null>|\n"
    "tags:TagNewTagNewTagNewTag9|1|8|srv-tag|\n"
    "tags:TagOpenTagOpenTagOpen7|1|3|tag-open|\n"
    "config synced=0 synced_at=1700000999 memory synced=0 synced_at=1700000999\n";

TEST_F(SyncWireTest, TheAnswerIsStoredTheSameColumnForColumn) {
    // The request is built first, so ApplySync can tell what the body held from what changed after
    // it.
    ASSERT_FALSE(db_->MakeSyncRequest().empty());
    // While the request is out: the record the answer then replaces and names as synced.
    Exec(*db_, "UPDATE record_headers SET title = 'title-4edited' WHERE uuid = '" + kEdited + "'");
    // This delete was not in the body, so it must still be there after the answer.
    Exec(*db_, "INSERT INTO deletes (uuid, type) VALUES ('LaterLaterLaterLaterLa', 0)");
    ASSERT_TRUE(db_->ApplySync(GoldenAnswer()));
    EXPECT_EQ(Stored(), kGoldenStored);
}

}  // namespace
}  // namespace qv::test
