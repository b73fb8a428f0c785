// What the record list's items do: the click on an item and its parts, the
// record menu (history, favourite, password, delete), restoring a saved
// version, multi-select with its bulk favourite and delete, and CSV import
// and export from the database-options page.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "app/widgets/QvListDelegate.h"
#include "store/csv/QvImportData.h"

class QFileDialog;
class QListWidgetItem;

namespace qv {

class TDataModuleUi;

class UiRecordMenu {
public:
    explicit UiRecordMenu(TDataModuleUi& ui);

    void OnRecordItemClick(int row, const ItemHit& hit);

    // The record menu's history view and its entries.
    void ListBoxItemRecordHistoryClick();
    void ActionWorkReocrdHistoryExecute();
    void ActionButtonRecordBackExecute();
    void ActionWorkBackToRecordHistoryExecute(const QListWidgetItem* historyItem);
    void ActionWorkRecordFavoriteExecute();
    void ActionModifyRecordPasswordExecute();
    void ActionWorkRecordDeleteExecute();

    void OnRecordPasswordChangeAnswer(int modalResult, const QStringList& values);
    void OnDeleteRecordConfirm(int modalResult);
    void OnRestoreVersionConfirm(int modalResult);
    // The record's password asked instead of a yes when the record is locked.
    void OnRestorePasswordAnswer(int modalResult, const QStringList& values);
    void OnDeleteCheckedConfirm(int modalResult);

    void ActionButtonMultiSelectExecute();
    void ActionMultiSelectExecute();
    void ActionMultiFavoriteExecute() { SetFavoriteChecked(true); }
    void ActionMultiUnFavoriteExecute() { SetFavoriteChecked(false); }
    void ActionMultiDeleteExecute();
    void SetFavoriteChecked(bool flag);

    void ActionWorkImportExecute();
    void ActionWorkExportExecute();
    // What the file dialogs deliver; also the way in for tests.
    void ImportFile(const QString& path);
    void ExportFile(const QString& path);
    // The import or export dialog open now, if any.
    QFileDialog* OpenFileDialog() const;

private:
    // The version historyId of the current record comes back; a locked record's with its password.
    void RestoreVersion(const QString& recordPassword);
    // Rows ticked in multi-select mode, last to first.
    QList<int> CheckedRows() const;
    QFileDialog* NewCsvDialog(const QString& name, bool forSave);
    // Opens the dialog; the file chosen goes to work once the dialog is gone.
    void RunOnceClosed(QFileDialog* dialog, void (UiRecordMenu::*work)(const QString&));
    // The import's counts, the first skipped row and the cut fields, as one message.
    QString ImportCountsText(const CsvImportCounts& counts) const;

    TDataModuleUi& ui_;
    QPointer<QFileDialog> fileDialog_;
};

}  // namespace qv
