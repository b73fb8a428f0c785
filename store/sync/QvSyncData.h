// The body of the sync request and the applying of its answer. Records and tags travel in their stored,
// enciphered form: nothing is deciphered here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/Text.h"

namespace qv {

class SqliteConnection;
class ProgressSink;
class SyncJsonWriter;
struct QvSyncSent;

// Why an answer was not applied.
enum class SyncApplyFailure {
    kNone,
    kAnswer,    // not a JSON object, no positive "synced_at", or a member of the wrong kind
    kDiskFull,  // the engine ran out of room
    kInUse,     // another connection holds the file
    kStore,     // any other failure of the engine
};

class QvSyncData {
public:
    // progress, when given, hears how many elements of an answer are applied.
    explicit QvSyncData(SqliteConnection* connection, ProgressSink* progress = nullptr)
        : connection_(connection), progress_(progress) {}

    // The compact JSON body (ASCII only), or the empty text when any part of it cannot be read. With sent,
    // also notes the version of every record and tag written and the deletions named (nothing when it fails).
    std::string BuildSyncRequest(const Text& checksum, uint32_t syncedAt, QvSyncSent* sent = nullptr);

    // Checks the whole answer, then applies it in one transaction and returns its "synced_at". 0 when the
    // answer is not a JSON object, has no positive "synced_at", holds a member of the wrong kind or anything
    // fails while it is written: nothing is changed then, and Failure() tells why.
    //
    // Nothing the user wrote is lost to the answer: a record that the answer deletes while it holds a
    // local change, or overwrites while it holds a change the service has not seen, is first copied to a
    // "(Local copy)" record; a tag that the answer deletes while a record still uses it stays, to be sent
    // again (recordKey reads the tag names; without it tags go as the answer says).
    // With sent (what the request carried), only versions still as they were sent are marked synced and
    // only the deletions sent are cleared; without it the answer's lists are taken as they are.
    int32_t ApplySyncResponse(std::string_view answer, const Text& conflictSuffix, const QvSyncSent* sent = nullptr,
                              const Text& recordKey = {});
    // After an applied answer: changes still wait for the next sync, whatever the answer took (made while
    // the request was out, kept against the answer, or not taken by the service).
    bool LeftUnsynced() const { return leftUnsynced_; }

    // Whether the next body would carry anything: a record, a tag or a deletion. An engine error goes up.
    static bool AnythingWaits(SqliteConnection& connection);

    // Each appends its members to the object the writer has open; an engine error goes up to the caller.
    static void WriteUnsyncedRecords(SqliteConnection& connection, SyncJsonWriter& writer, QvSyncSent* sent = nullptr);
    static void WriteUnsyncedTags(SqliteConnection& connection, SyncJsonWriter& writer, QvSyncSent* sent = nullptr);
    static void WriteDeletes(SqliteConnection& connection, SyncJsonWriter& writer, QvSyncSent* sent = nullptr);

    // 22 characters of the URL-safe Base64 alphabet.
    static bool IsRecordIdentifier(std::string_view text);
    // 'a','b','' as the body sends it: items trimmed, one pair of single quotes removed, others skipped.
    static std::vector<std::string> ParseIdentifierList(std::string_view list);
    // Bare identifiers split at each comma with no trimming.
    static std::vector<std::string> ParseConflictList(std::string_view list);
    // Each identifier followed by "','", the whole enclosed in single quotes; empty for none.
    static std::string MakeDeletedList(const std::vector<std::string>& identifiers);

    const std::string& LastError() const { return lastError_; }
    SyncApplyFailure Failure() const { return failure_; }

private:
    SqliteConnection* connection_;
    ProgressSink* progress_;
    std::string lastError_;
    bool leftUnsynced_ = false;
    SyncApplyFailure failure_ = SyncApplyFailure::kNone;
};

}  // namespace qv
