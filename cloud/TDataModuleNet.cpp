#include "cloud/TDataModuleNet.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "cloud/DataSite.h"
#include "cloud/NetFailure.h"
#include "cloud/UpdateHandoff.h"
#include "codec/Identifiers.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/DebugLog.h"

namespace qv {

std::atomic<bool> NetBusy{false};

namespace {

constexpr char kAccept[] = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr char kAcceptCharset[] = "utf-8, *;q=0.8";

}  // namespace

struct TDataModuleNet::Execution {
    HttpRequest request;
    HttpAnswer answer;
    Handler handler = nullptr;
    bool synchronised = true;
    bool protocolErrors = false;  // the account request's protocol-error handler runs first
    std::string resource;         // for the debug log
};

TDataModuleNet::TDataModuleNet(TDataModuleDb& db, NetPoster& poster, CloudSettings settings)
    : db_(db), poster_(poster), settings_(std::move(settings)), mainThread_(std::this_thread::get_id()) {
    InitHttp();
    user_.baseUrl = settings_.userBaseUrl;
    boss_.baseUrl = settings_.bossBaseUrl;
    data_.baseUrl = settings_.dataBaseUrl;
}

TDataModuleNet::~TDataModuleNet() {
    // The way out never waits for a service: the transfers are cancelled, not sat out.
    ending_ = true;
    std::unique_lock lock(flightMutex_);
    flightDone_.wait(lock, [this] { return inFlight_ == 0; });
    // Completions the workers queued are still waiting for the main thread: they must find no module.
    alive_.reset();
}

bool TDataModuleNet::CheckNetReady(int level) {
    if (!db_.IsOpened()) {
        ShowNetPrompt(ErrorKeyOf(kErrNoDatabaseOpened));
        return false;
    }
    if (NetBusy.load()) {
        ShowNetPrompt(ErrorKeyOf(kErrNetworkIsBusy));
        return false;
    }
    if (level == kNetLevelOpen) return true;
    const QvDbConfig& config = db_.GetConfig();
    if (config.token.size() < kTokenPresentLength) {
        ShowNetPrompt(ErrorKeyOf(kErrNoLogins));
        return false;
    }
    const std::string token = Utf16ToUtf8(config.token);
    if (level == kNetLevelAccount) {
        std::lock_guard lock(clientsMutex_);
        user_.authorization = token;
        return true;
    }
    if (config.notebookUuid.size() != kIdLength) {
        ShowNetPrompt(ErrorKeyOf(kErrNoSelectedNotebook));
        return false;
    }
    const std::string base = DataSiteBaseUrl(config.server);
    if (base.empty()) return false;
    std::lock_guard lock(clientsMutex_);
    data_.baseUrl = base;
    data_.authorization = token;
    return true;
}

void TDataModuleNet::SetBusyIndicator(bool on) {
    OnMain([this, on] {
        if (workbench_) workbench_->SetBusyIndicator(on);
    });
}

void TDataModuleNet::ShowNetPrompt(const Text& text) {
    if (text.empty()) return;
    OnMain([this, text] {
        if (workbench_) workbench_->ShowNetPrompt(text);
    });
}

void TDataModuleNet::ShowNetMessage(const Text& key, const std::vector<Text>& args) {
    if (key.empty()) return;
    OnMain([this, key, args] {
        if (workbench_) workbench_->ShowNetMessage(key, args);
    });
}

void TDataModuleNet::OnMain(std::function<void()> task) {
    if (OnMainThread()) {
        task();
    } else {
        Post(std::move(task));
    }
}

void TDataModuleNet::Post(std::function<void()> task) {
    // Tasks run on the main thread, where the module is destroyed too: the check cannot race it.
    poster_.PostToMain([alive = std::weak_ptr<const bool>(alive_), task = std::move(task)] {
        if (alive.lock()) task();
    });
}

HttpOptions TDataModuleNet::Options() const {
    HttpOptions options = HttpOptionsOf(settings_);
    options.cancel = &ending_;
    return options;
}

std::string TDataModuleNet::ExecutableFile() const {
    return settings_.executablePath.empty() ? ExecutablePath() : settings_.executablePath;
}

std::string TDataModuleNet::ProgramFolder() const {
    return std::filesystem::path(ExecutableFile()).parent_path().string();
}

std::string TDataModuleNet::LastDataResource() const {
    std::lock_guard lock(clientsMutex_);
    return lastDataResource_;
}

std::string TDataModuleNet::DataBaseUrl() const {
    std::lock_guard lock(clientsMutex_);
    return data_.baseUrl;
}

int TDataModuleNet::InFlight() const {
    std::lock_guard lock(flightMutex_);
    return inFlight_;
}

void TDataModuleNet::Send(Client client, const char* method, const std::string& resource, std::string body,
                          Handler handler, bool synchronised) {
    auto execution = std::make_shared<Execution>();
    execution->handler = handler;
    execution->synchronised = synchronised;
    execution->protocolErrors = client == Client::kUser;
    execution->resource = resource;
    HttpRequest& request = execution->request;
    request.method = method;
    {
        std::lock_guard lock(clientsMutex_);
        const ClientState& state = client == Client::kUser ? user_ : client == Client::kBoss ? boss_ : data_;
        request.url = state.baseUrl + "/" + resource;
        // The header stays on the client until the gate sets it again, as a REST client keeps it.
        if (state.authorization) request.headers.emplace_back("Authorization", *state.authorization);
        if (client == Client::kData) lastDataResource_ = resource;
    }
    if (client != Client::kBoss) {
        request.headers.emplace_back("Accept", kAccept);
        request.headers.emplace_back("Accept-Charset", kAcceptCharset);
    }
    if (request.method != "GET") {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(body);
    }
    {
        std::lock_guard lock(flightMutex_);
        // A handler on a worker may still send while the module ends; nobody would take the answer.
        if (ending_) return;
        ++inFlight_;
    }
    DebugLog(std::string("net: ") + method + " " + resource);
    std::thread([this, execution] { RunExecution(execution); }).detach();
}

void TDataModuleNet::RunExecution(std::shared_ptr<Execution> execution) {
    execution->answer = PerformHttp(execution->request, Options());
    DebugLog("net: " + execution->resource + " -> " +
             (execution->answer.received ? std::to_string(execution->answer.status) : execution->answer.error));
    if (execution->answer.cancelled) {
        // Only the module's end cancels: the request is over, and no handler is left to tell.
    } else if (execution->synchronised) {
        Post([this, execution] { Complete(*execution); });
    } else {
        Complete(*execution);
    }
    std::lock_guard lock(flightMutex_);
    --inFlight_;
    flightDone_.notify_all();
}

void TDataModuleNet::Complete(const Execution& execution) {
    const HttpAnswer& answer = execution.answer;
    if (!answer.received || answer.status >= 500) {
        // The two requests answered on their worker (the registration, the sync-state check) run behind the
        // user's back: a service out of reach is not worth a message at each start or open.
        OnRequestError(answer, execution.synchronised);
        return;
    }
    if (execution.protocolErrors && answer.status >= 300 && answer.status < 500) {
        RESTRequestQvUserHTTPProtocolError(answer);
    }
    NetBusy.store(false);
    try {
        (this->*execution.handler)(answer);
    } catch (const std::exception& error) {
        // What failed is in the log; the answer's own status would only mislead here.
        DebugLog(std::string("net: handler failed: ") + error.what());
        OnRequestError(HttpAnswer{});
    }
}

void TDataModuleNet::OnRequestError(const HttpAnswer& answer, bool told) {
    NetBusy.store(false);
    SetBusyIndicator(false);
    ReactToErrorStatus(answer, told);
}

void TDataModuleNet::RESTRequestQvUserHTTPProtocolError(const HttpAnswer& answer) {
    NetBusy.store(false);
    SetBusyIndicator(false);
    ReactToErrorStatus(answer);
}

void TDataModuleNet::ReactToErrorStatus(const HttpAnswer& answer, bool told) {
    if (answer.tooLarge) {
        ShowNetPrompt(kMsgAnswerTooLarge);
        return;
    }
    if (!answer.received) {
        if (told) ShowStatusText(answer);
        return;
    }
    switch (answer.status) {
        case 401:
            OnMain([this] {
                if (workbench_) workbench_->SignOutAndShowLogin();
            });
            break;
        case 403:
            ShowNetPrompt(ErrorKeyOf(kErrInvalidPassword));
            break;
        case 409: {
            const Text body = Utf8ToUtf16(answer.body);
            OnMain([this, body] {
                if (workbench_) workbench_->ConfirmUpgrade(body);
            });
            break;
        }
        default:
            ShowStatusText(answer);
    }
}

void TDataModuleNet::ShowStatusText(const HttpAnswer& answer) {
    const NetMessage message = FailureMessageOf(answer);
    ShowNetMessage(message.key, message.args);
}

}  // namespace qv
