// The window's own answers to its controls, those that need nothing of the workbench: the
// keyboard between the search field and the record list, the recent list's menu, the editor's
// hint and the colour rows of the custom scheme.
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>

#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"

namespace qv {

void TMainForm::ConnectControls() {
    connect(ListViewRecent, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenuRecent->popup(ListViewRecent->viewport()->mapToGlobal(pos)); });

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

    connect(MemoDoc, &QPlainTextEdit::textChanged, this, [this] {
        if (!MemoDoc->hasFocus()) LabelDoc->setVisible(MemoDoc->toPlainText().isEmpty());
    });
    connect(ComboBoxUi, &QComboBox::currentIndexChanged, this, [this](int index) {
        ListBoxItemDocBkColor->setVisible(index == 0);
        ListBoxItemDocFontColor->setVisible(index == 0);
    });
}

}  // namespace qv
