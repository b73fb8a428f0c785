// The sync request body and the applying of the sync answer.
#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/DebugLog.h"
#include "store/sync/QvSyncData.h"
#include "store/sync/SyncColumns.h"

namespace qv {

// Clears any earlier sent record first, so a stale one never checks a later answer; a closed
// collection gives the empty text. The path, session and notebook are kept only with a non-empty
// body, and an empty body leaves syncSent_ empty.
std::string TDataModuleDb::MakeSyncRequest() {
    syncSent_.reset();
    if (!IsOpened()) {
        return {};
    }
    QvSyncData data(&connection_);
    QvSyncSent sent;
    std::string body = data.BuildSyncRequest(config_.session, static_cast<uint32_t>(config_.syncedAt), &sent);
    if (!body.empty()) {
        sent.collection = connection_.Path();
        sent.session = config_.session;
        sent.notebook = config_.notebookUuid;
        syncSent_ = std::move(sent);
    }
    return body;
}

namespace {

// kNone and kStore have no message of their own and fall through to the general not-stored
// message.
Text ApplyFailureKey(SyncApplyFailure failure) {
    switch (failure) {
        case SyncApplyFailure::kAnswer:
            return kMsgSyncAnswerRefused;
        case SyncApplyFailure::kDiskFull:
            return kMsgSyncDiskFull;
        case SyncApplyFailure::kInUse:
            return kMsgDatabaseInUse;
        case SyncApplyFailure::kNone:
        case SyncApplyFailure::kStore:
            break;
    }
    return kMsgSyncNotStored;
}

}  // namespace

// Refused with no database open or during bulk work. The BulkWorkScope keeps bulkDepth_ raised
// until the method returns.
bool TDataModuleDb::ApplySync(const std::string& answer) {
    if (!IsOpened()) {
        ShowError(ErrorKeyOf(kErrNoDatabaseOpened));
        return false;
    }
    if (RefusedDuringBulkWork()) {
        return false;
    }
    const BulkWorkScope bulk(bulkDepth_);
    // One answer per request; without a request built here the answer's lists are taken as they are.
    const std::optional<QvSyncSent> sent = std::move(syncSent_);
    // Moving out of an optional leaves it engaged, so it is reset: a second answer to the same
    // request is then applied without the check below.
    syncSent_.reset();
    // The request came from a collection that has been closed since, or re-keyed or bound elsewhere.
    if (sent && (sent->collection != connection_.Path() || sent->session != config_.session ||
                 sent->notebook != config_.notebookUuid)) {
        ShowError(Text(kMsgSyncOtherCollection));
        return false;
    }
    // The suffix is enciphered with the record key, as the short fields are stored, before it is
    // handed to ApplySyncResponse.
    const Text suffix = CryptShortField(u"(Local copy)", config_.recordKey, true);
    QvSyncData data(&connection_, sinks_.progress);
    const std::int32_t syncedAt = data.ApplySyncResponse(answer, suffix, sent ? &*sent : nullptr, config_.recordKey);
    // A zero sync time means the answer was not applied; config_ is left as it was and Failure()
    // picks the message.
    if (syncedAt == 0) {
        ShowError(ApplyFailureKey(data.Failure()));
        return false;
    }
    config_.syncedAt = syncedAt;
    // The collection counts as synced only when the answer left nothing unsynced.
    config_.synced = data.LeftUnsynced() ? 0 : 1;
    return true;
}

bool TDataModuleDb::HasUnsyncedChanges() {
    if (!IsOpened()) {
        return false;
    }
    try {
        return QvSyncData::AnythingWaits(connection_);
    } catch (const SqliteError& error) {
        DebugLog(std::string("The unsynced changes could not be read: ") + error.what());
        return true;
    }
}

}  // namespace qv
