// The cloud module: the gate in front of every request, the busy flag, one worker thread per
// request execution, and the handlers of every answer.
//
// Where each method lives:
//   TDataModuleNet.cpp  construction, CheckNetReady, sending and completing, the error paths
//   NetSignIn.cpp       account and QR sign-in, the QR timer, AcceptLogin, GetAuthorizationToken
//   NetNotebooks.cpp    notebook list, choice, creation, token renewal
//   NetSync.cpp         sync-state check and sync
//   NetDevice.cpp       device registration, update filtering and download, notices
#pragma once

#include <rapidjson/document.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudSettings.h"
#include "cloud/HttpClient.h"
#include "cloud/NetPoster.h"
#include "cloud/NetWorkbench.h"
#include "codec/Text.h"

namespace qv {

class TDataModuleDb;

// True while an interactive request is under way; read and written from several threads.
extern std::atomic<bool> NetBusy;

// Precondition levels of CheckNetReady.
enum NetLevel : int {
    kNetLevelOpen = 0,     // an open collection, no request under way
    kNetLevelAccount = 1,  // and a token
    kNetLevelData = 2,     // and a notebook with its data site
};

// A token counts as present when it is longer than this; the request gate lets one of exactly this
// length pass, but sign-in, the answers and the Sync button ask for more.
inline constexpr std::size_t kTokenPresentLength = 100;
inline bool IsTokenPresent(const Text& token) { return token.size() > kTokenPresentLength; }

inline constexpr int kQrcodeIntervalMs = 3600;
inline constexpr char kSyncResource[] = "recordheaders/sync";
// Shown when an answer's body grows past kMaxAnswerBytes: the request is over and nothing of it is used.
inline constexpr char16_t kMsgAnswerTooLarge[] = u"msgAnswerTooLarge";

class TDataModuleNet {
public:
    // Made before the workbench, which sets itself once it exists: until then, and once it is gone,
    // what an answer asks of the workbench is dropped.
    TDataModuleNet(TDataModuleDb& db, NetPoster& poster, CloudSettings settings = {});
    // Waits for the executions still on their workers.
    ~TDataModuleNet();
    TDataModuleNet(const TDataModuleNet&) = delete;
    TDataModuleNet& operator=(const TDataModuleNet&) = delete;

    // Main thread only, like every call to the workbench.
    void SetWorkbench(NetWorkbench* workbench) { workbench_ = workbench; }

    bool CheckNetReady(int level);
    void SetBusyIndicator(bool on);
    void ShowNetPrompt(const Text& text);
    void ShowNetMessage(const Text& key, const std::vector<Text>& args);

    // Sign-in.
    void RequestLogin(const Text& account, const Text& password);
    void RequestQrCode();
    void RequestQrLoginPoll();
    void TimerQrcodeTimer();
    void OnTimer(NetTimer timer);

    // Notebooks and token renewal.
    void RequestNotebooks();
    void RequestSelectNotebook(const Text& uuid, const Text& password);
    void RequestCreateNotebook(const Text& title, const Text& description);
    void RequestRenewToken(const Text& password);

    // Sync.
    void RequestRemoteChanges();
    void RequestSync();

    // Device registration and updates.
    void ReportDevice();
    std::string FilterUpdateList(const rapidjson::Value& answer);
    bool NeedsUpdate(const std::string& path, const std::string& md5);
    void DownloadUpdates(const std::string& list);

    // The token an answer carries (see GetAuthorizationToken's rules in NetSignIn.cpp).
    static Text GetAuthorizationToken(const HttpAnswer& answer);

    // State, for the workbench and tests.
    std::uint32_t QrLoginId() const { return qrLoginId_.load(); }
    std::string LastDataResource() const;
    std::string DataBaseUrl() const;
    // Executions not yet finished on their workers (their posted completions may still wait).
    int InFlight() const;
    const CloudSettings& Settings() const { return settings_; }

private:
    using Handler = void (TDataModuleNet::*)(const HttpAnswer&);
    enum class Client { kUser, kBoss, kData };
    struct ClientState {
        std::string baseUrl;
        std::optional<std::string> authorization;
    };
    struct Execution;

    void Send(Client client, const char* method, const std::string& resource, std::string body, Handler handler,
              bool synchronised);
    void RunExecution(std::shared_ptr<Execution> execution);
    void Complete(const Execution& execution);
    // Runs now on the main thread, or posts there from a worker.
    void OnMain(std::function<void()> task);
    // Queues task for the main thread; dropped there if the module has gone meanwhile.
    void Post(std::function<void()> task);
    bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }
    HttpOptions Options() const;
    std::string ProgramFolder() const;
    std::string ExecutableFile() const;

    // told: a failure without an answer is said too, for a request the user waits for.
    void OnRequestError(const HttpAnswer& answer, bool told = true);
    void RESTRequestQvUserHTTPProtocolError(const HttpAnswer& answer);
    void ReactToErrorStatus(const HttpAnswer& answer, bool told = true);
    // The status text of an answer, its status when it has no words, or why none came.
    void ShowStatusText(const HttpAnswer& answer);

    void OnLoginAnswer(const HttpAnswer& answer);
    void OnQrCodeAnswer(const HttpAnswer& answer);
    void OnQrPollAnswer(const HttpAnswer& answer);
    bool AcceptLogin(const HttpAnswer& answer);
    bool ReadNotebookAnswer(const HttpAnswer& answer, rapidjson::Document& json);
    void OnNotebooksAnswer(const HttpAnswer& answer);
    void OnSelectNotebookAnswer(const HttpAnswer& answer);
    void OnCreateNotebookAnswer(const HttpAnswer& answer);
    void OnRenewTokenAnswer(const HttpAnswer& answer);
    void OnRemoteChangesAnswer(const HttpAnswer& answer);
    void OnSyncAnswer(const HttpAnswer& answer);
    void OnDeviceAnswer(const HttpAnswer& answer);

    TDataModuleDb& db_;
    NetWorkbench* workbench_ = nullptr;  // null while no workbench exists
    NetPoster& poster_;
    const CloudSettings settings_;
    const std::thread::id mainThread_;

    mutable std::mutex clientsMutex_;
    ClientState user_;
    ClientState boss_;
    ClientState data_;
    std::string lastDataResource_ = "auth/login";

    std::atomic<std::uint32_t> qrLoginId_{0};

    // Posted tasks hold it weakly: they run only while the module lives.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);

    mutable std::mutex flightMutex_;
    std::condition_variable flightDone_;
    int inFlight_ = 0;
    // Set by the destructor: every transfer under way ends at once, and nothing new is sent.
    std::atomic<bool> ending_{false};
};

}  // namespace qv
