// The window's event handlers: each hands the event to the workbench module.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "app/QvListView.h"
#include "app/QvWidgets.h"
#include "app/TDataModuleUi.h"
#include "app/TMainForm.h"
#include "app/UiDatabases.h"
#include "app/UiDialogs.h"
#include "app/UiPages.h"
#include "app/UiRecords.h"
#include "app/UiSettings.h"

namespace qv {

namespace {
// The editor's loss of focus saves the record; Qt reports it as a focus-out event.
class FocusWatch : public QObject {
public:
    using QObject::QObject;

protected:
    // Hides the placeholder label while the editor has the focus. On focus loss it saves the
    // record, except when the editor's own pop-up menu took the focus. The label is then shown
    // again only if the editor is empty. The event is always passed on, so the editor still sees
    // it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            MainForm->LabelDoc->hide();
        } else if (event->type() == QEvent::FocusOut) {
            // A pop-up menu of the editor takes the focus only for a moment.
            auto* focus = static_cast<QFocusEvent*>(event);
            if (focus->reason() != Qt::PopupFocusReason) DataModuleUi->Records().ActionSaveRecordExecute();
            MainForm->LabelDoc->setVisible(MainForm->MemoDoc->toPlainText().isEmpty());
        }
        return QObject::eventFilter(watched, event);
    }
};

// Shorthands for the UI module's parts; each one reads DataModuleUi at call time.
UiPages& Pages() { return DataModuleUi->Pages(); }
UiDatabases& Databases() { return DataModuleUi->Databases(); }
UiRecords& Records() { return DataModuleUi->Records(); }
UiSettings& Settings() { return DataModuleUi->Settings(); }
}  // namespace

void TMainForm::ConnectHandlers() {
    // Each handler is a lambda with no state of its own that forwards to the UI module, so the
    // module's actions decide everything.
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
    // Relies on the delete entry being the first action of the recent-files menu.
    connect(PopupMenuRecent->actions().constFirst(), &QAction::triggered, this,
            [] { Databases().ActionMenuDeleteRecentExecute(); });
    connect(ButtonDbMore, &QToolButton::clicked, this, [] { Pages().ActionButtonDbOptionsExecute(); });
    connect(toolOption, &QToolButton::clicked, this, [] { Pages().ActionButtonSettingsExecute(); });
    connect(ComboBoxView, &QComboBox::activated, this, [] { Pages().ActionChangeDataViewExecute(); });

    connect(ListViewRecords, &QvListView::itemClickedEx, this, [](int row, const ItemHit& hit) {
        // A click on a record first dismisses the hint, then passes the row and the part that was
        // hit on to the records handler.
        DataModuleUi->ActionButtonHideIKnowExecute();
        Records().OnRecordItemClick(row, hit);
    });
    connect(ListBoxItemRecordTags, &QvListBoxItem::clicked, this, [] { Pages().ActionPageTagExecute(); });
    // The cast assumes PanelMenuBk was created as a QvOverlay; a click on the mask closes it
    // unless a dialog is open.
    connect(static_cast<QvOverlay*>(PanelMenuBk), &QvOverlay::backgroundClicked, this,
            [] { DataModuleUi->Dialogs().HideMaskUnlessDialog(); });
    connect(ButtonIKnow, &QPushButton::clicked, this, [] { DataModuleUi->ActionButtonHideIKnowExecute(); });

    // The filter has the form as its parent, so it lives as long as the form does.
    MemoDoc->installEventFilter(new FocusWatch(this));
    connect(MemoDoc, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { Settings().ShowPopupMenu(MemoDoc->viewport()->mapToGlobal(pos)); });
    connect(MemoDoc, &QPlainTextEdit::textChanged, this, [this] {
        // While the editor has the focus the filter keeps the label hidden; this covers text set
        // while the editor has no focus, such as loading a record.
        if (!MemoDoc->hasFocus()) LabelDoc->setVisible(MemoDoc->toPlainText().isEmpty());
    });
}

void TMainForm::ConnectPageHandlers() {
    connect(ListBoxItemAbout, &QvListBoxItem::clicked, this, [] { Pages().ActionPageAboutExecute(); });
    connect(ButtonStart, &QPushButton::clicked, this, [] { Settings().ActionButtonAboutStartExecute(); });
    connect(SwitchStartup, &QAbstractButton::toggled, this, [] { Settings().ActionChangeStartupExecute(); });
    connect(SwitchMarkdown, &QAbstractButton::toggled, this, [] { Settings().ActionChangeMarkdownExecute(); });
    // Fires once for each step of the spin box, so the handler sees every value in between.
    connect(SpinBoxLock, &QSpinBox::valueChanged, this, [] { Settings().ActionChangePageLockExecute(); });
    connect(SpinBoxFontSize, &QSpinBox::valueChanged, this, [] { Settings().ActionChangeDocFontSizeExecute(); });
    // Reacts when the colour box is left, not on every change of colour inside it.
    connect(ComboColorBoxBk, &QvColorBox::exited, this, [] { Settings().ActionChangeDocBkColorExecute(); });
    connect(ComboColorBoxFont, &QvColorBox::exited, this, [] { Settings().ActionChangeDocFontColorExecute(); });
    connect(ComboBoxUi, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Only colour scheme 0 offers the document colour choices; their rows are shown or hidden
        // before the settings handler runs.
        ListBoxItemDocBkColor->setVisible(index == 0);
        ListBoxItemDocFontColor->setVisible(index == 0);
        Settings().ActionChangeColorProjectExecute();
    });
}

}  // namespace qv
