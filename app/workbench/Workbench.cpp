#include "app/workbench/Workbench.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>
#include <utility>

#include "app/platform/ShellIntegration.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/WindowEvents.h"
#include "cloud/TDataModuleNet.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

TDataModuleDb* DataModuleDb = nullptr;

Workbench::Workbench(std::unique_ptr<ShellIntegration> shell)
    : shell_(shell ? std::move(shell) : std::make_unique<StubShellIntegration>()) {}

Workbench::~Workbench() { Shutdown(); }

void Workbench::Start(const QString& fileToOpen) {
    db_ = std::make_unique<TDataModuleDb>(sinks_.Sinks());
    DataModuleDb = db_.get();
    poster_ = std::make_unique<QtNetPoster>();
    net_ = std::make_unique<TDataModuleNet>(*db_, *poster_, ReadCloudSettings(SettingsFile()));
    DataModuleNet = net_.get();
    poster_->SetTimerHandler([this](NetTimer timer) {
        if (net_) net_->OnTimer(timer);
    });
    ui_ = std::make_unique<TDataModuleUi>(*db_, *shell_);
    ui_->Databases().SetStartFile(fileToOpen);
    form_ = std::make_unique<TMainForm>(ui_.get());
    ConnectWindowEvents(*form_);
    form_->FormCreate();
    form_->show();
    // The session's end asks for the state too, while the window may be hidden.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, form_.get(), [this](QSessionManager&) {
        if (form_) form_->FormSaveState();
    });
    started_ = true;
    // On the event loop: an end asked for meanwhile can only end a loop that runs.
    for (const auto& request : std::exchange(held_, {})) QTimer::singleShot(0, form_.get(), request);
}

void Workbench::ShowForAnotherStart(const QString& fileToOpen) {
    if (!started_) {
        held_.append([this, fileToOpen] { ShowForAnotherStart(fileToOpen); });
        return;
    }
    if (!ui_ || !form_) return;
    if (fileToOpen.isEmpty())
        ui_->LinksLock().ActionMenuMainExecute();
    else
        ui_->LinksLock().OpenForAnotherStart(fileToOpen);
}

void Workbench::EndRun() {
    if (!started_) {
        held_.append([this] { EndRun(); });
        return;
    }
    if (ui_ && form_) ui_->LinksLock().EndOnRequest();
}

void Workbench::Shutdown() {
    if (form_ && !saved_) {
        saved_ = true;
        form_->FormSaveState();
    }
    // An edit still in any field of the record page is saved as its loss of focus would have done;
    // past here nobody handles it.
    if (form_ && ui_) ui_->Records().SavePendingEdit();
    form_.reset();
    ui_.reset();
    // Waits for the requests still under way; what they queued goes with the poster, unrun.
    DataModuleNet = nullptr;
    net_.reset();
    poster_.reset();
    NetBusy.store(false);
    DataModuleDb = nullptr;
    db_.reset();
}

}  // namespace qv
