// Opening a collection as a user does: passwords typed through the dialogs, wrong passwords and files
// that are no collection, and what the workbench shows after a refusal.
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/Workbench.h"
#include "store/collection/TDataModuleDb.h"
#include "store/files/FileAccess.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

// The texts the workbench is expected to show after a wrong collection password, after a wrong
// record password, and after a file that is no collection; labels and dialog notices are compared
// to them verbatim, so they must match the application's own wording exactly.
const QString kWrongPassword = QString::fromUtf8("数据库密码不正确。");
const QString kWrongRecordPassword = QString::fromUtf8("纪录密码不正确。");
const QString kNoCollection = QString::fromUtf8("这个文件不是奎芙拉数据库，无法打开。");

// A collection under a password of its own, beside the default one.
QString MakeLockedCollection(const QString& name, const Text& password) {
    // Returns an empty string if any step fails: the folder, the creation, the opening or the
    // password change. Callers therefore test isEmpty instead of checking the file.
    const QString path = DataFilePath(name);
    if (!EnsureDataFolder()) return {};
    // The new file is opened with the empty password before that password is changed to the given
    // one, so the three store calls must run in this order.
    TDataModuleDb store;
    if (!store.CreateDatabase(ToText(path)) || !store.OpenDatabase(ToText(path), u"") ||
        !store.ChangeDatabasePassword(u"", password))
        return {};
    return path;
}

// A file as a killed writer leaves it: bearing the temporaries' mark of its name.
bool WriteStaleTemporary(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure, just like a failed open, so a half-written file is never
    // marked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return false;
    // Pushes Qt's buffered bytes to the descriptor before its raw handle is given to
    // MarkTemporary, so the file already holds its content when it is marked.
    file.flush();
    // The mark carries only the file's own name without its folder, for example
    // "export.csv.qvtmp-AbC123".
    return MarkTemporary(file.handle(), QFileInfo(path).fileName().toStdString());
}

// Unlike WriteStaleTemporary, it leaves no mark. It returns the path on success and an empty
// string on an open failure or short write, so a call can be checked in one expression.
QString WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// What a file that is no collection holds.
void NoCollectionRows() {
    // Fills the single "bytes" column of the data-driven test that opens such a file.
    QTest::addColumn<QByteArray>("bytes");
    // The header is 42 bytes and each padding row 44, so 93 rows are added: 42 + 92 × 44 = 4090 is
    // still under 4096, and 42 + 93 × 44 = 4134 ends the loop. The refusal therefore cannot rest
    // on the file being short.
    QByteArray csv = "\"version\",\"19\",\"2\"\r\n\"uuid\",\"title\",\"doc\"\r\n";
    while (csv.size() < 4096) csv += "\"AAAAAAAAAAAAAAAAAAAAAA\",\"Bank\",\"PIN 1234\"\r\n";
    QTest::newRow("a CSV file") << csv;
    QTest::newRow("a short text") << QByteArray("not a collection");
    // 8192 bytes with no content at all.
    QTest::newRow("zeros") << QByteArray(8192, '\0');
}

// The default collection, open with one record, exactly as the user left it.
void ExpectDefaultCollectionAsBefore(Workbench& run) {
    TMainForm* form = run.Form();
    TDataModuleUi* ui = run.Ui();
    // Each check covers a different part of the window, so a refusal that keeps the store open but
    // resets any single view still fails here.
    QVERIFY(run.Db()->IsOpened());
    QCOMPARE(form->LabelDbName->text(), QString("db"));
    QCOMPARE(ui->openDbPath, DataFilePath("db.qvdbx"));
    QCOMPARE(form->ListViewRecords->Model()->Count(), 1);
    QCOMPARE(form->LabelCounts->text(), QString("(1)"));
    QVERIFY(form->windowTitle().contains(" - db | "));
    QVERIFY(form->toolAdd->isEnabled());
    QVERIFY(form->PanelDb->isEnabled());
    QVERIFY(form->LayoutMask->isHidden());
    // Fully usable: its record opens, and a new one is kept.
    ClickRow(form->ListViewRecords, 0);
    QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
    QCOMPARE(form->MemoDoc->toPlainText(), QString("Kept\nbefore the attempt"));
    // Returns to the list before the save below, so the write is made from the workbench's
    // ordinary state.
    QTest::mouseClick(form->toolBack, Qt::LeftButton);
    QvRecordEdit another{u"", u"", u"Added after", u"", u"", u""};
    // A save through the store shows that the collection still accepts writes after the refusal.
    QVERIFY(run.Db()->SaveRecord(another));
}

std::unique_ptr<Workbench> StartWithOneRecord() {
    // Starts with the default collection open and adds one record through the store, which is the
    // state ExpectDefaultCollectionAsBefore later checks.
    auto run = StartFirstRunAndOpen();
    QvRecordEdit kept{u"", u"", u"Kept\nbefore the attempt", u"", u"", u""};
    // A failed save gives a null pointer, which every caller rejects with QVERIFY(run).
    if (!run->Db()->SaveRecord(kept)) return nullptr;
    Activate(run->Form());
    // Lets queued updates from the save reach the window before a test clicks its row.
    QApplication::processEvents();
    return run;
}

// The count is of repeats of the UTF-8 unit, not of characters.
QString Repeat(const char* unit, int times) { return QString::fromUtf8(unit).repeated(times); }

// A password past the limit, as the user types it each time, and what the fields keep of it.
void LongPasswordRows() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // 35 + 2 + 33 gives 70 characters, each a single QChar. What is kept is the first 63: the 35
    // k's, both Chinese characters and 26 x's.
    const QString seventy = Repeat("k", 35) + QString::fromUtf8("密码") + Repeat("x", 33);
    QTest::newRow("70 characters") << seventy << seventy.left(63);
    // 62 'a' and two emoji, each a surrogate pair, make 64 characters in 66 UTF-16 units. What is
    // kept is 63 characters in 64 units, so the limit counts characters and drops the second pair
    // whole instead of splitting it.
    const QString astral = Repeat("a", 62) + QString::fromUtf8("😀😀");
    QTest::newRow("a pair at the limit") << astral << Repeat("a", 62) + QString::fromUtf8("😀");
}

}  // namespace

class TestOpenCollection : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and each data row, so every row starts after
    // ForgetEarlierRuns.
    void init() { ForgetEarlierRuns(); }

    void aLongCollectionPasswordOpensWhenTypedInFull_data() { LongPasswordRows(); }

    void aLongCollectionPasswordOpensWhenTypedInFull() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        auto run = StartFirstRunAndOpen();
        TDataModuleUi* ui = run->Ui();
        ui->Databases().ActionModifyDatabasePasswordExecute();
        const QPointer<QvInputDialog> change = WaitForInput(ui);
        QVERIFY(change);
        // The fields are the old password, the new one and its repeat. The old one is empty
        // because a first-run collection has none.
        TypeAndAccept(change, {QString(), typed, typed});
        QCOMPARE(run->Form()->LabelMessage->text(), run->Ui()->TranslateOrKey("ok"));

        // Locking forces the password to be typed again through an input dialog. That is the path
        // this test needs the long password to survive.
        ui->LinksLock().LockDatabase();
        QVERIFY(ui->locked);
        QvInputDialog* unlock = WaitForInput(ui, change);
        QVERIFY(unlock);
        TypeAndAccept(unlock, {typed});
        QVERIFY2(!ui->locked, "the password typed in full must open what it set");
        QVERIFY(run->Db()->IsOpened());

        // The file is under what the fields kept, and only under that.
        const QString path = DataFilePath("db.qvdbx");
        // The workbench is destroyed first, so only the test's own store opens the file.
        run.reset();
        TDataModuleDb store;
        // Unless typed equals kept, the full typed text must not open the file, because the stored
        // password is the truncated one.
        QVERIFY(!store.OpenDatabase(ToText(path), ToText(typed)) || typed == kept);
        QVERIFY(store.OpenDatabase(ToText(path), ToText(kept)));
    }

    void aLongRecordPasswordOpensTheRecordWhenTypedInFull_data() { LongPasswordRows(); }

    void aLongRecordPasswordOpensTheRecordWhenTypedInFull() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        QvRecordEdit edit{u"", u"", u"Vault\nthe combination", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(edit));
        QApplication::processEvents();
        ui->SetCurrentRow(0);
        ui->RecordMenu().ActionModifyRecordPasswordExecute();
        const QPointer<QvInputDialog> change = WaitForInput(ui);
        QVERIFY(change);
        // The record dialog has a fourth field, for the hint, besides the old password, the new
        // one and its repeat.
        QCOMPARE(change->FieldCount(), 4);
        // The record had no password, so the old field stays empty.
        TypeAndAccept(change, {QString(), typed, typed, "hint"});
        QCOMPARE(form->LabelMessage->text(), ui->TranslateOrKey("ok"));

        ClickRow(form->ListViewRecords, 0);
        QvInputDialog* ask = WaitForInput(ui, change);
        QVERIFY(ask);
        TypeAndAccept(ask, {typed});
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("Vault\nthe combination"));
        // The password remembered for the open record is the truncated one, as with the collection
        // password above.
        QCOMPARE(ui->openRecord.recordPassword, kept);
    }

    void aWrongCollectionPasswordSaysSoEachTimeItIsAskedAgain_data() {
        // There are two ways a collection password is asked for: opening another locked
        // collection, or unlocking the current one after giving it a password.
        QTest::addColumn<bool>("unlock");
        QTest::newRow("another collection") << false;
        QTest::newRow("the unlock") << true;
    }

    void aWrongCollectionPasswordSaysSoEachTimeItIsAskedAgain() {
        QFETCH(bool, unlock);
        // The locked file is made for both rows but opened only in the "another collection" row.
        const QString locked = MakeLockedCollection("locked.qvdbx", u"secret");
        QVERIFY(!locked.isEmpty());
        auto run = StartWithOneRecord();
        QVERIFY(run);
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        if (unlock) {
            ui->Databases().ActionModifyDatabasePasswordExecute();
            QPointer<QvInputDialog> change = WaitForInput(ui);
            QVERIFY(change);
            // Answer fills the fields directly rather than typing them: an empty old password,
            // then "secret" twice.
            change->Answer({"", "secret", "secret"}, true);
            ui->LinksLock().LockDatabase();
        } else {
            ui->Databases().OpenDatabaseFile(locked, QString());
        }
        QPointer<QvInputDialog> previous = WaitForInput(ui);
        QVERIFY(previous);
        // The first question must carry no notice, so the notices checked below come only from
        // wrong answers.
        QVERIFY2(previous->Notice().isEmpty(), "nothing was typed yet");
        // Two wrong answers in a row check that the notice reappears on every new question, not
        // only on the first.
        for (const char* wrong : {"wrong", "wrong again"}) {
            TypeAndAccept(previous, {QString::fromLatin1(wrong)});
            QvInputDialog* again = WaitForInput(ui, previous);
            QVERIFY(again);
            QCOMPARE(again->Notice(), kWrongPassword);
            // isVisibleTo checks the notice label against its dialog, so it holds whether or not
            // the dialog itself is on screen yet.
            QVERIFY(again->findChild<QLabel*>("InputDialogNotice")->isVisibleTo(again));
            QCOMPARE(form->LabelMessage->text(), kWrongPassword);
            // A wrong unlock keeps the collection locked. In the other row nothing was locked, so
            // the flag stays false.
            QCOMPARE(ui->locked, unlock);
            previous = again;
        }
        if (unlock) {
            TypeAndAccept(previous, {"secret"});
            QVERIFY(!ui->locked);
        } else {
            // Cancelling the other collection's question must leave the default collection open,
            // which the final check verifies.
            previous->Answer({}, false);
            QApplication::processEvents();
        }
        ExpectDefaultCollectionAsBefore(*run);
    }

    void aWrongRecordPasswordSaysSoEachTimeItIsAskedAgain_data() {
        QTest::addColumn<QString>("tip");
        QTest::newRow("no tip") << QString();
        QTest::newRow("a tip") << QString("blue");
    }

    void aWrongRecordPasswordSaysSoEachTimeItIsAskedAgain() {
        QFETCH(QString, tip);
        auto run = StartWithOneRecord();
        QVERIFY(run);
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        // The first 22 characters of the row's button text are passed as the record's uuid.
        const QString uuid = form->ListViewRecords->Model()->ItemAt(0)->buttonText.left(22);
        // Changes the record password from empty to "pw", with the row's tip, or no tip at all.
        QVERIFY(run->Db()->SetRecordPassword(ToText(uuid), u"", u"pw", ToText(tip)));
        // The records are reloaded so that the list, and the click below, see the new password.
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        ClickRow(form->ListViewRecords, 0);
        QPointer<QvInputDialog> previous = WaitForInput(ui);
        QVERIFY(previous);
        QVERIFY2(previous->Notice().isEmpty(), "nothing was typed yet");
        // The label must not already show the wrong-password text, or the first check in the loop
        // could pass without any answer.
        QVERIFY(form->LabelMessage->text() != kWrongRecordPassword);
        // The empty answer is the third wrong one and must be refused like the others.
        for (const char* wrong : {"wrong", "wrong again", ""}) {
            // Emptied before each answer, so that only this answer can fill it again.
            form->LabelMessage->clear();
            TypeAndAccept(previous, {QString::fromLatin1(wrong)});
            QvInputDialog* again = WaitForInput(ui, previous);
            QVERIFY(again);
            QCOMPARE(form->LabelMessage->text(), kWrongRecordPassword);
            QCOMPARE(again->Notice(), kWrongRecordPassword);
            QVERIFY(again->findChild<QLabel*>("InputDialogNotice")->isVisibleTo(again));
            previous = again;
        }
        // Only the right password opens the record and shows its text.
        TypeAndAccept(previous, {"pw"});
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("Kept\nbefore the attempt"));
    }

    void aFileThatIsNoCollectionSaysSoAndAsksNothing_data() { NoCollectionRows(); }

    void aFileThatIsNoCollectionSaysSoAndAsksNothing() {
        QFETCH(QByteArray, bytes);
        auto run = StartWithOneRecord();
        QVERIFY(run);
        TDataModuleUi* ui = run->Ui();
        const QString path = WriteFile(DataFilePath("export.csv"), bytes);
        QVERIFY(!path.isEmpty());
        ui->Databases().OpenDatabaseFile(path, QString());
        QApplication::processEvents();
        // Refusal must happen before any password question. A dialog left open here fails the row.
        QVERIFY2(!ui->Dialogs().OpenInput(), "no password is asked for a file that is no collection");
        QCOMPARE(run->Form()->LabelMessage->text(), kNoCollection);
        // Opening the file must not change a single byte of it.
        QCOMPARE(ReadBytes(path), bytes);
        ExpectDefaultCollectionAsBefore(*run);
    }

    void aRefusalWithNoCollectionOpenShowsNoneEverywhere_data() {
        QTest::addColumn<bool>("locked");
        QTest::newRow("no collection") << false;
        QTest::newRow("password question cancelled") << true;
    }

    void aRefusalWithNoCollectionOpenShowsNoneEverywhere() {
        QFETCH(bool, locked);
        {
            // The first workbench is destroyed at the end of this scope, before its collection
            // file is replaced.
            auto first = StartWithOneRecord();
            QVERIFY(first);
        }
        // The collection of the last run is now something else at the same path.
        const QString path = DataFilePath("db.qvdbx");
        QVERIFY(QFile::remove(path));
        if (locked) {
            QVERIFY(!MakeLockedCollection("db.qvdbx", u"secret").isEmpty());
        } else {
            // A one-line CSV file now sits where the collection was.
            QVERIFY(!WriteFile(path, "\"uuid\",\"doc\"\r\n").isEmpty());
        }
        // The start reopens the collection of the last run, which is now either unreadable or
        // under an unknown password.
        auto run = StartRun();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        if (locked) {
            QvInputDialog* ask = WaitForInput(ui);
            QVERIFY(ask);
            // Cancelling is the second kind of refusal. Like the unreadable file, it must leave no
            // collection open.
            ask->Answer({}, false);
            QApplication::processEvents();
        } else {
            QVERIFY(!ui->Dialogs().OpenInput());
            QCOMPARE(form->LabelMessage->text(), kNoCollection);
        }
        QVERIFY(!run->Db()->IsOpened());
        // The title carries no " - name | " part, because no collection is open.
        QCOMPARE(form->windowTitle(), QString::fromUtf8("奎芙拉"));
        QCOMPARE(form->ListViewRecords->Model()->Count(), 0);
        QVERIFY(form->LabelCounts->text().isEmpty());
        QVERIFY(form->LabelDbName->text().isEmpty());
        QVERIFY(form->LabelCreatedAt->text().isEmpty());
        QVERIFY(!form->toolAdd->isEnabled());
        QVERIFY(!form->toolSync->isEnabled());
        QVERIFY(!form->PanelDb->isEnabled());
        // The mask stays hidden, so the empty workbench remains visible to the user.
        QVERIFY(form->LayoutMask->isHidden());
    }

    // A kill in the middle of an export, a creation or a settings write leaves its temporary, of our mark;
    // the next start takes it away, whatever file it was for, and leaves everything else: files only named
    // alike, and an older build's hidden temporary, which bears no mark.
    void aStartRemovesWhatKilledWorkLeftInTheDataFolder() {
        {
            // The first run leaves the default collection behind, so the next start has one to
            // open.
            auto first = StartWithOneRecord();
            QVERIFY(first);
        }
        const QStringList left = {"export.csv.qvtmp-AbC123", "new.qvdbx.qvtmp-Q1w2E3", "quivra.ini.qvtmp-Kill12"};
        // The suffixes "AbC1_3" and "backup" look like temporaries' names, but these files were
        // never marked, so they must survive.
        const QStringList kept = {"export.csv", "notes.qvtmp-AbC1_3", "notes.qvtmp-backup", ".quivra.ini.qvtmp-Old123"};
        for (const QString& name : left)
            QVERIFY2(WriteStaleTemporary(DataFilePath(name), "plain text"), qPrintable(name));
        for (const QString& name : kept) QVERIFY(!WriteFile(DataFilePath(name), "plain text").isEmpty());
        auto run = StartRun();
        // The clean-up must not keep the default collection from opening.
        QVERIFY(run->Db()->IsOpened());
        for (const QString& name : left) QVERIFY2(!QFile::exists(DataFilePath(name)), qPrintable(name));
        for (const QString& name : kept) QVERIFY2(QFile::exists(DataFilePath(name)), qPrintable(name));
    }

    // A first start on a disk that cannot keep the new data folder: the default collection is not reported
    // created in a folder a power cut may take away, and nothing is left of the attempt.
    void aDataFolderTheDiskCannotKeepCreatesNoCollection() {
        PrivateFileSeams seams;
        // Every folder sync fails with EIO, as a disk that cannot keep the folder would.
        seams.syncFolder = [](int) {
            errno = EIO;
            return -1;
        };
        SetPrivateFileSeams(seams);
        auto run = StartFirstRunAndOpen();
        // The seam is cleared before any check, so a failing QVERIFY cannot leave it in place for
        // later tests.
        SetPrivateFileSeams({});
        QVERIFY(!run->Db()->IsOpened());
        // The expected message names the data folder and the system's text for EIO, decoded from
        // the local encoding.
        QCOMPARE(run->Form()->LabelMessage->text(),
                 QString::fromUtf8("无法创建文件夹 %1（%2），没有创建数据库。")
                     .arg(DataFolder(), QString::fromLocal8Bit(std::strerror(EIO))));
        // The folder created for the attempt must be gone as well.
        QVERIFY(!QDir(DataFolder()).exists());
    }

    void aPasswordChangeWithAWrongOldPasswordSaysSo() {
        auto run = StartWithOneRecord();
        QVERIFY(run);
        TDataModuleUi* ui = run->Ui();
        ui->Databases().ActionModifyDatabasePasswordExecute();
        QPointer<QvInputDialog> change = WaitForInput(ui);
        QVERIFY(change);
        // The old password is wrong, since the collection has none, so the new one must not be
        // set.
        TypeAndAccept(change, {"not it", "new", "new"});
        QCOMPARE(run->Form()->LabelMessage->text(), kWrongPassword);
        ExpectDefaultCollectionAsBefore(*run);
        run.reset();
        TDataModuleDb store;
        // The original empty password still opens the file.
        QVERIFY2(store.OpenDatabase(ToText(DataFilePath("db.qvdbx")), u""), "the password stayed as it was");
    }

    void theCreateAndOpenDialogsSayWhatTheyDo_data() {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("title");   // key of the dialog's title
        QTest::addColumn<QString>("accept");  // key of its accept button
        QTest::newRow("create") << true << "Create a database"
                                << "Create";
        QTest::newRow("open") << false << "Open a database"
                              << "Open";
    }

    // Create asks for a name to save under, open for a file that exists; each says so in the user's language,
    // and its answer is carried out.
    void theCreateAndOpenDialogsSayWhatTheyDo() {
        QFETCH(bool, create);
        QFETCH(QString, title);
        QFETCH(QString, accept);
        auto run = StartWithOneRecord();
        QVERIFY(run);
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QString other = DataFilePath("other.qvdbx");
        // Open needs a file that exists, while create needs a name that is free, so only the open
        // row makes the file first.
        if (!create) QVERIFY(TDataModuleDb().CreateDatabase(ToText(other)));
        QTest::mouseClick(form->toolMore, Qt::LeftButton);
        QTest::mouseClick(create ? form->ListBoxItemCreateDb : form->ListBoxItemOpenDb, Qt::LeftButton);
        // Both items use the same file dialog, found by its object name.
        auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("OpenDialogOpenDb"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->acceptMode(), create ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The key must translate to a non-empty text, or comparing two empty titles would pass.
        QVERIFY(!ui->TranslateKey(title).isEmpty());
        QCOMPARE(dialog->windowTitle(), ui->TranslateKey(title));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QStringList acceptTexts;
        QStringList rejectTexts;
        // Buttons are gathered by role, so each role must hold exactly one button with the
        // translated text.
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) acceptTexts << button->text();
            if (buttons->buttonRole(button) == QDialogButtonBox::RejectRole) rejectTexts << button->text();
        }
        QCOMPARE(acceptTexts, QStringList{ui->TranslateKey(accept)});
        QCOMPARE(rejectTexts, QStringList{ui->TranslateKey("Cancel")});

        // Selecting the other file and accepting carries out the create or open. The checks after
        // it show the workbench switched to that file.
        dialog->selectFile(other);
        static_cast<QDialog*>(dialog)->accept();
        QApplication::processEvents();
        QVERIFY(run->Db()->IsOpened());
        QCOMPARE(ui->openDbPath, other);
        QCOMPARE(form->LabelDbName->text(), QString("other"));
    }

    // A name that exists is no new collection: the store refuses it, in the user's language, and the
    // collection open before stays open.
    void creatingAtANameThatExistsSaysSo() {
        auto run = StartWithOneRecord();
        QVERIFY(run);
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        // The existing file's content is checked afterwards to show it was never replaced.
        const QString taken = WriteFile(DataFilePath("taken.qvdbx"), "not to be replaced");
        QVERIFY(!taken.isEmpty());
        QTest::mouseClick(form->toolMore, Qt::LeftButton);
        QTest::mouseClick(form->ListBoxItemCreateDb, Qt::LeftButton);
        auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("OpenDialogOpenDb"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        dialog->selectFile(taken);
        static_cast<QDialog*>(dialog)->accept();
        QApplication::processEvents();
        // No question whether to replace it: nothing replaces a file here.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window)) QVERIFY2(!box->isVisible(), qPrintable(box->text()));
        // The key must translate to a non-empty text, so the label comparison below cannot pass on
        // two empty strings.
        QVERIFY(!ui->TranslateKey("file-existed").isEmpty());
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("file-existed"));
        QCOMPARE(ReadBytes(taken), QByteArray("not to be replaced"));
        ExpectDefaultCollectionAsBefore(*run);
    }

    void aPasswordChangeRunsUnderTheProgressBar() {
        auto run = StartFirstRunAndOpen();
        TDataModuleUi* ui = run->Ui();
        // Enough records that the new file takes a good while to write.
        QVERIFY(run->Db()->RunInTransaction([&] {
            // 3000 records are saved in one transaction. A failed save throws out of the lambda
            // instead of going on silently.
            for (int i = 0; i < 3000; ++i) {
                QvRecordEdit edit{u"", u"", ToText(QStringLiteral("Record %1\nbody of the record %1").arg(i)),
                                  u"https://example.invalid/", u"me", u"secret"};
                if (!run->Db()->SaveRecord(edit)) throw std::runtime_error("not saved");
            }
        }));
        QVERIFY(StoreProgress);
        StoreProgress->SetDelay(0);  // the half second real work waits before the bar shows
        {
            // The checks on the bar are read inside this scope, while the watcher still exists.
            const BarWatch bar;
            ui->Databases().ActionModifyDatabasePasswordExecute();
            TypeAndAccept(WaitForInput(ui), {QString(), "n3w", "n3w"});
            // More than one repaint means the bar was redrawn during the work, not drawn only
            // once.
            QVERIFY2(bar.repaints > 1, qPrintable(QString::number(bar.repaints)));
            QVERIFY(bar.shown);
            QVERIFY(bar.steady);
            QCOMPARE(bar.lastValue, 1000);
        }
        // Once the change is done, neither the overlay nor the busy state may remain.
        QVERIFY(!StoreProgress->Overlay());
        QVERIFY(!StoreProgress->Busy());
        QCOMPARE(run->Form()->LabelMessage->text(), run->Ui()->TranslateOrKey("ok"));
        // All 3000 records must survive the rewrite of the file.
        QCOMPARE(run->Form()->ListViewRecords->Model()->Count(), 3000);
        run.reset();
        TDataModuleDb store;
        // Only after the workbench is destroyed is the file opened again, with the new password.
        QVERIFY(store.OpenDatabase(ToText(DataFilePath("db.qvdbx")), u"n3w"));
    }
};

// All test slots run through the suite runner with the command-line arguments.
int main(int argc, char** argv) { return RunWorkbenchSuite<TestOpenCollection>(argc, argv); }

#include "test_open_collection.moc"
