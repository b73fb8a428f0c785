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

    void OpenLastDatabase();
    void RestoreWindowBounds();
    void OpenDatabaseFile(const QString& path, const QString& password);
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

private:
    // Runs the non-blocking file dialog; the chosen file reaches `chosen` later.
    void ChooseDatabaseFile(bool forCreate);

    TDataModuleUi& ui_;
    bool opening_ = false;
};

QString FileNameOf(const QString& path);

}  // namespace qv
