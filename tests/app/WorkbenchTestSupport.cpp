#include "tests/app/WorkbenchTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include "app/QvInputDialog.h"
#include "app/QvListView.h"
#include "app/SettingsFile.h"
#include "app/TMainForm.h"
#include "app/UiDialogs.h"
#include "app/UiDocking.h"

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

void ClickRow(QvListView* list, int row, int x) {
    const QRect rect = list->RowRect(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(x < 0 ? rect.right() + x : rect.left() + x, rect.top() + 14));
    QApplication::processEvents();
}

QvInputDialog* WaitForInput(TDataModuleUi* ui, QvInputDialog* previous) {
    for (int i = 0; i < 50; ++i) {
        QvInputDialog* open = ui->Dialogs().OpenInput();
        if (open && open != previous && open->isVisible()) return open;
        QTest::qWait(10);
    }
    return nullptr;
}

QMessageBox* WaitForConfirm(TDataModuleUi* ui) {
    for (int i = 0; i < 50; ++i) {
        QMessageBox* box = ui->Dialogs().OpenConfirm();
        if (box && box->isVisible()) return box;
        QTest::qWait(10);
    }
    return nullptr;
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
