// Re-keying the open collection: the notebook choice and the session renewal.
#include "codec/CodecEntryPoints.h"
#include "store/collection/QvData.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"

namespace qv {

// Re-enciphers the collection from the current record key to one derived from session, and writes
// the database version and the session into the config rows.
bool TDataModuleDb::RenewKey(const Text& session) {
    if (!IsOpened() || RefusedDuringBulkWork()) {
        return false;
    }
    // bulkDepth_ is held through this scope for the whole re-key.
    const BulkWorkScope bulk(bulkDepth_);
    SecretText newKey(DeriveRecordKey(session));
    QvData data(connection_, sinks_.progress);
    const ConfigRows rows = {{"db_ver", std::to_string(kCurrentDbVersion)}, {"qvsession", Utf16ToUtf8(session)}};
    // On failure the old key stays in config_, because config_ is changed only after Renew
    // succeeds.
    if (!data.Renew(config_.recordKey, newKey, rows)) {
        ShowMessage(kMsgRekeyFailed, {Utf8ToUtf16(data.LastError())});
        return false;
    }
    config_.recordKey = std::move(newKey);
    config_.session = session;
    config_.dbVer = kCurrentDbVersion;
    return true;
}

// Performs the same re-key as RenewKey, but writes the token, server, session and notebook details
// as config rows; db_ver is not written here.
bool TDataModuleDb::SelectNotebook(const Text& token, const Text& server, const Text& session, const Text& notebookUuid,
                                   const Text& notebookTitle) {
    if (!IsOpened() || RefusedDuringBulkWork()) {
        return false;
    }
    const BulkWorkScope bulk(bulkDepth_);
    SecretText newKey(DeriveRecordKey(session));
    QvData data(connection_, sinks_.progress);
    const ConfigRows rows = {{"qvtoken", Utf16ToUtf8(token)},
                             {"server", Utf16ToUtf8(server)},
                             {"qvsession", Utf16ToUtf8(session)},
                             {"notebook_title", Utf16ToUtf8(notebookTitle)},
                             {"notebook_uuid", Utf16ToUtf8(notebookUuid)}};
    // The failure message carries the text of data.LastError, and config_ keeps every old value.
    if (!data.Renew(config_.recordKey, newKey, rows)) {
        ShowMessage(kMsgRekeyFailed, {Utf8ToUtf16(data.LastError())});
        return false;
    }
    config_.token = token;
    config_.server = server;
    config_.recordKey = std::move(newKey);
    config_.session = session;
    config_.notebookUuid = notebookUuid;
    config_.notebookTitle = notebookTitle;
    return true;
}

}  // namespace qv
