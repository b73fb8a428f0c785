/*
 * Handles what the user does to the record list and the record menu. An item click is dispatched
 * by the part that was hit. Single-record actions ask through ui_.Dialogs(), and the matching
 * On…Confirm or On…Answer callback lifts the dialog mask, reads the current item again and calls
 * the store. Bulk actions work on CheckedRows, the ticked rows the list shows. CSV import and
 * export open a file dialog, then run the chosen file's work from the event loop under
 * WithProgress once the dialog has closed. A change the store accepts is followed by ShowSyncFlag.
 */
#include "app/workbench/UiRecordMenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <memory>
#include <vector>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvFileDialogs.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvOwnedDialog.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/Links.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/UiTags.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"

namespace qv {

namespace {
// The model behind the main form's record list, read through MainForm on every call, so MainForm
// must be set before any method here runs.
QvListModel* Records() { return MainForm->ListViewRecords->Model(); }

// The translation key of the success code, shown as the prompt after a restore, a password change
// and an export.
QString OkKey() { return ToQ(ErrorKeyOf(kErrOk)); }
}  // namespace

// The handler captures this, so it is only valid while this object lives.
UiRecordMenu::UiRecordMenu(TDataModuleUi& ui) : ui_(ui) {
    ui_.Dialogs().SetInputHandler(kInputRestorePassword, [this](int result, const QStringList& values) {
        OnRestorePasswordAnswer(result, values);
    });
}

// Clicks are ignored in multi-select mode and on rows with no item. The current row is set before
// the switch so that the menu and the edit page act on this row. An image click on a row without
// the link bit falls through and opens the record, like any other part.
void UiRecordMenu::OnRecordItemClick(int row, const ItemHit& hit) {
    TMainForm& form = *MainForm;
    if (Records()->EditMode()) return;
    const QvListItem* item = Records()->ItemAt(row);
    if (!item) return;
    ui_.SetCurrentRow(row);
    switch (hit.part) {
        case ItemPart::TagButton:
            ui_.Tags().ShowRecordsByTag(hit.tagText);
            return;
        case ItemPart::Image:
            if (item->tag & kFlagLink) {
                OpenUrl(item->tagString);
                return;
            }
            break;
        case ItemPart::Accessory:
            form.ShowRecordMenu(row);
            return;
        default:
            break;
    }
    ui_.Records().ActionPageEditRecordExecute(row);
}

namespace {
// The favourite bit of a record row, and the icon that follows from its bits.
void ApplyFavourite(QvListItem& item, bool value) {
    // The icon is kRowImageRecord offset by the row's link, favourite and locked bits, so each
    // combination of those bits has its own icon; clearing the favourite bit on a link row leaves
    // only the link bit in the offset.
    item.tag = value ? (item.tag | kFlagFavourite) : (item.tag & ~kFlagFavourite);
    item.image = kRowImageRecord + (item.tag & (kFlagLink | kFlagFavourite | kFlagLocked));
}
}  // namespace

// Switches to the history view first, then fills it from the store for the current record.
void UiRecordMenu::ListBoxItemRecordHistoryClick() {
    MainForm->ShowRecordHistory();
    ActionWorkReocrdHistoryExecute();
}

void UiRecordMenu::ActionWorkReocrdHistoryExecute() {
    if (const QvListItem* item = ui_.CurrentItem()) ui_.Db().LoadHistory(ToText(RecordUuidOfItem(item)));
}

void UiRecordMenu::ActionButtonRecordBackExecute() { MainForm->ShowRecordMenuEntries(); }

// The question joins the record's text, the translated message and the chosen entry's text with
// blank lines between them. historyId is kept in ui_ for the answer callback. An entry without
// UserRole data gives 0 there, and RestoreVersion refuses that.
void UiRecordMenu::ActionWorkBackToRecordHistoryExecute(const QListWidgetItem* historyItem) {
    if (!historyItem) return;
    const QvListItem* item = ui_.CurrentItem();
    const QString message = QStringLiteral("%1\n\n%2\n\n%3")
                                .arg(item ? item->text : QString(),
                                     ui_.TranslateKey(QStringLiteral("msgBackRecordHistory")), historyItem->text());
    ui_.historyId = historyItem->data(Qt::UserRole).toInt();
    // A version of a locked record is the record's text: its password answers the question, not a yes.
    if (item && (item->tag & kFlagLocked))
        ui_.Dialogs().AskInput(kInputRestorePassword, message, QString());
    else
        ui_.Dialogs().AskConfirm(message, kConfirmRestoreVersion);
}

// The mask goes whatever the answer; only a yes restores, and it passes no password.
void UiRecordMenu::OnRestoreVersionConfirm(int modalResult) {
    ui_.Dialogs().SetDialogMask(false);
    if (modalResult == kModalYes) RestoreVersion(QString());
}

// With no values, value(0) gives an empty password.
void UiRecordMenu::OnRestorePasswordAnswer(int modalResult, const QStringList& values) {
    ui_.Dialogs().SetDialogMask(false);
    if (modalResult == kModalOk) RestoreVersion(values.value(0));
}

// The current item is read again because the answer comes after the question, and the row may have
// changed meanwhile.
void UiRecordMenu::RestoreVersion(const QString& recordPassword) {
    const QvListItem* item = ui_.CurrentItem();
    if (!item || ui_.historyId <= 0) return;
    // A wrong password is said by the store ("invalid-record-pwd"), and nothing changes.
    const bool restored =
        ui_.Db().RestoreHistory(ToText(RecordUuidOfItem(item)), ui_.historyId, ToText(recordPassword));
    // The sync flag is refreshed whatever the result; only a restore that took shows the success
    // prompt.
    ui_.ShowSyncFlag();
    if (restored) ui_.ShowPrompt(OkKey());
}

// Sets the favourite bit to the opposite of what the row shows now.
void UiRecordMenu::ActionWorkRecordFavoriteExecute() {
    ui_.Dialogs().SetDialogMask(false);
    const QvListItem* item = ui_.CurrentItem();
    if (!item) return;
    // The store shows the row as the view lists it now (the favourites view lets it go).
    if (!ui_.Db().SetFavorite(ToText(RecordUuidOfItem(item)), !(item->tag & kFlagFavourite))) return;
    ui_.ShowSyncFlag();
}

void UiRecordMenu::ActionModifyRecordPasswordExecute() {
    if (const QvListItem* item = ui_.CurrentItem()) ui_.Dialogs().AskPasswordChange(false, item->text);
}

// The values come as old password, new password, confirmation and tip; any missing one reads as
// empty through value().
void UiRecordMenu::OnRecordPasswordChangeAnswer(int modalResult, const QStringList& values) {
    ui_.Dialogs().SetDialogMask(false);
    const QvListItem* item = ui_.CurrentItem();
    if (modalResult != kModalOk || !item) return;
    const QString oldPassword = values.value(0);
    const QString newPassword = values.value(1);
    const QString confirm = values.value(2);
    const QString tip = values.value(3);
    if (confirm != newPassword) {
        ui_.ShowPrompt(ToQ(ErrorKeyOf(kErrDifferentPwd)));
        return;
    }
    // A tip alone changes nothing.
    if (oldPassword.isEmpty() && newPassword.isEmpty()) return;
    if (!ui_.Db().SetRecordPassword(ToText(RecordUuidOfItem(item)), ToText(oldPassword), ToText(newPassword),
                                    ToText(tip)))
        return;
    ui_.ShowSyncFlag();
    ui_.ShowPrompt(OkKey());
}

void UiRecordMenu::ActionWorkRecordDeleteExecute() {
    const QvListItem* item = ui_.CurrentItem();
    if (!item) return;
    ui_.Dialogs().AskConfirm(ui_.TranslateKey(QStringLiteral("msgDeleteConfirm")) + QStringLiteral("\n\n") + item->text,
                             kConfirmDeleteRecord);
}

// After the store deletes the record, its row leaves the model and currentItem is reset, because
// the persistent index would otherwise point at a removed row.
void UiRecordMenu::OnDeleteRecordConfirm(int modalResult) {
    ui_.Dialogs().SetDialogMask(false);
    const QvListItem* item = ui_.CurrentItem();
    if (modalResult != kModalYes || !item) return;
    if (!ui_.Db().DeleteItem(ToText(RecordUuidOfItem(item)), true)) return;
    Records()->RemoveAt(ui_.CurrentRow());
    ui_.currentItem = QPersistentModelIndex();
    ui_.ShowSyncFlag();
    ui_.ShowRecordCount(MainForm->ListViewRecords->ShownCount());
}

// Toggles multi-select mode; the footer is shown only while the mode is on, and the select-all box
// starts unticked each time the mode is entered.
void UiRecordMenu::ActionButtonMultiSelectExecute() {
    TMainForm& form = *MainForm;
    form.HideDrawer();
    const bool on = !Records()->EditMode();
    Records()->SetEditMode(on);
    form.Footer->setVisible(on);
    form.SetHeaderMode(1);
    if (on) form.CheckBoxAllSelect->setChecked(false);
    ui_.Pages().ShowPage(form.PageHome, false);
    ui_.SetTitle("Multi select");
}

// The box is flipped here by hand, and the shown rows are then ticked or unticked to match it.
void UiRecordMenu::ActionMultiSelectExecute() {
    QCheckBox* all = MainForm->CheckBoxAllSelect;
    const bool on = !all->isChecked();
    all->setChecked(on);
    // "All" is what the list shows: a search hides rows from every bulk action.
    Records()->SetCheckedRows(MainForm->ListViewRecords->ShownRows(), on);
}

// Walks from the last row down to row 0 and keeps rows that are both ticked and shown. Example:
// with five rows and rows 1 and 3 ticked and shown, the result is [3, 1].
QList<int> UiRecordMenu::CheckedRows() const {
    QList<int> rows;
    const QvListModel* model = Records();
    const QvListView* view = MainForm->ListViewRecords;
    for (int row = model->Count() - 1; row >= 0; --row) {
        if (model->ItemAt(row)->checked && view->IsRowShown(row)) rows.append(row);
    }
    return rows;
}

// Nothing happens when no shown row is ticked. When the store refuses, the rows stay as they were.
void UiRecordMenu::SetFavoriteChecked(bool flag) {
    const QList<int> rows = CheckedRows();
    if (rows.isEmpty()) return;
    std::vector<Text> uuids;
    uuids.reserve(static_cast<std::size_t>(rows.size()));
    for (int row : rows) uuids.push_back(ToText(RecordUuidOfItem(Records()->ItemAt(row))));
    if (!ui_.Db().SetFavoriteMany(uuids, flag)) return;
    const std::vector<int> changed(rows.begin(), rows.end());
    if (!flag && ui_.currentView == kViewFavorites) {
        // The favourites view no longer lists them, as a refill would show.
        Records()->RemoveRowsAt(changed);
        ui_.ShowRecordCount(MainForm->ListViewRecords->ShownCount());
    } else {
        Records()->UpdateRows(changed, [flag](QvListItem& item) { ApplyFavourite(item, flag); });
    }
    ui_.ShowSyncFlag();
}

void UiRecordMenu::ActionMultiDeleteExecute() {
    // Nothing ticked where the list shows it: there is nothing to ask about.
    if (CheckedRows().isEmpty()) return;
    ui_.Dialogs().AskConfirm(ui_.TranslateKey(QStringLiteral("msgDeleteItemsConfirm")), kConfirmDeleteChecked);
}

// The ticked rows are collected again at answer time, not when the question was asked. With none,
// DeleteMany gets an empty list. The record count is re-shown even when the store refuses the
// delete.
void UiRecordMenu::OnDeleteCheckedConfirm(int modalResult) {
    ui_.Dialogs().SetDialogMask(false);
    if (modalResult != kModalYes) return;
    const QList<int> rows = CheckedRows();
    std::vector<Text> uuids;
    uuids.reserve(static_cast<std::size_t>(rows.size()));
    for (int row : rows) uuids.push_back(ToText(RecordUuidOfItem(Records()->ItemAt(row))));
    if (ui_.Db().DeleteMany(uuids)) {
        Records()->RemoveRowsAt(std::vector<int>(rows.begin(), rows.end()));
        if (!rows.isEmpty()) {
            ui_.ShowSyncFlag();
            MainForm->CheckBoxAllSelect->setChecked(false);
        }
    }
    ui_.ShowRecordCount(MainForm->ListViewRecords->ShownCount());
}

// Null once the dialog has been destroyed, since fileDialog_ is a QPointer.
QFileDialog* UiRecordMenu::OpenFileDialog() const { return fileDialog_.data(); }

// A save dialog accepts any file name, while an open dialog needs an existing file and is
// read-only. The dialog is remembered in fileDialog_ for OpenFileDialog.
QFileDialog* UiRecordMenu::NewCsvDialog(const QString& name, bool forSave) {
    QFileDialog* dialog = NewFileDialog(MainForm, name);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setNameFilters({QStringLiteral("CSV file (*.csv)"), QStringLiteral("All files (*)")});
    dialog->setDirectory(DataFolder());
    if (forSave) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setOption(QFileDialog::ReadOnly);
    }
    fileDialog_ = dialog;
    return dialog;
}

// The chosen name lives in a shared string held by both connections. A rejected dialog or an empty
// name runs nothing. Both connections have MainForm as their context, so they end with it.
void UiRecordMenu::RunOnceClosed(QFileDialog* dialog, void (UiRecordMenu::*work)(const QString&)) {
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, MainForm, [chosen](const QString& file) { *chosen = file; });
    // The dialog is hidden by the time it reports it is finished; the work runs after that, from the
    // event loop, so the window under it is what shows while the work runs.
    QObject::connect(dialog, &QDialog::finished, MainForm, [this, chosen, work](int result) {
        if (result != QDialog::Accepted || chosen->isEmpty()) return;
        QMetaObject::invokeMethod(
            MainForm, [this, chosen, work] { (this->*work)(*chosen); }, Qt::QueuedConnection);
    });
    OpenOverWindow(dialog, MainForm);
}

void UiRecordMenu::ActionWorkImportExecute() {
    RunOnceClosed(NewCsvDialog(QStringLiteral("OpenDialogImport"), false), &UiRecordMenu::ImportFile);
}

void UiRecordMenu::ActionWorkExportExecute() {
    RunOnceClosed(NewCsvDialog(QStringLiteral("SaveDialogExport"), true), &UiRecordMenu::ExportFile);
}

// Builds one line, for example imported 10 and skipped 2 fill msgImportCounts with "10" and "2".
// Then the reason for the first skipped row only is appended after a space, followed by the count
// of cut fields with the first line cut, when there were any.
QString UiRecordMenu::ImportCountsText(const CsvImportCounts& counts) const {
    auto number = [](std::size_t value) { return QString::number(static_cast<qulonglong>(value)); };
    QString text = ui_.Message(QStringLiteral("msgImportCounts"), {number(counts.imported), number(counts.skipped)});
    const QString line = number(counts.firstSkippedLine);
    switch (counts.firstSkip) {
        case CsvSkip::kFieldCount:
            text += u' ' + ui_.Message(QStringLiteral("msgImportSkippedFields"),
                                       {line, number(counts.firstSkippedFields), number(counts.fieldsPerRow)});
            break;
        case CsvSkip::kMask:
            text += u' ' + ui_.Message(QStringLiteral("msgImportSkippedMask"), {line});
            break;
        case CsvSkip::kZeroByte:
            text += u' ' + ui_.Message(QStringLiteral("msgImportSkippedZero"), {line});
            break;
        case CsvSkip::kNone:
            break;
    }
    if (counts.cut > 0) {
        text += u' ' + ui_.Message(QStringLiteral("msgImportCut"), {number(counts.cut), number(counts.firstCutLine)});
    }
    return text;
}

// The record page is left and its pending edit saved before the import runs under the progress
// bar. When WithProgress refuses because other work runs, the counts stay zero, so nothing more is
// shown. An import that fails after skipping rows still shows the counts but does not reload the
// records.
void UiRecordMenu::ImportFile(const QString& path) {
    ui_.Pages().ActionButtonBackExecute();
    // Nothing may reach the store while the work runs: the edit on the record page goes in before.
    ui_.Records().SavePendingEdit();
    CsvImportCounts counts;
    const bool imported = WithProgress(ui_.TranslateOrKey(QStringLiteral("Importing")),
                                       [&] { return ui_.Db().ImportRecords(ToText(path), &counts); });
    // A failure said what failed and where already, except one where every row was skipped: the counts say it.
    if (!imported && counts.skipped == 0) return;
    ui_.ShowPrompt(ImportCountsText(counts));
    if (!imported) return;
    ui_.Db().ReloadRecords();
    ui_.ShowSyncFlag();
}

// Uses the same order as import: leave the page, save the pending edit, then run the export under
// the progress bar, and show the success prompt only when it returns true.
void UiRecordMenu::ExportFile(const QString& path) {
    ui_.Pages().ActionButtonBackExecute();
    ui_.Records().SavePendingEdit();
    // A failure said what failed and where already.
    if (WithProgress(ui_.TranslateOrKey(QStringLiteral("Exporting")),
                     [&] { return ui_.Db().ExportRecords(ToText(path)); }))
        ui_.ShowPrompt(OkKey());
}

}  // namespace qv
