#include "app/workbench/UiLinksLock.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

#include "app/platform/ShellIntegration.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiRecords.h"
#include "store/TDataModuleDb.h"

namespace qv {

namespace {
constexpr quint32 kLockUnitSeconds = 30;

UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

bool IsBlankOrControl(QChar c) { return c.unicode() <= 0x20; }
}  // namespace

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

QString PreparedUrl(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlankOrControl(text[first])) ++first;
    while (last > first && IsBlankOrControl(text[last - 1])) --last;
    QString url = text.mid(first, last - first);
    if (url.isEmpty()) return url;
    // Only the two web schemes in their usual spelling pass unchanged; anything else
    // is taken as a host name.
    const QString head = url.left(7);
    if (head != QLatin1String("http://") && head != QLatin1String("https:/")) url.prepend(QLatin1String("http://"));
    return url;
}

void OpenUrl(const QString& text) {
    const QString url = PreparedUrl(text);
    if (url.isEmpty()) return;
    const QUrl target(url, QUrl::TolerantMode);
    if (!target.isValid()) return;
    if (Opener())
        Opener()(target);
    else
        QDesktopServices::openUrl(target);
}

bool LooksLikeUrl(const QString& text) {
    if (text.isEmpty()) return false;
    const QString lower = text.toLower();
    const QString head = lower.left(6);
    for (const char* scheme : {"http:/", "https:", "mailto", "svn://"})
        if (head == QLatin1String(scheme)) return true;
    for (const char* ending : {".com", ".cn", ".net", ".org", ".us", ".cc", ".io", ".uk"}) {
        const qsizetype at = lower.indexOf(QLatin1String(ending));
        // The first ending found decides; later ones are not tried.
        if (at >= 1) return lower[at - 1] != QLatin1Char(' ');
    }
    return false;
}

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

void UiLinksLock::ActionMenuMainExecute() {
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

void UiLinksLock::ActionMenuExitExecute() {
    if (!MainForm) return;
    MainForm->CloseForGood();
    // The window may be hidden or kept off the taskbar, so its closing alone may not end the loop.
    QCoreApplication::quit();
}

void UiLinksLock::LockDatabase() {
    if (!ui_.Db().IsOpened()) return;
    ui_.TimerLock->stop();
    if (ui_.locked) return;
    // An edit is kept, and no question can be answered (nor a title read) while locked.
    ui_.Records().SavePendingEdit();
    ui_.Dialogs().CancelOpenQuestions();
    if (MainForm) {
        MainForm->HideDrawer();
        MainForm->hide();
    }
    ui_.Databases().SetTrayState(static_cast<int>(TrayKind::Locked));
    ui_.locked = true;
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
