#include "app/workbench/UiDatabases.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <utility>

#include "app/platform/ShellIntegration.h"
#include "app/widgets/QvFileDialogs.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvOwnedDialog.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/window/UiDocking.h"
#include "app/workbench/NetBridge.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecords.h"
#include "cloud/TDataModuleNet.h"
#include "codec/Identifiers.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "store/files/FileAccess.h"

namespace qv {

namespace {
bool IsOpenableFile(const QString& path) { return IsReadableRegularFile(QFile::encodeName(path).toStdString()); }
}  // namespace

QString FileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

UiDatabases::UiDatabases(TDataModuleUi& ui) : ui_(ui) {}

void UiDatabases::OpenLastDatabase() {
    const QString given = std::exchange(startFile_, QString());
    if (!given.isEmpty() && IsOpenableFile(given)) {
        OpenDatabaseFile(given, QString());
        return;
    }
    QString path = ui_.uiState.path;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        path = DataFilePath(QStringLiteral("db.qvdbx"));
        if (!QFileInfo::exists(path)) {
            // A collection in a folder the disk may still lose would be reported created for nothing.
            if (!EnsureDataFolder()) {
                const QString why = QString::fromLocal8Bit(std::strerror(errno));
                ui_.ShowPrompt(ui_.TranslateKey(QStringLiteral("msgDataFolderFailed")).arg(DataFolder(), why));
                return;
            }
            ui_.Db().CreateDatabase(ToText(path));
        }
    }
    OpenDatabaseFile(path, QString());
    // Said once the last collection is open, so that its own messages do not hide it.
    if (!given.isEmpty()) RefuseFile(given);
}

void UiDatabases::RefuseFile(const QString& path) {
    ui_.ShowPrompt(ui_.TranslateKey(QStringLiteral("msgNotAReadableFile")).arg(path));
}

void UiDatabases::OpenGivenFile(const QString& path) {
    // A first run still on its welcome page opens the file once the page is left, as a start's own file.
    if (MainForm && !MainForm->LayoutStart->isHidden()) {
        startFile_ = path;
        return;
    }
    // A name that opens nothing leaves the question the user is answering where it is.
    if (ui_.Db().HoldsFile(ToText(path))) return;
    if (!IsOpenableFile(path)) {
        RefuseFile(path);
        return;
    }
    ui_.Dialogs().CancelOpenQuestions();
    OpenDatabaseFile(path, QString());
}

void UiDatabases::RestoreWindowBounds() {
    TMainForm& form = *MainForm;
    if (ui_.uiState.firstRun) {
        ui_.uiState.firstRun = 0;
        form.Docking()->CentreWindow();
        form.show();
        return;
    }
    // A block written without a size (older files, or hand edits) keeps the window's built-in size.
    form.move(ui_.uiState.left, ui_.uiState.top);
    if (ui_.uiState.width > 0 && ui_.uiState.height > 0) form.resize(ui_.uiState.width, ui_.uiState.height);
}

void UiDatabases::OpenDatabaseFile(const QString& path, const QString& password) { OpenFile(path, password, false); }

void UiDatabases::OpenFile(const QString& path, const QString& password, bool answered) {
    // The store is given regular files only: the open of a FIFO or a device would never return.
    if (QFileInfo::exists(path) && !IsOpenableFile(path)) {
        RefuseFile(path);
        return;
    }
    // An edit on the record page belongs to the collection open now: it is kept before that one goes, and
    // one the store refuses keeps that collection open (the unlock reopens the same one and keeps the page).
    const QString before = ui_.uiState.path;
    if (!ui_.Records().SavePendingEdit() && path != before && ui_.Db().IsOpened()) return;
    ui_.openDbPath = path;
    opening_ = true;
    unlocking_ = ui_.locked && path == before;
    const bool opened = ui_.Db().OpenDatabase(ToText(path), ToText(password));
    opening_ = false;
    unlocking_ = false;
    if (opened) {
        // Another collection's record must never be saved into this one.
        if (path != before) ui_.Records().ForgetOpenRecord();
        OnDatabaseOpened(path);
        return;
    }
    // A refused open changes nothing: the collection open before stays open, and a collection that is not
    // open says so everywhere.
    if (!ui_.Db().IsOpened()) ShowNoCollection();
    if (GetLastErrorCode() != kErrInvalidDbPassword) {
        KeepOpenCollectionPath();
        return;
    }
    // The answer to the question was wrong: said in the strip and, for a window hidden while locked, in the
    // question that follows.
    QString notice;
    if (answered) {
        notice = ui_.TranslateOrKey(ToQ(ErrorKeyOf(kErrInvalidDbPassword)));
        ui_.ShowPrompt(ToQ(ErrorKeyOf(kErrInvalidDbPassword)));
    }
    ui_.Dialogs().AskInput(kInputDatabasePassword, FileNameOf(path), QString(), notice);
}

void UiDatabases::KeepOpenCollectionPath() {
    // The password questions and the lock reopen openDbPath: after a refusal that is the collection still open.
    if (ui_.Db().IsOpened()) ui_.openDbPath = ui_.uiState.path;
}

void UiDatabases::ShowNoCollection() {
    TMainForm& form = *MainForm;
    ui_.EnableDatabaseControls(false);
    form.LabelDbName->clear();
    form.LabelCreatedAt->clear();
    form.LabelCounts->clear();
    form.ListBoxItemDbPath->SetText(QString());
    form.ListBoxSynced->hide();
    form.RoundRectSyncFlag->hide();
    form.ListViewRecords->Model()->Clear();
    form.ListViewTags->Model()->Clear();
    ui_.currentItem = QPersistentModelIndex();
    form.setWindowTitle(ui_.TranslateKey(QStringLiteral("Quivra")));
}

void UiDatabases::OnDatabasePasswordAnswer(int modalResult, const QStringList& values) {
    ui_.Dialogs().SetDialogMask(false);
    if (modalResult == kModalOk) {
        OpenFile(ui_.openDbPath, values.value(0), true);
        return;
    }
    afterUnlock_.clear();
    // Locked without a tray, the question is the only way back: declining it ends the run.
    if (ui_.locked && !ui_.Shell().HasTray()) {
        ui_.ExitWorkbench();
        return;
    }
    if (!ui_.locked) KeepOpenCollectionPath();
}

void UiDatabases::OnDatabaseOpened(const QString& path) {
    TMainForm& form = *MainForm;
    ui_.uiState.path = path;
    ui_.Ini().AddRecentFile(path, true);
    const QvDbConfig& config = ui_.Db().GetConfig();
    ui_.EnableDatabaseControls(true);
    form.LabelDbName->setText(QFileInfo(path).completeBaseName());
    form.LabelCreatedAt->setText(ToQ(TDataModuleDb::FormatRecordTime(config.createdAt)));
    form.ListBoxItemDbPath->SetText(path);
    ui_.allTags = ToQ(ui_.Db().AllTagsText());
    form.listNotebooksSel->clear();
    const bool bound = config.notebookUuid.size() == kIdLength && IsTokenPresent(config.token);
    // Only a bound collection has a notebook to ask; an unbound one would only hear "no-logins".
    if (bound && (config.synced != 0 || config.dbVer == 18) && DataModuleNet) DataModuleNet->RequestRemoteChanges();
    ui_.ShowSyncFlag();
    RefreshRecentList();
    if (bound)
        ui_.Cloud().ShowSyncInfo(config);
    else
        form.ListBoxSynced->hide();
    // The tags page, which an unlock comes back to, has its own count, shown by its fill.
    if (ui_.currentView != kViewTagsPage) ui_.ShowRecordCount(form.ListViewRecords->ShownCount());
    if (ui_.locked) {
        form.ShowMainWindow();
        SetTrayState(static_cast<int>(TrayKind::Normal));
        ui_.locked = false;
        if (ui_.uiState.lockEnabled) ui_.TimerLock->start();
        ui_.Cloud().AskHeldQuestions(path);
        // The file another start named while locked, now that the password was given.
        if (!afterUnlock_.isEmpty())
            QTimer::singleShot(0, MainForm,
                               [this, file = std::exchange(afterUnlock_, QString())] { OpenGivenFile(file); });
    }
}

void UiDatabases::ChooseDatabaseFile(bool forCreate) {
    QFileDialog* dialog = NewFileDialog(MainForm, QStringLiteral("OpenDialogOpenDb"));
    dialog->setDefaultSuffix(QStringLiteral("qvdbx"));
    dialog->setNameFilters({QStringLiteral("Quivra database (*.qvdbx)"), QStringLiteral("All files (*)")});
    dialog->setDirectory(DataFolder());
    // Create asks for a new name to save under, open for a file that exists; each says which in its title
    // and button. A name that exists is refused by the store with its message: nothing is ever replaced,
    // so there is nothing to ask about.
    dialog->setFileMode(forCreate ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setAcceptMode(forCreate ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (forCreate) dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setWindowTitle(
        ui_.TranslateKey(forCreate ? QStringLiteral("Create a database") : QStringLiteral("Open a database")));
    dialog->setLabelText(QFileDialog::Accept,
                         ui_.TranslateKey(forCreate ? QStringLiteral("Create") : QStringLiteral("Open")));
    dialog->setLabelText(QFileDialog::Reject, ui_.TranslateKey(QStringLiteral("Cancel")));
    QObject::connect(dialog, &QFileDialog::fileSelected, MainForm, [this, forCreate](const QString& file) {
        if (file.isEmpty()) return;
        if (!forCreate) {
            OpenDatabaseFile(file, QString());
        } else if (ui_.Db().CreateDatabase(ToText(file))) {
            ui_.ShowSyncFlag();
            OpenDatabaseFile(file, QString());
        }
    });
    OpenOverWindow(dialog, MainForm);
}

void UiDatabases::ActionCreateDatabaseExecute() {
    MainForm->HideDrawer();
    ChooseDatabaseFile(true);
}

void UiDatabases::ActionOpenDatabaseExecute() {
    MainForm->HideDrawer();
    ChooseDatabaseFile(false);
}

void UiDatabases::ActionModifyDatabasePasswordExecute() {
    ui_.Dialogs().AskPasswordChange(true, FileNameOf(ui_.openDbPath));
}

void UiDatabases::OnDatabasePasswordChangeAnswer(int modalResult, const QStringList& values) {
    ui_.Dialogs().SetDialogMask(false);
    if (modalResult != kModalOk) return;
    const QString oldPassword = values.value(0);
    const QString newPassword = values.value(1);
    const QString confirm = values.value(2);
    if (confirm != newPassword) {
        ui_.ShowPrompt(ToQ(ErrorKeyOf(kErrDifferentPwd)));
        return;
    }
    if (oldPassword.isEmpty() && newPassword.isEmpty() && confirm.isEmpty()) return;
    // The whole file is written anew: under the bar, like the other long work, so the window keeps painting.
    ui_.Records().SavePendingEdit();
    const bool changed = WithProgress(ui_.TranslateOrKey(QStringLiteral("Re-keying")), [&] {
        return ui_.Db().ChangeDatabasePassword(ToText(oldPassword), ToText(newPassword));
    });
    if (changed) ui_.ShowPrompt(QStringLiteral("ok"));
}

void UiDatabases::SetTrayState(int kind) {
    ui_.Shell().SetTrayIcon(kind == static_cast<int>(TrayKind::Locked) ? TrayKind::Locked : TrayKind::Normal,
                            ui_.TranslateKey(QStringLiteral("TrayIcon")));
}

void UiDatabases::RefreshRecentList() {
    QvListModel* model = MainForm->ListViewRecent->Model();
    model->BeginFill();
    for (const QString& path : ui_.Ini().ReadRecentFiles()) {
        QvListItem item;
        item.text = FileNameOf(path);
        item.detail = path;
        item.image = kRowImageDatabase;
        model->AppendPending(std::move(item));
    }
    model->FinishFill();
    MainForm->ListViewRecent->setVisible(model->Count() > 0);
}

void UiDatabases::OnRecentItemClick(int row) {
    QvListModel* model = MainForm->ListViewRecent->Model();
    const QvListItem* item = model->ItemAt(row);
    if (!item) return;
    MainForm->HideDrawer();
    const QString path = item->detail;
    if (QFileInfo::exists(path)) {
        OpenDatabaseFile(path, QString());
    } else {
        ui_.Ini().AddRecentFile(path, false);
        model->RemoveAt(row);
        MainForm->ListViewRecent->setVisible(model->Count() > 0);
    }
}

void UiDatabases::ActionMenuDeleteRecentExecute() {
    auto* box = new QMessageBox(QMessageBox::Information, ui_.TranslateKey(QStringLiteral("Quivra")),
                                QStringLiteral("delete a recent file!"), QMessageBox::Ok, MainForm);
    box->setAttribute(Qt::WA_DeleteOnClose);
    OpenOverWindow(box, MainForm);
}

}  // namespace qv
