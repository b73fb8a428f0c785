// Opening a collection as a user does: passwords typed through the dialogs, wrong passwords and files
// that are no collection, and what the workbench shows after a refusal.
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/Workbench.h"
#include "store/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

// Typed key by key, one character (a pair of surrogates together) per key, as a keyboard or an input
// method hands them over.
void Type(QLineEdit* field, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        const QString character = text.mid(i, pair ? 2 : 1);
        if (pair) ++i;
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, character, Qt::NoModifier);
    }
}

// Each text typed into its field, then OK pressed.
void TypeAndConfirm(QvInputDialog* dialog, const QStringList& texts) {
    for (int i = 0; i < texts.size(); ++i) Type(dialog->Field(i), texts[i]);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QApplication::processEvents();
}

QString Repeat(const char* unit, int times) { return QString::fromUtf8(unit).repeated(times); }

// A password past the limit, as the user types it each time, and what the fields keep of it.
void LongPasswordRows() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    const QString seventy = Repeat("k", 35) + QString::fromUtf8("密码") + Repeat("x", 33);
    QTest::newRow("70 characters") << seventy << seventy.left(63);
    const QString astral = Repeat("a", 62) + QString::fromUtf8("😀😀");
    QTest::newRow("a pair at the limit") << astral << Repeat("a", 62) + QString::fromUtf8("😀");
}

}  // namespace

class TestOpenCollection : public QObject {
    Q_OBJECT

private slots:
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
        TypeAndConfirm(change, {QString(), typed, typed});
        QCOMPARE(run->Form()->LabelMessage->text(), QString("ok"));

        ui->LinksLock().LockDatabase();
        QVERIFY(ui->locked);
        QvInputDialog* unlock = WaitForInput(ui, change);
        QVERIFY(unlock);
        TypeAndConfirm(unlock, {typed});
        QVERIFY2(!ui->locked, "the password typed in full must open what it set");
        QVERIFY(run->Db()->IsOpened());

        // The file is under what the fields kept, and only under that.
        const QString path = DataFilePath("db.qvdbx");
        run.reset();
        TDataModuleDb store;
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
        QCOMPARE(change->FieldCount(), 4);
        TypeAndConfirm(change, {QString(), typed, typed, "hint"});
        QCOMPARE(form->LabelMessage->text(), QString("ok"));

        ClickRow(form->ListViewRecords, 0);
        QvInputDialog* ask = WaitForInput(ui, change);
        QVERIFY(ask);
        TypeAndConfirm(ask, {typed});
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("Vault\nthe combination"));
        QCOMPARE(ui->openRecord.recordPassword, kept);
    }
};

int main(int argc, char** argv) { return RunWorkbenchSuite<TestOpenCollection>(argc, argv); }

#include "test_open_collection.moc"
