#include "tests/app/WorkbenchTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/window/TMainForm.h"
#include "app/window/UiDocking.h"
#include "app/workbench/UiDialogs.h"

namespace qv::test {

std::unique_ptr<Workbench> StartRun(std::unique_ptr<ShellIntegration> shell) {
    auto run = std::make_unique<Workbench>(std::move(shell));
    run->Start();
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
    QDir(DataFolder()).removeRecursively();
    UiDialogs::lastPrompt.clear();
}

void Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void ClickRow(QvListView* list, int row, int x) {
    const QRect rect = list->RowRect(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(x < 0 ? rect.right() + x : rect.left() + x, rect.top() + 14));
    QApplication::processEvents();
}

// A loaded machine may take long to show a dialog: the wait is for the dialog, the limit only ends a failing test.
constexpr int kDialogWaitMs = 5000;

QvInputDialog* WaitForInput(TDataModuleUi* ui, QvInputDialog* previous) {
    QvInputDialog* open = nullptr;
    const auto shown = [&] {
        open = ui->Dialogs().OpenInput();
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

void AnswerConfirm(QMessageBox* box, bool yes) {
    box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    QApplication::processEvents();
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void IsolateHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    QDir().mkpath(home + "/tmp");
    qputenv("TMPDIR", (home + "/tmp").toUtf8());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR"})
        qunsetenv(name);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace qv::test
