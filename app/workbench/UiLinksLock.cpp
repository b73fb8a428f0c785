#include "app/workbench/UiLinksLock.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

#include "app/platform/ShellIntegration.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"
#include "app/workbench/Links.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecords.h"
#include "codec/KeyCaches.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

namespace {
constexpr quint32 kLockUnitSeconds = 30;
}  // namespace

UiLinksLock::UiLinksLock(TDataModuleUi& ui) : ui_(ui) {}

void UiLinksLock::OpenKey(const char* key) { OpenUrl(ui_.TranslateKey(QString::fromLatin1(key))); }

void UiLinksLock::ActionButtonWebSiteExecute() { OpenKey("UrlHome"); }
void UiLinksLock::ActionButtonHelpExecute() { OpenKey("UrlHelp"); }
void UiLinksLock::ActionUrlVipExecute() { OpenKey("UrlVip"); }
void UiLinksLock::ActionUrlMarkdownExecute() { OpenKey("UrlMarkdown"); }
void UiLinksLock::ActionButtonRegisterExecute() { OpenKey("UrlRegister"); }
void UiLinksLock::ActionButtonForgetPwdExecute() { OpenKey("UrlForgetPwd"); }

void UiLinksLock::ActionButtonOpenLinkExecute() {
    if (MainForm) OpenUrl(MainForm->EditUrl->text());
}

// The store keeps a transaction open while its work runs under the progress bar, and the bar lets posted
// calls through (the tray, the lock key, another start): what would reach the store waits until it is done.
bool UiLinksLock::DeferWhileStoreIsBusy(void (UiLinksLock::*action)()) {
    if (!StoreProgress || !StoreProgress->Busy()) return false;
    WhenStoreIsFree(&ui_, [this, action] { (this->*action)(); });
    return true;
}

void UiLinksLock::ActionMenuMainExecute() {
    if (DeferWhileStoreIsBusy(&UiLinksLock::ActionMenuMainExecute)) return;
    if (!ui_.locked) {
        if (MainForm) MainForm->ShowMainWindow();
        return;
    }
    // One password question at a time, however often the tray is clicked.
    if (ui_.dialogOpen) return;
    ui_.Dialogs().AskInput(kInputDatabasePassword, ui_.openDbPath, QString());
    ui_.dialogOpen = true;
}

void UiLinksLock::ActionMenuLockExecute() { LockDatabase(); }

bool UiLinksLock::MayEndRun() {
    if (!MainForm || !ui_.Db().IsOpened() || ui_.Records().SavePendingEdit()) return true;
    // First the user sees the text and the store's message (after the password, while locked). Once they
    // see it, or when nothing can show it (locked without a tray), they may let it go: a store that keeps
    // refusing (a full disk, a read-only file) must not hold the run for ever.
    const bool seen =
        !ui_.locked && MainForm->isVisible() && MainForm->TabMain->currentWidget() == MainForm->PageDetail;
    if (seen || (ui_.locked && !ui_.Shell().HasTray())) {
        if (!ui_.dialogOpen)
            ui_.Dialogs().AskConfirm(ui_.TranslateKey(QStringLiteral("msgDiscardEditConfirm")), kConfirmDiscardEdit);
    } else if (ui_.locked) {
        ActionMenuMainExecute();
    } else {
        MainForm->ShowMainWindow();
    }
    return false;
}

void UiLinksLock::OnDiscardEditConfirm(int modalResult) {
    ui_.Dialogs().SetDialogMask(false);
    if (modalResult != kModalYes) {
        // Locked without a tray the password question is the only way back to the text.
        if (ui_.locked) ActionMenuMainExecute();
        return;
    }
    ui_.Records().ForgetOpenRecord();
    ActionMenuExitExecute();
}

void UiLinksLock::ActionMenuExitExecute() {
    if (!MainForm || !MayEndRun()) return;
    MainForm->CloseForGood();
    // The window may be hidden or kept off the taskbar, so its closing alone may not end the loop.
    QCoreApplication::quit();
}

void UiLinksLock::EndOnRequest() {
    if (DeferWhileStoreIsBusy(&UiLinksLock::EndOnRequest)) return;
    ActionMenuExitExecute();
}

void UiLinksLock::OpenForAnotherStart(const QString& path) {
    if (StoreProgress && StoreProgress->Busy()) {
        WhenStoreIsFree(&ui_, [this, path] { OpenForAnotherStart(path); });
        return;
    }
    if (ui_.locked) {
        ui_.Databases().OpenAfterUnlock(path);
        ActionMenuMainExecute();
        return;
    }
    if (MainForm) MainForm->ShowMainWindow();
    ui_.Databases().OpenGivenFile(path);
}

void UiLinksLock::LockDatabase() {
    if (DeferWhileStoreIsBusy(&UiLinksLock::LockDatabase)) return;
    if (!ui_.Db().IsOpened()) return;
    ui_.TimerLock->stop();
    if (ui_.locked) return;
    // An edit is kept, and no question can be answered (nor a title read) while locked. One the store
    // refuses stays in the hidden editors, out of the store, and the unlock shows the record page again.
    ui_.Records().SavePendingEdit();
    ui_.Dialogs().CancelOpenQuestions();
    if (MainForm) {
        MainForm->HideDrawer();
        MainForm->hide();
    }
    ui_.Databases().SetTrayState(static_cast<int>(TrayKind::Locked));
    ui_.locked = true;
    // A record password read before the lock must not stay in the codec's memory while locked.
    WipeKeyCaches();
    // Without a tray nothing could bring the hidden window back: ask for the password at once.
    if (!ui_.Shell().HasTray()) ActionMenuMainExecute();
}

void UiLinksLock::TimerLockTimer() {
    if (!idle_) return;
    const quint32 idleSeconds = idle_() / 1000u;
    const quint32 limit = static_cast<quint32>(std::max(0, ui_.uiState.lockValue)) * kLockUnitSeconds;
    if (idleSeconds > limit) LockDatabase();
}

}  // namespace qv
