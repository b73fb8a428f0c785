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
class SyncJsonWriter;

class QvSyncData {
public:
    explicit QvSyncData(SqliteConnection* connection) : connection_(connection) {}

    // The compact JSON body (ASCII only), or the empty text when it cannot be built.
    std::string BuildSyncRequest(const Text& checksum, uint32_t syncedAt);

    // Applies the answer in one transaction and returns its "synced_at"; 0 when the answer is not a JSON
    // object or anything in it fails, and then nothing is changed.
    int32_t ApplySyncResponse(std::string_view answer, const Text& conflictSuffix);

    static void WriteUnsyncedRecords(SqliteConnection& connection, SyncJsonWriter& writer);
    static void WriteUnsyncedTags(SqliteConnection& connection, SyncJsonWriter& writer);
    static void WriteDeletes(SqliteConnection& connection, SyncJsonWriter& writer);

    // 22 characters of the URL-safe Base64 alphabet.
    static bool IsRecordIdentifier(std::string_view text);
    // 'a','b','' as the body sends it: items trimmed, one pair of single quotes removed, others skipped.
    static std::vector<std::string> ParseIdentifierList(std::string_view list);
    // Bare identifiers split at each comma with no trimming.
    static std::vector<std::string> ParseConflictList(std::string_view list);
    // Each identifier followed by "','", the whole enclosed in single quotes; empty for none.
    static std::string MakeDeletedList(const std::vector<std::string>& identifiers);

    const std::string& LastError() const { return lastError_; }

private:
    SqliteConnection* connection_;
    std::string lastError_;
};

}  // namespace qv
