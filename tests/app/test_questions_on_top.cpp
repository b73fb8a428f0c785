// Every question of the workbench is a part of its window: a transient child of the main window that
// shares its stay-on-top state, shown only once the window is on screen (or in its place while the window
// is hidden by the lock), active and with the keyboard in its field. A dialog that is none of these opens
// behind a window kept on top, where nobody can see what to type into.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <memory>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiLinksLock.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/TrayShell.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

bool OnTop(const QWidget* widget) { return widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

bool OnScreen(const QWidget* window) {
    return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

// For each dialog, whether the main window was on screen when the dialog first showed.
class ShowWatch : public QObject {
public:
    ShowWatch() { qApp->installEventFilter(this); }
    ~ShowWatch() override { qApp->removeEventFilter(this); }
    bool WindowWasOnScreen(QDialog* dialog) const { return shownOverWindow_.value(dialog, false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && !shownOverWindow_.contains(dialog))
                shownOverWindow_.insert(dialog, OnScreen(MainForm));
        }
        return false;
    }

private:
    QHash<QDialog*, bool> shownOverWindow_;
};

enum class Asked { AtStart, TrayUnlock, LockKeyWithoutTray, HandOverWhileLocked, HandOverOfLockedFile };

}  // namespace

Q_DECLARE_METATYPE(Asked)

class TestQuestionsOnTop : public QObject {
    Q_OBJECT

    // The dialog is shown over the window (or in its place while the window is hidden by the lock), belongs
    // to it, and holds the keyboard.
    static void ExpectOverWindow(QDialog* dialog, TMainForm* form, QWidget* focus, bool windowShown,
                                 const ShowWatch& shows) {
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), form);
        QVERIFY(dialog->windowHandle());
        QVERIFY(form->windowHandle());
        QCOMPARE(dialog->windowHandle()->transientParent(), form->windowHandle());
        QCOMPARE(OnTop(dialog), OnTop(form));
        QCOMPARE(form->isVisible(), windowShown);
        if (windowShown) QVERIFY2(shows.WindowWasOnScreen(dialog), "the dialog showed before its window");
        QTRY_COMPARE(QApplication::activeModalWidget(), dialog);
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        QTRY_COMPARE(QApplication::focusWidget(), focus);
    }

private slots:
    void init() { ForgetEarlierRuns(); }

    void aPasswordQuestionIsOnTopOfItsWindowWithTheKeyboard_data() {
        QTest::addColumn<Asked>("asked");
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("at a start") << Asked::AtStart << true;
        QTest::newRow("the tray's unlock") << Asked::TrayUnlock << false;
        QTest::newRow("the lock key without a tray") << Asked::LockKeyWithoutTray << false;
        QTest::newRow("another start while locked") << Asked::HandOverWhileLocked << false;
        QTest::newRow("another start's collection") << Asked::HandOverOfLockedFile << true;
    }

    void aPasswordQuestionIsOnTopOfItsWindowWithTheKeyboard() {
        QFETCH(Asked, asked);
        QFETCH(bool, windowShown);
        const bool tray = asked != Asked::LockKeyWithoutTray;
        auto shell = [tray]() -> std::unique_ptr<ShellIntegration> {
            if (tray) return std::make_unique<TrayShell>();
            return std::make_unique<StubShellIntegration>();
        };
        auto run = StartFirstRunAndOpen(shell());
        const QString other = DataFilePath("other.qvdbx");
        if (asked == Asked::HandOverOfLockedFile) {
            TDataModuleDb store;
            QVERIFY(store.CreateDatabase(ToText(other)) && store.OpenDatabase(ToText(other), u""));
            QVERIFY(store.ChangeDatabasePassword(u"", u"secret"));
        } else {
            QVERIFY(run->Db()->ChangeDatabasePassword(u"", u"secret"));
        }
        ShowWatch shows;
        if (asked == Asked::AtStart) {
            // The next start opens the same collection, which now has a password: asked while it opens.
            run.reset();
            run = StartRun(shell());
        }
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        switch (asked) {
            case Asked::AtStart:
                break;
            case Asked::TrayUnlock:
                ui->LinksLock().LockDatabase();
                ui->LinksLock().ActionMenuMainExecute();
                break;
            case Asked::LockKeyWithoutTray:
                ui->LinksLock().LockDatabase();
                break;
            case Asked::HandOverWhileLocked:
                ui->LinksLock().LockDatabase();
                run->ShowForAnotherStart();
                break;
            case Asked::HandOverOfLockedFile:
                form->hide();
                run->ShowForAnotherStart(other);
                break;
        }
        QPointer<QvInputDialog> dialog = WaitForInput(ui);
        QVERIFY(dialog);
        ExpectOverWindow(dialog, form, dialog->Field(0), windowShown, shows);
        QCOMPARE(ui->locked, !windowShown);
        TypeText(dialog->Field(0), "secret");
        QTest::keyClick(dialog->Field(0), Qt::Key_Return);
        QTRY_VERIFY(!dialog);
        QVERIFY(run->Db()->IsOpened());
        QVERIFY(!ui->locked);
        QVERIFY(form->isVisible());
    }

    // A window that is not kept on top (maximised) has questions that are not either, and a question open
    // while the window changes follows it.
    void aQuestionTakesTheStayOnTopStateOfItsWindow() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        ShowWatch shows;
        StubShellIntegration shell;
        ui->Dialogs().AskConfirm("first", kConfirmDeleteRecord);
        QPointer<QMessageBox> onTop = WaitForConfirm(ui);
        QVERIFY(onTop);
        QVERIFY(OnTop(form));
        ExpectOverWindow(onTop, form, onTop->defaultButton(), true, shows);

        shell.WindowMaximised(form, true);
        QVERIFY(!OnTop(form));
        QTRY_VERIFY(!OnTop(onTop));
        QTRY_COMPARE(onTop->windowHandle()->transientParent(), form->windowHandle());
        QVERIFY(onTop->isVisible());
        AnswerConfirm(onTop, false);
        QTRY_VERIFY(!onTop);

        ui->Dialogs().AskConfirm("second", kConfirmDeleteRecord);
        QMessageBox* below = WaitForConfirm(ui);
        QVERIFY(below && below != onTop);
        ExpectOverWindow(below, form, below->defaultButton(), true, shows);
        AnswerConfirm(below, false);
    }

    // Locked away before the window came on screen, a question waiting for it is answered No like every
    // open one: nothing is left to show over the hidden collection.
    void theLockCancelsAQuestionStillWaitingForItsWindow() {
        auto run = StartFirstRunAndOpen(std::make_unique<TrayShell>());
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        form->hide();
        ui->Dialogs().AskConfirm("asked while hidden", kConfirmDeleteRecord);
        QPointer<QMessageBox> waiting = ui->Dialogs().OpenConfirm();
        QVERIFY(waiting);
        QVERIFY(!waiting->isVisible());
        QVERIFY(ui->dialogOpen);
        ui->LinksLock().LockDatabase();
        QVERIFY(!ui->dialogOpen);
        QTRY_VERIFY(!waiting);
        ui->LinksLock().ActionMenuMainExecute();
        QvInputDialog* unlock = WaitForInput(ui);
        QVERIFY(unlock);
        unlock->Answer({"wrong"}, false);
    }
};

int main(int argc, char** argv) { return RunWorkbenchSuite<TestQuestionsOnTop>(argc, argv); }

#include "test_questions_on_top.moc"
