// Applying the sync answer: the whole answer is checked first, then deletions, tags, conflict copies, records,
// synced marks, pending deletions and the config are written, in that order and in one transaction. Every value from the answer is a bound parameter; every row
// is reached by its key.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "codec/CodecEntryPoints.h"
#include "store/engine/BulkCache.h"
#include "store/engine/SqliteConnection.h"
#include "store/support/DebugLog.h"
#include "store/support/JsonAccess.h"
#include "store/support/StoreSinks.h"
#include "store/sync/QvSyncData.h"
#include "store/sync/QvSyncDataSent.h"
#include "store/sync/SyncColumns.h"

namespace qv {

namespace {

// A member or element of another kind than the answer's layout asks for: the whole answer is refused.
class AnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text member may be any scalar (numbers and literals read as they are written); never an object or array.
void CheckText(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* value = JsonFindMember(&object, name);
    if (value != nullptr && (value->IsObject() || value->IsArray())) {
        throw AnswerError(std::string("The member ") + name + " is not a text");
    }
}

std::string TextOf(const rapidjson::Value& object, const char* name) {
    CheckText(object, name);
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
// another kind refuses the whole answer. Without row the element is only checked.
void ReadRow(const rapidjson::Value& element, const SyncRowKind& kind, AnswerRow* row) {
    if (row != nullptr) row->resize(kind.columns.size());
    std::size_t at = 0;
    for (const SyncColumn& column : kind.columns) {
        if (column.kind == SyncKind::kInteger) {
            const std::int32_t value = JsonGetInt(&element, column.name);
            if (row != nullptr) (*row)[at].integer = value;
        } else if (row != nullptr) {
            (*row)[at].text = TextOf(element, column.name);
        } else {
            CheckText(element, column.name);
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

    // The tags the answer deletes: which of them go is decided once the records are in (SettleDeletedTags).
    void DeleteTags(const std::vector<std::string>& uuids) { deletedTags_ = uuids; }

    // A record the answer deletes, with its history. One that holds a local change is kept as a copy first.
    void DeleteRecord(const std::string& uuid) {
        if (HeaderSynced(uuid) == 0 && copied_.count(uuid) == 0) CopyLocal(uuid);
        Run(deleteRecord, uuid);
        Run(deleteHeader, uuid);
        Run(deleteBackups, uuid);
    }

    // The server's tag; one with the same title goes with the row it replaces (titles are unique).
    void PutTag(const rapidjson::Value& tag) {
        ReadRow(tag, SyncTags(), &row_);
        const std::string& uuid = row_.front().text;
        if (!QvSyncData::IsRecordIdentifier(uuid)) return;
        BindRow(putTag, SyncTags(), row_);
        putTag.Run();
        serverTags_.insert(uuid);
    }

    // A record both sides changed: the local version stays beside the server's, under a new identifier.
    void CopyConflict(const std::string& uuid) { CopyLocal(uuid); }

    // The server's record, keeping the local creation time. A local change the service has not seen is
    // copied before the server's version replaces it.
    void PutRecord(const rapidjson::Value& record) {
        ReadRow(record, SyncRecords(), &row_);
        const std::string& uuid = row_.front().text;
        if (!QvSyncData::IsRecordIdentifier(uuid)) return;
        if (copied_.count(uuid) == 0 && HeaderSynced(uuid) == 0 &&
            !AsSent(SyncRecords(), readRecord, sentRecords_, uuid)) {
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

    // The tags the answer deletes: one that a record still uses stays and is sent again.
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
            } else {
                Run(deleteTag, uuid);
            }
        }
    }

    // Local tags the service took over, unless changed since they were sent.
    void MarkTagsSynced(const std::vector<std::string>& uuids) {
        for (const auto& uuid : uuids) {
            if (keptTags_.count(uuid) == 0 && AsSent(SyncTags(), readTag, sentTags_, uuid)) Run(tagSynced, uuid);
        }
    }

    // Local records the service took over, unless changed since they were sent.
    void MarkRecordsSynced(const std::vector<std::string>& uuids) {
        for (const auto& uuid : uuids) {
            if (!AsSent(SyncRecords(), readRecord, sentRecords_, uuid)) continue;
            Run(recordSynced, uuid);
            Run(headerSynced, uuid);
        }
    }

    // The deletions the service has now seen (every one when what was sent is not known); any made while the
    // request was out wait for the next one.
    void ClearSentDeletes() {
        if (sent_ == nullptr) {
            clearDeletes.Run();
            return;
        }
        for (const auto& uuid : sent_->deletes) Run(deleteOneDelete, uuid);
    }

    // Whether anything waits for the next sync, as the store stands once the answer is in: changes made
    // after the body was built, deletions not sent, tags kept against the answer, and whatever the service
    // did not take (a notebook the user may not write takes nothing).
    bool LeftUnsynced() { return QvSyncData::AnythingWaits(c_); }

    // The new sync time, and whether the collection now stands as the service does.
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
};

}  // namespace

namespace {

// The answer's members, every one checked for its kind before anything is written.
struct CheckedAnswer {
    std::int32_t syncedAt = 0;
    std::vector<std::string> deletedTags, deletedRecords, conflicts, syncedTags, syncedRecords;
    const rapidjson::Value* tags = nullptr;
    const rapidjson::Value* records = nullptr;

    std::size_t Elements() const {
        return deletedTags.size() + deletedRecords.size() + (tags != nullptr ? tags->Size() : 0) + conflicts.size() +
               (records != nullptr ? records->Size() : 0) + syncedTags.size() + syncedRecords.size();
    }
};

// Throws AnswerError or JsonError for an answer that cannot be applied whole.
const rapidjson::Value* CheckedRows(const rapidjson::Value& root, const SyncRowKind& kind) {
    const rapidjson::Value* rows = ArrayOf(root, kind.member);
    if (rows != nullptr) {
        for (const auto& element : rows->GetArray()) ReadRow(ObjectElement(element, kind.member), kind, nullptr);
    }
    return rows;
}

CheckedAnswer CheckAnswer(const rapidjson::Value& root) {
    CheckedAnswer answer;
    // The time is what the next request says it has seen: without one, a sync could not go on from here.
    answer.syncedAt = JsonGetInt(&root, "synced_at");
    if (answer.syncedAt <= 0) throw AnswerError("The answer has no sync time");
    const bool writable = JsonGetInt(&root, "is_writable") != 0;
    answer.deletedTags = QvSyncData::ParseIdentifierList(TextOf(root, "deleted_tags"));
    answer.deletedRecords = QvSyncData::ParseIdentifierList(TextOf(root, "deleted_records"));
    answer.tags = CheckedRows(root, SyncTags());
    const std::string conflicts = TextOf(root, "conflict_records");
    if (writable) answer.conflicts = QvSyncData::ParseConflictList(conflicts);
    answer.records = CheckedRows(root, SyncRecords());
    answer.syncedTags = QvSyncData::ParseIdentifierList(TextOf(root, "synced_client_tags"));
    answer.syncedRecords = QvSyncData::ParseIdentifierList(TextOf(root, "synced_client_records"));
    return answer;
}

}  // namespace

int32_t QvSyncData::ApplySyncResponse(std::string_view answer, const Text& conflictSuffix, const QvSyncSent* sent,
                                      const Text& recordKey) {
    leftUnsynced_ = false;
    failure_ = SyncApplyFailure::kNone;
    const auto refuse = [this](std::string why, SyncApplyFailure failure) {
        lastError_ = std::move(why);
        failure_ = failure;
        DebugLog(lastError_);
        return 0;
    };
    if (connection_ == nullptr) {
        return refuse("No collection is open", SyncApplyFailure::kStore);
    }
    // The parser would take a zero byte for the end of the text; valid JSON never holds one.
    if (answer.find('\0') != std::string_view::npos) {
        return refuse("The answer holds a zero byte", SyncApplyFailure::kAnswer);
    }
    rapidjson::Document document;
    if (!JsonParse(document, answer) || !document.IsObject()) {
        return refuse(document.HasParseError() ? rapidjson::GetParseError_En(document.GetParseError())
                                               : "The answer is not a JSON object",
                      SyncApplyFailure::kAnswer);
    }
    CheckedAnswer checked;
    try {
        checked = CheckAnswer(document);
    } catch (const std::exception& e) {
        return refuse(e.what(), SyncApplyFailure::kAnswer);
    }
    try {
        AnswerProgress progress(progress_, checked.Elements());
        // The rows the answer writes and the index pages they land on stay in the cache until the commit;
        // with their indexes they take about twice the answer's bytes.
        BulkCache cache(*connection_, 2 * answer.size());
        TransactionGuard transaction(*connection_);
        AnswerApplier apply(*connection_, Utf16ToUtf8(conflictSuffix), sent, recordKey);
        // Deletions come before anything is stored, so a record both deleted and sent ends as the server's.
        apply.DeleteTags(checked.deletedTags);
        progress.Add(checked.deletedTags.size());
        for (const auto& uuid : checked.deletedRecords) {
            apply.DeleteRecord(uuid);
            progress.Add(1);
        }
        if (checked.tags != nullptr) {
            for (const auto& tag : checked.tags->GetArray()) {
                apply.PutTag(tag);
                progress.Add(1);
            }
        }
        // A conflicting record's local version is copied before the server's replaces it.
        for (const auto& uuid : checked.conflicts) {
            apply.CopyConflict(uuid);
            progress.Add(1);
        }
        if (checked.records != nullptr) {
            for (const auto& record : checked.records->GetArray()) {
                apply.PutRecord(record);
                progress.Add(1);
            }
        }
        apply.SettleDeletedTags();
        apply.MarkTagsSynced(checked.syncedTags);
        progress.Add(checked.syncedTags.size());
        apply.MarkRecordsSynced(checked.syncedRecords);
        progress.Add(checked.syncedRecords.size());
        apply.ClearSentDeletes();
        const bool left = apply.LeftUnsynced();
        apply.WriteConfig(checked.syncedAt, !left);
        transaction.Commit();
        progress.Done();
        leftUnsynced_ = left;
        return checked.syncedAt;
    } catch (const SqliteError& e) {
        return refuse(e.what(), (e.Code() & 0xff) == SQLITE_FULL ? SyncApplyFailure::kDiskFull
                                : (e.Code() & 0xff) == SQLITE_BUSY || (e.Code() & 0xff) == SQLITE_LOCKED
                                    ? SyncApplyFailure::kInUse
                                    : SyncApplyFailure::kStore);
    } catch (const std::exception& e) {
        return refuse(e.what(), SyncApplyFailure::kStore);
    }
}

}  // namespace qv
