// The four long-lived objects of a run, made in their order (record store,
// cloud module, workbench module, main window) and ended the other way round,
// the window first. main() and the tests run the program through this.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "app/platform/ShellIntegration.h"
#include "app/window/TMainForm.h"
#include "app/workbench/NetBridge.h"
#include "app/workbench/StoreSinkAdapters.h"
#include "app/workbench/TDataModuleUi.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

class ShellIntegration;
class TDataModuleDb;
class TDataModuleUi;
class TMainForm;

extern TDataModuleDb* DataModuleDb;

class Workbench {
public:
    explicit Workbench(std::unique_ptr<ShellIntegration> shell = nullptr);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    // Creates the objects and runs the start-up work; the window is shown afterwards. fileToOpen, the
    // file the program was started with, is opened instead of the last collection (on a first run, by
    // the welcome page's Start).
    void Start(const QString& fileToOpen = QString());
    // The way out: the window state is saved once, then the window goes, then the modules.
    void Shutdown();
    // Another start of Quivra asked for the window: it is shown as from the tray (rolled out from its
    // edge), or the password is asked while the collection is locked. fileToOpen, when that start named
    // one, is opened then (after the password while locked).
    void ShowForAnotherStart(const QString& fileToOpen = QString());
    // The run ends as the tray's Exit ends it: the edit kept, the loop left, and Shutdown writes the
    // settings. A termination signal asks for this.
    void EndRun();

    TMainForm* Form() const { return form_.get(); }
    TDataModuleUi* Ui() const { return ui_.get(); }
    TDataModuleDb* Db() const { return db_.get(); }
    TDataModuleNet* Net() const { return net_.get(); }
    QtNetPoster* Poster() const { return poster_.get(); }
    ShellIntegration& Shell() const { return *shell_; }

private:
    std::unique_ptr<ShellIntegration> shell_;
    WorkbenchSinks sinks_;
    std::unique_ptr<TDataModuleDb> db_;
    std::unique_ptr<QtNetPoster> poster_;
    std::unique_ptr<TDataModuleNet> net_;
    std::unique_ptr<TDataModuleUi> ui_;
    std::unique_ptr<TMainForm> form_;
    bool saved_ = false;
    // Requests that came while the start-up work ran; they are taken once it is done.
    bool started_ = false;
    QList<std::function<void()>> held_;
};

}  // namespace qv
