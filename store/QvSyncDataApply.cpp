// Applying the sync answer: deletions, tags, conflict copies, records, synced marks, pending deletions and the
// config, in that order and in one transaction. Every value from the answer is a bound parameter; every row
// is reached by its key.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "codec/CodecEntryPoints.h"
#include "store/BulkCache.h"
#include "store/DebugLog.h"
#include "store/JsonAccess.h"
#include "store/QvSyncData.h"
#include "store/QvSyncDataSent.h"
#include "store/SqliteConnection.h"
#include "store/StoreSinks.h"

namespace qv {

namespace {

// A member or element of another kind than the answer's layout asks for: the whole answer is refused.
class AnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

const rapidjson::Value& ObjectElement(const rapidjson::Value& element, const char* arrayName) {
    if (!element.IsObject()) {
        throw AnswerError(std::string("An element of ") + arrayName + " is not an object");
    }
    return element;
}

std::vector<Text> SplitTagList(const Text& list) {
    std::vector<Text> items;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t comma = list.find(u',', start);
        if (comma == Text::npos) comma = list.size();
        if (comma > start) items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// Tells the progress sink how many of the answer's elements are in, every few hundred.
class AnswerProgress {
public:
    AnswerProgress(ProgressSink* sink, std::size_t total) : sink_(sink), total_(total) {}
    void Add(std::size_t n) {
        if (sink_ == nullptr || n == 0) return;
        const std::size_t before = done_ / kProgressEvery;
        done_ += n;
        if (done_ / kProgressEvery != before) sink_->Progress(std::min(done_, total_), total_);
    }
    void Done() {
        if (sink_ != nullptr) sink_->Progress(total_, total_);
    }

private:
    ProgressSink* sink_;
    std::size_t total_;
    std::size_t done_ = 0;
};

class AnswerApplier {
public:
    AnswerApplier(SqliteConnection& c, std::string suffix, const QvSyncSent* sent, const Text& recordKey)
        : c_(c),
          suffix_(std::move(suffix)),
          sent_(sent),
          recordKey_(recordKey),
          deleteTag(c.Prepare("DELETE FROM tags WHERE uuid = :uuid")),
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
          tagUnsynced(c.Prepare("UPDATE tags SET synced = 0 WHERE uuid = :uuid")),
          recordSynced(c.Prepare("UPDATE records SET synced = 1 WHERE uuid = :uuid")),
          headerSynced(c.Prepare("UPDATE record_headers SET synced = 1 WHERE uuid = :uuid")),
          deleteOneDelete(c.Prepare("DELETE FROM deletes WHERE uuid = :uuid")),
          clearDeletes(c.Prepare("DELETE FROM deletes")),
          setConfig(c.Prepare("UPDATE config SET value = :value WHERE name = :name")),
          readHeaderSynced(c.Prepare("SELECT synced FROM record_headers WHERE uuid = :uuid")),
          readRecord(c.Prepare(std::string(kSyncRecordColumnsSql) + "WHERE records.uuid = :uuid")),
          readTag(c.Prepare(std::string(kSyncTagColumnsSql) + "WHERE uuid = :uuid")) {}

    // Step 4. Which of them go is decided once the records are in (SettleDeletedTags).
    void DeleteTags(const std::vector<std::string>& uuids) { deletedTags_ = uuids; }

    // Step 5, for each listed identifier. A record that holds a local change is kept as a copy before it goes.
    void DeleteRecord(const std::string& uuid) {
        if (HeaderSynced(uuid) == 0 && copied_.count(uuid) == 0) CopyLocal(uuid);
        Run(deleteRecord, uuid);
        Run(deleteHeader, uuid);
        Run(deleteBackups, uuid);
    }

    // Step 6.
    void PutTag(const rapidjson::Value& tag) {
        const std::string uuid = TextOf(tag, "uuid");
        const std::string title = TextOf(tag, "title");
        const std::int32_t counts = JsonGetInt(&tag, "counts");
        if (!QvSyncData::IsRecordIdentifier(uuid)) return;
        putTag.Reset();
        putTag.Bind(":uuid", uuid).Bind(":title", title).Bind(":counts", counts).Run();
        serverTags_.insert(uuid);
    }

    // Step 7, for each listed identifier in list order.
    void CopyConflict(const std::string& uuid) { CopyLocal(uuid); }

    // Step 8. A local change the service has not seen is copied before the server's version replaces it.
    void PutRecord(const rapidjson::Value& record) {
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
        if (!QvSyncData::IsRecordIdentifier(uuid)) return;
        if (copied_.count(uuid) == 0 && HeaderSynced(uuid) == 0 && !RecordAsSent(uuid)) CopyLocal(uuid);
        for (Statement* statement : {&putRecord, &putHeader}) {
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
        // The server's version wins over a deletion of the record noted here: it holds a change the
        // deletion never saw.
        Run(deleteOneDelete, uuid);
    }

    // The tags of step 4: a tag that a record still uses stays and is sent again.
    void SettleDeletedTags() {
        std::unordered_set<Text> inUse;
        bool inUseRead = false;
        for (const auto& uuid : deletedTags_) {
            if (serverTags_.count(uuid) != 0) continue;  // the answer wrote it again after deleting it
            readTag.Reset();
            readTag.Bind(":uuid", uuid);
            if (!readTag.Step()) continue;
            const Text name = CryptShortField(Utf8ToUtf16(readTag.TextView(1)), recordKey_, false);
            readTag.Reset();
            if (!recordKey_.empty() && !inUseRead) {
                inUse = TagsInUse();
                inUseRead = true;
            }
            if (inUseRead && inUse.count(name) != 0) {
                Run(tagUnsynced, uuid);
                keptTags_.insert(uuid);
                leftUnsynced_ = true;
            } else {
                Run(deleteTag, uuid);
            }
        }
    }

    // Step 9.
    void MarkTagsSynced(const std::vector<std::string>& uuids) {
        for (const auto& uuid : uuids) {
            if (keptTags_.count(uuid) == 0 && TagAsSent(uuid)) Run(tagSynced, uuid);
        }
    }

    // Step 10.
    void MarkRecordsSynced(const std::vector<std::string>& uuids) {
        for (const auto& uuid : uuids) {
            if (!RecordAsSent(uuid)) continue;
            Run(recordSynced, uuid);
            Run(headerSynced, uuid);
        }
    }

    // Step 11.
    void ClearSentDeletes() {
        if (sent_ == nullptr) {
            clearDeletes.Run();
            return;
        }
        for (const auto& uuid : sent_->deletes) Run(deleteOneDelete, uuid);
    }

    // Whether anything waits for the next sync: changes made after the body was built, deletions not sent,
    // tags kept against the answer.
    bool LeftUnsynced() {
        if (leftUnsynced_ || sent_ == nullptr) return leftUnsynced_;
        if (c_.Prepare("SELECT 1 FROM deletes LIMIT 1").Step()) return true;
        Statement records = c_.Prepare(std::string(kSyncRecordColumnsSql) + "WHERE record_headers.synced = 0");
        while (records.Step()) {
            if (!SameAsSent(sent_->records, records.Text(0), SyncRecordDigest(records))) return true;
        }
        Statement tags = c_.Prepare(std::string(kSyncTagColumnsSql) + "WHERE synced = 0");
        while (tags.Step()) {
            if (!SameAsSent(sent_->tags, tags.Text(0), SyncTagDigest(tags))) return true;
        }
        return false;
    }

    // Step 12.
    void WriteConfig(std::int32_t syncedAt, bool synced) {
        setConfig.Reset();
        setConfig.Bind(":name", "synced").Bind(":value", synced ? "1" : "0").Run();
        setConfig.Reset();
        setConfig.Bind(":name", "synced_at").Bind(":value", std::to_string(syncedAt)).Run();
    }

private:
    static void Run(Statement& statement, const std::string& uuid) {
        statement.Reset();
        statement.Bind(":uuid", uuid).Run();
    }

    static bool SameAsSent(const std::unordered_map<std::string, std::string>& sent, const std::string& uuid,
                           const std::string& digest) {
        const auto it = sent.find(uuid);
        return it != sent.end() && it->second == digest;
    }

    // -1 when there is no such record, else its record_headers.synced.
    int HeaderSynced(const std::string& uuid) {
        readHeaderSynced.Reset();
        readHeaderSynced.Bind(":uuid", uuid);
        const int synced = readHeaderSynced.Step() ? readHeaderSynced.Int(0) : -1;
        readHeaderSynced.Reset();
        return synced;
    }

    // The record stands as the request sent it (always so when what was sent is not known).
    bool RecordAsSent(const std::string& uuid) {
        if (sent_ == nullptr) return true;
        if (sent_->records.count(uuid) == 0) return false;
        readRecord.Reset();
        readRecord.Bind(":uuid", uuid);
        const bool same = readRecord.Step() && SameAsSent(sent_->records, uuid, SyncRecordDigest(readRecord));
        readRecord.Reset();
        return same;
    }

    bool TagAsSent(const std::string& uuid) {
        if (sent_ == nullptr) return true;
        if (sent_->tags.count(uuid) == 0) return false;
        readTag.Reset();
        readTag.Bind(":uuid", uuid);
        const bool same = readTag.Step() && SameAsSent(sent_->tags, uuid, SyncTagDigest(readTag));
        readTag.Reset();
        return same;
    }

    // The local version under a new identifier, titled with the conflict suffix and marked synced, as the
    // conflict of two edits keeps it. Nothing when the record has no row.
    void CopyLocal(const std::string& uuid) {
        const std::string copy = Utf16ToUtf8(NewRecordUuid());
        copyRecord.Reset();
        copyRecord.Bind(":copy", copy).Bind(":uuid", uuid).Run();
        if (c_.Changes() == 0) return;
        copyHeader.Reset();
        copyHeader.Bind(":copy", copy).Bind(":uuid", uuid).Bind(":suffix", suffix_).Run();
        copied_.insert(uuid);
    }

    // Every tag name some record carries, read once from the distinct stored lists.
    std::unordered_set<Text> TagsInUse() {
        std::unordered_set<Text> names;
        Statement lists = c_.Prepare("SELECT DISTINCT tags FROM record_headers WHERE tags <> ''");
        while (lists.Step()) {
            for (Text& item : SplitTagList(CryptShortField(Utf8ToUtf16(lists.TextView(0)), recordKey_, false))) {
                names.insert(std::move(item));
            }
        }
        return names;
    }

    SqliteConnection& c_;
    std::string suffix_;
    const QvSyncSent* sent_;
    Text recordKey_;
    Statement deleteTag, deleteRecord, deleteHeader, deleteBackups, putTag, copyRecord, copyHeader, putRecord,
        putHeader, tagSynced, tagUnsynced, recordSynced, headerSynced, deleteOneDelete, clearDeletes, setConfig,
        readHeaderSynced, readRecord, readTag;
    std::unordered_set<std::string> copied_;  // local versions already kept under a new identifier
    std::vector<std::string> deletedTags_;
    std::unordered_set<std::string> serverTags_;  // tag rows the answer wrote
    std::unordered_set<std::string> keptTags_;    // deleted by the answer, kept to be sent again
    bool leftUnsynced_ = false;
};

}  // namespace

int32_t QvSyncData::ApplySyncResponse(std::string_view answer, const Text& conflictSuffix, const QvSyncSent* sent,
                                      const Text& recordKey) {
    leftUnsynced_ = false;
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
        const std::int32_t writable = JsonGetInt(&root, "is_writable");
        const std::int32_t syncedAt = JsonGetInt(&root, "synced_at");

        const std::vector<std::string> deletedTags = ParseIdentifierList(TextOf(root, "deleted_tags"));
        const std::vector<std::string> deletedRecords = ParseIdentifierList(TextOf(root, "deleted_records"));
        const rapidjson::Value* tags = ArrayOf(root, "tags");
        const std::vector<std::string> conflicts =
            writable != 0 ? ParseConflictList(TextOf(root, "conflict_records")) : std::vector<std::string>();
        const rapidjson::Value* records = ArrayOf(root, "records");
        const std::vector<std::string> syncedTags = ParseIdentifierList(TextOf(root, "synced_client_tags"));
        const std::vector<std::string> syncedRecords = ParseIdentifierList(TextOf(root, "synced_client_records"));
        AnswerProgress progress(progress_, deletedTags.size() + deletedRecords.size() +
                                               (tags != nullptr ? tags->Size() : 0) + conflicts.size() +
                                               (records != nullptr ? records->Size() : 0) + syncedTags.size() +
                                               syncedRecords.size());

        // The rows the answer writes and the index pages they land on stay in the cache until the commit;
        // with their indexes they take about twice the answer's bytes.
        BulkCache cache(*connection_, 2 * answer.size());
        TransactionGuard transaction(*connection_);
        AnswerApplier apply(*connection_, Utf16ToUtf8(conflictSuffix), sent, recordKey);
        apply.DeleteTags(deletedTags);
        progress.Add(deletedTags.size());
        for (const auto& uuid : deletedRecords) {
            apply.DeleteRecord(uuid);
            progress.Add(1);
        }
        if (tags != nullptr) {
            for (const auto& tag : tags->GetArray()) {
                apply.PutTag(ObjectElement(tag, "tags"));
                progress.Add(1);
            }
        }
        for (const auto& uuid : conflicts) {
            apply.CopyConflict(uuid);
            progress.Add(1);
        }
        if (records != nullptr) {
            for (const auto& record : records->GetArray()) {
                apply.PutRecord(ObjectElement(record, "records"));
                progress.Add(1);
            }
        }
        apply.SettleDeletedTags();
        apply.MarkTagsSynced(syncedTags);
        progress.Add(syncedTags.size());
        apply.MarkRecordsSynced(syncedRecords);
        progress.Add(syncedRecords.size());
        apply.ClearSentDeletes();
        const bool left = apply.LeftUnsynced();
        apply.WriteConfig(syncedAt, !left);
        transaction.Commit();
        progress.Done();
        leftUnsynced_ = left;
        return syncedAt;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        DebugLog(lastError_);
        return 0;
    }
}

}  // namespace qv
