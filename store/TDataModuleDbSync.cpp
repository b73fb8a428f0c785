// The sync request body and the applying of the sync answer.
#include "codec/CodecEntryPoints.h"
#include "store/QvSyncData.h"
#include "store/TDataModuleDb.h"

namespace qv {

std::string TDataModuleDb::MakeSyncRequest() {
    if (!IsOpened()) {
        // An empty body means no collection is open.
        return {};
    }
    QvSyncData data(&connection_);
    return data.BuildSyncRequest(config_.session, static_cast<uint32_t>(config_.syncedAt));
}

bool TDataModuleDb::ApplySync(const std::string& answer) {
    if (!IsOpened()) {
        return false;
    }
    // The suffix goes to ApplySyncResponse already enciphered under the record key.
    const Text suffix = CryptShortField(u"(Local copy)", config_.recordKey, true);
    QvSyncData data(&connection_);
    const std::int32_t syncedAt = data.ApplySyncResponse(answer, suffix);
    // Zero means the answer was not applied; config_ changes only on success.
    if (syncedAt == 0) {
        return false;
    }
    config_.syncedAt = syncedAt;
    config_.synced = 1;
    return true;
}

}  // namespace qv
