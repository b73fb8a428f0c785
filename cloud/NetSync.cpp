#include "cloud/JsonBody.h"
#include "cloud/TDataModuleNet.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/JsonAccess.h"

namespace qv {

void TDataModuleNet::RequestRemoteChanges() {
    if (!CheckNetReady(kNetLevelData)) return;
    const auto syncedAt = static_cast<std::uint32_t>(db_.GetConfig().syncedAt);
    Send(Client::kData, "GET", "recordheaders/synced/" + std::to_string(syncedAt), {},
         &TDataModuleNet::OnRemoteChangesAnswer, false);
}

void TDataModuleNet::RequestSync() {
    if (!CheckNetReady(kNetLevelData)) return;
    const std::string text = db_.MakeSyncRequest();
    rapidjson::Document body;
    if (text.empty() || !JsonParse(body, text)) {
        // Nothing is sent: without a word the user would take the silence for a finished sync.
        ShowNetPrompt(kMsgSyncBodyFailed);
        return;
    }
    SetBusyIndicator(true);
    NetBusy.store(true);
    Send(Client::kData, "POST", kSyncResource, EncodeJsonBody(body), &TDataModuleNet::OnSyncAnswer, true);
}

void TDataModuleNet::OnRemoteChangesAnswer(const HttpAnswer& answer) {
    // Runs on the request's worker: the config and the sync flag are changed on the main thread.
    if (answer.status == 200) {
        rapidjson::Document json;
        if (!JsonParse(json, answer.body)) return;
        const int counts = JsonGetInt(&json, "counts");
        OnMain([this, counts] {
            // The service counts its own side only: changes waiting here keep the mark (read here, on the
            // main thread, where the store lives).
            const bool unsynced = counts > 0 || db_.HasUnsyncedChanges();
            db_.GetConfig().synced = unsynced ? 0 : 1;
            if (workbench_) workbench_->SetSyncFlagVisible(unsynced);
        });
    } else if (answer.status == 422) {
        RequestRenewToken(Text());
    }
}

void TDataModuleNet::OnSyncAnswer(const HttpAnswer& answer) {
    SetBusyIndicator(false);
    switch (answer.status) {
        case 200:
        case 202:
            if (workbench_) workbench_->FinishSync(answer.body);
            break;
        case 401:
            if (workbench_) workbench_->SignOutAndShowLogin();
            break;
        case 409:
            if (workbench_) workbench_->ConfirmUpgrade(Utf8ToUtf16(answer.body));
            break;
        case 422:
            RequestRenewToken(Text());
            break;
        default:
            ShowStatusText(answer);
    }
}

}  // namespace qv
