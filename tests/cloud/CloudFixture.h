// A test's world: an opened collection in a temporary folder (also TMPDIR and HOME), the
// stand-in service, a workbench double that logs every call, and a poster whose queue the test
// drains as the main thread.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/HttpClient.h"
#include "cloud/NetPoster.h"
#include "cloud/NetWorkbench.h"
#include "cloud/TDataModuleNet.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/cloud/StandInService.h"

namespace qv::test {

// Every call of the workbench double and the timer, in order, as short texts.
struct CallLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    int offMainThread = 0;
    std::thread::id mainThread = std::this_thread::get_id();

    void Add(const std::string& call);
    std::vector<std::string> Calls();
    void Clear();
};

class FakePoster : public NetPoster {
public:
    explicit FakePoster(CallLog& log) : log_(log) {}
    void PostToMain(std::function<void()> task) override;
    void SetTimer(NetTimer timer, int intervalMs, bool enabled) override;

    bool TimerEnabled() const { return qrTimer_; }
    int TimerInterval() const { return interval_; }
    // Runs posted tasks until the module has nothing under way and nothing queued.
    bool Settle(TDataModuleNet& net, int timeoutMs = 30000);
    // Runs posted tasks until done() holds.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 30000);
    void Discard();
    // Runs the tasks queued now, without waiting for more; gives how many ran.
    int RunQueued();

private:
    bool RunOne(int waitMs);
    CallLog& log_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    bool qrTimer_ = false;
    int interval_ = 0;
};

class FakeWorkbench : public NetWorkbench {
public:
    explicit FakeWorkbench(CallLog& log) : log_(log) {}
    void ShowNetPrompt(const Text& text) override;
    void SetBusyIndicator(bool on) override;
    void SetSyncFlagVisible(bool visible) override;
    void ShowQrCode(const Text& imageAddress) override;
    bool IsQrLayoutShown() override { return qrShown; }
    void FinishSignIn(const Text& token, const Text& nickname) override;
    void FillNotebooks(const std::vector<NotebookItem>& notebooks) override;
    void InsertNotebookItem(const Text& uuid, const Text& title, const Text& description) override;
    void BindNotebook(const Text& token, const Text& dataSite, const Text& session, const Text& uuid,
                      const Text& title) override;
    void FinishSync(const std::string& answer) override;
    void ConfirmUpgrade(const Text& answer) override;
    void SignOutAndShowLogin() override;
    void AskRemotePassword() override;
    void ShowNotice(const Text& title, const Text& link) override;

    bool qrShown = true;
    Text lastToken, lastNickname, lastUpgrade, lastQrCode;
    std::vector<NotebookItem> lastNotebooks;
    std::vector<Text> lastBind;  // token, data site, session, uuid, title
    std::function<void(const std::string&)> onFinishSync;

private:
    CallLog& log_;
};

std::string U8(const Text& text);
// Options under which plain http goes to the origin of url, as when the settings name it there.
HttpOptions PlainTo(const std::string& url, HttpOptions options = {});
Text Token(std::size_t length, char16_t fill = u't');
inline const Text kNotebookUuid = u"NotebookNotebook-0123_";  // 22 characters

class CloudFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // A new opened collection in the test folder.
    std::unique_ptr<TDataModuleDb> NewCollection(const std::string& name);
    CloudSettings Settings() const;
    TDataModuleNet& Net();
    // The module again with other settings (the old one finishes first).
    TDataModuleNet& NewNet(const CloudSettings& settings);
    void SignIn(const Text& token = Token(120));
    void Bind(const Text& server);
    bool Settle() { return poster_.Settle(Net()); }
    std::vector<std::string> Calls() { return log_.Calls(); }

    std::filesystem::path dir_;
    std::vector<std::pair<std::string, bool>> saved_;  // TMPDIR, HOME as they were
    CallLog log_;
    FakePoster poster_{log_};
    FakeWorkbench workbench_{log_};
    std::unique_ptr<StandInService> service_;
    std::unique_ptr<TDataModuleDb> db_;
    std::unique_ptr<TDataModuleNet> net_;
};

}  // namespace qv::test
