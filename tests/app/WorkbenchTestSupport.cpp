/*
 * Drives a Workbench through its main form for tests: starting runs, clicking rows, tag buttons
 * and views, typing into and answering dialogs, sending drag events and isolating the environment.
 * Most helpers end with QApplication::processEvents so the next check sees the click's effect. A
 * QVERIFY inside a void helper records the failure and returns from the helper only, so the
 * calling test keeps running and must check its own outcome.
 */
#include "tests/app/WorkbenchTestSupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/window/UiDocking.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiProgress.h"
#include "store/collection/TDataModuleDb.h"

namespace qv::test {

std::unique_ptr<Workbench> StartRun(std::unique_ptr<ShellIntegration> shell, const QString& fileToOpen) {
    auto run = std::make_unique<Workbench>(std::move(shell));
    run->Start(fileToOpen);
    // Before the first event: the capture timer must never tick with wherever the real pointer is.
    TMainForm* form = run->Form();
    form->Docking()->SetCursorSource(
        [form]() -> std::optional<QPointF> { return QPointF(form->frameGeometry().center()); });
    QApplication::processEvents();
    return run;
}

std::unique_ptr<Workbench> StartFirstRunAndOpen(std::unique_ptr<ShellIntegration> shell) {
    auto run = StartRun(std::move(shell));
    QTest::mouseClick(run->Form()->ButtonStart, Qt::LeftButton);
    QApplication::processEvents();
    return run;
}

void ForgetEarlierRuns() {
    // Also clears UiDialogs::lastPrompt, which, as a static, would otherwise carry over between
    // runs in the same process.
    QDir(DataFolder()).removeRecursively();
    UiDialogs::lastPrompt.clear();
}

void Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

QStringList AddRecords(Workbench& run, const QStringList& docs, const QString& link) {
    QStringList uuids;
    for (const QString& doc : docs) {
        QvRecordEdit edit;
        edit.doc = ToText(doc);
        edit.url = ToText(link);
        // Stops at the first failed save and returns an empty list; records saved before it stay
        // in the collection. SaveRecord fills edit.uuid.
        if (!run.Db()->SaveRecord(edit)) return {};
        uuids << ToQ(edit.uuid);
    }
    QApplication::processEvents();
    return uuids;
}

void ClickRow(QvListView* list, int row, int x) {
    const QRect rect = list->RowRect(row);
    // A negative x counts from the right edge, so x = -20 clicks 20 pixels left of rect.right().
    // The click always lands 14 pixels below the row's top.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(x < 0 ? rect.right() + x : rect.left() + x, rect.top() + 14));
    QApplication::processEvents();
}

void ClickTagButton(QvListView* list, int row, int button) {
    const QvListItem* item = list->Model()->ItemAt(row);
    QVERIFY(item);
    // The layout comes from the delegate's own LayoutOf for this rectangle and edit mode, so the
    // click hits the centre of the button as it is painted.
    const ItemLayout layout = list->Delegate()->LayoutOf(list->RowRect(row), *item, list->Model()->EditMode());
    QVERIFY(button < static_cast<int>(layout.tagButtons.size()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      layout.tagButtons[static_cast<std::size_t>(button)].first.center());
    QApplication::processEvents();
}

void ChooseView(TMainForm* form, int view) {
    QTest::mouseClick(form->toolMore, Qt::LeftButton);
    QVERIFY(form->DrawerShown());
    QComboBox* views = form->ComboBoxView;
    views->setFocus(Qt::TabFocusReason);
    // When the combo already shows the target, one step away first makes the loops below step back
    // by key. For example, view 0 at index 0 goes Down to 1, then Up to 0.
    if (views->currentIndex() == view) QTest::keyClick(views, view > 0 ? Qt::Key_Up : Qt::Key_Down);
    while (views->currentIndex() < view) QTest::keyClick(views, Qt::Key_Down);
    while (views->currentIndex() > view) QTest::keyClick(views, Qt::Key_Up);
    // If choosing a view left the drawer open, a click near the right edge of the main view closes
    // it.
    if (form->DrawerShown())
        QTest::mouseClick(form->MultiViewMain, Qt::LeftButton, {}, QPoint(form->width() - 10, form->height() / 2));
    QApplication::processEvents();
    QVERIFY(!form->DrawerShown());
}

// A loaded machine may take long to show a dialog: the wait is for the dialog, the limit only ends a failing test.
constexpr int kDialogWaitMs = 30000;

QvInputDialog* WaitForInput(TDataModuleUi* ui, const QPointer<QvInputDialog>& previous) {
    QvInputDialog* open = nullptr;
    const auto shown = [&] {
        open = ui->Dialogs().OpenInput();
        // A dialog equal to previous is skipped, so one still open from an earlier step is not
        // taken for the new one.
        return open && open != previous && open->isVisible();
    };
    return QTest::qWaitFor(shown, kDialogWaitMs) ? open : nullptr;
}

QMessageBox* WaitForConfirm(TDataModuleUi* ui) {
    QMessageBox* box = nullptr;
    const auto shown = [&] {
        box = ui->Dialogs().OpenConfirm();
        return box && box->isVisible();
    };
    return QTest::qWaitFor(shown, kDialogWaitMs) ? box : nullptr;
}

BarWatch::BarWatch(std::function<void(int)> also) : also_(std::move(also)) {
    StoreProgress->SetRepaintHook([this] {
        QWidget* overlay = StoreProgress->Overlay();
        auto* bar = overlay ? overlay->findChild<QProgressBar*>() : nullptr;
        // shown and steady can only turn false. shown does so once any repaint finds no visible
        // overlay with a bar, and steady once the bar's value drops below the last value seen.
        shown = shown && bar && overlay->isVisible();
        if (bar) {
            steady = steady && bar->value() >= lastValue;
            lastValue = bar->value();
        }
        ++repaints;
        if (also_) also_(repaints);
    });
}

BarWatch::~BarWatch() { StoreProgress->SetRepaintHook(nullptr); }

bool DragAndDrop(QWidget* target, QMimeData* mime, bool drop) {
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // The result is what the move event reported, read before any drop is sent.
    const bool taken = move.isAccepted() && move.dropAction() == Qt::CopyAction;
    if (drop) {
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QApplication::processEvents();
    }
    return taken;
}

QMimeData* FileDrag(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

void TypeText(QWidget* field, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair goes out as one key event, so a character outside the basic plane is
        // typed whole rather than as two halves.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text.mid(i, pair ? 2 : 1), Qt::NoModifier);
        if (pair) ++i;
    }
}

void TypeAndAccept(QvInputDialog* dialog, const QStringList& values) {
    QVERIFY(dialog);
    // Only as many fields as both the list and the dialog have are typed.
    for (int field = 0; field < values.size() && field < dialog->FieldCount(); ++field)
        TypeText(dialog->Field(field), values[field]);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QApplication::processEvents();
}

void AnswerConfirm(QMessageBox* box, bool yes) {
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    QApplication::processEvents();
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void IsolateHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    QDir().mkpath(home + "/tmp");
    qputenv("TMPDIR", (home + "/tmp").toUtf8());
    // With the XDG variables unset, locations fall back to paths under the new HOME. The offscreen
    // platform is set only when no platform was chosen already.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"})
        qunsetenv(name);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace qv::test
