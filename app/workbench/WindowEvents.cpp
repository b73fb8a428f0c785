// The window's event handlers: each hands the event to the workbench module.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QToolButton>
#include <functional>

#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiDrops.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/UiSettings.h"
#include "app/workbench/UiTags.h"

namespace qv {

namespace {
// A field's loss of focus saves the record: the document editor's, as the record page was
// designed, and the link, login and password fields' the same way. Qt reports it as a focus-out event.
class FocusWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window's own destruction takes the focus away too, when the workbench is already gone.
        if (!MainForm || !DataModuleUi) return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::FocusIn && watched == MainForm->MemoDoc) {
            MainForm->LabelDoc->hide();
        } else if (event->type() == QEvent::FocusOut) {
            // A pop-up menu of the field takes the focus only for a moment.
            auto* focus = static_cast<QFocusEvent*>(event);
            if (focus->reason() != Qt::PopupFocusReason) DataModuleUi->Records().ActionSaveRecordExecute();
            if (!MainForm->MemoDoc->hasFocus())
                MainForm->LabelDoc->setVisible(MainForm->MemoDoc->toPlainText().isEmpty());
        }
        return QObject::eventFilter(watched, event);
    }
};

// Enter on a plain list's current row does what a click on the row does.
class EnterWatch : public QObject {
public:
    EnterWatch(QListWidget* list, std::function<void(QListWidgetItem*)> act)
        : QObject(list), list_(list), act_(std::move(act)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == list_ && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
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

UiPages& Pages() { return DataModuleUi->Pages(); }
UiDatabases& Databases() { return DataModuleUi->Databases(); }
UiRecords& Records() { return DataModuleUi->Records(); }
UiSettings& Settings() { return DataModuleUi->Settings(); }
UiRecordMenu& RecordMenu() { return DataModuleUi->RecordMenu(); }
UiTags& Tags() { return DataModuleUi->Tags(); }
}  // namespace

void TMainForm::ConnectHandlers() {
    connect(toolMore, &QToolButton::clicked, this, [] { DataModuleUi->ActionButtonShowMasterExecute(); });
    connect(toolAdd, &QToolButton::clicked, this, [] { Records().ActionButtonAddRecordExecute(); });
    connect(toolBack, &QToolButton::clicked, this, [] { Pages().ActionButtonBackExecute(); });
    connect(toolDone, &QToolButton::clicked, this, [] { Records().ActionButtonSaveAndEnterRecordReadModeExecute(); });
    connect(toolEdit, &QToolButton::clicked, this, [] { Records().ActionButonEnterRecordEditModeExecute(); });

    connect(ListBoxItemCreateDb, &QvListBoxItem::clicked, this, [] { Databases().ActionCreateDatabaseExecute(); });
    connect(ListBoxItemOpenDb, &QvListBoxItem::clicked, this, [] { Databases().ActionOpenDatabaseExecute(); });
    connect(ListBoxItemDbPassword, &QvListBoxItem::clicked, this,
            [] { Databases().ActionModifyDatabasePasswordExecute(); });
    connect(ListViewRecent, &QvListView::itemClickedEx, this,
            [](int row, const ItemHit&) { Databases().OnRecentItemClick(row); });
    connect(ListViewRecent, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenuRecent->popup(ListViewRecent->viewport()->mapToGlobal(pos)); });
    connect(PopupMenuRecent->actions().constFirst(), &QAction::triggered, this,
            [] { Databases().ActionMenuDeleteRecentExecute(); });
    connect(ButtonDbMore, &QToolButton::clicked, this, [] { Pages().ActionButtonDbOptionsExecute(); });
    connect(toolOption, &QToolButton::clicked, this, [] { Pages().ActionButtonSettingsExecute(); });
    connect(ComboBoxView, &QComboBox::activated, this, [] { Pages().ActionChangeDataViewExecute(); });

    connect(ListViewRecords, &QvListView::itemClickedEx, this, [](int row, const ItemHit& hit) {
        DataModuleUi->ActionButtonHideIKnowExecute();
        RecordMenu().OnRecordItemClick(row, hit);
    });

    // The search over the record list, and the keyboard between the two.
    connect(EditSearch, &QLineEdit::textChanged, this,
            [](const QString& text) { Pages().ActionSearchRecordsExecute(text); });
    connect(EditSearch, &QvSearchEdit::enterList, this, [this] {
        ListViewRecords->setFocus(Qt::TabFocusReason);
        if (ListViewRecords->CurrentRow() < 0 && ListViewRecords->ShownCount() > 0)
            ListViewRecords->SetCurrentRow(ListViewRecords->ShownRows().front());
    });
    connect(ListViewRecords, &QvListView::leftAtTop, this, [this] { EditSearch->setFocus(Qt::BacktabFocusReason); });
    // Esc in the list ends the search and keeps the record it was on in sight, among all the others.
    connect(ListViewRecords, &QvListView::escaped, this, [this] { EditSearch->clear(); });
    // Ctrl+F, as everywhere: to the search of the record list.
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName(QStringLiteral("ShortcutFind"));
    connect(find, &QShortcut::activated, this, [this] {
        if (TabMain->currentWidget() != PageHome) return;
        EditSearch->setFocus(Qt::ShortcutFocusReason);
        EditSearch->selectAll();
    });
    connect(ListViewRecords, &QvListView::textTyped, this, [this](const QString& text) {
        EditSearch->setFocus(Qt::OtherFocusReason);
        EditSearch->insert(text);
    });
    connect(ListBoxItemRecordTags, &QvListBoxItem::clicked, this, [] { Pages().ActionPageTagExecute(); });
    connect(static_cast<QvOverlay*>(PanelMenuBk), &QvOverlay::backgroundClicked, this,
            [] { DataModuleUi->Dialogs().HideMaskUnlessDialog(); });
    connect(ButtonIKnow, &QPushButton::clicked, this, [] { DataModuleUi->ActionButtonHideIKnowExecute(); });

    // Record menu, history, multi-select and CSV.
    connect(ListBoxItemRecordHistory, &QvListBoxItem::clicked, this,
            [] { RecordMenu().ListBoxItemRecordHistoryClick(); });
    connect(ListBoxItemRecordFavorite, &QvListBoxItem::clicked, this,
            [] { RecordMenu().ActionWorkRecordFavoriteExecute(); });
    connect(ListBoxItemRecordPassword, &QvListBoxItem::clicked, this,
            [] { RecordMenu().ActionModifyRecordPasswordExecute(); });
    connect(ListBoxItemRecordDelete, &QvListBoxItem::clicked, this,
            [] { RecordMenu().ActionWorkRecordDeleteExecute(); });
    connect(toolRecordBack, &QToolButton::clicked, this, [] { RecordMenu().ActionButtonRecordBackExecute(); });
    connect(ListBoxRecordHistory, &QListWidget::itemClicked, this,
            [](QListWidgetItem* item) { RecordMenu().ActionWorkBackToRecordHistoryExecute(item); });
    ListBoxRecordHistory->installEventFilter(new EnterWatch(
        ListBoxRecordHistory, [](QListWidgetItem* item) { RecordMenu().ActionWorkBackToRecordHistoryExecute(item); }));
    listNotebooksSel->installEventFilter(
        new EnterWatch(listNotebooksSel, [](QListWidgetItem* item) { DataModuleUi->Cloud().ChooseNotebook(item); }));
    connect(toolMulti, &QToolButton::clicked, this, [] { RecordMenu().ActionButtonMultiSelectExecute(); });
    connect(ButtonMultiSelect, &QToolButton::clicked, this, [] { RecordMenu().ActionButtonMultiSelectExecute(); });
    connect(ButtonAllSelect, &QPushButton::clicked, this, [] { RecordMenu().ActionMultiSelectExecute(); });
    connect(ButtonAllFavorite, &QPushButton::clicked, this, [] { RecordMenu().ActionMultiFavoriteExecute(); });
    connect(ButtonAllUnFavorite, &QPushButton::clicked, this, [] { RecordMenu().ActionMultiUnFavoriteExecute(); });
    connect(ButtonAllDelete, &QPushButton::clicked, this, [] { RecordMenu().ActionMultiDeleteExecute(); });
    connect(ListBoxItemDbImport, &QvListBoxItem::clicked, this, [] { RecordMenu().ActionWorkImportExecute(); });
    connect(ListBoxItemDbExport, &QvListBoxItem::clicked, this, [] { RecordMenu().ActionWorkExportExecute(); });

    // Tags and drops.
    connect(ListViewTags, &QvListView::itemClickedEx, this,
            [](int row, const ItemHit&) { Tags().OnTagItemClick(row); });
    connect(ButtonAddTag, &QToolButton::clicked, this, [] { Tags().ActionButtonAddTagExecute(); });
    connect(EditAddTag, &QLineEdit::returnPressed, this, [] { Tags().ActionButtonAddTagExecute(); });
    DataModuleUi->Drops().InstallDropTargets();

    auto* focusWatch = new FocusWatch(this);
    for (QWidget* field : {static_cast<QWidget*>(MemoDoc), static_cast<QWidget*>(EditUrl),
                           static_cast<QWidget*>(EditLogin), static_cast<QWidget*>(EditPwd)})
        field->installEventFilter(focusWatch);
    connect(MemoDoc, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { Settings().ShowPopupMenu(MemoDoc->viewport()->mapToGlobal(pos)); });
    connect(MemoDoc, &QPlainTextEdit::textChanged, this, [this] {
        if (!MemoDoc->hasFocus()) LabelDoc->setVisible(MemoDoc->toPlainText().isEmpty());
    });
}

void TMainForm::ConnectPageHandlers() {
    connect(ListBoxItemAbout, &QvListBoxItem::clicked, this, [] { Pages().ActionPageAboutExecute(); });
    connect(ButtonStart, &QPushButton::clicked, this, [] { Settings().ActionButtonAboutStartExecute(); });
    connect(SwitchStartup, &QAbstractButton::toggled, this, [] { Settings().ActionChangeStartupExecute(); });
    connect(SwitchMarkdown, &QAbstractButton::toggled, this, [] { Settings().ActionChangeMarkdownExecute(); });
    connect(SpinBoxLock, &QSpinBox::valueChanged, this, [] { Settings().ActionChangePageLockExecute(); });
    connect(SpinBoxFontSize, &QSpinBox::valueChanged, this, [] { Settings().ActionChangeDocFontSizeExecute(); });
    connect(ComboColorBoxBk, &QvColorBox::exited, this, [] { Settings().ActionChangeDocBkColorExecute(); });
    connect(ComboColorBoxFont, &QvColorBox::exited, this, [] { Settings().ActionChangeDocFontColorExecute(); });
    connect(ComboBoxUi, &QComboBox::currentIndexChanged, this, [this](int index) {
        ListBoxItemDocBkColor->setVisible(index == 0);
        ListBoxItemDocFontColor->setVisible(index == 0);
        Settings().ActionChangeColorProjectExecute();
    });

    auto links = [] { return &DataModuleUi->LinksLock(); };
    connect(toolWebsite, &QToolButton::clicked, this, [links] { links()->ActionButtonWebSiteExecute(); });
    connect(toolHelp, &QToolButton::clicked, this, [links] { links()->ActionButtonHelpExecute(); });
    connect(ListBoxItemAboutHelp, &QvListBoxItem::clicked, this, [links] { links()->ActionButtonHelpExecute(); });
    connect(ListBoxItemAboutMd, &QvListBoxItem::clicked, this, [links] { links()->ActionUrlMarkdownExecute(); });
    connect(ListBoxItemVip, &QvListBoxItem::clicked, this, [links] { links()->ActionUrlVipExecute(); });
    connect(ButtonRegister, &QPushButton::clicked, this, [links] { links()->ActionButtonRegisterExecute(); });
    connect(ButtonForget, &QPushButton::clicked, this, [links] { links()->ActionButtonForgetPwdExecute(); });
    if (auto* openLink = EditUrl->findChild<QAction*>(QStringLiteral("EditUrlButton")))
        connect(openLink, &QAction::triggered, this, [links] { links()->ActionButtonOpenLinkExecute(); });
    connect(MenuItemMain, &QAction::triggered, this, [links] { links()->ActionMenuMainExecute(); });
    connect(MenuItemLockDb, &QAction::triggered, this, [links] { links()->ActionMenuLockExecute(); });
    connect(MenuItemExit, &QAction::triggered, this, [links] { links()->ActionMenuExitExecute(); });

    ConnectCloudControls(*this);
}

}  // namespace qv
