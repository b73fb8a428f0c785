// Collections in the workbench: the last or default one at start, create,
// open, the database password question and change, and the recent files.
#pragma once

#include <QString>
#include <QStringList>

namespace qv {

class TDataModuleUi;

class UiDatabases {
public:
    explicit UiDatabases(TDataModuleUi& ui);

    // The file the program was started with, when it was given one: OpenLastDatabase opens it instead.
    void SetStartFile(const QString& path) { startFile_ = path; }
    void OpenLastDatabase();
    void RestoreWindowBounds();
    // Something that exists but is not a readable regular file is refused with a message and leaves the
    // collection open now as it is.
    void OpenDatabaseFile(const QString& path, const QString& password);
    // A file named by another start: every question still open is answered Cancel (its answer belongs to
    // the collection open now), then the file is opened; the collection open already is left as it is.
    // On the welcome page of a first run it waits, as the start's own file does, until the page is left.
    void OpenGivenFile(const QString& path);
    // Opened once the locked collection is unlocked; forgotten when the password is not given.
    void OpenAfterUnlock(const QString& path) { afterUnlock_ = path; }
    void OnDatabaseOpened(const QString& path);
    void ActionCreateDatabaseExecute();
    void ActionOpenDatabaseExecute();
    void ActionModifyDatabasePasswordExecute();
    void OnDatabasePasswordAnswer(int modalResult, const QStringList& values);
    void OnDatabasePasswordChangeAnswer(int modalResult, const QStringList& values);
    void SetTrayState(int kind);
    void RefreshRecentList();
    void OnRecentItemClick(int row);
    void ActionMenuDeleteRecentExecute();
    // True while the store opens a collection: the record page then still shows the one before.
    bool Opening() const { return opening_; }
    // True while the unlock reopens the collection the window still shows.
    bool Unlocking() const { return unlocking_; }

private:
    // answered: the password is the answer to the password question, which a wrong one brings back saying so.
    void OpenFile(const QString& path, const QString& password, bool answered);
    void KeepOpenCollectionPath();
    // Every control shows that no collection is open: caption, list, counts, labels, add and sync, the drawer.
    void ShowNoCollection();
    // Runs the non-blocking file dialog; the chosen file reaches `chosen` later.
    void ChooseDatabaseFile(bool forCreate);
    void RefuseFile(const QString& path);

    TDataModuleUi& ui_;
    bool opening_ = false;
    bool unlocking_ = false;
    QString startFile_;
    QString afterUnlock_;
};

QString FileNameOf(const QString& path);

}  // namespace qv
