// What joins the cloud module to the workbench: its settings from quivra.ini and a poster on the
// Qt event loop. The cloud pages themselves are set on the cloud module by the workbench module.
#pragma once

#include <QObject>
#include <functional>

#include "app/platform/ThreadHandOff.h"
#include "cloud/CloudSettings.h"
#include "cloud/NetPoster.h"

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
    ThreadHandOff* handOff_;  // a child: its destruction drops whatever has not run yet
    TimerHandler timerHandler_;
};

}  // namespace qv
