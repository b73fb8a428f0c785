// The desktop side of the workbench: docking geometry, the freedesktop files
// written under a temporary HOME, the tray, the lock and the links.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "app/platform/DesktopEntries.h"
#include "app/platform/DesktopShellIntegration.h"
#include "app/platform/TerminationSignals.h"
#include "app/platform/X11RawKeys.h"
#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/window/UiDocking.h"
#include "app/workbench/Links.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/Workbench.h"
#include "codec/CodecEntryPoints.h"
#include "codec/KeyCaches.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

// Lets the enum travel through QTest::addColumn and QFETCH, which need every column type
// registered with the meta-type system.
Q_DECLARE_METATYPE(DockDecision::Kind)

namespace {

// The blank inside the path forces the desktop entries to quote it, so the autostart case can
// check for Exec="/opt/quivra app/bin/quivra" and read the same path back with ExecProgramOf.
const QString kExe = QStringLiteral("/opt/quivra app/bin/quivra");

// Decodes the whole file as UTF-8, so the entry written for the launcher's non-Latin name can be
// compared as text.
QString ReadText(const QString& path) { return QString::fromUtf8(ReadBytes(path)); }

// Collects, instead of running, each command the shell layer starts; every call becomes one line
// of program and arguments joined by '|'. A test can then compare the exact order, as
// "update-mime-database|<home>/.local/share/mime" before "xdg-mime|default|…".
struct Commands {
    QStringList lines;
    CommandRunner Runner() {
        // The runner keeps a pointer to this object. In Run, commands is declared before bench, so
        // it is destroyed after the workbench that holds the runner.
        return [this](const QString& program, const QStringList& args) {
            lines << (QStringList{program} + args).join('|');
        };
    }
};

// Options shared by every case: the fixed executable path, the tray mode asked for, raw key
// listening off, and the recording runner in place of real process starts.
DesktopShellIntegration::Options Desktop(Commands* commands, DesktopShellIntegration::TrayMode tray) {
    DesktopShellIntegration::Options options;
    options.exePath = kExe;
    options.tray = tray;
    options.rawKeys = false;
    options.runner = commands->Runner();
    return options;
}

// Owns one started workbench and the commands it ran; shell points into the integration that the
// workbench owns after the move.
struct Run {
    Commands commands;
    DesktopShellIntegration* shell = nullptr;
    std::unique_ptr<Workbench> bench;
    TMainForm* Form() const { return bench->Form(); }
    TDataModuleUi* Ui() const { return bench->Ui(); }
};

// A first run with the desktop layer, taken past the welcome page: the default collection is open.
std::unique_ptr<Run> StartAndOpen(DesktopShellIntegration::TrayMode tray = DesktopShellIntegration::TrayMode::Always) {
    // The shell's address is taken before the move, because the unique_ptr is empty once it is
    // handed to StartFirstRunAndOpen.
    auto run = std::make_unique<Run>();
    auto shell = std::make_unique<DesktopShellIntegration>(Desktop(&run->commands, tray));
    run->shell = shell.get();
    run->bench = StartFirstRunAndOpen(std::move(shell));
    return run;
}

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private slots:
    // Each case starts with an empty home folder, so autostart entries, launchers and MIME files
    // left by an earlier case count for nothing, and with no prompt remembered from a dialog shown
    // before.
    void init() {
        QDir(QDir::homePath()).removeRecursively();
        QDir().mkpath(QDir::homePath());
        UiDialogs::lastPrompt.clear();
    }

    // Sides as the rows use them: 0 none, 1 left, 2 top, 3 right, 4 bottom. A window at x 3 docks
    // while one at x 4 stays, so the edge zone is three pixels. At (0,0) both the left and top
    // zones match and left is picked. A 567-high window at y 233 ends at 800, 100 pixels short of
    // the bottom, and stays. The centre rows expect (515,166), which is ((1440-409)/2,
    // (900-567)/2) rounded down.
    void dockingDecidesTheEdge_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<DockDecision::Kind>("kind");
        QTest::addColumn<int>("side");
        QTest::addColumn<QPoint>("centre");
        const DockDecision::Kind stay = DockDecision::Stay, dock = DockDecision::Dock, centre = DockDecision::Centre;
        // Screen 1440 x 900, window 409 x 567 unless said otherwise.
        QTest::newRow("left at 3 docks left") << QRect(3, 100, 409, 567) << dock << 1 << QPoint();
        QTest::newRow("left at 4, free, stays") << QRect(4, 100, 409, 300) << stay << 0 << QPoint();
        QTest::newRow("right edge") << QRect(1440 - 409 - 3, 100, 409, 300) << dock << 3 << QPoint();
        QTest::newRow("top edge") << QRect(500, 3, 409, 300) << dock << 2 << QPoint();
        QTest::newRow("left wins over top") << QRect(0, 0, 409, 300) << dock << 1 << QPoint();
        QTest::newRow("bottom flush") << QRect(500, 900 - 567, 409, 567) << dock << 4 << QPoint();
        QTest::newRow("bottom deep zone") << QRect(500, 600, 409, 567) << dock << 4 << QPoint();
        QTest::newRow("near bottom, no edge") << QRect(500, 233, 409, 567) << stay << 0 << QPoint();
        QTest::newRow("wholly off to the left") << QRect(-500, 100, 409, 567) << centre << 0 << QPoint(515, 166);
        QTest::newRow("wholly below") << QRect(500, 901, 409, 567) << centre << 0 << QPoint(515, 166);
        QTest::newRow("larger than the screen") << QRect(0, 0, 1500, 567) << stay << 0 << QPoint();
    }

    // The screen is fixed at 1440 x 900; the centre point is compared only for Centre rows, since
    // the others carry an empty point.
    void dockingDecidesTheEdge() {
        QFETCH(QRect, window);
        QFETCH(DockDecision::Kind, kind);
        QFETCH(int, side);
        QFETCH(QPoint, centre);
        const DockDecision decision = DecideDock(window, QSize(1440, 900));
        QCOMPARE(decision.kind, kind);
        QCOMPARE(decision.side, side);
        if (kind == DockDecision::Centre) QCOMPARE(decision.centre, centre);
    }

    // Hidden positions keep a three-pixel strip on screen: left ends at x 3-409 = -406, right at
    // 1437, top at y 3-567, bottom at 897. A window partly off screen along the edge is brought
    // inside: the left row starts at y -40 and ends at 0, and the right row, at y 500, would end
    // at 1067, so it is moved up to 900-567 = 333.
    void slidesEndAtTheStripAndBack_data() {
        QTest::addColumn<int>("side");
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QPoint>("hiddenAt");
        QTest::addColumn<QPoint>("shownAt");
        QTest::newRow("left, top brought inside") << 1 << QRect(2, -40, 409, 567) << QPoint(3 - 409, 0) << QPoint(0, 0);
        QTest::newRow("right, top brought inside")
            << 3 << QRect(1440 - 409, 500, 409, 567) << QPoint(1437, 900 - 567) << QPoint(1440 - 409, 900 - 567);
        QTest::newRow("top") << 2 << QRect(600, 0, 409, 567) << QPoint(600, 3 - 567) << QPoint(600, 0);
        QTest::newRow("bottom") << 4 << QRect(600, 700, 409, 567) << QPoint(600, 897) << QPoint(600, 900 - 567);
    }

    // Each step is applied to the rectangle before the next is asked for, as the roll timer does;
    // the limit of 20 steps only ends a slide that never finishes.
    void slidesEndAtTheStripAndBack() {
        QFETCH(int, side);
        QFETCH(QRect, start);
        QFETCH(QPoint, hiddenAt);
        QFETCH(QPoint, shownAt);
        const QSize screen(1440, 900);
        QRect window = start;
        int ticks = 0;
        // The step lives in the loop's init so it is declared once; the loop breaks with ticks at
        // the index of the finishing step, so ticks <= 3 allows at most four steps.
        for (RollStep step{}; ticks < 20; ++ticks) {
            step = NextRollStep(side, true, window, screen);
            window.moveTopLeft(step.topLeft);
            if (step.finished) break;
        }
        QCOMPARE(window.topLeft(), hiddenAt);
        QVERIFY(ticks <= 3);
        for (ticks = 0; ticks < 20; ++ticks) {
            const RollStep step = NextRollStep(side, false, window, screen);
            window.moveTopLeft(step.topLeft);
            if (step.finished) break;
        }
        QCOMPARE(window.topLeft(), shownAt);
        // With no docked side, a slide reports itself finished on the first step.
        QCOMPARE(NextRollStep(0, true, window, screen).finished, true);
    }

    // The test supplies both screen and cursor, and stops the welcome and roll timers so only the
    // direct calls below move the window. At x 3 the window lies in the left docking zone.
    void theWindowRollsInWhenTheCursorLeavesAndOutOnTheStrip() {
        auto run = StartAndOpen(DesktopShellIntegration::TrayMode::Never);
        TMainForm* form = run->Form();
        UiDocking* docking = form->Docking();
        docking->SetScreenRect(QRect(0, 0, 1440, 900));
        QPointF cursor(1000, 800);
        docking->SetCursorSource([&cursor]() -> std::optional<QPointF> { return cursor; });
        form->TimerWelcome->stop();
        form->TimerRoll->stop();
        form->move(3, 100);
        QCOMPARE(form->frameGeometry().topLeft(), QPoint(3, 100));

        // The real capture timer may already have ticked during start-up, with the real cursor away
        // from the window, and stopped itself: the rule is checked from a running capture.
        cursor = QPointF(100, 200);  // over the window: nothing changes
        form->TimerMouseCapture->start();
        // Calling the timer's slot directly runs exactly one capture tick, without waiting for the
        // timer.
        docking->TimerMouseCaptureTimer();
        QVERIFY(form->TimerMouseCapture->isActive());
        QVERIFY(!form->TimerRoll->isActive());

        cursor = QPointF(1000, 800);
        form->TimerMouseCapture->start();
        docking->TimerMouseCaptureTimer();
        // The cursor is off the window, so the capture stops, records the left edge and starts the
        // roll.
        QVERIFY(!form->TimerMouseCapture->isActive());
        QCOMPARE(docking->dockSide, 1);
        QVERIFY(form->TimerRoll->isActive());
        // Roll ticks are driven by hand, at most ten, until the slide stops its timer.
        for (int i = 0; i < 10 && form->TimerRoll->isActive(); ++i) docking->TimerRollTimer();
        QVERIFY(docking->hidden);
        // Hidden means the right edge of the frame sits at x 3, the strip left on screen.
        QCOMPARE(form->frameGeometry().x(), 3 - form->frameGeometry().width());

        // hidden clears as soon as the slide back starts, not when it ends.
        docking->RollOutIfHidden();
        QVERIFY(!docking->hidden);
        docking->RollOut();  // a slide is running: ignored
        QVERIFY(!docking->rollHide);
        for (int i = 0; i < 10 && form->TimerRoll->isActive(); ++i) docking->TimerRollTimer();
        // Shown again, flush with the left edge.
        QCOMPARE(form->frameGeometry().x(), 0);

        // Without a mouse service the capture stops after one tick and forgets the edge.
        docking->SetCursorSource([]() -> std::optional<QPointF> { return std::nullopt; });
        form->TimerMouseCapture->start();
        docking->TimerMouseCaptureTimer();
        QVERIFY(!form->TimerMouseCapture->isActive());
        QCOMPARE(docking->dockSide, 0);
    }

    void autostartWritesAndRemovesTheEntry() {
        Commands commands;
        DesktopShellIntegration shell(Desktop(&commands, DesktopShellIntegration::TrayMode::Never));
        const QString path = QDir::homePath() + "/.config/autostart/quivra.desktop";
        // The entry belongs under the home's .config/autostart, which init emptied, so the entry
        // starts out missing.
        QCOMPARE(AutostartFilePath(), path);
        QVERIFY(!shell.IsAutoStartOn());
        // Turning autostart off with no entry present neither fails nor leaves a file.
        shell.SetAutoStart(false);  // nothing to remove
        QVERIFY(!QFile::exists(path));

        shell.SetAutoStart(true);
        QVERIFY(QFile::exists(path));
        const QString text = ReadText(path);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // The path is written in double quotes because it contains a blank.
        QVERIFY(text.contains("\nExec=\"/opt/quivra app/bin/quivra\"\n"));
        QCOMPARE(ExecProgramOf(text), kExe);
        QVERIFY(shell.IsAutoStartOn());

        // Another executable, or the same path in other letter case, is not "on".
        DesktopShellIntegration::Options other = Desktop(&commands, DesktopShellIntegration::TrayMode::Never);
        // Differs only in the case of one letter; the entry counts as on only for the exact path.
        other.exePath = "/opt/Quivra app/bin/quivra";
        QVERIFY(!DesktopShellIntegration(other).IsAutoStartOn());

        shell.SetAutoStart(false);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!shell.IsAutoStartOn());
        // Autostart is done with files alone: no command was run.
        QVERIFY(commands.lines.isEmpty());
    }

    // Each row is a path that must come back unchanged from the Exec line: blanks, characters a
    // shell would act on, and a percent sign, which the desktop entry format reads as the start of
    // a field code.
    void execQuotingRoundTrips_data() {
        QTest::addColumn<QString>("exe");
        QTest::newRow("plain") << "/usr/bin/quivra";
        QTest::newRow("blank") << "/home/a b/quivra";
        QTest::newRow("shell characters") << "/tmp/$x`y`\"q\"\\z;&|/quivra";
        QTest::newRow("percent") << "/tmp/100%/quivra";
    }

    void execQuotingRoundTrips() {
        QFETCH(QString, exe);
        QCOMPARE(ExecProgramOf(AutostartEntryText(exe)), exe);
        QCOMPARE(ExecProgramOf(ApplicationEntryText(exe)), exe);
        // Apart from the plain path, no executable may appear raw after Exec=; it has to be quoted
        // or escaped.
        QVERIFY(!AutostartEntryText(exe).contains("Exec=" + exe + "\n") || exe == "/usr/bin/quivra");
    }

    // The empty home has no registration yet. Registering writes the application entry and the
    // MIME package, then runs the MIME database update followed by setting the default handler.
    void fileTypeIsRegisteredOnce() {
        Commands commands;
        DesktopShellIntegration shell(Desktop(&commands, DesktopShellIntegration::TrayMode::Never));
        const QString data = QDir::homePath() + "/.local/share";
        QVERIFY(!FileTypeRegistered());
        shell.RegisterFileType();

        const QString entry = ReadText(data + "/applications/quivra.desktop");
        QVERIFY(entry.contains("\nMimeType=application/x-quivra-database;\n"));
        // The %f after the quoted path is the field code that passes the opened file.
        QVERIFY(entry.contains("\nExec=\"/opt/quivra app/bin/quivra\" %f\n"));
        const QString mime = ReadText(data + "/mime/packages/quivra.xml");
        QVERIFY(mime.contains("<mime-type type=\"application/x-quivra-database\">"));
        QVERIFY(mime.contains("<glob pattern=\"*.qvdbx\"/>"));
        QCOMPARE(commands.lines, QStringList({"update-mime-database|" + data + "/mime",
                                              "xdg-mime|default|quivra.desktop|application/x-quivra-database"}));
        QVERIFY(FileTypeRegistered());

        // A second registration sees the files in place and runs no more commands.
        shell.RegisterFileType();
        QCOMPARE(commands.lines.size(), 2);
        shell.CreateUpdaterKey();
        // On this platform the updater key leaves no folder under .config.
        QVERIFY(!QFileInfo::exists(QDir::homePath() + "/.config/Quivra"));
    }

    // The name is given with a .Lnk extension in mixed case; the launcher drops it, ends in
    // .desktop and keeps the Name without the extension.
    void desktopShortcutIsALauncher() {
        Commands commands;
        DesktopShellIntegration shell(Desktop(&commands, DesktopShellIntegration::TrayMode::Never));
        QVERIFY(QDir().mkpath(QDir::homePath() + "/Desktop"));
        QCOMPARE(DesktopFolderPath(), QDir::homePath() + "/Desktop");
        shell.CreateDesktopShortcut(QString::fromUtf8("奎芙拉.Lnk"));
        const QString path = QDir::homePath() + QString::fromUtf8("/Desktop/奎芙拉.desktop");
        const QString text = ReadText(path);
        QVERIFY(text.contains(QString::fromUtf8("\nName=奎芙拉\n")));
        QCOMPARE(ExecProgramOf(text), kExe);
        // Path= is the folder of the executable, so the program starts in its own directory.
        QVERIFY(text.contains("\nPath=/opt/quivra app/bin\n"));
        QVERIFY(QFileInfo(path).isExecutable());
        // Slashes become underscores, so a name cannot place the launcher outside the desktop
        // folder.
        QCOMPARE(LauncherFileName("a/../b.lnk"), QString("a_.._b.desktop"));

        // A program kept on the desktop gets no launcher beside it.
        QVERIFY(QFile::remove(path));
        // When the executable itself lies in the desktop folder, the free function refuses and the
        // folder stays empty.
        QVERIFY(!CreateDesktopShortcut("Quivra.Lnk", QDir::homePath() + "/Desktop/quivra"));
        QVERIFY(QDir(QDir::homePath() + "/Desktop").isEmpty());
    }

    // With a tray, the last window closing must not quit the application, so close() is refused
    // and only hides, and minimising hides without leaving the minimised state set.
    void closeAndMinimiseOnlyHideWithATray() {
        auto run = StartAndOpen();
        TMainForm* form = run->Form();
        QVERIFY(run->shell->HasTray());
        QVERIFY(run->shell->Tray()->contextMenu() == form->PopupMenuTray);
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        form->show();
        QVERIFY(!form->close());
        QVERIFY(form->isHidden());
        form->show();
        form->showMinimized();
        // QTRY because the hide follows the state change through the event loop.
        QTRY_VERIFY(form->isHidden());
        QVERIFY(!(form->windowState() & Qt::WindowMinimized));

        // The tray's left click brings the window back.
        emit run->shell->Tray()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(form->isVisible());
        // The tray run turned quit-on-last-window off; it is set back so later runs start from the
        // toolkit's default.
        run.reset();
        QApplication::setQuitOnLastWindowClosed(true);

        auto plain = StartAndOpen(DesktopShellIntegration::TrayMode::Never);
        QVERIFY(!plain->shell->HasTray());
        // Without a tray, close is accepted.
        QVERIFY(plain->Form()->close());
    }

    // Normal size shows as an always-on-top tool window; maximised it becomes a plain window
    // without the top hint, and restoring brings both back. The flags change through events, hence
    // QTRY.
    void maximiseLeavesTheTopBand() {
        auto run = StartAndOpen();
        TMainForm* form = run->Form();
        form->showNormal();
        QApplication::processEvents();
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(form->windowType(), Qt::Tool);
        form->showMaximized();
        QTRY_VERIFY(!(form->windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(form->windowType(), Qt::Window);
        QVERIFY(form->isVisible());
        form->showNormal();
        QTRY_VERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(form->windowType(), Qt::Tool);
        QVERIFY(form->isVisible());
        run.reset();
        QApplication::setQuitOnLastWindowClosed(true);
    }

    void lockSwitchesTheTrayAndTheMainEntryAsksOnce() {
        auto run = StartAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        QVERIFY(run->bench->Db()->IsOpened());
        QCOMPARE(run->shell->CurrentTray(), TrayKind::Normal);
        form->show();
        form->ShowDrawer();

        // Locking hides the window and the drawer and switches the tray icon, but the collection
        // stays open.
        form->MenuItemLockDb->trigger();
        QVERIFY(ui->locked);
        QVERIFY(form->isHidden());
        QVERIFY(!form->DrawerShown());
        QCOMPARE(run->shell->CurrentTray(), TrayKind::Locked);
        QCOMPARE(run->shell->Tray()->toolTip(), ui->TranslateKey("TrayIcon"));
        QVERIFY(run->bench->Db()->IsOpened());

        // With the window hidden, the main entry asks for the collection's password in an input
        // dialog captioned with its path; a second trigger returns the same dialog instead of
        // opening another.
        form->MenuItemMain->trigger();
        QvInputDialog* dialog = ui->Dialogs().OpenInput();
        QVERIFY(dialog);
        QCOMPARE(dialog->Caption(), DataFilePath("db.qvdbx"));
        form->MenuItemMain->trigger();
        QCOMPARE(ui->Dialogs().OpenInput(), dialog);
        QVERIFY(form->isHidden());

        // The first-run collection accepts the empty answer, which unlocks and shows the window
        // again.
        dialog->Answer({QString()}, true);
        QApplication::processEvents();
        QVERIFY(!ui->locked);
        QVERIFY(form->isVisible());
        QCOMPARE(run->shell->CurrentTray(), TrayKind::Normal);
        run.reset();
        QApplication::setQuitOnLastWindowClosed(true);
    }

    // Each row names one question left open when the lock comes; the test body dispatches on the
    // string.
    void theLockAnswersEveryOpenQuestionWithCancel_data() {
        QTest::addColumn<QString>("question");
        QTest::newRow("delete confirmation") << "delete";
        QTest::newRow("record password change") << "password";
        QTest::newRow("export file dialog") << "export";
        QTest::newRow("record menu") << "menu";
    }

    void theLockAnswersEveryOpenQuestionWithCancel() {
        QFETCH(QString, question);
        auto run = StartAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        form->show();
        QvRecordEdit edit{u"", u"", u"Secret title\nbody", u"", u"", u""};
        QVERIFY(run->bench->Db()->SaveRecord(edit));
        QApplication::processEvents();
        // Selects the saved record, so the record actions below act on it.
        ui->SetCurrentRow(0);

        // QPointer turns null if the widget is deleted, so the check below also fails for a
        // question destroyed before it was shown.
        QPointer<QWidget> open;
        if (question == "delete") {
            ui->RecordMenu().ActionWorkRecordDeleteExecute();
            open = WaitForConfirm(ui);
        } else if (question == "password") {
            ui->RecordMenu().ActionModifyRecordPasswordExecute();
            open = WaitForInput(ui);
        } else if (question == "export") {
            ui->RecordMenu().ActionWorkExportExecute();
            open = ui->RecordMenu().OpenFileDialog();
        } else {
            form->ShowRecordMenu(0);
            open = form->PanelMenu;
        }
        QVERIFY(open && open->isVisible());

        form->MenuItemLockDb->trigger();
        QApplication::processEvents();
        QVERIFY(ui->locked);
        // Nothing is left to answer, and no window shows the record's title.
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY2(window->isHidden(), qPrintable(window->objectName()));
        // The lock leaves no dialog counted as open and no mask over the form.
        QVERIFY(!ui->dialogOpen);
        QVERIFY(form->LayoutMask->isHidden());
        // Answered as cancelled: the record is still there, unlocked and unchanged.
        run->bench->Db()->ReloadRecords();
        QCOMPARE(form->ListViewRecords->Model()->Count(), 1);
        // The password change was cancelled, so the record never got the locked flag.
        QCOMPARE(form->ListViewRecords->Model()->ItemAt(0)->tag & kFlagLocked, 0);

        // The unlock asks for the collection's password only.
        form->MenuItemMain->trigger();
        QvInputDialog* unlock = WaitForInput(ui);
        QVERIFY(unlock);
        QCOMPARE(unlock->Caption(), DataFilePath("db.qvdbx"));
        unlock->Answer({QString()}, true);
        QApplication::processEvents();
        QVERIFY(!ui->locked);
        QVERIFY(form->isVisible());
        QVERIFY(form->LayoutMask->isHidden());
        run.reset();
        QApplication::setQuitOnLastWindowClosed(true);
    }

    // The workbench is started without opening a collection, so it rests on the welcome page; F2
    // must then do nothing, and after Start opens the default collection the same key locks it.
    void focusKeyLocksOnlyAnOpenCollection() {
        auto run = std::make_unique<Run>();
        auto shell = std::make_unique<DesktopShellIntegration>(
            Desktop(&run->commands, DesktopShellIntegration::TrayMode::Never));
        run->shell = shell.get();
        run->bench = std::make_unique<Workbench>(std::move(shell));
        run->bench->Start();
        QVERIFY(!run->shell->RawKeysActive());
        auto* key = run->Form()->findChild<QShortcut*>("ShortcutLockKey");
        QVERIFY(key);
        QCOMPARE(key->key(), QKeySequence(Qt::Key_F2));
        emit key->activated();
        QVERIFY(!run->Ui()->locked);  // no collection yet

        QTest::mouseClick(run->Form()->ButtonStart, Qt::LeftButton);
        QApplication::processEvents();
        emit key->activated();
        QVERIFY(run->Ui()->locked);
        QCOMPARE(run->shell->CurrentTray(), TrayKind::Locked);
    }

    // With no tray icon to bring the window back, locking opens the password prompt at once.
    void withoutATrayTheLockAsksForThePasswordAtOnce() {
        auto run = StartAndOpen(DesktopShellIntegration::TrayMode::Never);
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        QVERIFY(!run->shell->HasTray());
        form->show();
        ui->LinksLock().LockDatabase();
        QVERIFY(ui->locked);
        QVERIFY(form->isHidden());
        QvInputDialog* dialog = ui->Dialogs().OpenInput();
        QVERIFY2(dialog, "nothing else could bring the window back");
        QCOMPARE(dialog->Caption(), DataFilePath("db.qvdbx"));

        dialog->Answer({QString()}, true);
        QApplication::processEvents();
        QVERIFY(!ui->locked);
        QVERIFY(form->isVisible());
    }

    void theLockDropsTheCodecsKeys() {
        auto run = StartAndOpen(DesktopShellIntegration::TrayMode::Never);
        TDataModuleUi* ui = run->Ui();
        const std::string recordKey = Utf16ToUtf8(ui->Db().GetConfig().recordKey);
        QVERIFY(!recordKey.empty());
        // Encrypting one field with the record key leaves that key cached on this thread; the lock
        // must drop every cached key.
        CryptShortField(u"a title", ui->Db().GetConfig().recordKey, true);
        QVERIFY(ThreadHoldsCachedKey(recordKey));
        ui->LinksLock().LockDatabase();
        QVERIFY(ui->locked);
        QVERIFY(!ThreadHoldsCachedKey());
    }

    void terminationSignalsAskForTheEnd_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // The signal is raised only once the loop runs, so it arrives during exec. The handler's slot
    // ends the loop with 0, while the 30-second timer ends it with 1 and marks the run as timed
    // out.
    void terminationSignalsAskForTheEnd() {
        QFETCH(int, number);
        TerminationSignals handler;
        QVERIFY(handler.IsInstalled());
        QSignalSpy asked(&handler, &TerminationSignals::endRequested);
        connect(&handler, &TerminationSignals::endRequested, this, [] { QCoreApplication::exit(0); });
        bool timedOut = false;
        QTimer::singleShot(0, [number] { ::raise(number); });
        QTimer::singleShot(30000, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        // The process is still here: the signal reached the loop instead of ending it.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
        // One raise gives exactly one request.
        QCOMPARE(asked.count(), 1);
    }

    // The handler runs between any two instructions, also between a failed call and the read of its
    // errno; signals that find the pipe full must leave errno as it was.
    void aTerminationSignalKeepsErrno() {
        TerminationSignals handler;
        QVERIFY(handler.IsInstalled());
        QSignalSpy asked(&handler, &TerminationSignals::endRequested);
        // Far more than the pipe holds, none read meanwhile.
        for (int i = 0; i < 20000; ++i) {
            // errno is set before each signal, so any change can only come from the handler.
            errno = EDOM;
            ::raise(SIGTERM);
            // Reports the first signal that changed errno, with its count.
            if (errno != EDOM) QFAIL(qPrintable(QString("errno became %1 at signal %2").arg(errno).arg(i + 1)));
        }
        // The queued requests reach the loop once it spins; at least one has to arrive.
        QTRY_VERIFY(!asked.isEmpty());
    }

    // A logout or a kill ends a run that has a tray as the tray's Exit does: the edit on the record page
    // saved, the window's place written. Closing the window with a tray only hides it, and a loop asked to
    // end stays when a window refuses to close before the others are closed.
    void oneTerminationSignalEndsARunWithATray() {
        auto run = StartAndOpen();
        TMainForm* form = run->Form();
        QVERIFY(run->shell->HasTray());
        // Under X11 the tray shows its icon in a window of its own. A few stand in for it, so that whatever
        // order the windows are closed in, one comes after the main window.
        std::vector<std::unique_ptr<QWidget>> trayWindows;
        for (int i = 0; i < 8; ++i) {
            trayWindows.push_back(std::make_unique<QWidget>());
            trayWindows.back()->show();
        }
        TerminationSignals handler;
        QVERIFY(handler.IsInstalled());
        // Each end request ends the run as the tray's Exit does.
        connect(&handler, &TerminationSignals::endRequested, this, [&run] { run->bench->EndRun(); });
        // The first run's welcome slide would carry the window to the top edge a second after the start,
        // whenever a loaded machine lets the timer come first: the window stays where it is put.
        form->TimerWelcome->stop();
        form->TimerRoll->stop();
        form->move(123, 77);
        // Opens a new record in the editor; the text typed next stays unsaved until the run ends.
        QTest::mouseClick(form->toolAdd, Qt::LeftButton);
        form->MemoDoc->setFocus();
        // Focus arrives through events, hence the wait before typing.
        QTRY_VERIFY(form->MemoDoc->hasFocus());
        form->MemoDoc->insertPlainText("kept at the end");

        bool timedOut = false;
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QTimer::singleShot(20000, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        const int result = QCoreApplication::exec();
        QVERIFY2(!timedOut, "one signal ended the run");
        QCOMPARE(result, 0);
        // The end of the run saved the edit as a record, so the open record has a uuid the store
        // knows.
        const QString uuid = run->Ui()->openRecord.uuid;
        QVERIFY(!uuid.isEmpty());
        QVERIFY(run->bench->Db()->HasRecord(ToText(uuid)));
        // Shut down and destroyed before the settings are read, so the state written at the end is
        // on disk: first run over, and the window at the place it was moved to.
        run->bench->Shutdown();
        run.reset();
        QApplication::setQuitOnLastWindowClosed(true);
        QvUiState stored;
        QVERIFY(SettingsFile().LoadSaveUiState(stored, true));
        QCOMPARE(stored.firstRun, uint8_t(0));
        QCOMPARE(QPoint(stored.left, stored.top), QPoint(123, 77));
    }

    void rawKeyEventsAreRecognised_data() {
        QTest::addColumn<int>("responseType");
        QTest::addColumn<int>("extension");
        QTest::addColumn<int>("eventType");
        QTest::addColumn<int>("detail");
        QTest::addColumn<bool>("locks");
        QTest::newRow("F2 pressed") << 35 << 131 << 13 << 68 << true;
        QTest::newRow("F2 pressed, sent flag") << (35 | 0x80) << 131 << 13 << 68 << true;
        QTest::newRow("F2 released") << 35 << 131 << 14 << 68 << false;
        QTest::newRow("other key") << 35 << 131 << 13 << 67 << false;
        QTest::newRow("other extension") << 35 << 77 << 13 << 68 << false;
        QTest::newRow("core key press") << 2 << 131 << 13 << 68 << false;
    }

    // Builds a 32-byte event in host byte order: response type at byte 0, extension at byte 1,
    // event type at bytes 8-9, detail at bytes 16-19. Each row changes one field from the row that
    // locks.
    void rawKeyEventsAreRecognised() {
        QFETCH(int, responseType);
        QFETCH(int, extension);
        QFETCH(int, eventType);
        QFETCH(int, detail);
        QFETCH(bool, locks);
        unsigned char event[32] = {};
        event[0] = static_cast<unsigned char>(responseType);
        event[1] = static_cast<unsigned char>(extension);
        const uint16_t type = static_cast<uint16_t>(eventType);
        const uint32_t code = static_cast<uint32_t>(detail);
        std::memcpy(event + 8, &type, 2);
        std::memcpy(event + 16, &code, 4);
        // Asks with extension 131 and key 68; only the rows with the same event type and detail,
        // with or without the 0x80 bit in the response type, count.
        QCOMPARE(IsRawKeyPress(event, 131, 68), locks);
        // A null event never counts.
        QVERIFY(!IsRawKeyPress(nullptr, 131, 68));
    }

    // The idle time comes from the test instead of the desktop; the timer polls through
    // TimerLockTimer, called here by hand.
    void idleLockComesAfterTheConfiguredMinutes() {
        auto run = StartAndOpen(DesktopShellIntegration::TrayMode::Never);
        TDataModuleUi* ui = run->Ui();
        quint32 idleMs = 0;
        ui->LinksLock().SetIdleSource([&idleMs] { return idleMs; });
        run->Form()->SpinBoxLock->setValue(2);
        QVERIFY(ui->TimerLock->isActive());
        // With the spin box at 2 the timer runs every 2000 ms.
        QCOMPARE(ui->TimerLock->interval(), 2000);

        for (quint32 ms : {0u, 30000u, 60000u, 60999u}) {
            idleMs = ms;
            ui->LinksLock().TimerLockTimer();
            // Idle times up to 60999 ms leave the collection unlocked; 61000 ms locks it and stops
            // the timer.
            QVERIFY2(!ui->locked, qPrintable(QString::number(ms)));
        }
        idleMs = 61000;
        ui->LinksLock().TimerLockTimer();
        QVERIFY(ui->locked);
        QVERIFY(!ui->TimerLock->isActive());
        QCOMPARE(run->shell->CurrentTray(), TrayKind::Locked);
    }

    void openUrlPutsTheSchemeInFront_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");
        QTest::newRow("blanks around") << " \thost/a \n"
                                       << "http://host/a";
        QTest::newRow("upper-case scheme") << "HTTP://host"
                                           << "http://HTTP://host";
        QTest::newRow("https unchanged") << "https://host/x"
                                         << "https://host/x";
        QTest::newRow("http unchanged") << "http://host"
                                        << "http://host";
        QTest::newRow("blank only") << "   "
                                    << "";
    }

    void openUrlPutsTheSchemeInFront() {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        QCOMPARE(PreparedUrl(text), opened);
        QStringList seen;
        // Replaces the real opener so the URLs are collected, and is reset to nullptr so later
        // cases open nothing through this lambda.
        SetUrlOpener([&seen](const QUrl& url) { seen << url.toString(); });
        OpenUrl(text);
        SetUrlOpener(nullptr);
        QCOMPARE(seen.size(), opened.isEmpty() ? 0 : 1);
    }

    // Rows: mailto in any letter case counts, .com needs at least one character before it, and a
    // blank before .com fails the text even with b.net later.
    void looksLikeUrl_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("result");
        QTest::newRow("mailto any case") << "MailTo:a@b" << true;
        QTest::newRow("one letter .com") << "a.com" << true;
        QTest::newRow(".com alone") << ".com" << false;
        QTest::newRow("io with path") << "abc.io/path" << true;
        QTest::newRow("word") << "word" << false;
        QTest::newRow("blank before .com, .net later") << "a .com b.net" << false;
        QTest::newRow("svn") << "svn://host" << true;
        QTest::newRow("empty") << "" << false;
    }

    void looksLikeUrl() {
        QFETCH(QString, text);
        QFETCH(bool, result);
        QCOMPARE(LooksLikeUrl(text), result);
    }

    void linkActionsOpenTheirPages() {
        auto run = StartAndOpen(DesktopShellIntegration::TrayMode::Never);
        TMainForm* form = run->Form();
        QStringList seen;
        SetUrlOpener([&seen](const QUrl& url) { seen << url.toString(); });
        QTest::mouseClick(form->toolHelp, Qt::LeftButton);
        form->EditUrl->setText(" example.org/a ");
        form->EditUrl->findChild<QAction*>("EditUrlButton")->trigger();
        SetUrlOpener(nullptr);
        QCOMPARE(seen, QStringList({run->Ui()->TranslateKey("UrlHelp"), "http://example.org/a"}));
    }
};

// The suite runs through the shared workbench runner.
int main(int argc, char** argv) { return RunWorkbenchSuite<TestDesktop>(argc, argv); }

#include "test_desktop.moc"
