#include "app/Workbench.h"

#include <QGuiApplication>
#include <QSessionManager>

#include "app/TDataModuleUi.h"
#include "app/TMainForm.h"
#include "app/platform/ShellIntegration.h"
#include "store/TDataModuleDb.h"

namespace qv {

TDataModuleDb* DataModuleDb = nullptr;

Workbench::Workbench(std::unique_ptr<ShellIntegration> shell)
    : shell_(shell ? std::move(shell) : std::make_unique<StubShellIntegration>()) {}

Workbench::~Workbench() { Shutdown(); }

void Workbench::Start() {
    db_ = std::make_unique<TDataModuleDb>(sinks_.Sinks());
    DataModuleDb = db_.get();
    // The cloud module takes its place here once it is part of the build.
    ui_ = std::make_unique<TDataModuleUi>(*db_, *shell_);
    form_ = std::make_unique<TMainForm>();
    form_->FormCreate();
    form_->show();
    // The session's end asks for the state too, while the window may be hidden.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, form_.get(), [this](QSessionManager&) {
        if (form_) form_->FormSaveState();
    });
}

void Workbench::Shutdown() {
    if (form_ && !saved_) {
        saved_ = true;
        form_->FormSaveState();
    }
    form_.reset();
    ui_.reset();
    DataModuleDb = nullptr;
    db_.reset();
}

}  // namespace qv
