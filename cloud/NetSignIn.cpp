/*
 * Signs a user in, either by account and password or by a QR code polled until the service
 * confirms it, and reads the token that answers carry in their headers. These requests need only
 * an open collection. The QR flow stamps a login id, shows the returned code, then polls on a
 * one-shot timer that each unconfirmed poll re-arms while the QR layout is shown. Both paths end
 * in AcceptLogin, which hands the token and nickname to the workbench.
 */
#include <algorithm>
#include <cctype>
#include <ctime>

#include "cloud/JsonBody.h"
#include "cloud/TDataModuleNet.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/JsonAccess.h"

namespace qv {

void TDataModuleNet::RequestLogin(const Text& account, const Text& password) {
    if (!CheckNetReady(kNetLevelOpen)) return;
    SetBusyIndicator(true);
    NetBusy.store(true);
    // Any '@' marks an email address; anything else is sent as a phone number.
    const bool email = account.find(u'@') != Text::npos;
    const std::string body = EncodeStringObject({{"account", Utf16ToUtf8(account)},
                                                 {"password", Utf16ToUtf8(password)},
                                                 {"type", email ? "email" : "phone"},
                                                 {"from", "10"}});
    Send(Client::kUser, "POST", "auth/login", body, &TDataModuleNet::OnLoginAnswer, true);
}

void TDataModuleNet::RequestQrCode() {
    if (!CheckNetReady(kNetLevelOpen)) return;
    SetBusyIndicator(true);
    // The id is the current time in seconds cut to 32 bits. Each poll sends this same id, so a new
    // code replaces the one being polled.
    qrLoginId_.store(static_cast<std::uint32_t>(std::time(nullptr)));
    const std::string body = EncodeStringObject({{"id", std::to_string(qrLoginId_.load())}});
    Send(Client::kUser, "POST", "wechat/qrcode/login", body, &TDataModuleNet::OnQrCodeAnswer, true);
}

void TDataModuleNet::RequestQrLoginPoll() {
    if (!CheckNetReady(kNetLevelOpen)) return;
    const std::string body = EncodeStringObject({{"id", std::to_string(qrLoginId_.load())}, {"from", "10"}});
    Send(Client::kUser, "POST", "wechat/login/subscribe", body, &TDataModuleNet::OnQrPollAnswer, true);
}

void TDataModuleNet::TimerQrcodeTimer() {
    // The timer is switched off before polling, so it fires once per arming, and OnQrPollAnswer
    // arms it again.
    poster_.SetTimer(NetTimer::kQrcode, kQrcodeIntervalMs, false);
    RequestQrLoginPoll();
}

void TDataModuleNet::OnTimer(NetTimer timer) {
    if (timer == NetTimer::kQrcode) TimerQrcodeTimer();
}

void TDataModuleNet::OnLoginAnswer(const HttpAnswer& answer) {
    SetBusyIndicator(false);
    // Only 202 counts as signed in; any other status but 403 goes to ShowStatusText.
    if (answer.status == 403) {
        ShowNetPrompt(ErrorKeyOf(kErrInvalidPassword));
    } else if (answer.status == 202) {
        if (!AcceptLogin(answer)) ShowNetPrompt(ErrorKeyOf(kErrUnknown));
    } else {
        ShowStatusText(answer);
    }
}

void TDataModuleNet::OnQrCodeAnswer(const HttpAnswer& answer) {
    SetBusyIndicator(false);
    if (answer.status == 200 || answer.status == 202) {
        if (workbench_) workbench_->ShowQrCode(Utf8ToUtf16(answer.body));
        poster_.SetTimer(NetTimer::kQrcode, kQrcodeIntervalMs, true);
    } else {
        ShowStatusText(answer);
    }
}

void TDataModuleNet::OnQrPollAnswer(const HttpAnswer& answer) {
    // A 200 or 202 lacking a token or a nickname counts as not yet confirmed, and polling goes on.
    if ((answer.status == 200 || answer.status == 202) && AcceptLogin(answer)) return;
    if (workbench_ && workbench_->IsQrLayoutShown()) poster_.SetTimer(NetTimer::kQrcode, kQrcodeIntervalMs, true);
}

bool TDataModuleNet::AcceptLogin(const HttpAnswer& answer) {
    rapidjson::Document json;
    Text nickname;
    if (JsonParse(json, answer.body)) {
        nickname = JsonGetText(&json, "nickname");
    } else {
        // A service that answers in plain text sends the nickname as the whole body.
        const Text body = Utf8ToUtf16(answer.body);
        // Example: a 5-unit body becomes the nickname; an empty body or one of 64 units or more
        // leaves it empty, and the login is refused.
        if (body.size() >= 1 && body.size() <= 63) nickname = body;
    }
    const Text token = GetAuthorizationToken(answer);
    // Only an empty token fails here; a short one passes, unlike IsTokenPresent in the notebook
    // handlers.
    if (token.empty() || nickname.empty()) return false;
    if (workbench_) workbench_->FinishSignIn(token, nickname);
    return true;
}

Text TDataModuleNet::GetAuthorizationToken(const HttpAnswer& answer) {
    static const std::string kName = "authorization";
    for (const auto& line : answer.headers) {
        // Headers come as name=value lines, so only a line whose first '=' follows exactly 13
        // characters can match.
        const auto eq = line.find('=');
        if (eq != kName.size()) continue;
        // Only the header's side is lowered, so "Authorization=" and "AUTHORIZATION=" both match.
        const bool same = std::equal(kName.begin(), kName.end(), line.begin(),
                                     [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
        if (!same) continue;
        // Example: a 120-unit line yields the 106 units after "authorization="; a 90-unit line is
        // returned as it is.
        const Text whole = Utf8ToUtf16(line);
        // A short line is given whole, name included: short values were never real tokens.
        return whole.size() > kTokenPresentLength ? whole.substr(kName.size() + 1) : whole;
    }
    return {};
}

}  // namespace qv
