// Long store work in the workbench shows a bar over the window while it runs, and nothing that would
// reach the store meanwhile runs before it is done.
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"
#include "app/workbench/NetBridge.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/Workbench.h"
#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

QString WriteCsv(const QTemporaryDir& dir, int rows) {
    const QString path = dir.filePath("many.csv");
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << "quivra,version:19, " << rows << " items\r\n"
        << "created time,title,url,favorited,mask,tip,login,password,content\r\n";
    for (int i = 0; i < rows; ++i) {
        out << "\"" << 1600000000 + i << "\",\"Row " << i << "\",\"\",\"0\",\"\",\"\",\"\",\"\",\"Row " << i
            << "\nbody\"\r\n";
    }
    return path;
}

}  // namespace

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void init() { ForgetEarlierRuns(); }

    void aLongImportShowsTheBarAndWhatIsPostedWaits() {
        auto run = StartFirstRunAndOpen();
        QTemporaryDir dir;
        const QString csv = WriteCsv(dir, 3000);
        QVERIFY(StoreProgress);
        StoreProgress->SetDelay(0);  // the half second a real import waits before it shows

        bool postedRanEarly = false;
        bool postedRan = false;
        QImage seen;
        {
            const BarWatch bar([&](int repaints) {
                if (repaints > 1) return;
                // What the cloud module hands to the main thread waits for the store.
                run->Poster()->PostToMain([&] {
                    postedRanEarly = StoreProgress->Busy();
                    postedRan = true;
                });
                seen = run->Form()->grab().toImage();
            });
            run->Ui()->RecordMenu().ImportFile(csv);
            QVERIFY(bar.repaints > 0);
            QVERIFY(bar.shown);
            QVERIFY(bar.steady);
            QCOMPARE(bar.lastValue, 1000);
        }
        QVERIFY(!StoreProgress->Overlay());  // gone once the work is done
        QVERIFY(!StoreProgress->Busy());
        QCOMPARE(run->Db()->GetConfig().synced, 0);
        QVERIFY(!seen.isNull());
        seen.save(QDir::temp().filePath("quivra-progress.png"));
        QTRY_VERIFY(postedRan);
        QVERIFY(!postedRanEarly);
    }

    void theBarSaysInTheUsersLanguageWhatRuns_data() {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("key");
        QTest::newRow("import") << "import"
                                << "Importing";
        QTest::newRow("export") << "export"
                                << "Exporting";
        QTest::newRow("password change") << "password"
                                         << "Re-keying";
        QTest::newRow("notebook's key") << "upgrade"
                                        << "Re-keying";
        QTest::newRow("sync answer") << "sync"
                                     << "Syncing";
    }

    void theBarSaysInTheUsersLanguageWhatRuns() {
        QFETCH(QString, work);
        QFETCH(QString, key);
        auto run = StartFirstRunAndOpen();
        TDataModuleUi* ui = run->Ui();
        QTemporaryDir dir;
        QVERIFY(!AddRecords(*run, {"one", "two", "three"}).isEmpty());
        StoreProgress->SetDelay(0);
        QStringList captions;
        {
            const BarWatch bar([&](int) {
                QWidget* overlay = StoreProgress->Overlay();
                if (auto* label = overlay ? overlay->findChild<QLabel*>() : nullptr) captions << label->text();
            });
            if (work == "import") {
                ui->RecordMenu().ImportFile(WriteCsv(dir, 300));
            } else if (work == "export") {
                ui->RecordMenu().ExportFile(dir.filePath("out.csv"));
            } else if (work == "password") {
                ui->Databases().OnDatabasePasswordChangeAnswer(kModalOk, {QString(), "n3w", "n3w"});
            } else if (work == "upgrade") {
                ui->Cloud().ConfirmUpgrade(MakeSessionKey());
                QMessageBox* box = WaitForConfirm(ui);
                QVERIFY(box);
                AnswerConfirm(box, true);
            } else {
                ui->CloudPages().FinishSync(R"({"synced_at":1700000000})");
            }
        }
        StoreProgress->SetDelay(500);
        const QString text = ui->TranslateKey(key);
        QVERIFY2(!text.isEmpty(), qPrintable(key));
        QVERIFY(!captions.isEmpty());
        for (const QString& caption : captions) QVERIFY2(caption.startsWith(text), qPrintable(caption));
    }

    // The cloud module's workers hand their answers to the main thread: every task arrives whole, in the
    // order each worker gave them, while the main thread goes on with its own events.
    void tasksHandedOverByWorkersArriveWholeAndInOrder() {
        auto run = StartFirstRunAndOpen();
        constexpr int kWorkers = 3;
        constexpr int kTasks = 300;
        std::vector<std::vector<std::string>> ran(kWorkers);
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&, w] {
                for (int i = 0; i < kTasks; ++i) {
                    std::string text = "task " + std::to_string(i) + " of worker " + std::to_string(w);
                    run->Poster()->PostToMain([&ran, w, text = std::move(text)] { ran[w].push_back(text); });
                }
            });
        }
        const auto all = [&] {
            std::size_t count = 0;
            for (const auto& list : ran) count += list.size();
            return count == std::size_t(kWorkers * kTasks);
        };
        QTRY_VERIFY(all());
        for (auto& worker : workers) worker.join();
        for (int w = 0; w < kWorkers; ++w) {
            for (int i = 0; i < kTasks; ++i)
                QCOMPARE(ran[w][i], "task " + std::to_string(i) + " of worker " + std::to_string(w));
        }
    }

    void heldTasksRunInTheOrderTheyCame() {
        auto run = StartFirstRunAndOpen();
        StoreProgress->SetDelay(0);
        QStringList ran;
        QObject alive;
        auto gone = std::make_unique<QObject>();
        bool posted = false;
        StoreProgress->SetRepaintHook([&] {
            if (std::exchange(posted, true)) return;
            WhenStoreIsFree(&alive, [&ran] { ran << "first"; });
            WhenStoreIsFree(gone.get(), [&ran] { ran << "gone"; });
            WhenStoreIsFree(&alive, [&ran] { ran << "second"; });
            // Reaches the main thread at the next repaint, still under the work.
            run->Poster()->PostToMain([&ran] { ran << "posted"; });
        });
        QVERIFY(StoreProgress->Run("work", [] {
            for (std::size_t done = 0; done <= 4; ++done) StoreProgress->Progress(done, 4);
        }));
        StoreProgress->SetRepaintHook(nullptr);
        QVERIFY(posted);
        gone.reset();
        // Asked for once the work is done, but behind what waited for it.
        WhenStoreIsFree(&alive, [&ran] { ran << "after"; });
        QCOMPARE(ran, QStringList());
        QTRY_COMPARE(ran, (QStringList{"first", "second", "posted", "after"}));
        // Nothing held: a task runs at once again.
        WhenStoreIsFree(&alive, [&ran] { ran << "now"; });
        QCOMPARE(ran.size(), 5);
        QCOMPARE(ran.last(), QStringLiteral("now"));
    }

    void inputMadeOverTheBarIsNotReplayedOntoTheWindow_data() {
        QTest::addColumn<bool>("click");
        QTest::newRow("a click on a row") << true;
        QTest::newRow("Enter on the current row") << false;
    }

    void inputMadeOverTheBarIsNotReplayedOntoTheWindow() {
        QFETCH(bool, click);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        QvRecordEdit edit;
        edit.doc = u"# Under the bar\nbody";
        QVERIFY(run->Db()->SaveRecord(edit));
        QApplication::processEvents();
        QvListView* list = form->ListViewRecords;
        QCOMPARE(list->Model()->Count(), 1);
        list->setFocus();
        list->SetCurrentRow(0);
        run->Ui()->ActionButtonHideIKnowExecute();
        const QPoint onRow = list->viewport()->mapTo(form, list->RowRect(0).topLeft() + QPoint(120, 14));
        QCOMPARE(form->childAt(onRow), list->viewport());
        QWindow* window = form->windowHandle();
        StoreProgress->SetDelay(0);
        // The window system holds input back while the bar shows and hands it over afterwards; what is
        // posted at the last repaint (the bar full) reaches the window only once the work is done.
        StoreProgress->SetRepaintHook([&] {
            if (StoreProgress->Overlay()->findChild<QProgressBar*>()->value() < 1000) return;
            if (click) {
                const QPointF global = form->mapToGlobal(QPointF(onRow));
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                    QCoreApplication::postEvent(
                        window, new QMouseEvent(type, QPointF(onRow), global, Qt::LeftButton,
                                                type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton)
                                                                                 : Qt::MouseButtons(Qt::NoButton),
                                                Qt::NoModifier));
            } else {
                QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
            }
        });
        QVERIFY(StoreProgress->Run("work", [] {
            for (std::size_t done = 0; done <= 4; ++done) StoreProgress->Progress(done, 4);
        }));
        StoreProgress->SetRepaintHook(nullptr);
        QVERIFY(!StoreProgress->Overlay());
        QApplication::processEvents();
        QApplication::processEvents();
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);

        // The same input without the bar does open the row: the test reaches the list.
        if (click)
            ClickRow(list, 0);
        else
            QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
    }

    void theBarCoversTheWindowAfterAResize() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        StoreProgress->SetDelay(0);
        const QSize larger = form->size() + QSize(60, 80);
        QVERIFY(StoreProgress->Run("work", [&] {
            StoreProgress->Progress(0, 2);
            QWidget* overlay = StoreProgress->Overlay();
            QVERIFY(overlay);
            QCOMPARE(overlay->geometry(), form->rect());
            form->resize(larger);
            QTRY_COMPARE(form->size(), larger);
            StoreProgress->Progress(1, 2);
            QCOMPARE(overlay->geometry(), form->rect());
            StoreProgress->Progress(2, 2);
        }));
    }

    void aShortExportShowsNoBar() {
        auto run = StartFirstRunAndOpen();
        QTemporaryDir dir;
        int repaints = 0;
        StoreProgress->SetDelay(60 * 1000);
        StoreProgress->SetRepaintHook([&] { ++repaints; });
        run->Ui()->RecordMenu().ExportFile(dir.filePath("out.csv"));
        StoreProgress->SetRepaintHook(nullptr);
        StoreProgress->SetDelay(500);
        QCOMPARE(repaints, 0);
        QVERIFY(!StoreProgress->Overlay());
    }

    // While a notebook's answer re-keys the collection, the window system, the tray, the lock key and
    // another start still reach the workbench; none of it may write into the work's transaction.
    void whatArrivesDuringTheWorkWaitsForItsEnd_data() {
        QTest::addColumn<QString>("arrival");
        QTest::newRow("the focus leaves the field") << "focus";
        QTest::newRow("the lock") << "lock";
        QTest::newRow("another start asks for the window") << "show";
    }

    void whatArrivesDuringTheWorkWaitsForItsEnd() {
        QFETCH(QString, arrival);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        QTemporaryDir dir;
        QVERIFY(run->Db()->ImportRecords(ToText(WriteCsv(dir, 2000))));
        QvRecordEdit mine{u"", u"", u"Mine", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(mine));
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        ClickRow(form->ListViewRecords, 0);
        QCOMPARE(ui->openRecord.uuid, ToQ(mine.uuid));
        form->EditPwd->setFocus();
        QTRY_VERIFY(form->EditPwd->hasFocus());

        StoreProgress->SetDelay(0);
        bool arrived = false;
        bool ranDuringTheWork = false;
        StoreProgress->SetRepaintHook([&] {
            // Well into the work, when the rows it re-enciphers are read and being written.
            auto* bar = StoreProgress->Overlay() ? StoreProgress->Overlay()->findChild<QProgressBar*>() : nullptr;
            if (arrived || !bar || bar->value() < 300) return;
            arrived = true;
            // What the field holds now was never saved: the work's own save came before it.
            form->EditPwd->setText("typed");
            if (arrival == "focus") {
                QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
                QApplication::sendEvent(form->EditPwd, &out);
                ranDuringTheWork = ui->openRecord.password == "typed";
            } else if (arrival == "lock") {
                ui->LinksLock().LockDatabase();
                ranDuringTheWork = ui->locked;
            } else {
                form->hide();
                run->ShowForAnotherStart();
                ranDuringTheWork = form->isVisible();
            }
        });
        ui->Cloud().BindNotebook(u"t" + Text(120, u'x'), u"https://data.invalid", MakeSessionKey(), Text(22, u'a'),
                                 u"Book");
        StoreProgress->SetRepaintHook(nullptr);
        StoreProgress->SetDelay(500);
        QVERIFY(arrived);
        QVERIFY(!ranDuringTheWork);
        QCOMPARE(ToQ(run->Db()->GetConfig().notebookTitle), QString("Book"));
        if (arrival == "lock") QTRY_VERIFY(ui->locked);
        if (arrival == "show") QTRY_VERIFY(form->isVisible());
        QTRY_COMPARE(ui->openRecord.password, QString("typed"));
        // Written after the work, under the collection's new key.
        QvRecord stored;
        stored.uuid = mine.uuid;
        QVERIFY(run->Db()->LoadRecord(stored, u""));
        QCOMPARE(ToQ(stored.doc), QString("Mine"));
        QCOMPARE(ToQ(stored.url_password), QString("typed"));
    }

    // 100 000 records through the import, the export and the upgrade's re-keying, each started the way the
    // user starts it. Each reports from its first rows on, every few hundred rows, so the bar shows at the
    // first report after its half second: checked here as the first report coming before a hundredth of the
    // work, with the dialog that started it gone, the bar up, and the store still at work.
    void longWorkShowsTheBarOnceItsDialogIsGone() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        QTemporaryDir dir;
        constexpr int kRecords = 100000;
        const QString csv = WriteCsv(dir, kRecords);
        struct FirstReport {
            bool seen = false;
            bool dialogShown = true;
            bool barShown = false;
            bool busy = false;
            int value = 1000;
        } first;
        QPointer<QWidget> dialog;
        StoreProgress->SetDelay(0);
        StoreProgress->SetRepaintHook([&] {
            if (std::exchange(first.seen, true)) return;
            first.dialogShown = dialog && dialog->isVisible();
            QWidget* overlay = StoreProgress->Overlay();
            first.barShown = overlay && overlay->isVisible();
            first.busy = StoreProgress->Busy() && run->Db()->InBulkWork();
            if (auto* bar = overlay ? overlay->findChild<QProgressBar*>() : nullptr) first.value = bar->value();
        });
        auto check = [&](const char* work) {
            QTRY_VERIFY2_WITH_TIMEOUT(first.seen && !StoreProgress->Busy(), work, 600000);
            QVERIFY2(!first.dialogShown, work);
            QVERIFY2(first.barShown, work);
            QVERIFY2(first.busy, work);
            QVERIFY2(first.value <= 10, qPrintable(QString("%1: first report at %2/1000").arg(work).arg(first.value)));
            first = FirstReport();
        };

        ui->RecordMenu().ActionWorkImportExecute();
        QFileDialog* open = ui->RecordMenu().OpenFileDialog();
        QVERIFY(open);
        dialog = open;
        open->selectFile(csv);
        static_cast<QDialog*>(open)->accept();
        check("import");
        QCOMPARE(run->Db()->GetConfig().synced, 0);
        QCOMPARE(form->ListViewRecords->Model()->Count(), kRecords);

        ui->RecordMenu().ActionWorkExportExecute();
        QFileDialog* save = ui->RecordMenu().OpenFileDialog();
        QVERIFY(save);
        dialog = save;
        save->selectFile(dir.filePath("out.csv"));
        static_cast<QDialog*>(save)->accept();
        check("export");
        QCOMPARE(form->LabelMessage->text(), ui->TranslateOrKey("ok"));

        const Text session = MakeSessionKey();
        ui->Cloud().ConfirmUpgrade(session);
        QMessageBox* box = WaitForConfirm(ui);
        QVERIFY(box);
        dialog = box;
        AnswerConfirm(box, true);
        check("re-keying");
        QCOMPARE(run->Db()->GetConfig().session, session);
        StoreProgress->SetRepaintHook(nullptr);
        StoreProgress->SetDelay(500);
    }

    // The answer to a question may start long work, whose bar lets the event loop turn while it runs. The
    // question's box goes only once its answer is over, however the click came (here from outside any event
    // loop, where a box closed on the click would be deleted by the first turn).
    void aQuestionsBoxOutlivesTheWorkItsAnswerStarts() {
        auto run = StartFirstRunAndOpen();
        TDataModuleUi* ui = run->Ui();
        QVERIFY(!AddRecords(*run, {"one", "two", "three"}).isEmpty());
        StoreProgress->SetDelay(0);  // the bar from the first report on
        int turns = 0;
        StoreProgress->SetRepaintHook([&turns] { ++turns; });
        ui->Cloud().ConfirmUpgrade(MakeSessionKey());
        const QPointer<QMessageBox> box = WaitForConfirm(ui);
        QVERIFY(box);
        bool answerOver = false;
        QObject::connect(box, &QMessageBox::finished, [&answerOver] { answerOver = true; });  // after the answer
        box->button(QMessageBox::Yes)->click();
        StoreProgress->SetRepaintHook(nullptr);
        StoreProgress->SetDelay(500);
        QVERIFY(turns > 0);
        QVERIFY2(answerOver, "the box was deleted while its answer ran");
        QTRY_VERIFY(!box);
    }

    // A click held back while the bar showed reaches a question above the window as the work ends, while
    // the store is still held: the work the answer asks for cannot start then. It says so, and changes
    // nothing, instead of closing the question as if it had been done.
    void anAnswerGivenUnderTheBarSaysTheStoreIsBusy_data() {
        QTest::addColumn<QString>("question");
        QTest::newRow("the password change") << "password";
        QTest::newRow("the key renewal") << "renewal";
    }

    void anAnswerGivenUnderTheBarSaysTheStoreIsBusy() {
        QFETCH(QString, question);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        QPointer<QWidget> dialog;
        QAbstractButton* yes = nullptr;
        if (question == "password") {
            ui->Databases().ActionModifyDatabasePasswordExecute();
            QvInputDialog* change = WaitForInput(ui);
            QVERIFY(change);
            for (int field : {1, 2}) change->Field(field)->setText("n3w");
            yes = change->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            dialog = change;
        } else {
            ui->Cloud().ConfirmUpgrade(MakeSessionKey());
            QMessageBox* box = WaitForConfirm(ui);
            QVERIFY(box);
            yes = box->button(QMessageBox::Yes);
            dialog = box;
        }
        const Text session = run->Db()->GetConfig().session;
        StoreProgress->SetDelay(0);
        StoreProgress->SetRepaintHook([&] {
            if (StoreProgress->Overlay()->findChild<QProgressBar*>()->value() < 1000) return;
            const QPointF at(yes->mapTo(dialog, yes->rect().center()));
            const QPointF global = dialog->mapToGlobal(at);
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    dialog->windowHandle(),
                    new QMouseEvent(type, at, global, Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton)
                                                                     : Qt::MouseButtons(Qt::NoButton),
                                    Qt::NoModifier));
        });
        QVERIFY(StoreProgress->Run("other work", [] {
            for (std::size_t done = 0; done <= 4; ++done) StoreProgress->Progress(done, 4);
        }));
        StoreProgress->SetRepaintHook(nullptr);
        StoreProgress->SetDelay(500);
        QVERIFY2(!dialog || !dialog->isVisible(), "the click reached the question");
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgStoreBusy"));
        QVERIFY(!form->LabelMessage->isHidden());
        QVERIFY(run->Db()->GetConfig().session == session);
        run.reset();
        TDataModuleDb store;
        QVERIFY2(store.OpenDatabase(ToText(DataFilePath("db.qvdbx")), u""), "the password stayed as it was");
    }

    // A re-keying that the store refuses says so, as a successful one does.
    void aFailedUpgradeSaysWhatFailed() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        QvRecordEdit edit{u"", u"", u"kept", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(edit));
        run->Db()->Connection().ExecuteScript(
            "CREATE TRIGGER refuse BEFORE UPDATE ON records BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        const Text before = run->Db()->GetConfig().session;
        ui->Cloud().ConfirmUpgrade(MakeSessionKey());
        QMessageBox* box = WaitForConfirm(ui);
        QVERIFY(box);
        AnswerConfirm(box, true);
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgRekeyFailed").arg("disk full"));
        QVERIFY(!form->LabelMessage->isHidden());
        QVERIFY(run->Db()->GetConfig().session == before);
        QVERIFY(!ui->Cloud().OpenMessage() || !ui->Cloud().OpenMessage()->isVisible());
    }

    void workIsRefusedWhileOtherWorkRuns() {
        auto run = StartFirstRunAndOpen();
        bool inner = true;
        QVERIFY(StoreProgress->Run("outer", [&] { inner = WithProgress("inner", [] { return true; }); }));
        QVERIFY(!inner);
    }
};

int main(int argc, char** argv) { return RunWorkbenchSuite<TestProgress>(argc, argv); }

#include "test_progress.moc"
