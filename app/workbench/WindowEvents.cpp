/*
 * Wires the main window's controls to the workbench families that act on them. Each handler
 * reaches its family through the global `DataModuleUi` at the time of the event, not at connection
 * time. `ConnectWindowEvents` runs `ConnectListEvents` and then `ConnectPageEvents`, which ends
 * with `ConnectCloudEvents`. Two event filters add what signals do not give: `FocusWatch` saves
 * the record when a record-page field loses focus, deferred until the store is free. `EnterWatch`
 * makes Return or Enter on a list act like a click on its current row. The form is the context
 * object of each connection, so the connections end with the window.
 */
#include "app/workbench/WindowEvents.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <functional>

#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiDrops.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/UiSettings.h"
#include "app/workbench/UiTags.h"

namespace qv {

namespace {
// A field's loss of focus saves the record, so an edit is never lost to a click elsewhere: the document
// editor's, and the link, login and password fields' the same way. Qt reports it as a focus-out event.
class FocusWatch : public QObject {
public:
    using QObject::QObject;

protected:
    // Only observes and never consumes the event, so each watched field still gets its own focus
    // handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window's own destruction takes the focus away too, when the workbench is already gone.
        if (!MainForm || !DataModuleUi) return QObject::eventFilter(watched, event);
        // The `LabelDoc` placeholder is hidden as soon as the editor is entered.
        if (event->type() == QEvent::FocusIn && watched == MainForm->MemoDoc) {
            MainForm->LabelDoc->hide();
        } else if (event->type() == QEvent::FocusOut) {
            // A pop-up menu of the field takes the focus only for a moment.
            auto* focus = static_cast<QFocusEvent*>(event);
            if (focus->reason() != Qt::PopupFocusReason) SaveWhenStoreIsFree();
            // The placeholder returns only when the editor is left without focus and empty. For
            // example, leaving an empty editor shows it, while leaving it with text keeps it
            // hidden.
            if (!MainForm->MemoDoc->hasFocus())
                MainForm->LabelDoc->setVisible(MainForm->MemoDoc->toPlainText().isEmpty());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The focus also leaves while store work runs under the progress bar (another window is
    // activated): the save would land inside that work's transaction, so it waits for its end.
    static void SaveWhenStoreIsFree() {
        // The callback may run later, possibly after shutdown has cleared the globals, so both
        // pointers are checked again inside it.
        WhenStoreIsFree(DataModuleUi, [] {
            if (MainForm && DataModuleUi) DataModuleUi->Records().ActionSaveRecordExecute();
        });
    }
};

// Enter on a plain list's current row does what a click on the row does.
class EnterWatch : public QObject {
public:
    // Parented to the list, so the filter is deleted with it.
    EnterWatch(QListWidget* list, std::function<void(QListWidgetItem*)> act)
        : QObject(list), list_(list), act_(std::move(act)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == list_ && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The key is consumed only when there is a current row; otherwise the list handles it
            // as usual.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_->currentItem()) {
                act_(list_->currentItem());
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListWidget* list_;
    std::function<void(QListWidgetItem*)> act_;
};

// These helpers dereference `DataModuleUi` on each call. An event arriving while it is null would
// fail here, which `FocusWatch` guards against itself.
UiPages& Pages() { return DataModuleUi->Pages(); }
UiDatabases& Databases() { return DataModuleUi->Databases(); }
UiRecords& Records() { return DataModuleUi->Records(); }
UiSettings& Settings() { return DataModuleUi->Settings(); }
UiRecordMenu& RecordMenu() { return DataModuleUi->RecordMenu(); }
UiTags& Tags() { return DataModuleUi->Tags(); }
}  // namespace

// Runs the two groups in order; the cloud group is reached through `ConnectPageEvents`.
void ConnectWindowEvents(TMainForm& form) {
    ConnectListEvents(form);
    ConnectPageEvents(form);
}

void ConnectListEvents(TMainForm& form) {
    QObject::connect(form.toolMore, &QToolButton::clicked, &form,
                     [] { DataModuleUi->ActionButtonShowMasterExecute(); });
    QObject::connect(form.toolAdd, &QToolButton::clicked, &form, [] { Records().ActionButtonAddRecordExecute(); });
    QObject::connect(form.toolBack, &QToolButton::clicked, &form, [] { Pages().ActionButtonBackExecute(); });
    QObject::connect(form.toolDone, &QToolButton::clicked, &form,
                     [] { Records().ActionButtonSaveAndEnterRecordReadModeExecute(); });
    QObject::connect(form.toolEdit, &QToolButton::clicked, &form,
                     [] { Records().ActionButonEnterRecordEditModeExecute(); });

    QObject::connect(form.ListBoxItemCreateDb, &QvListBoxItem::clicked, &form,
                     [] { Databases().ActionCreateDatabaseExecute(); });
    QObject::connect(form.ListBoxItemOpenDb, &QvListBoxItem::clicked, &form,
                     [] { Databases().ActionOpenDatabaseExecute(); });
    QObject::connect(form.ListBoxItemDbPassword, &QvListBoxItem::clicked, &form,
                     [] { Databases().ActionModifyDatabasePasswordExecute(); });
    QObject::connect(form.ListViewRecent, &QvListView::itemClickedEx, &form,
                     [](int row, const ItemHit&) { Databases().OnRecentItemClick(row); });
    // The delete entry is taken to be the recent menu's first action; `constFirst` needs the menu
    // to hold at least one.
    QObject::connect(form.PopupMenuRecent->actions().constFirst(), &QAction::triggered, &form,
                     [] { Databases().ActionMenuDeleteRecentExecute(); });
    QObject::connect(form.ButtonDbMore, &QToolButton::clicked, &form, [] { Pages().ActionButtonDbOptionsExecute(); });
    QObject::connect(form.toolOption, &QToolButton::clicked, &form, [] { Pages().ActionButtonSettingsExecute(); });
    QObject::connect(form.ComboBoxView, &QComboBox::activated, &form, [] { Pages().ActionChangeDataViewExecute(); });

    QObject::connect(form.ListViewRecords, &QvListView::itemClickedEx, &form, [](int row, const ItemHit& hit) {
        DataModuleUi->ActionButtonHideIKnowExecute();
        RecordMenu().OnRecordItemClick(row, hit);
    });
    // The search over the record list; the keyboard between the two is the window's own.
    QObject::connect(form.EditSearch, &QLineEdit::textChanged, &form,
                     [](const QString& text) { Pages().ActionSearchRecordsExecute(text); });
    QObject::connect(form.ListBoxItemRecordTags, &QvListBoxItem::clicked, &form,
                     [] { Pages().ActionPageTagExecute(); });
    // The background panel is cast to `QvOverlay`, so it must be one for `backgroundClicked` to
    // connect.
    QObject::connect(static_cast<QvOverlay*>(form.PanelMenuBk), &QvOverlay::backgroundClicked, &form,
                     [] { DataModuleUi->Dialogs().HideMaskUnlessDialog(); });
    QObject::connect(form.ButtonIKnow, &QPushButton::clicked, &form,
                     [] { DataModuleUi->ActionButtonHideIKnowExecute(); });

    // Record menu, history, multi-select and CSV.
    QObject::connect(form.ListBoxItemRecordHistory, &QvListBoxItem::clicked, &form,
                     [] { RecordMenu().ListBoxItemRecordHistoryClick(); });
    QObject::connect(form.ListBoxItemRecordFavorite, &QvListBoxItem::clicked, &form,
                     [] { RecordMenu().ActionWorkRecordFavoriteExecute(); });
    QObject::connect(form.ListBoxItemRecordPassword, &QvListBoxItem::clicked, &form,
                     [] { RecordMenu().ActionModifyRecordPasswordExecute(); });
    QObject::connect(form.ListBoxItemRecordDelete, &QvListBoxItem::clicked, &form,
                     [] { RecordMenu().ActionWorkRecordDeleteExecute(); });
    QObject::connect(form.toolRecordBack, &QToolButton::clicked, &form,
                     [] { RecordMenu().ActionButtonRecordBackExecute(); });
    QObject::connect(form.ListBoxRecordHistory, &QListWidget::itemClicked, &form,
                     [](QListWidgetItem* item) { RecordMenu().ActionWorkBackToRecordHistoryExecute(item); });
    // Enter on the history list runs the same handler as a click on its row.
    form.ListBoxRecordHistory->installEventFilter(new EnterWatch(form.ListBoxRecordHistory, [](QListWidgetItem* item) {
        RecordMenu().ActionWorkBackToRecordHistoryExecute(item);
    }));
    // Mirrors the click on the notebook list connected in `ConnectCloudEvents`.
    form.listNotebooksSel->installEventFilter(new EnterWatch(
        form.listNotebooksSel, [](QListWidgetItem* item) { DataModuleUi->Cloud().ChooseNotebook(item); }));
    QObject::connect(form.toolMulti, &QToolButton::clicked, &form,
                     [] { RecordMenu().ActionButtonMultiSelectExecute(); });
    // The toolbar button and this button both toggle multi-select through the same handler.
    QObject::connect(form.ButtonMultiSelect, &QToolButton::clicked, &form,
                     [] { RecordMenu().ActionButtonMultiSelectExecute(); });
    QObject::connect(form.ButtonAllSelect, &QPushButton::clicked, &form,
                     [] { RecordMenu().ActionMultiSelectExecute(); });
    QObject::connect(form.ButtonAllFavorite, &QPushButton::clicked, &form,
                     [] { RecordMenu().ActionMultiFavoriteExecute(); });
    QObject::connect(form.ButtonAllUnFavorite, &QPushButton::clicked, &form,
                     [] { RecordMenu().ActionMultiUnFavoriteExecute(); });
    QObject::connect(form.ButtonAllDelete, &QPushButton::clicked, &form,
                     [] { RecordMenu().ActionMultiDeleteExecute(); });
    QObject::connect(form.ListBoxItemDbImport, &QvListBoxItem::clicked, &form,
                     [] { RecordMenu().ActionWorkImportExecute(); });
    QObject::connect(form.ListBoxItemDbExport, &QvListBoxItem::clicked, &form,
                     [] { RecordMenu().ActionWorkExportExecute(); });

    // Tags and drops.
    QObject::connect(form.ListViewTags, &QvListView::itemClickedEx, &form,
                     [](int row, const ItemHit&) { Tags().OnTagItemClick(row); });
    QObject::connect(form.ButtonAddTag, &QToolButton::clicked, &form, [] { Tags().ActionButtonAddTagExecute(); });
    // Return in the tag field does what the Add button does, including the comma check.
    QObject::connect(form.EditAddTag, &QLineEdit::returnPressed, &form, [] { Tags().ActionButtonAddTagExecute(); });
    DataModuleUi->Drops().InstallDropTargets();

    // One filter, owned by the form, is shared by all four fields.
    auto* focusWatch = new FocusWatch(&form);
    for (QWidget* field : {static_cast<QWidget*>(form.MemoDoc), static_cast<QWidget*>(form.EditUrl),
                           static_cast<QWidget*>(form.EditLogin), static_cast<QWidget*>(form.EditPwd)})
        field->installEventFilter(focusWatch);
    // For this scroll area the position is mapped from the viewport, not from the editor frame, to
    // get the menu's global point.
    QObject::connect(form.MemoDoc, &QWidget::customContextMenuRequested, &form, [&form](const QPoint& pos) {
        Settings().ShowPopupMenu(form.MemoDoc->viewport()->mapToGlobal(pos));
    });
}

void ConnectPageEvents(TMainForm& form) {
    QObject::connect(form.ListBoxItemAbout, &QvListBoxItem::clicked, &form, [] { Pages().ActionPageAboutExecute(); });
    QObject::connect(form.ButtonStart, &QPushButton::clicked, &form,
                     [] { Settings().ActionButtonAboutStartExecute(); });
    QObject::connect(form.SwitchStartup, &QAbstractButton::toggled, &form,
                     [] { Settings().ActionChangeStartupExecute(); });
    QObject::connect(form.SwitchMarkdown, &QAbstractButton::toggled, &form,
                     [] { Settings().ActionChangeMarkdownExecute(); });
    // `valueChanged` fires on each step of the spin box, so every step rewrites the lock value and
    // restarts or stops the timer.
    QObject::connect(form.SpinBoxLock, &QSpinBox::valueChanged, &form,
                     [] { Settings().ActionChangePageLockExecute(); });
    QObject::connect(form.SpinBoxFontSize, &QSpinBox::valueChanged, &form,
                     [] { Settings().ActionChangeDocFontSizeExecute(); });
    // The colour boxes are handled on `exited`, not on each change, so a colour is stored once the
    // box is left.
    QObject::connect(form.ComboColorBoxBk, &QvColorBox::exited, &form,
                     [] { Settings().ActionChangeDocBkColorExecute(); });
    QObject::connect(form.ComboColorBoxFont, &QvColorBox::exited, &form,
                     [] { Settings().ActionChangeDocFontColorExecute(); });
    // After the window's own handler, which shows the colour rows for the custom scheme only.
    QObject::connect(form.ComboBoxUi, &QComboBox::currentIndexChanged, &form,
                     [] { Settings().ActionChangeColorProjectExecute(); });

    // Like the helpers above, this looks up the family at event time.
    auto links = [] { return &DataModuleUi->LinksLock(); };
    QObject::connect(form.toolWebsite, &QToolButton::clicked, &form,
                     [links] { links()->ActionButtonWebSiteExecute(); });
    QObject::connect(form.toolHelp, &QToolButton::clicked, &form, [links] { links()->ActionButtonHelpExecute(); });
    QObject::connect(form.ListBoxItemAboutHelp, &QvListBoxItem::clicked, &form,
                     [links] { links()->ActionButtonHelpExecute(); });
    QObject::connect(form.ListBoxItemAboutMd, &QvListBoxItem::clicked, &form,
                     [links] { links()->ActionUrlMarkdownExecute(); });
    QObject::connect(form.ListBoxItemVip, &QvListBoxItem::clicked, &form, [links] { links()->ActionUrlVipExecute(); });
    QObject::connect(form.ButtonRegister, &QPushButton::clicked, &form,
                     [links] { links()->ActionButtonRegisterExecute(); });
    QObject::connect(form.ButtonForget, &QPushButton::clicked, &form,
                     [links] { links()->ActionButtonForgetPwdExecute(); });
    // The open-link button is found by object name; when it is absent, no connection is made.
    if (auto* openLink = form.EditUrl->findChild<QAction*>(QStringLiteral("EditUrlButton")))
        QObject::connect(openLink, &QAction::triggered, &form, [links] { links()->ActionButtonOpenLinkExecute(); });
    QObject::connect(form.MenuItemMain, &QAction::triggered, &form, [links] { links()->ActionMenuMainExecute(); });
    // Tray menu entries: show the main window, lock the collection, exit.
    QObject::connect(form.MenuItemLockDb, &QAction::triggered, &form, [links] { links()->ActionMenuLockExecute(); });
    QObject::connect(form.MenuItemExit, &QAction::triggered, &form, [links] { links()->ActionMenuExitExecute(); });

    ConnectCloudEvents(form);
}

void ConnectCloudEvents(TMainForm& form) {
    // Resolved at event time, like `links` above.
    auto cloud = [] { return &DataModuleUi->Cloud(); };
    QObject::connect(form.toolSync, &QToolButton::clicked, &form, [cloud] { cloud()->ActionButtonDoSyncExecute(); });
    QObject::connect(form.ButtonWechatLogin, &QPushButton::clicked, &form,
                     [cloud] { cloud()->ActionButtonWechatLoginExecute(); });
    QObject::connect(form.ButtonAccountLogin, &QPushButton::clicked, &form,
                     [cloud] { cloud()->ActionButtonAccountLoginExecute(); });
    QObject::connect(form.CornerButtonLogin, &QPushButton::clicked, &form,
                     [cloud] { cloud()->ActionNetLoginExecute(); });
    QObject::connect(form.EditSyncPassword, &QLineEdit::returnPressed, &form,
                     [cloud] { cloud()->ActionNetLoginExecute(); });
    // Return in the account field moves on to the password, and Return there signs in.
    QObject::connect(form.EditSyncAccount, &QLineEdit::returnPressed, &form,
                     [&form] { form.EditSyncPassword->setFocus(); });
    QObject::connect(form.listNotebooksSel, &QListWidget::itemClicked, &form,
                     [cloud](QListWidgetItem* item) { cloud()->ChooseNotebook(item); });
    QObject::connect(form.toolNotebook, &QToolButton::clicked, &form,
                     [cloud] { cloud()->ActionButtonCreateNotebookExecute(); });
    QObject::connect(form.ListBoxItemSignOut, &QvListBoxItem::clicked, &form,
                     [cloud] { cloud()->ActionWorkSignOutExecute(); });
}

}  // namespace qv
