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
#include "store/SyncColumns.h"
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

// One row of an answer, by column: texts for text columns, integers for integer columns.
struct AnswerValue {
    std::string text;
    std::int32_t integer = 0;
};
using AnswerRow = std::vector<AnswerValue>;

// Each column of the kind read from the element as its kind: a missing member is "" or 0, a member of
// another kind refuses the whole answer.
void ReadRow(const rapidjson::Value& element, const SyncRowKind& kind, AnswerRow& row) {
    row.resize(kind.columns.size());
    std::size_t at = 0;
    for (const SyncColumn& column : kind.columns) {
        if (column.kind == SyncKind::kInteger) {
            row[at].integer = JsonGetInt(&element, column.name);
        } else {
            row[at].text = TextOf(element, column.name);
        }
        ++at;
    }
}

void BindRow(Statement& statement, const SyncRowKind& kind, const AnswerRow& row) {
    statement.Reset();
    for (std::size_t at = 0; at < row.size(); ++at) {
        if (kind.columns[at].kind == SyncKind::kInteger) {
            statement.Bind(kind.parameters[at], row[at].integer);
        } else {
            statement.Bind(kind.parameters[at], row[at].text);
        }
    }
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
          sentRecords_(sent != nullptr ? &sent->records : nullptr),
          sentTags_(sent != nullptr ? &sent->tags : nullptr),
          recordKey_(recordKey),
          deleteTag(c.Prepare("DELETE FROM tags WHERE uuid = :uuid")),
          deleteRecord(c.Prepare("DELETE FROM records WHERE uuid = :uuid")),
          deleteHeader(c.Prepare("DELETE FROM record_headers WHERE uuid = :uuid")),
          deleteBackups(c.Prepare("DELETE FROM record_backups WHERE uuid = :uuid")),
          putTag(c.Prepare(SyncPutTagSql())),
          copyRecord(c.Prepare(SyncCopyRecordSql())),
          copyHeader(c.Prepare(SyncCopyHeaderSql())),
          putRecord(c.Prepare(SyncPutRecordSql())),
          putHeader(c.Prepare(SyncPutHeaderSql())),
          tagSynced(c.Prepare("UPDATE tags SET synced = 1 WHERE uuid = :uuid")),
          tagUnsynced(c.Prepare("UPDATE tags SET synced = 0 WHERE uuid = :uuid")),
          recordSynced(c.Prepare("UPDATE records SET synced = 1 WHERE uuid = :uuid")),
          headerSynced(c.Prepare("UPDATE record_headers SET synced = 1 WHERE uuid = :uuid")),
          deleteOneDelete(c.Prepare("DELETE FROM deletes WHERE uuid = :uuid")),
          clearDeletes(c.Prepare("DELETE FROM deletes")),
          setConfig(c.Prepare("UPDATE config SET value = :value WHERE name = :name")),
          readHeaderSynced(c.Prepare("SELECT synced FROM record_headers WHERE uuid = :uuid")),
          readRecord(c.Prepare(SyncRecords().selectSql + SyncRecords().byUuidWhere)),
          readTag(c.Prepare(SyncTags().selectSql + SyncTags().byUuidWhere)) {}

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
        ReadRow(tag, SyncTags(), row_);
        const std::string& uuid = row_.front().text;
        if (!QvSyncData::IsRecordIdentifier(uuid)) return;
        BindRow(putTag, SyncTags(), row_);
        putTag.Run();
        serverTags_.insert(uuid);
    }

    // Step 7, for each listed identifier in list order.
    void CopyConflict(const std::string& uuid) { CopyLocal(uuid); }

    // Step 8. A local change the service has not seen is copied before the server's version replaces it.
    void PutRecord(const rapidjson::Value& record) {
        ReadRow(record, SyncRecords(), row_);
        const std::string& uuid = row_.front().text;
        if (!QvSyncData::IsRecordIdentifier(uuid)) return;
        if (copied_.count(uuid) == 0 && HeaderSynced(uuid) == 0 && !AsSent(SyncRecords(), readRecord, sentRecords_, uuid)) {
            CopyLocal(uuid);
        }
        for (Statement* statement : {&putRecord, &putHeader}) {
            BindRow(*statement, SyncRecords(), row_);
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
            if (keptTags_.count(uuid) == 0 && AsSent(SyncTags(), readTag, sentTags_, uuid)) Run(tagSynced, uuid);
        }
    }

    // Step 10.
    void MarkRecordsSynced(const std::vector<std::string>& uuids) {
        for (const auto& uuid : uuids) {
            if (!AsSent(SyncRecords(), readRecord, sentRecords_, uuid)) continue;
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
        return !UnsyncedAllAsSent(SyncRecords(), sent_->records) || !UnsyncedAllAsSent(SyncTags(), sent_->tags);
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

    static bool SameAsSent(const SyncDigests& sent, const std::string& uuid, const std::string& digest) {
        const auto it = sent.find(uuid);
        return it != sent.end() && it->second == digest;
    }

    // Every unsynced row of the kind stands as the request sent it.
    bool UnsyncedAllAsSent(const SyncRowKind& kind, const SyncDigests& sent) {
        Statement rows = c_.Prepare(kind.selectSql + kind.unsyncedWhere);
        while (rows.Step()) {
            if (!SameAsSent(sent, rows.Text(0), SyncDigest(rows, kind))) return false;
        }
        return true;
    }

    // -1 when there is no such record, else its record_headers.synced.
    int HeaderSynced(const std::string& uuid) {
        readHeaderSynced.Reset();
        readHeaderSynced.Bind(":uuid", uuid);
        const int synced = readHeaderSynced.Step() ? readHeaderSynced.Int(0) : -1;
        readHeaderSynced.Reset();
        return synced;
    }

    // The row (read by identifier) stands as the request sent it; always so when what was sent is not known.
    bool AsSent(const SyncRowKind& kind, Statement& read, const SyncDigests* sent, const std::string& uuid) {
        if (sent == nullptr) return true;
        if (sent->count(uuid) == 0) return false;
        read.Reset();
        read.Bind(":uuid", uuid);
        const bool same = read.Step() && SameAsSent(*sent, uuid, SyncDigest(read, kind));
        read.Reset();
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
    const SyncDigests* sentRecords_;
    const SyncDigests* sentTags_;
    Text recordKey_;
    Statement deleteTag, deleteRecord, deleteHeader, deleteBackups, putTag, copyRecord, copyHeader, putRecord,
        putHeader, tagSynced, tagUnsynced, recordSynced, headerSynced, deleteOneDelete, clearDeletes, setConfig,
        readHeaderSynced, readRecord, readTag;
    AnswerRow row_;  // the element being stored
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
