/*
 * Sends the notebook list, choice and creation requests and the token renewal through the user
 * client, and handles their answers on the main thread. Each request passes the account-level gate
 * first. The first three also raise the busy indicator and NetBusy, and Complete clears NetBusy
 * before any handler runs. The notebook handlers share ReadNotebookAnswer and pass the JSON fields
 * on to the workbench. The renewal handler stores the new token and repeats the last data request.
 */
#include <vector>

#include "cloud/JsonBody.h"
#include "cloud/TDataModuleNet.h"
#include "store/collection/TDataModuleDb.h"
#include "store/support/JsonAccess.h"

namespace qv {

void TDataModuleNet::RequestNotebooks() {
    if (!CheckNetReady(kNetLevelAccount)) return;
    SetBusyIndicator(true);
    NetBusy.store(true);
    Send(Client::kUser, "GET", "notebooks", {}, &TDataModuleNet::OnNotebooksAnswer, true);
}

void TDataModuleNet::RequestSelectNotebook(const Text& uuid, const Text& password) {
    if (!CheckNetReady(kNetLevelAccount)) return;
    SetBusyIndicator(true);
    NetBusy.store(true);
    const std::string body = EncodeStringObject({{"uuid", Utf16ToUtf8(uuid)}, {"password", Utf16ToUtf8(password)}});
    Send(Client::kUser, "POST", "notebooks/default", body, &TDataModuleNet::OnSelectNotebookAnswer, true);
}

void TDataModuleNet::RequestCreateNotebook(const Text& title, const Text& description) {
    if (!CheckNetReady(kNetLevelAccount)) return;
    SetBusyIndicator(true);
    NetBusy.store(true);
    const std::string body =
        EncodeStringObject({{"title", Utf16ToUtf8(title)}, {"description", Utf16ToUtf8(description)}});
    Send(Client::kUser, "POST", "notebooks", body, &TDataModuleNet::OnCreateNotebookAnswer, true);
}

void TDataModuleNet::RequestRenewToken(const Text& password) {
    // The sync-state check asks for a renewal from its worker; the gate reads the store, so the
    // request is made from the main thread.
    if (!OnMainThread()) {
        OnMain([this, password] { RequestRenewToken(password); });
        return;
    }
    // Unlike the other requests here, renewal raises neither the indicator nor NetBusy, so a
    // request the user starts meanwhile still passes the gate.
    if (!CheckNetReady(kNetLevelAccount)) return;
    const std::string body = EncodeStringObject({{"password", Utf16ToUtf8(password)}});
    Send(Client::kUser, "POST", "notebooks/renew", body, &TDataModuleNet::OnRenewTokenAnswer, true);
}

// The notebook answers' common start: indicator off, the status text unless 200 or 202, then the body's JSON.
bool TDataModuleNet::ReadNotebookAnswer(const HttpAnswer& answer, rapidjson::Document& json) {
    SetBusyIndicator(false);
    // Any other status, 201 or 204 included, ends the handler with the status message and no JSON.
    if (answer.status != 200 && answer.status != 202) {
        ShowStatusText(answer);
        return false;
    }
    // A body that is not JSON also gives false, and the handlers then return without telling the
    // user.
    return JsonParse(json, answer.body);
}

void TDataModuleNet::OnNotebooksAnswer(const HttpAnswer& answer) {
    rapidjson::Document json;
    if (!ReadNotebookAnswer(answer, json)) return;
    // A missing or non-array "notebooks" member leaves the workbench untouched, while an empty
    // array still reaches FillNotebooks, which hides the list.
    const rapidjson::Value* list = JsonGetArray(&json, "notebooks");
    if (!list) return;
    std::vector<NotebookItem> notebooks;
    for (const auto& element : list->GetArray()) {
        // Non-object entries are skipped rather than failing the whole list.
        if (!element.IsObject()) continue;
        notebooks.push_back({JsonGetText(&element, "uuid"), JsonGetText(&element, "title"),
                             JsonGetText(&element, "description"), JsonGetText(&element, "image")});
    }
    if (workbench_) workbench_->FillNotebooks(notebooks);
}

void TDataModuleNet::OnSelectNotebookAnswer(const HttpAnswer& answer) {
    rapidjson::Document json;
    if (!ReadNotebookAnswer(answer, json)) return;
    const Text dataSite = JsonGetText(&json, "data_site");
    const Text uuid = JsonGetText(&json, "uuid");
    const Text title = JsonGetText(&json, "title");
    const Text session = JsonGetText(&json, "qvsession");
    // The token comes from the headers, not the JSON. A token of 100 units or fewer binds nothing,
    // and that includes a short line GetAuthorizationToken returns whole.
    const Text token = GetAuthorizationToken(answer);
    if (IsTokenPresent(token) && workbench_) workbench_->BindNotebook(token, dataSite, session, uuid, title);
}

void TDataModuleNet::OnCreateNotebookAnswer(const HttpAnswer& answer) {
    rapidjson::Document json;
    if (!ReadNotebookAnswer(answer, json)) return;
    if (workbench_) {
        workbench_->InsertNotebookItem(JsonGetText(&json, "uuid"), JsonGetText(&json, "title"),
                                       JsonGetText(&json, "description"));
    }
}

void TDataModuleNet::OnRenewTokenAnswer(const HttpAnswer& answer) {
    // No ReadNotebookAnswer here: the indicator was never raised, and each status has its own
    // reaction.
    switch (answer.status) {
        case 202: {
            const Text token = GetAuthorizationToken(answer);
            if (!IsTokenPresent(token)) return;
            db_.ConfigLogin(token, db_.GetConfig().nickname);
            // The last data-client resource picks the retry: a 422 from a sync repeats the sync.
            // Anything else, including the initial "auth/login", repeats the sync-state check.
            if (LastDataResource() == kSyncResource) {
                RequestSync();
            } else {
                RequestRemoteChanges();
            }
            break;
        }
        case 401:
            if (workbench_) workbench_->SignOutAndShowLogin();
            break;
        case 403:
            if (workbench_) workbench_->AskRemotePassword();
            break;
        default:
            ShowStatusText(answer);
    }
}

}  // namespace qv
