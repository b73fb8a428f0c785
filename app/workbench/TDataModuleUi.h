// The workbench module: the state behind the main window, the message strip,
// translations, caption and count, and the start-up and way-out work. Its
// actions live in one object per family, owned here.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <memory>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvListModel.h"
#include "app/window/WindowHost.h"

class QTimer;

namespace qv {

class TDataModuleDb;
class ShellIntegration;
class UiPages;
class UiDatabases;
class UiRecords;
class UiDialogs;
class UiSettings;
class UiRecordMenu;
class UiTags;
class UiDrops;
class UiLinksLock;
class UiCloud;
class IdleTime;
class NetWorkbench;

// The record on the record page, as last loaded or saved.
struct OpenRecordTexts {
    QString uuid;
    QString recordPassword;
    QString passwordTip;
    QString doc;
    QString url;
    QString login;
    QString password;

    void Clear() { *this = OpenRecordTexts{}; }
    // The record is gone: its texts go, its lock stays for the new record its text becomes.
    void ForgetRecordKeepLock() {
        OpenRecordTexts lock;
        lock.recordPassword = recordPassword;
        lock.passwordTip = passwordTip;
        *this = lock;
    }
};

class TDataModuleUi : public QObject, public WindowHost {
    Q_OBJECT
public:
    TDataModuleUi(TDataModuleDb& db, ShellIntegration& shell);
    ~TDataModuleUi() override;

    TDataModuleDb& Db() const { return db_; }
    ShellIntegration& Shell() const { return shell_; }
    SettingsFile& Ini() { return ini_; }
    UiPages& Pages() const { return *pages_; }
    UiDatabases& Databases() const { return *databases_; }
    UiRecords& Records() const { return *records_; }
    UiDialogs& Dialogs() const { return *dialogs_; }
    UiSettings& Settings() const { return *settings_; }
    UiRecordMenu& RecordMenu() const { return *recordMenu_; }
    UiTags& Tags() const { return *tags_; }
    UiDrops& Drops() const { return *drops_; }
    UiLinksLock& LinksLock() const { return *linksLock_; }
    UiCloud& Cloud() const { return *cloud_; }

    // The families include one another's headers in one order only (scripts/check-layers.py); a
    // family reaches one above it through these.
    // The record page's edit is kept (UiRecords), before another page shows; false when it could not be.
    bool SavePendingEdit();
    // The tag page of currentItem (UiTags), for the record menu's "Tags".
    void FillTagPage();
    // True while a collection is being opened (UiDatabases).
    bool OpeningDatabase() const;
    // The tray menu's "Exit" (UiLinksLock).
    void ExitWorkbench();
    // The cloud pages as the cloud module sees them (UiCloud).
    NetWorkbench& CloudPages() const;

    QString TranslateKey(const QString& key) const;
    QString TranslateOrKey(const QString& key) const;
    // The translation of key with %1, %2, ... filled from args in one pass, so an argument that holds
    // "%2" stays as it is.
    QString Message(const QString& key, const QStringList& args) const;
    // The title of the back header: the translation of key.
    void SetTitle(const char* key);

    void ShowPrompt(const QString& text);
    void TimerPromptTimer();

    void SetView(int view) { currentView = view; }
    QString ViewName(int view) const;
    void ShowRecordCount(int count);
    void EnableDatabaseControls(bool enabled);
    void ShowSyncFlag();
    QString VersionText() const;

    // The item last clicked in the record list; null once the list was refilled or the item removed.
    const QvListItem* CurrentItem() const;
    int CurrentRow() const { return currentItem.isValid() ? currentItem.row() : -1; }
    void SetCurrentRow(int row);

    void ActionWorkUiLoadExecute();
    void ActionWorkSaveUiStateExecute();
    void ActionWorkUiUnloadExecute();
    void ActionButtonShowMasterExecute();
    void ActionButtonHideIKnowExecute();
    // Shows the first-run callout once the record list is on screen.
    void ShowPendingCallout();

    // What the window hands on.
    void WindowCreated() override { ActionWorkUiLoadExecute(); }
    void SaveWindowState() override { ActionWorkSaveUiStateExecute(); }
    void WindowDestroyed() override { ActionWorkUiUnloadExecute(); }
    bool HasTray() const override;
    bool MayEndRun() override;
    void WindowMaximised(QWidget* window, bool maximised) override;
    void DrawerShown() override { ActionButtonHideIKnowExecute(); }
    void LanguageApplied() override;

    QvUiState uiState;
    OpenRecordTexts openRecord;
    QString openDbPath;
    QString allTags;
    QString pendingText;
    QString foregroundTitle;
    int currentView = 0;
    QPersistentModelIndex currentItem;
    int historyId = 0;
    bool locked = false;
    bool dialogOpen = false;
    bool calloutPending = false;

    QTimer* TimerLock;
    QTimer* TimerPrompt;

private:
    TDataModuleDb& db_;
    ShellIntegration& shell_;
    SettingsFile ini_;
    std::unique_ptr<UiPages> pages_;
    std::unique_ptr<UiDatabases> databases_;
    std::unique_ptr<UiRecords> records_;
    std::unique_ptr<UiDialogs> dialogs_;
    std::unique_ptr<UiSettings> settings_;
    std::unique_ptr<UiRecordMenu> recordMenu_;
    std::unique_ptr<UiTags> tags_;
    std::unique_ptr<UiDrops> drops_;
    std::unique_ptr<UiLinksLock> linksLock_;
    std::unique_ptr<UiCloud> cloud_;
    IdleTime* idle_ = nullptr;
};

extern TDataModuleUi* DataModuleUi;

inline QString ToQ(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string ToText(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace qv
