/*
 * Builds the JSON body of a sync request from the rows not yet synced and the pending deletes, and
 * applies the server's JSON answer to the local store. BuildSyncRequest writes checksum and
 * synced_at, then the records, the tags and two quoted identifier lists, all through
 * SyncJsonWriter so that the body holds only ASCII. ApplySyncResponse parses the answer and
 * refuses members of the wrong kind. In one transaction it then deletes, stores incoming tags,
 * copies conflicting records, stores incoming records, marks client rows as synced and updates the
 * config. Identifier lists are comma-separated texts in which only 22-character identifiers are
 * kept.
 */
#include "store/QvSyncData.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <exception>

#include "codec/CodecEntryPoints.h"
#include "store/AsciiJson.h"
#include "store/DebugLog.h"
#include "store/JsonAccess.h"
#include "store/SqliteConnection.h"

namespace qv {

// Compact JSON in which every character outside 32..127 is written as \uXXXX, control characters
// included (the stock writer would write \n, \t and the like).
class SyncJsonWriter : public rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>> {
public:
    using Base = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::ASCII<>>;
    using Base::Base;

    // Prefix writes the comma or colon the base writer would put before a value. The text is
    // escaped into scratch_ and copied raw into the buffer. EndValue then closes the value, so
    // nesting and IsComplete stay correct.
    bool String(std::string_view text) {
        Prefix(rapidjson::kStringType);
        scratch_.clear();
        AppendAsciiJsonString(scratch_, text);
        std::memcpy(os_->Push(scratch_.size()), scratch_.data(), scratch_.size());
        return EndValue(true);
    }
    // Names take the same path as values, so a key is escaped exactly like a string; calls with a
    // literal convert to string_view and reach this overload.
    bool Key(std::string_view name) { return String(name); }

private:
    // Cleared before each string rather than recreated, so its capacity is kept from one string to
    // the next.
    std::string scratch_;
};

// Exactly 22 characters, each a letter, a digit, '-' or '_'. A 21-character text, or one with a
// space or quote inside, is refused.
bool QvSyncData::IsRecordIdentifier(std::string_view text) {
    if (text.size() != 22) {
        return false;
    }
    for (const char c : text) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Splits on commas, trims blanks around each item and removes one pair of enclosing single quotes,
// then keeps an item only if it is an identifier. Duplicates are kept. For "'A…','B…'" the items
// "'A…'" and "'B…'" lose their quotes, and each is kept only when 22 characters long.
std::vector<std::string> QvSyncData::ParseIdentifierList(std::string_view list) {
    std::vector<std::string> ids;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    size_t start = 0;
    // Using <= makes the text after the last comma an item too, even when it is empty; comma + 1
    // then passes the size and ends the loop. An empty list yields one empty item, which is
    // dropped.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        std::string_view item = list.substr(start, comma - start);
        while (!item.empty() && isSpace(item.front())) {
            item.remove_prefix(1);
        }
        while (!item.empty() && isSpace(item.back())) {
            item.remove_suffix(1);
        }
        // Only one outer pair is removed: "''" becomes empty and is dropped.
        if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') {
            item = item.substr(1, item.size() - 2);
        }
        if (IsRecordIdentifier(item)) {
            ids.emplace_back(item);
        }
        start = comma + 1;
    }
    return ids;
}

// Unlike ParseIdentifierList, nothing is trimmed or unquoted: in "A…, B…" the second item starts
// with a blank, so it has 23 characters and is dropped.
std::vector<std::string> QvSyncData::ParseConflictList(std::string_view list) {
    std::vector<std::string> ids;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        const std::string_view item = list.substr(start, comma - start);
        if (IsRecordIdentifier(item)) {
            ids.emplace_back(item);
        }
        start = comma + 1;
    }
    return ids;
}

// Every identifier is followed by "','", and the closing quote ends an empty last item. {"A","B"}
// gives 'A','B','' and ParseIdentifierList drops the trailing ''. No identifiers give the empty
// text, not "''".
std::string QvSyncData::MakeDeletedList(const std::vector<std::string>& identifiers) {
    if (identifiers.empty()) {
        return {};
    }
    std::string list = "'";
    for (const auto& id : identifiers) {
        list += id;
        list += "','";
    }
    list += '\'';
    return list;
}

namespace {

// The inner join sends only records that have a header row, and only those whose header is marked
// unsynced. The column order must match kRecordMembers, because the writer reads the columns by
// index.
constexpr char kUnsyncedRecords[] =
    "SELECT records.uuid, records.created_at, record_headers.title, record_headers.locked, record_headers.favorited, "
    "record_headers.open_url_key, record_headers.paste_key, record_headers.browser, record_headers.tags, "
    "record_headers.titleex, record_headers.url, record_headers.urlex, records.record_md5, records.password_mask, "
    "records.password_tip, records.url_account, records.url_password, records.doc, records.doc_size "
    "FROM records INNER JOIN record_headers ON records.uuid = record_headers.uuid WHERE record_headers.synced = 0";

// Member names of a record object with whether each is an integer, in body order (= column order).
struct Member {
    const char* name;
    bool integer;
};
// 19 entries for the 19 selected columns; a new column must be added at the same position in both.
constexpr Member kRecordMembers[] = {
    {"uuid", false},         {"created_at", true},     {"title", false},        {"locked", true},
    {"favorited", true},     {"open_url_key", true},   {"paste_key", true},     {"browser", true},
    {"tags", false},         {"titleex", false},       {"url", false},          {"urlex", false},
    {"record_md5", false},   {"password_mask", false}, {"password_tip", false}, {"url_account", false},
    {"url_password", false}, {"doc", false},           {"doc_size", true},
};

}  // namespace

// A database error is logged and not passed on; EndArray runs either way, so the request still
// carries a records member.
void QvSyncData::WriteUnsyncedRecords(SqliteConnection& connection, SyncJsonWriter& writer) {
    writer.Key("records");
    writer.StartArray();
    try {
        Statement query = connection.Prepare(kUnsyncedRecords);
        while (query.Step()) {
            writer.StartObject();
            int column = 0;
            for (const Member& member : kRecordMembers) {
                writer.Key(member.name);
                if (member.integer) {
                    // Integer members are read as 64-bit and written as JSON numbers; all others
                    // are written as escaped strings.
                    writer.Int64(query.Int64(column));
                } else {
                    writer.String(query.TextView(column));
                }
                ++column;
            }
            writer.EndObject();
        }
    } catch (const SqliteError& e) {
        DebugLog(std::string("Database error when call QueryClientUpdateRecordEx: ") + e.what());
    }
    writer.EndArray();
}

// Each unsynced tag becomes an object with uuid, title and counts; a query error is only logged,
// as for the records.
void QvSyncData::WriteUnsyncedTags(SqliteConnection& connection, SyncJsonWriter& writer) {
    writer.Key("tags");
    writer.StartArray();
    try {
        Statement query = connection.Prepare("SELECT uuid, title, counts FROM tags WHERE synced = 0");
        while (query.Step()) {
            writer.StartObject();
            writer.Key("uuid");
            writer.String(query.TextView(0));
            writer.Key("title");
            writer.String(query.TextView(1));
            writer.Key("counts");
            writer.Int64(query.Int64(2));
            writer.EndObject();
        }
    } catch (const SqliteError& e) {
        DebugLog(std::string("Database error when call QueryClientUpdateRecord: ") + e.what());
    }
    writer.EndArray();
}

// Pending deletes are sent as quoted lists in MakeDeletedList form, not as JSON arrays. On a query
// error the identifiers collected so far are still written.
void QvSyncData::WriteDeletes(SqliteConnection& connection, SyncJsonWriter& writer) {
    std::vector<std::string> records, tags;
    try {
        Statement query = connection.Prepare("SELECT uuid, type FROM deletes");
        // A nonzero type sends the identifier to the tag list, zero to the record list.
        while (query.Step()) {
            (query.Int64(1) != 0 ? tags : records).push_back(query.Text(0));
        }
    } catch (const SqliteError& e) {
        DebugLog(std::string("Database error when call QueryClientUpdateRecord: ") + e.what());
    }
    writer.Key("deleted_records");
    writer.String(MakeDeletedList(records));
    writer.Key("deleted_tags");
    writer.String(MakeDeletedList(tags));
}

// Returns the empty text without a connection or when any step throws, in which case lastError_
// holds the message. Members come in this order: checksum, synced_at, records, tags,
// deleted_records, deleted_tags.
std::string QvSyncData::BuildSyncRequest(const Text& checksum, uint32_t syncedAt) {
    if (connection_ == nullptr) {
        return {};
    }
    try {
        rapidjson::StringBuffer buffer;
        SyncJsonWriter writer(buffer);
        writer.StartObject();
        writer.Key("checksum");
        writer.String(Utf16ToUtf8(checksum));
        writer.Key("synced_at");
        writer.Uint(syncedAt);
        WriteUnsyncedRecords(*connection_, writer);
        WriteUnsyncedTags(*connection_, writer);
        WriteDeletes(*connection_, writer);
        writer.EndObject();
        // True only once the root object is closed, so an unbalanced writer ends as an error
        // instead of sending a cut-off body.
        if (!writer.IsComplete()) {
            throw std::runtime_error("The sync body is incomplete");
        }
        return std::string(buffer.GetString(), buffer.GetSize());
    } catch (const std::exception& e) {
        lastError_ = e.what();
        DebugLog(lastError_);
        return {};
    }
}

namespace {

// A member or element of another kind than the answer's layout asks for: the whole answer is refused.
class AnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Objects and arrays throw and refuse the whole answer; any other kind, or a missing member, is
// left to JsonGetTextUtf8 to read.
std::string TextOf(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* value = JsonFindMember(&object, name);
    if (value != nullptr && (value->IsObject() || value->IsArray())) {
        throw AnswerError(std::string("The member ") + name + " is not a text");
    }
    return JsonGetTextUtf8(&object, name);
}

// None when missing or null; an error when present as anything but an array.
const rapidjson::Value* ArrayOf(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* value = JsonFindMember(&object, name);
    if (value == nullptr || value->IsNull()) {
        return nullptr;
    }
    if (!value->IsArray()) {
        throw AnswerError(std::string("The member ") + name + " is not an array");
    }
    return value;
}

// The element is returned as it is; a non-object throws, and since only ApplySyncResponse catches,
// nothing of the answer is committed.
const rapidjson::Value& ObjectElement(const rapidjson::Value& element, const char* arrayName) {
    if (!element.IsObject()) {
        throw AnswerError(std::string("An element of ") + arrayName + " is not an object");
    }
    return element;
}

// Prepared once per answer and reused for every element, so each use must Reset before binding
// again.
struct ApplyStatements {
    // putRecord keeps an existing record's created_at through COALESCE, and only a new record
    // takes the answer's value. putHeader copies created_at from the records row, so it must run
    // after putRecord. The copy statements duplicate a local record under a new identifier, mark
    // it synced and append the suffix to its header title.
    explicit ApplyStatements(SqliteConnection& c)
        : deleteTag(c.Prepare("DELETE FROM tags WHERE uuid = :uuid")),
          deleteRecord(c.Prepare("DELETE FROM records WHERE uuid = :uuid")),
          deleteHeader(c.Prepare("DELETE FROM record_headers WHERE uuid = :uuid")),
          deleteBackups(c.Prepare("DELETE FROM record_backups WHERE uuid = :uuid")),
          putTag(c.Prepare("INSERT OR REPLACE INTO tags (uuid, title, counts, synced) "
                           "VALUES (:uuid, :title, :counts, 1)")),
          copyRecord(c.Prepare(
              "INSERT INTO records (uuid, synced, created_at, password_mask, password_tip, url_account, "
              "url_password, doc, doc_size, record_md5) SELECT :copy, 1, created_at, password_mask, password_tip, "
              "url_account, url_password, doc, doc_size, record_md5 FROM records WHERE uuid = :uuid")),
          copyHeader(c.Prepare(
              "INSERT INTO record_headers (uuid, synced, created_at, locked, titleex, url, urlex, favorited, tags, "
              "open_url_key, paste_key, browser, title) SELECT :copy, 1, created_at, locked, titleex, url, urlex, "
              "favorited, tags, open_url_key, paste_key, browser, title || :suffix FROM record_headers "
              "WHERE uuid = :uuid")),
          putRecord(
              c.Prepare("INSERT OR REPLACE INTO records (uuid, synced, title, record_md5, password_mask, password_tip, "
                        "url_account, url_password, doc, doc_size, created_at) VALUES (:uuid, 1, :title, :record_md5, "
                        ":password_mask, :password_tip, :url_account, :url_password, :doc, :doc_size, "
                        "COALESCE((SELECT created_at FROM records WHERE uuid = :uuid), :created_at))")),
          putHeader(c.Prepare(
              "INSERT OR REPLACE INTO record_headers (uuid, synced, tags, title, titleex, url, urlex, locked, "
              "favorited, open_url_key, paste_key, browser, created_at) VALUES (:uuid, 1, :tags, :title, :titleex, "
              ":url, :urlex, :locked, :favorited, :open_url_key, :paste_key, :browser, "
              "(SELECT created_at FROM records WHERE uuid = :uuid))")),
          tagSynced(c.Prepare("UPDATE tags SET synced = 1 WHERE uuid = :uuid")),
          recordSynced(c.Prepare("UPDATE records SET synced = 1 WHERE uuid = :uuid")),
          headerSynced(c.Prepare("UPDATE record_headers SET synced = 1 WHERE uuid = :uuid")),
          clearDeletes(c.Prepare("DELETE FROM deletes")),
          setConfig(c.Prepare("UPDATE config SET value = :value WHERE name = :name")) {}

    Statement deleteTag, deleteRecord, deleteHeader, deleteBackups, putTag, copyRecord, copyHeader, putRecord,
        putHeader, tagSynced, recordSynced, headerSynced, clearDeletes, setConfig;
};

// Reset clears the previous run, so one statement can serve a whole list of identifiers.
void RunForIdentifier(Statement& statement, const std::string& uuid) {
    statement.Reset();
    statement.Bind(":uuid", uuid).Run();
}

// All members are read before the identifier check, so a wrongly typed member refuses the answer
// even for a tag that would be skipped. A tag with a bad identifier is skipped silently. INSERT OR
// REPLACE overwrites any local tag with the same identifier and marks it synced.
void PutTag(ApplyStatements& sql, const rapidjson::Value& tag) {
    const std::string uuid = TextOf(tag, "uuid");
    const std::string title = TextOf(tag, "title");
    const std::int32_t counts = JsonGetInt(&tag, "counts");
    if (!QvSyncData::IsRecordIdentifier(uuid)) {
        return;
    }
    sql.putTag.Reset();
    sql.putTag.Bind(":uuid", uuid).Bind(":title", title).Bind(":counts", counts).Run();
}

// As in PutTag, every member is read and type-checked first. The same values are then bound into
// putRecord and into putHeader, in that order, so the header's created_at subquery finds the row
// just written.
void PutRecord(ApplyStatements& sql, const rapidjson::Value& record) {
    static constexpr const char* kTexts[] = {"title",       "record_md5",   "password_mask", "password_tip",
                                             "url_account", "url_password", "doc",           "tags",
                                             "titleex",     "url",          "urlex"};
    static constexpr const char* kIntegers[] = {"doc_size",     "created_at", "locked", "favorited",
                                                "open_url_key", "paste_key",  "browser"};
    const std::string uuid = TextOf(record, "uuid");
    std::string texts[std::size(kTexts)];
    std::int32_t integers[std::size(kIntegers)];
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        texts[i] = TextOf(record, kTexts[i]);
    }
    for (size_t i = 0; i < std::size(kIntegers); ++i) {
        integers[i] = JsonGetInt(&record, kIntegers[i]);
    }
    if (!QvSyncData::IsRecordIdentifier(uuid)) {
        return;
    }
    for (Statement* statement : {&sql.putRecord, &sql.putHeader}) {
        statement->Reset();
        statement->Bind(":uuid", uuid);
        for (size_t i = 0; i < std::size(kTexts); ++i) {
            statement->Bind(std::string(":") + kTexts[i], texts[i]);
        }
        for (size_t i = 0; i < std::size(kIntegers); ++i) {
            statement->Bind(std::string(":") + kIntegers[i], integers[i]);
        }
        statement->Run();
    }
}

}  // namespace

// Returns the answer's synced_at after a commit. It returns 0 with nothing stored when there is no
// connection, the text holds a zero byte, the JSON is bad, a member has the wrong kind or the
// engine refuses. A synced_at of 0 from the server cannot be told apart from a failure.
int32_t QvSyncData::ApplySyncResponse(std::string_view answer, const Text& conflictSuffix) {
    if (connection_ == nullptr) {
        return 0;
    }
    // The parser would take a zero byte for the end of the text; valid JSON never holds one.
    if (answer.find('\0') != std::string_view::npos) {
        lastError_ = "The answer holds a zero byte";
        DebugLog(lastError_);
        return 0;
    }
    rapidjson::Document document;
    if (!JsonParse(document, answer) || !document.IsObject()) {
        lastError_ = document.HasParseError() ? rapidjson::GetParseError_En(document.GetParseError())
                                              : "The answer is not a JSON object";
        DebugLog(lastError_);
        return 0;
    }
    try {
        const rapidjson::Value& root = document;
        // Read before the transaction opens; a member of the wrong kind throws here and nothing is
        // begun.
        const std::int32_t writable = JsonGetInt(&root, "is_writable");
        const std::int32_t syncedAt = JsonGetInt(&root, "synced_at");
        const std::string suffix = Utf16ToUtf8(conflictSuffix);

        // Commit is reached only if no step below throws.
        TransactionGuard transaction(*connection_);
        ApplyStatements sql(*connection_);
        // Deletes come first, then incoming tags, conflict copies, incoming records and synced
        // marks. A record's header and backups are deleted with it.
        for (const auto& uuid : ParseIdentifierList(TextOf(root, "deleted_tags"))) {
            RunForIdentifier(sql.deleteTag, uuid);
        }
        for (const auto& uuid : ParseIdentifierList(TextOf(root, "deleted_records"))) {
            RunForIdentifier(sql.deleteRecord, uuid);
            RunForIdentifier(sql.deleteHeader, uuid);
            RunForIdentifier(sql.deleteBackups, uuid);
        }
        if (const rapidjson::Value* tags = ArrayOf(root, "tags")) {
            for (const auto& tag : tags->GetArray()) {
                PutTag(sql, ObjectElement(tag, "tags"));
            }
        }
        // Only when is_writable is nonzero. Each conflicting identifier is copied before the
        // incoming records replace it, so the copy holds the local version under a fresh
        // identifier with the suffixed title. An identifier not found locally copies no row.
        if (writable != 0) {
            for (const auto& uuid : ParseConflictList(TextOf(root, "conflict_records"))) {
                const std::string copy = Utf16ToUtf8(NewRecordUuid());
                sql.copyRecord.Reset();
                sql.copyRecord.Bind(":copy", copy).Bind(":uuid", uuid).Run();
                sql.copyHeader.Reset();
                sql.copyHeader.Bind(":copy", copy).Bind(":uuid", uuid).Bind(":suffix", suffix).Run();
            }
        }
        if (const rapidjson::Value* records = ArrayOf(root, "records")) {
            for (const auto& record : records->GetArray()) {
                PutRecord(sql, ObjectElement(record, "records"));
            }
        }
        // Only rows with listed identifiers are marked; records are marked in both the records and
        // the record_headers tables.
        for (const auto& uuid : ParseIdentifierList(TextOf(root, "synced_client_tags"))) {
            RunForIdentifier(sql.tagSynced, uuid);
        }
        for (const auto& uuid : ParseIdentifierList(TextOf(root, "synced_client_records"))) {
            RunForIdentifier(sql.recordSynced, uuid);
            RunForIdentifier(sql.headerSynced, uuid);
        }
        // The deletes table is emptied, so the next request's deleted lists start empty.
        sql.clearDeletes.Run();
        // The freshly prepared statement needs no Reset before its first run, but needs one before
        // it is bound for synced_at. UPDATE changes only config rows that already exist.
        sql.setConfig.Bind(":name", "synced").Bind(":value", "1").Run();
        sql.setConfig.Reset();
        sql.setConfig.Bind(":name", "synced_at").Bind(":value", std::to_string(syncedAt)).Run();
        transaction.Commit();
        return syncedAt;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        DebugLog(lastError_);
        return 0;
    }
}

}  // namespace qv
