// What joins the cloud module to the workbench: its settings from quivra.ini, a poster on the
// Qt event loop, and a relay that hands each answer to the cloud pages while they exist.
#pragma once

#include <QObject>
#include <functional>

#include "cloud/CloudSettings.h"
#include "cloud/NetPoster.h"
#include "cloud/NetWorkbench.h"

class QTimer;

namespace qv {

class SettingsFile;
class TDataModuleNet;

// Set before the cloud module's constructor returns; null outside a run.
extern TDataModuleNet* DataModuleNet;

// Section "Cloud" of the ini file; a missing or empty key keeps the built-in default, so an
// unconfigured install contacts nobody.
CloudSettings ReadCloudSettings(const SettingsFile& ini);
// False for an address on a reserved ".invalid" host, which no request should even look up.
bool IsConfiguredService(const std::string& baseUrl);

// Tasks run in the event loop of the thread that made the poster (the main thread). Tasks
// still queued when the poster goes are dropped with it.
class QtNetPoster final : public QObject, public NetPoster {
    Q_OBJECT
public:
    using TimerHandler = std::function<void(NetTimer)>;

    QtNetPoster();
    ~QtNetPoster() override;

    void PostToMain(std::function<void()> task) override;
    void SetTimer(NetTimer timer, int intervalMs, bool enabled) override;
    void SetTimerHandler(TimerHandler handler) { timerHandler_ = std::move(handler); }

    QTimer* TimerQrcode;

private:
    TimerHandler timerHandler_;
};

// The cloud module is made before the workbench module; its answers reach the cloud pages only
// while the workbench module exists, and are dropped otherwise.
class NetWorkbenchRelay final : public NetWorkbench {
public:
    void ShowNetPrompt(const Text& text) override;
    void SetBusyIndicator(bool on) override;
    void SetSyncFlagVisible(bool visible) override;
    void ShowQrCode(const Text& imageAddress) override;
    bool IsQrLayoutShown() override;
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
};

}  // namespace qv
