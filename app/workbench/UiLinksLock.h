// Links to the service's web pages, the tray menu and the lock: the workbench
// hides itself and asks for the database password before it shows the
// collection again. The lock comes from the tray menu, the F2 key and idleness.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace qv {

class TDataModuleUi;

class UiLinksLock {
public:
    // Milliseconds since the last keyboard or mouse input of the session.
    using IdleSource = std::function<quint32()>;

    explicit UiLinksLock(TDataModuleUi& ui);

    void ActionButtonWebSiteExecute();
    void ActionButtonHelpExecute();
    void ActionUrlVipExecute();
    void ActionUrlMarkdownExecute();
    void ActionButtonRegisterExecute();
    void ActionButtonForgetPwdExecute();
    void ActionButtonOpenLinkExecute();

    void ActionMenuMainExecute();
    void ActionMenuLockExecute();
    void ActionMenuExitExecute();
    // A termination signal: the tray's Exit, once the store's long work is done.
    void EndOnRequest();
    // Another start named a file: the window is shown and the file opened (UiDatabases::OpenGivenFile);
    // while locked the password is asked first and the file opened after it.
    void OpenForAnotherStart(const QString& path);
    // False while an edit the store refused would end with the run: the record page is shown, or the
    // user is asked whether to discard it, and the way out waits for that answer.
    bool MayEndRun();
    void OnDiscardEditConfirm(int modalResult);

    void LockDatabase();
    void TimerLockTimer();

    void SetIdleSource(IdleSource source) { idle_ = std::move(source); }

private:
    void OpenKey(const char* key);
    // True when the action was put off until the store work under way is done.
    bool DeferWhileStoreIsBusy(void (UiLinksLock::*action)());

    TDataModuleUi& ui_;
    IdleSource idle_;
};

}  // namespace qv
