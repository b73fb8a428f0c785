// The record list's items as a user meets them: the record menu, history,
// multi-select, CSV, tags and dropped texts, on the real window and store.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvTagsPanel.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiDrops.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/UiTags.h"
#include "app/workbench/Workbench.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

// Returns the model behind the record list view, so the tests read the rows exactly as the view
// draws them rather than what the store holds.
QvListModel* List(Workbench& run) { return run.Form()->ListViewRecords->Model(); }

// Finds a row by its shown title: a linear scan that returns the first match, or -1 when no row
// has that title, which the callers check with row >= 0.
int RowOf(Workbench& run, const QString& title) {
    for (int row = 0; row < List(run)->Count(); ++row)
        if (List(run)->ItemAt(row)->text == title) return row;
    return -1;
}

// Collects the captions of a tags panel's buttons in panel order, so a test can compare the chips
// as a plain string list, order included.
QStringList ButtonTexts(QvTagsPanel& panel) {
    QStringList texts;
    for (QAbstractButton* button : panel.Buttons()) texts << button->text();
    return texts;
}

// Writes the bytes to dir/name and returns that path; Truncate overwrites a file left by an
// earlier row of a data-driven test. When the file cannot be opened it returns the empty string,
// which later drops or imports of that path then meet.
QString WriteFile(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir + "/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(bytes);
    return path;
}

// A record saved twice after its creation: every save of a stored record keeps what it saved as a version.
// The empty text when a save failed.
QString AddPlanWithVersions(Workbench& run) {
    // value(0) yields an empty string when AddRecords returned no uuid, so the saves below would
    // target an empty uuid and the empty result reaches the caller's isEmpty check.
    const QString uuid = AddRecords(run, {"Plan\nfirst draft"}).value(0);
    QvRecordEdit edit;
    edit.uuid = ToText(uuid);
    // Two saves after the creation: the history later lists 2 versions, and restoring the second
    // row (index 1) brings back the second draft.
    for (const char16_t* doc : {u"Plan\nsecond draft", u"Plan\nthird draft"}) {
        edit.doc = doc;
        if (!run.Db()->SaveRecord(edit)) return QString();
    }
    // Runs pending events before the caller reads the list, as the other tests here do after
    // writing to the store directly.
    QApplication::processEvents();
    return uuid;
}

}  // namespace

// Each slot opens the real window and store through StartFirstRunAndOpen, acts on it with clicks,
// drags or the workbench's actions, then checks the list model, the window's labels and what the
// store reads back.
class TestRecordMenu : public QObject {
    Q_OBJECT

private slots:
    // Runs before every slot and every data row, so no run sees state from the run before it.
    void init() { ForgetEarlierRuns(); }

    void favouriteTogglesTheFlagAndIconWithoutARefill() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        AddRecords(*run, {"Plan\nday one", "Other"});
        const int row = RowOf(*run, "Plan");
        // Counts full refills of the list: toggling the favourite must update the one item in
        // place, so this spy stays at 0 through both toggles.
        QSignalSpy resets(List(*run), &QAbstractItemModel::modelReset);

        // x -10 addresses the arrow at the trailing edge, which opens the record menu over the
        // mask instead of opening the record.
        ClickRow(form->ListViewRecords, row, -10);  // the accessory arrow
        QVERIFY(form->LayoutMask->isVisible());
        QVERIFY(form->PanelMenu->isVisible());
        QCOMPARE(form->LabelRecordTitle->text(), QString("Plan"));
        QCOMPARE(form->ListBoxItemRecordFavorite->CurrentAccessory(), QvListBoxItem::Accessory::None);

        // A click on the menu entry sets the flag and closes the menu, hiding the mask; both the
        // item's tag and its image gain kFlagFavourite.
        QTest::mouseClick(form->ListBoxItemRecordFavorite, Qt::LeftButton);
        QVERIFY(form->LayoutMask->isHidden());
        QVERIFY(List(*run)->ItemAt(row)->tag & kFlagFavourite);
        QVERIFY(List(*run)->ItemAt(row)->image & kFlagFavourite);
        QCOMPARE(resets.count(), 0);
        QVERIFY(form->RoundRectSyncFlag->isVisible());

        // Reopened on the same row, the entry now shows a checkmark, and running the action clears
        // the flag and puts back kRowImageRecord as the image.
        form->ShowRecordMenu(row);
        QCOMPARE(form->ListBoxItemRecordFavorite->CurrentAccessory(), QvListBoxItem::Accessory::Checkmark);
        run->Ui()->RecordMenu().ActionWorkRecordFavoriteExecute();
        QCOMPARE(List(*run)->ItemAt(row)->tag & kFlagFavourite, 0);
        QCOMPARE(List(*run)->ItemAt(row)->image, kRowImageRecord);
        QCOMPARE(resets.count(), 0);
        // With the only favourite cleared, the favourites view has no rows, which shows the flag
        // was cleared in the store and not only on the item.
        run->Db()->ChangeView(kViewFavorites, u"");
        QCOMPARE(List(*run)->Count(), 0);
    }

    void aClickOnAnImageWithoutALinkOpensTheRecordAndMultiSelectOpensNothing() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        AddRecords(*run, {"Plan\nday one"});
        // x 18 is the image; this record has no link, so the click opens the record on the detail
        // page with its document in the editor.
        ClickRow(form->ListViewRecords, 0, 18);  // the image
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("Plan\nday one"));

        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QTest::mouseClick(form->toolMore, Qt::LeftButton);
        // Multi-select is reached through the more button; it turns on the list's edit mode and
        // shows the footer with the bulk buttons.
        QTest::mouseClick(form->ButtonMultiSelect, Qt::LeftButton);
        QVERIFY(List(*run)->EditMode());
        QVERIFY(form->Footer->isVisible());
        QCOMPARE(form->LabelTitle->text(), QString::fromUtf8("多项选择"));
        // In edit mode the same click ticks the row instead of opening it, so the page stays on
        // PageHome.
        ClickRow(form->ListViewRecords, 0, 120);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QVERIFY(List(*run)->ItemAt(0)->checked);
        // Back leaves edit mode and hides the footer again.
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QVERIFY(!List(*run)->EditMode());
        QVERIFY(form->Footer->isHidden());
    }

    void deleteAsksAndRemovesTheItem() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        AddRecords(*run, {"Plan", "Keep"});
        // The delete action works on the current row, so the row is chosen first.
        ui->SetCurrentRow(RowOf(*run, "Plan"));
        ui->RecordMenu().ActionWorkRecordDeleteExecute();
        QMessageBox* box = WaitForConfirm(ui);
        QVERIFY(box);
        // The question is the translated msgDeleteConfirm, a blank line, then the record's title.
        QCOMPARE(box->text(), ui->TranslateKey("msgDeleteConfirm") + "\n\nPlan");
        // Answered no: both rows stay and the mask is gone.
        AnswerConfirm(box, false);
        QCOMPARE(List(*run)->Count(), 2);
        QVERIFY(form->LayoutMask->isHidden());

        ui->RecordMenu().ActionWorkRecordDeleteExecute();
        box = WaitForConfirm(ui);
        QVERIFY(box);
        AnswerConfirm(box, true);
        QCOMPARE(List(*run)->Count(), 1);
        QCOMPARE(List(*run)->ItemAt(0)->text, QString("Keep"));
        // After the delete no item is current and the count label reads (1); the reload then
        // confirms the store lost the row too.
        QVERIFY(!ui->CurrentItem());
        QCOMPARE(form->LabelCounts->text(), QString("(1)"));
        run->Db()->ReloadRecords();
        QCOMPARE(List(*run)->Count(), 1);
    }

    void lockingARecordAsksForAPasswordAndShowsTheLockedIcon() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        AddRecords(*run, {"Travel\nsecret"});
        ui->SetCurrentRow(0);

        struct Case {
            QStringList values;
            QString message;  // empty: no message
            bool locked;
        };
        // Each case answers the four-field dialog. In the first the second and third values differ
        // only in case, so the record stays unlocked with the different-pwd message. In the second
        // only the last field is filled: nothing is locked and no message shows. In the third the
        // two values match: locked, with the ok message.
        const Case cases[] = {
            {{"", "pw", "pW", "blue"}, ui->TranslateOrKey("different-pwd"), false},
            {{"", "", "", "only a tip"}, "", false},
            {{"", "pw", "pw", "blue"}, ui->TranslateOrKey("ok"), true},
        };
        for (const Case& c : cases) {
            // Hidden before each round so that the check below sees only this round's message.
            form->LayoutMessage->hide();
            ui->RecordMenu().ActionModifyRecordPasswordExecute();
            QvInputDialog* dialog = WaitForInput(ui);
            QVERIFY(dialog);
            QCOMPARE(dialog->FieldCount(), 4);
            QCOMPARE(dialog->Caption(), QString("Travel"));
            dialog->Answer(c.values, true);
            QApplication::processEvents();
            QVERIFY(form->LayoutMask->isHidden());
            // The lock shows both in the tag bits and in the image, the latter being the locked
            // icon.
            QCOMPARE(bool(List(*run)->ItemAt(0)->tag & kFlagLocked), c.locked);
            QCOMPARE(bool(List(*run)->ItemAt(0)->image & kFlagLocked), c.locked);
            if (c.message.isEmpty())
                QVERIFY(form->LayoutMessage->isHidden());
            else
                QCOMPARE(form->LabelMessage->text(), c.message);
        }
        // Opening it now asks for the record password.
        ClickRow(form->ListViewRecords, 0, 120);
        // A single-field dialog asks for the record's password; "pw" opens the document in the
        // editor.
        QvInputDialog* ask = WaitForInput(ui);
        QVERIFY(ask);
        QCOMPARE(ask->FieldCount(), 1);
        ask->Answer({"pw"}, true);
        QApplication::processEvents();
        QCOMPARE(form->MemoDoc->toPlainText(), QString("Travel\nsecret"));
    }

    void historyListsTheVersionsAndRestoreBringsBackTheOldDocument() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QString uuid = AddPlanWithVersions(*run);
        QVERIFY(!uuid.isEmpty());

        // Opens the record menu through its arrow, then its history entry, which swaps the menu
        // list for the history list.
        ClickRow(form->ListViewRecords, 0, -10);
        QTest::mouseClick(form->ListBoxItemRecordHistory, Qt::LeftButton);
        QVERIFY(form->ListBoxRecordHistory->isVisible());
        QVERIFY(form->ListBoxRecordMenu->isHidden());
        QVERIFY(form->ToolBarRecord->isVisible());
        QCOMPARE(form->LabelRecordHistory->text(), QString::fromUtf8("修订历史"));
        // Two versions from the two saves after creation; their rows are captioned starting with
        // "Saved at ".
        QCOMPARE(form->ListBoxRecordHistory->count(), 2);
        QListWidgetItem* version = form->ListBoxRecordHistory->item(1);
        QVERIFY(version->text().startsWith("Saved at "));

        // Back to the menu and into the history again.
        QTest::mouseClick(form->toolRecordBack, Qt::LeftButton);
        QVERIFY(form->ListBoxRecordMenu->isVisible());
        QVERIFY(form->LabelRecordTitle->isVisible());
        QTest::mouseClick(form->ListBoxItemRecordHistory, Qt::LeftButton);
        // Read again after reentering the history: the list is filled anew, so the item taken
        // earlier is not reused.
        version = form->ListBoxRecordHistory->item(1);

        const QRect rect = form->ListBoxRecordHistory->visualItemRect(version);
        // A click on the version row's center asks whether to restore it, the question naming the
        // title, the translated msgBackRecordHistory and the version's caption.
        QTest::mouseClick(form->ListBoxRecordHistory->viewport(), Qt::LeftButton, {}, rect.center());
        QMessageBox* box = WaitForConfirm(ui);
        QVERIFY(box);
        QCOMPARE(box->text(), "Plan\n\n" + ui->TranslateKey("msgBackRecordHistory") + "\n\n" + version->text());
        // A click beside the menu does nothing while the question is open.
        ui->Dialogs().HideMaskUnlessDialog();
        QVERIFY(form->LayoutMask->isVisible());
        // Yes restores the version: the mask goes, the ok message shows, and the store returns the
        // second draft as the document.
        AnswerConfirm(box, true);
        QVERIFY(form->LayoutMask->isHidden());
        QCOMPARE(form->LabelMessage->text(), ui->TranslateOrKey("ok"));
        QvRecord record;
        record.uuid = ToText(uuid);
        QVERIFY(run->Db()->LoadRecord(record, u""));
        QCOMPARE(ToQ(record.doc), QString("Plan\nsecond draft"));
    }

    // A locked record's version is its text: the history asks for the record's password instead of a yes.
    void restoringALockedRecordsVersionAsksForItsPassword() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QString uuid = AddPlanWithVersions(*run);
        QVERIFY(!uuid.isEmpty());
        ui->SetCurrentRow(0);
        ui->RecordMenu().ActionModifyRecordPasswordExecute();
        QvInputDialog* change = WaitForInput(ui);
        QVERIFY(change);
        // Taken before the answer: the answered dialog is deleted, and a pointer to it may dangle after.
        QPointer<QvInputDialog> previous = change;
        // The second and third fields match and the others stay empty, so the record becomes
        // locked with the password "pw".
        change->Answer({"", "pw", "pw", ""}, true);
        QApplication::processEvents();
        QVERIFY(List(*run)->ItemAt(0)->tag & kFlagLocked);

        struct Case {
            QString password;
            bool ok;
            QString message;  // empty: no message
            QString doc;      // the record's document afterwards
        };
        // Empty and wrong passwords show invalid-record-pwd and restore nothing; the right
        // password with Cancel shows nothing and restores nothing; only the right password with OK
        // restores the second draft.
        const Case cases[] = {
            {"", true, ui->TranslateOrKey("invalid-record-pwd"), "Plan\nthird draft"},
            {"wrong", true, ui->TranslateOrKey("invalid-record-pwd"), "Plan\nthird draft"},
            {"pw", false, "", "Plan\nthird draft"},
            {"pw", true, ui->TranslateOrKey("ok"), "Plan\nsecond draft"},
        };
        for (const Case& c : cases) {
            form->LayoutMessage->hide();
            ClickRow(form->ListViewRecords, 0, -10);
            QTest::mouseClick(form->ListBoxItemRecordHistory, Qt::LeftButton);
            QListWidgetItem* version = form->ListBoxRecordHistory->item(1);
            QVERIFY(version);
            const QRect rect = form->ListBoxRecordHistory->visualItemRect(version);
            QTest::mouseClick(form->ListBoxRecordHistory->viewport(), Qt::LeftButton, {}, rect.center());
            // previous is handed to the wait and then moved to each new dialog, so every round
            // names the dialog of the round before it.
            QvInputDialog* ask = WaitForInput(ui, previous);
            QVERIFY(ask);
            previous = ask;
            // For a locked record the password dialog takes the place of the yes/no question, so
            // no confirm is open next to it.
            QVERIFY(!ui->Dialogs().OpenConfirm());
            QCOMPARE(ask->FieldCount(), 1);
            QCOMPARE(ask->Caption(), "Plan\n\n" + ui->TranslateKey("msgBackRecordHistory") + "\n\n" + version->text());
            ask->Answer({c.password}, c.ok);
            QApplication::processEvents();
            QVERIFY(form->LayoutMask->isHidden());
            if (c.message.isEmpty())
                QVERIFY(form->LayoutMessage->isHidden());
            else
                QCOMPARE(form->LabelMessage->text(), c.message);
            // The record stays locked after every case, including the restore.
            QVERIFY(List(*run)->ItemAt(0)->tag & kFlagLocked);
            QvRecord record;
            record.uuid = ToText(uuid);
            // Without a password the record does not load and with "pw" it does, so the restored
            // text is still locked under the same password.
            QVERIFY(!run->Db()->LoadRecord(record, u""));
            QVERIFY(run->Db()->LoadRecord(record, u"pw"));
            QCOMPARE(ToQ(record.doc), c.doc);
        }
    }

    void multiSelectFavouritesAndDeletesTheTickedItems() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        AddRecords(*run, {"a", "b", "c", "d"});
        ui->RecordMenu().ActionButtonMultiSelectExecute();
        QVERIFY(form->Footer->isVisible());
        QVERIFY(!form->CheckBoxAllSelect->isChecked());

        QTest::mouseClick(form->ButtonAllSelect, Qt::LeftButton);
        // The first click on ButtonAllSelect ticks all four rows and checks the box; the second
        // unticks all of them.
        QVERIFY(form->CheckBoxAllSelect->isChecked());
        for (int row = 0; row < 4; ++row) QVERIFY(List(*run)->ItemAt(row)->checked);
        QTest::mouseClick(form->ButtonAllSelect, Qt::LeftButton);
        for (int row = 0; row < 4; ++row) QVERIFY(!List(*run)->ItemAt(row)->checked);

        // Rows 0, 1 and 3 are ticked; the favourite action marks exactly those, leaving row 2
        // alone, and keeps their ticks.
        for (int row : {0, 1, 3}) ClickRow(form->ListViewRecords, row, 120);
        QTest::mouseClick(form->ButtonAllFavorite, Qt::LeftButton);
        for (int row = 0; row < 4; ++row) QCOMPARE(bool(List(*run)->ItemAt(row)->tag & kFlagFavourite), row != 2);
        QVERIFY(List(*run)->ItemAt(0)->checked);
        // Unfavourite clears the flag on every row; row 2 had none to clear.
        QTest::mouseClick(form->ButtonAllUnFavorite, Qt::LeftButton);
        for (int row = 0; row < 4; ++row) QCOMPARE(List(*run)->ItemAt(row)->tag & kFlagFavourite, 0);

        const QString kept = List(*run)->ItemAt(2)->text;
        ui->SetCurrentRow(1);
        // The box is set directly: the delete below still removes only the ticked rows 0, 1 and 3,
        // leaving the title of row 2, read before.
        form->CheckBoxAllSelect->setChecked(true);
        QTest::mouseClick(form->ButtonAllDelete, Qt::LeftButton);
        QMessageBox* box = WaitForConfirm(ui);
        QVERIFY(box);
        QCOMPARE(box->text(), ui->TranslateKey("msgDeleteItemsConfirm"));
        AnswerConfirm(box, true);
        QCOMPARE(List(*run)->Count(), 1);
        QCOMPARE(List(*run)->ItemAt(0)->text, kept);
        // After the bulk delete the box is cleared, the count reads (1) and no item is current;
        // the reload confirms the store.
        QVERIFY(!form->CheckBoxAllSelect->isChecked());
        QCOMPARE(form->LabelCounts->text(), QString("(1)"));
        QVERIFY(!ui->CurrentItem());
        run->Db()->ReloadRecords();
        QCOMPARE(List(*run)->Count(), 1);
    }

    void csvExportThenImportIntoASecondCollectionKeepsTheRecords() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QString uuid = AddRecords(*run, {"Plan\nline one\nline two", "Shopping\nmilk, \"bread\""}).value(0);
        Text list;
        QVERIFY(run->Db()->UpdateRecordTag(ToText(uuid), u"work", list, true));
        const QString csv = DataFilePath("out.csv");

        ui->Pages().ActionButtonDbOptionsExecute();
        QTest::mouseClick(form->ListBoxItemDbExport, Qt::LeftButton);
        // The export opens a save dialog named SaveDialogExport, which the test fills in itself.
        QFileDialog* save = ui->RecordMenu().OpenFileDialog();
        QVERIFY(save);
        QCOMPARE(save->objectName(), QString("SaveDialogExport"));
        save->selectFile(csv);
        // accept is called through QDialog because QFileDialog declares its override protected;
        // the virtual call still runs the file dialog's accept and so the export.
        static_cast<QDialog*>(save)->accept();
        QApplication::processEvents();
        QVERIFY(QFile::exists(csv));
        QCOMPARE(form->LabelMessage->text(), ui->TranslateOrKey("ok"));
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);

        const QString second = DataFilePath("second.qvdbx");
        QVERIFY(run->Db()->CreateDatabase(ToText(second)));
        // The second collection is created empty and opened with an empty password, so the list
        // starts at 0 rows.
        ui->Databases().OpenDatabaseFile(second, QString());
        QCOMPARE(ui->openDbPath, second);
        QCOMPARE(List(*run)->Count(), 0);

        ui->Pages().ActionButtonDbOptionsExecute();
        QTest::mouseClick(form->ListBoxItemDbImport, Qt::LeftButton);
        QFileDialog* open = ui->RecordMenu().OpenFileDialog();
        QVERIFY(open);
        QCOMPARE(open->objectName(), QString("OpenDialogImport"));
        open->selectFile(csv);
        static_cast<QDialog*>(open)->accept();
        QApplication::processEvents();
        // msgImportCounts gets 2 and then 0: both rows were taken and none skipped.
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgImportCounts").arg(2).arg(0));
        QCOMPARE(List(*run)->Count(), 2);
        QVERIFY(!form->RoundRectSyncFlag->isHidden());
        const int row = RowOf(*run, "Plan");
        QVERIFY(row >= 0);
        // The file carries no tags.
        QCOMPARE(TagsOfListItem(List(*run)->ItemAt(row)), QString());
        QvRecord record;
        record.uuid = ToText(RecordUuidOfItem(List(*run)->ItemAt(RowOf(*run, "Shopping"))));
        QVERIFY(run->Db()->LoadRecord(record, u""));
        QCOMPARE(ToQ(record.doc), QString("Shopping\nmilk, \"bread\""));

        // A file that is no CSV of ours: what is wrong with it, and the list stays as it is.
        const QString bad = WriteFile(DataFolder(), "bad.csv", "not,a,quivra,file\r\n");
        // A first line that does not match the expected header yields msgImportUnknownLayout with
        // the path, and the list keeps its 2 rows.
        ui->RecordMenu().ImportFile(bad);
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgImportUnknownLayout").arg(bad));
        QCOMPARE(List(*run)->Count(), 2);

        // Rows of the right layout that all had to be skipped: counted, and no "ok".
        const QString skipped = WriteFile(
            DataFolder(), "skipped.csv",
            "quivra,version:19, 2 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n"
            "\"1\",\"too few\"\r\n\"2\",\"t\",\"\",\"0\",\"0123456789\",\"\",\"\",\"\",\"x\"\r\n");
        ui->RecordMenu().ImportFile(skipped);
        // Both data rows are skipped, so the counts read 0 and 2, followed by
        // msgImportSkippedFields with 3, 2 and 9, which match the third line of the file holding 2
        // fields where the header names 9; no ok message is added.
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgImportCounts").arg(0).arg(2) + " " +
                                                 ui->TranslateKey("msgImportSkippedFields").arg(3).arg(2).arg(9));
        QCOMPARE(List(*run)->Count(), 2);

        // A row skipped before the row that fails the import: the failure is what the user reads.
        const QString failing = WriteFile(
            DataFolder(), "failing.csv",
            "quivra,version:19, 2 items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n"
            "\"1\",\"too few\"\r\n\"soon\",\"t\",\"\",\"0\",\"\",\"\",\"\",\"\",\"x\"\r\n");
        ui->RecordMenu().ImportFile(failing);
        // The numbers 4 and 1 line up with the file's fourth line and its first field, where
        // "soon" stands in the created time column; this failure replaces the skip message of the
        // row before.
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgImportBadNumber").arg(4).arg(1));
        QCOMPARE(List(*run)->Count(), 2);
    }

    void aTagAndItsRecordAgreeOnItsName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");  // Enter in the field, else its add button
        QTest::addColumn<bool>("taken");
        // Every name is tried twice, once confirmed with Enter and once with the add button; the
        // row names carry how.
        for (bool enter : {true, false}) {
            const QByteArray how = enter ? ", Enter" : ", add button";
            QTest::newRow(("two names" + how).constData()) << "alpha,beta" << enter << false;
            QTest::newRow(("comma at the end" + how).constData()) << "alpha," << enter << false;
            QTest::newRow(("comma alone" + how).constData()) << "," << enter << false;
            // Only the full-width comma row is taken; the three rows with an ASCII comma are
            // refused.
            QTest::newRow(("full-width comma" + how).constData()) << QString::fromUtf8("alpha，beta") << enter << true;
        }
    }

    // A comma ends a name in a record's tag list: a name with one is refused and said so, the field keeping
    // what was typed; any other name is one tag on the record and one on the tags page.
    void aTagAndItsRecordAgreeOnItsName() {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(bool, taken);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        const QStringList uuids = AddRecords(*run, {"Plan"});
        QVERIFY(!uuids.isEmpty());
        ClickRow(form->ListViewRecords, 0, -10);
        QTest::mouseClick(form->ListBoxItemRecordTags, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageTag);
        form->LabelMessage->clear();

        TypeText(form->EditAddTag, typed);
        if (enter)
            QTest::keyClick(form->EditAddTag, Qt::Key_Return);
        else
            QTest::mouseClick(form->ButtonAddTag, Qt::LeftButton);
        QApplication::processEvents();
        // The field keeps the typed text whether the name was taken or refused.
        QCOMPARE(form->EditAddTag->text(), typed);
        const QStringList chips = ButtonTexts(ui->Tags().RecordTagsPanel());
        const QString stored = ToQ(run->Db()->AllTagsText());
        if (taken) {
            QCOMPARE(chips, QStringList{typed});
            // A stored tag list ends each name with a comma, so one taken tag reads as the name
            // followed by ",".
            QCOMPARE(TagsOfListItem(List(*run)->ItemAt(0)), typed + ",");
            QCOMPARE(stored, typed + ",");
            QVERIFY(form->LabelMessage->text().isEmpty());
        } else {
            QCOMPARE(chips, QStringList());
            QCOMPARE(TagsOfListItem(List(*run)->ItemAt(0)), QString());
            QCOMPARE(stored, QString());
            // Guards against an empty translation, which would let the message comparison pass
            // with no message at all.
            QVERIFY(!ui->TranslateKey("msgTagHasComma").isEmpty());
            QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgTagHasComma"));
            QVERIFY(form->LayoutMessage->isVisible());
        }
        // The tags page lists what the record carries, each name once.
        form->ComboBoxView->setCurrentIndex(kViewTagsPage);
        ui->Pages().ActionChangeDataViewExecute();
        QvListModel* tags = form->ListViewTags->Model();
        // The tags page always lists its no-tags entry first, so it has 1 row without the tag and
        // 2 with it, the tag at index 1.
        QCOMPARE(tags->Count(), taken ? 2 : 1);
        if (taken) QCOMPARE(tags->ItemAt(1)->text, typed);
    }

    // A collection whose tag was stored with a comma in its name, before such names were refused, opens and
    // lists it as it was stored.
    void aTagStoredWithACommaStaysReadable() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QStringList uuids = AddRecords(*run, {"Plan"});
        QVERIFY(!uuids.isEmpty());
        Text list;
        // Written straight to the store, past the refusal the tags page applies, and the file is
        // then reopened from its own path.
        QVERIFY(run->Db()->UpdateRecordTag(ToText(uuids[0]), u"alpha,beta", list, true));
        const QString path = ui->openDbPath;
        ui->Databases().OpenDatabaseFile(path, QString());
        QVERIFY(run->Db()->IsOpened());
        QCOMPARE(List(*run)->Count(), 1);
        // The item's list reads "alpha,beta," while the tags page shows "alpha,beta" as one name
        // at index 1, after the no-tags entry.
        QCOMPARE(TagsOfListItem(List(*run)->ItemAt(0)), QString("alpha,beta,"));
        QCOMPARE(ui->allTags, QString("alpha,beta,"));
        form->ComboBoxView->setCurrentIndex(kViewTagsPage);
        ui->Pages().ActionChangeDataViewExecute();
        QCOMPARE(form->ListViewTags->Model()->Count(), 2);
        QCOMPARE(form->ListViewTags->Model()->ItemAt(1)->text, QString("alpha,beta"));
    }

    void tagsAddAndRemoveUpdateTheRecordAndTheTagsPage() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QStringList uuids = AddRecords(*run, {"Other", "Plan"});
        Text list;
        QVERIFY(run->Db()->UpdateRecordTag(ToText(uuids[0]), u"home", list, true));
        // The store was written directly, so the workbench's tag list and the rows are refreshed
        // by hand before the page opens.
        ui->allTags = ToQ(run->Db()->AllTagsText());
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        const int row = RowOf(*run, "Plan");

        ClickRow(form->ListViewRecords, row, -10);
        QTest::mouseClick(form->ListBoxItemRecordTags, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageTag);
        QVERIFY(form->LayoutMask->isHidden());
        QCOMPARE(form->LabelTitle->text(), QString::fromUtf8("编辑标签"));
        QvTagsPanel& mine = ui->Tags().RecordTagsPanel();
        QvTagsPanel& others = ui->Tags().AvailableTagsPanel();
        QCOMPARE(ButtonTexts(mine), QStringList());
        QCOMPARE(ButtonTexts(others), QStringList{"home"});

        QTest::keyClicks(form->EditAddTag, "work");
        QTest::keyClick(form->EditAddTag, Qt::Key_Return);
        QApplication::processEvents();
        // Typing a new name and pressing Enter puts it on the record with the ButtonTag style; the
        // other record's tag stays under available with ButtonAvailableTag.
        QCOMPARE(ButtonTexts(mine), QStringList{"work"});
        QCOMPARE(mine.Buttons().first()->property("styleLookup").toString(), QString("ButtonTag"));
        QCOMPARE(ButtonTexts(others), QStringList{"home"});
        QCOMPARE(others.Buttons().first()->property("styleLookup").toString(), QString("ButtonAvailableTag"));
        QCOMPARE(TagsOfListItem(List(*run)->ItemAt(row)), QString("work,"));
        QCOMPARE(form->EditAddTag->text(), QString("work"));
        QVERIFY(!form->RoundRectSyncFlag->isHidden());

        // The same tag again changes nothing; an available one moves over with a click.
        QTest::mouseClick(form->ButtonAddTag, Qt::LeftButton);
        QCOMPARE(ButtonTexts(mine), QStringList{"work"});
        // A click on an available chip moves it to the record's chips, emptying the available
        // panel.
        QTest::mouseClick(others.Buttons().first(), Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(ButtonTexts(mine), (QStringList{"work", "home"}));
        QCOMPARE(ButtonTexts(others), QStringList());
        form->EditAddTag->setText("trip");
        QTest::mouseClick(form->ButtonAddTag, Qt::LeftButton);
        // Tags keep the order they were added in: work, home, trip.
        QCOMPARE(TagsOfListItem(List(*run)->ItemAt(row)), QString("work,home,trip,"));

        // Three tags are three buttons on the item, the first 32 in from its trailing edge.
        QvListView* view = form->ListViewRecords;
        // The list page is made active before RowRect and LayoutOf are read, and the tag page is
        // restored after.
        form->TabMain->SetActivePage(form->PageHome, false);
        QApplication::processEvents();
        const QRect rect = view->RowRect(row);
        ItemLayout layout = view->Delegate()->LayoutOf(rect, *List(*run)->ItemAt(row), false);
        QCOMPARE(int(layout.tagButtons.size()), 3);
        // right() of a QRect is one less than its end, so both sides add 1; the first tag button
        // ends 32 pixels before the row's trailing edge.
        QCOMPARE(layout.tagButtons[0].first.right() + 1, rect.right() + 1 - 32);
        form->TabMain->SetActivePage(form->PageTag, false);

        // Removing: home stays available while Other still has it; work, its last use, is gone.
        QTest::mouseClick(mine.Buttons().at(1), Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(ButtonTexts(mine), (QStringList{"work", "trip"}));
        QCOMPARE(ButtonTexts(others), QStringList{"home"});
        // Index 0 is then work, and no record carries it any more, so it is gone from the
        // available panel as well.
        QTest::mouseClick(mine.Buttons().at(0), Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(ButtonTexts(mine), QStringList{"trip"});
        QVERIFY(!ButtonTexts(others).contains("work"));
        layout = view->Delegate()->LayoutOf(rect, *List(*run)->ItemAt(row), false);
        QCOMPARE(int(layout.tagButtons.size()), 1);

        // The tags page: "NoTags" first, the count of tags, no multi-select button.
        form->ComboBoxView->setCurrentIndex(5);
        ui->Pages().ActionChangeDataViewExecute();
        QCOMPARE(form->TabMain->currentWidget(), form->PageHomeTags);
        QVERIFY(form->ButtonMultiSelect->isHidden());
        QvListModel* tags = form->ListViewTags->Model();
        // Three entries: the no-tags entry, then home and trip; work left with its last use. The
        // count label reads (2), the two tags without the no-tags entry.
        QCOMPARE(tags->Count(), 3);
        QCOMPARE(tags->ItemAt(0)->text, QString::fromUtf8("无标签"));
        QCOMPARE(form->LabelCounts->text(), QString("(2)"));

        // A tag's records, then the records without tags.
        int homeRow = -1;
        for (int i = 0; i < tags->Count(); ++i)
            if (tags->ItemAt(i)->text == "home") homeRow = i;
        QVERIFY(homeRow > 0);
        // Opening a tag's entry filters the records to that tag: only Other carries home; the
        // title and window title name the tag, and currentView becomes 6.
        ClickRow(form->ListViewTags, homeRow, 120);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QCOMPARE(ui->currentView, 6);
        QCOMPARE(List(*run)->Count(), 1);
        QCOMPARE(List(*run)->ItemAt(0)->text, QString("Other"));
        QCOMPARE(form->LabelTitle->text(), QString("home"));
        QVERIFY(form->toolMulti->isVisible());
        QVERIFY(form->windowTitle().contains(ui->TranslateKey("Tags") + " : home"));
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHomeTags);
        // Entry 0 lists the records without tags; Other has home and Plan has trip, so it lists
        // none.
        ClickRow(form->ListViewTags, 0, 120);
        QCOMPARE(List(*run)->Count(), 0);
        QVERIFY(form->windowTitle().contains(QString::fromUtf8("无标签")));

        // A tag button on a record item lists that tag's records.
        form->ComboBoxView->setCurrentIndex(0);
        ui->Pages().ActionChangeDataViewExecute();
        QVERIFY(!form->ButtonMultiSelect->isHidden());
        QCOMPARE(List(*run)->Count(), 2);
        const int otherRow = RowOf(*run, "Other");
        layout = view->Delegate()->LayoutOf(view->RowRect(otherRow), *List(*run)->ItemAt(otherRow), false);
        QCOMPARE(int(layout.tagButtons.size()), 1);
        // Clicking a tag button on Other's row sets pendingText to that tag and narrows the list
        // to its one record.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, layout.tagButtons[0].first.center());
        QApplication::processEvents();
        QCOMPARE(ui->pendingText, QString("home"));
        QCOMPARE(List(*run)->Count(), 1);
    }

    void droppingATextFileMakesARecord() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        QTemporaryDir dir;
        const QString note = WriteFile(dir.path(), "note.txt", "abc");
        const QString other = WriteFile(dir.path(), "other.txt", "xyz");
        // Two files in one drag give a single record, titled after the first file's name without
        // its extension.
        std::unique_ptr<QMimeData> mime(FileDrag({note, other}));
        QVERIFY(DragAndDrop(form->ListViewRecords->viewport(), mime.get()));
        QCOMPARE(List(*run)->Count(), 1);
        QCOMPARE(List(*run)->ItemAt(0)->text, QString("note"));
        // The document is a level-two heading with the title, a blank line, then the file's text
        // with a line end added.
        QCOMPARE(form->MemoDoc->toPlainText(), QString("## note\n\nabc\n"));
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QVERIFY(form->LayoutBrowser->isVisible());
        QVERIFY(form->EditUrl->text().isEmpty());

        // Dropped on the editor while that record is open: a second record, the first untouched.
        const QString first = run->Ui()->openRecord.uuid;
        // A name without an extension and a CRLF in the text are still taken as a text drop.
        const QString readme = WriteFile(dir.path(), "readme", "hello\r\nworld");
        mime.reset(FileDrag({readme}));
        QVERIFY(DragAndDrop(form->MemoDoc->viewport(), mime.get()));
        QCOMPARE(List(*run)->Count(), 2);
        QVERIFY(run->Ui()->openRecord.uuid != first);
        QvRecord record;
        record.uuid = ToText(first);
        QVERIFY(run->Db()->LoadRecord(record, u""));
        QCOMPARE(ToQ(record.doc), QString("## note\n\nabc\n"));
    }

    // A drop while the record in the editor cannot be saved first is not taken: it says so and why, and that
    // record stays in the editor as it was, the typed login in its field; nothing is stored.
    void aDropThatCannotSaveTheEditorFirstIsNotTaken_data() {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("new record, login only") << "new, login only";
        QTest::newRow("stored record, document emptied") << "document emptied";
        QTest::newRow("stored record gone") << "record gone";
    }

    void aDropThatCannotSaveTheEditorFirstIsNotTaken() {
        QFETCH(QString, refusal);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        // Stored first so there is a record to open; the store reads back "Bank" as its document
        // and no login.
        QvRecordEdit stored{u"", u"", u"Bank", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(stored));
        QApplication::processEvents();
        if (refusal == "new, login only") {
            QTest::mouseClick(form->toolAdd, Qt::LeftButton);
        } else {
            ClickRow(form->ListViewRecords, 0);
            // If the detail page opens read-only, the edit tool switches it to editing before the
            // login is typed.
            if (form->toolEdit->isVisible()) QTest::mouseClick(form->toolEdit, Qt::LeftButton);
        }
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QVERIFY(form->PanelDetail->isVisible());
        if (refusal == "document emptied") form->MemoDoc->clear();
        form->EditLogin->setFocus();
        QTRY_VERIFY(form->EditLogin->hasFocus());
        QTest::keyClicks(form->EditLogin, "alice");
        QString message = ui->TranslateKey("msgDropNotTaken");
        if (refusal == "record gone") {
            // Deleted where the page did not see it.
            run->Db()->Connection().ExecuteScript("DELETE FROM records; DELETE FROM record_headers;");
            run->Db()->ReloadRecords();
            message = ui->Message("msgDropNotTakenUnsaved", {ui->TranslateKey("msgRecordGone")});
        }
        // Guards against an empty translation, which would make the message check below vacuous.
        QVERIFY(!message.isEmpty());
        const int count = List(*run)->Count();
        const QString doc = form->MemoDoc->toPlainText();
        form->LabelMessage->clear();

        QTemporaryDir dir;
        std::unique_ptr<QMimeData> mime(FileDrag({WriteFile(dir.path(), "note.txt", "abc")}));
        QVERIFY(DragAndDrop(form->MemoDoc->viewport(), mime.get()));
        QCOMPARE(form->LabelMessage->text(), message);
        QVERIFY(!form->LabelMessage->isHidden());
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QVERIFY(form->PanelDetail->isVisible());
        QCOMPARE(form->MemoDoc->toPlainText(), doc);
        QCOMPARE(form->EditLogin->text(), QString("alice"));
        QCOMPARE(List(*run)->Count(), count);
        if (refusal == "document emptied") {
            QvRecord record;
            record.uuid = stored.uuid;
            QVERIFY(run->Db()->LoadRecord(record, u""));
            QCOMPARE(ToQ(record.doc), QString("Bank"));
            // The refused drop saved nothing: the typed login did not reach the stored record.
            QVERIFY(record.url_account.empty());
        }
        // The rest runs for the new-record row only.
        if (refusal != "new, login only") return;
        // Once the record has a document, the same drop saves it and makes a record of the dropped text.
        form->MemoDoc->setPlainText("Mail");
        QVERIFY(DragAndDrop(form->MemoDoc->viewport(), mime.get()));
        // Three rows: Bank, the new record Mail, and the note made from the drop, whose document
        // is now in the editor.
        QCOMPARE(List(*run)->Count(), 3);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("## note\n\nabc\n"));
        const int mail = RowOf(*run, "Mail");
        QVERIFY(mail >= 0);
        QvRecord half;
        half.uuid = ToText(RecordUuidOfItem(List(*run)->ItemAt(mail)));
        QVERIFY(run->Db()->LoadRecord(half, u""));
        // Saving the editor first kept the login typed before the document was filled in.
        QCOMPARE(ToQ(half.url_account), QString("alice"));
    }

    void refusedFilesAndNoCollectionDoNothing() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        QTemporaryDir dir;
        // 102401 bytes is refused while 102400 bytes is accepted, so 102400 is the largest
        // droppable size.
        const QString big = WriteFile(dir.path(), "big.txt", QByteArray(102401, 'a'));
        const QString limit = WriteFile(dir.path(), "limit.md", QByteArray(102400, 'a'));
        const QString empty = WriteFile(dir.path(), "empty.txt", "");
        const QString upper = WriteFile(dir.path(), "shout.TXT", "abc");
        const QString database = DataFilePath("db.qvdbx");
        // An oversized file, an empty file, an upper-case .TXT extension, the collection's own
        // file and a folder are each refused, and no row appears.
        for (const QString& path : {big, empty, upper, database, dir.path()}) {
            std::unique_ptr<QMimeData> mime(FileDrag({path}));
            QVERIFY2(!DragAndDrop(form->HeaderMaster, mime.get()), qPrintable(path));
            QCOMPARE(List(*run)->Count(), 0);
        }
        QVERIFY(UiDrops::IsDroppableTextFile(limit));
        QVERIFY(run->Db()->IsOpened());
    }

    void withoutAnOpenCollectionADropDoesNothing() {
        auto run = StartRun();
        QVERIFY(!run->Db()->IsOpened());
        std::unique_ptr<QMimeData> text(new QMimeData);
        text->setText("some text");
        // With no collection open the drop is not checked for acceptance; what matters is that no
        // record, open record or editor text appears.
        DragAndDrop(run->Form()->HeaderBack, text.get());
        QCOMPARE(List(*run)->Count(), 0);
        QVERIFY(run->Ui()->openRecord.uuid.isEmpty());
        QVERIFY(run->Form()->MemoDoc->toPlainText().isEmpty());
    }

    void theEncodingCheckOfDroppedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QString>("text");
        // Each UTF-16 sample starts with its byte order mark; the little-endian one ends in a
        // newline and the big-endian one in none, yet both read as "hi\r\n".
        const QByteArray utf16le = QByteArray("\xFF\xFE", 2) + QByteArray("h\0i\0\n\0", 6);
        const QByteArray utf16be = QByteArray("\xFE\xFF", 2) + QByteArray("\0h\0i", 4);
        QTest::newRow("utf-8") << QByteArray("caf\xC3\xA9") << 3 << QString::fromUtf8("café\r\n");
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBFok") << 4 << QString("ok\r\n");
        QTest::newRow("utf-16 le") << utf16le << 5 << QString("hi\r\n");
        QTest::newRow("utf-16 be") << utf16be << 6 << QString("hi\r\n");
        QTest::newRow("gbk") << QByteArray("\xD6\xD0\xCE\xC4") << 1 << QString::fromUtf8("中文\r\n");
        QTest::newRow("four-byte character") << QByteArray("a\xF0\x9F\x98\x80") << 3 << QString::fromUtf8("a😀\r\n");
        // An empty expected text means only the detected encoding is checked, because ReadTextFile
        // is not called for these rows.
        QTest::newRow("cut in a three-byte character") << QByteArray("ab\xE4\xB8") << 3 << QString();
        QTest::newRow("cut in a two-byte character") << QByteArray("ab\xC3") << 3 << QString();
        QTest::newRow("lone continuation") << QByteArray("a\x80z") << 1 << QString();
        // A lone CR, a lone LF and CRLF each become CRLF, blank lines stay, and a final CRLF is
        // added after "d".
        QTest::newRow("line ends") << QByteArray("a\rb\nc\r\n\r\nd") << 3 << QString("a\r\nb\r\nc\r\n\r\nd\r\n");
    }

    void theEncodingCheckOfDroppedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = WriteFile(dir.path(), "f.txt", bytes);
        QCOMPARE(UiDrops::DetectFileEncoding(path), encoding);
        if (!text.isEmpty()) QCOMPARE(UiDrops::ReadTextFile(path), text);
        // A missing file gives the same two numbers on every row, whatever the bytes of the real
        // file.
        QCOMPARE(UiDrops::DetectBom(dir.path() + "/missing.txt"), 7);
        QCOMPARE(UiDrops::DetectFileEncoding(dir.path() + "/missing.txt"), 1);
    }

    void aDraggedLinkGoesIntoTheLinkFieldUnderTheSourceTitle() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        auto* mime = new QMimeData;
        std::unique_ptr<QMimeData> owned(mime);
        const QString link = "https://example.com/page";
        mime->setText(link);
        const QString moz = link + "\nExample Page";
        // text/x-moz-url is filled with the string's UTF-16 code units, two bytes each: the link,
        // a newline, then the page title.
        mime->setData("text/x-moz-url", QByteArray(reinterpret_cast<const char*>(moz.utf16()), moz.size() * 2));
        QVERIFY(DragAndDrop(form->ListViewTags->viewport(), mime));
        // The title after the newline becomes foregroundTitle and the heading of the new document,
        // and the link goes into the link field.
        QCOMPARE(run->Ui()->foregroundTitle, QString("Example Page"));
        QCOMPARE(form->EditUrl->text(), link);
        QCOMPARE(form->MemoDoc->toPlainText(), "## Example Page\n\n" + link);
        QCOMPARE(List(*run)->Count(), 1);
        // The new record's tag carries kFlagLink.
        QCOMPARE(List(*run)->ItemAt(0)->tag & kFlagLink, kFlagLink);
    }

    void aBulkActionIsOneListUpdate_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("ticked");
        QTest::newRow("select all") << "select all" << QList<int>{};
        QTest::newRow("favourite") << "favourite" << QList<int>{0, 2, 4};
        QTest::newRow("unfavourite") << "unfavourite" << QList<int>{1, 3};
        QTest::newRow("delete apart") << "delete" << QList<int>{0, 2, 4};
        // Two delete rows: 0, 2 and 4 are apart, 1, 2 and 3 form one block; both must still be a
        // single update.
        QTest::newRow("delete together") << "delete" << QList<int>{1, 2, 3};
    }

    void aBulkActionIsOneListUpdate() {
        QFETCH(QString, action);
        QFETCH(QList<int>, ticked);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        AddRecords(*run, {"a", "b", "c", "d", "e"});
        ui->RecordMenu().ActionButtonMultiSelectExecute();
        // Row 3 is made current before the ticks, to check after a delete that it follows its row
        // or goes with it.
        const QString keptCurrent = List(*run)->ItemAt(3)->text;
        ui->SetCurrentRow(3);
        QStringList tickedTitles;
        for (int row : ticked) {
            ClickRow(form->ListViewRecords, row, 120);
            tickedTitles << List(*run)->ItemAt(row)->text;
        }
        // Spies attach after the ticks, so only the bulk action itself is counted.
        QSignalSpy changes(List(*run), &QAbstractItemModel::dataChanged);
        QSignalSpy removals(List(*run), &QAbstractItemModel::rowsRemoved);
        QSignalSpy layouts(List(*run), &QAbstractItemModel::layoutChanged);
        QSignalSpy resets(List(*run), &QAbstractItemModel::modelReset);
        if (action == "select all") {
            QTest::mouseClick(form->ButtonAllSelect, Qt::LeftButton);
            for (int row = 0; row < 5; ++row) QVERIFY(List(*run)->ItemAt(row)->checked);
        } else if (action == "favourite" || action == "unfavourite") {
            ui->RecordMenu().SetFavoriteChecked(action == "favourite");
            for (int row = 0; row < 5; ++row) {
                // Unfavourite finds no favourite to clear, so every row is expected without the
                // flag in tag and image alike.
                const bool expected = action == "favourite" && ticked.contains(row);
                QCOMPARE(bool(List(*run)->ItemAt(row)->tag & kFlagFavourite), expected);
                QCOMPARE(bool(List(*run)->ItemAt(row)->image & kFlagFavourite), expected);
            }
        } else {
            // Calls the confirm handler with kModalYes directly, skipping the question, so the
            // deletion is all the spies see.
            ui->RecordMenu().OnDeleteCheckedConfirm(kModalYes);
            QCOMPARE(List(*run)->Count(), 5 - ticked.size());
            for (int row = 0; row < List(*run)->Count(); ++row)
                QVERIFY(!tickedTitles.contains(List(*run)->ItemAt(row)->text));
            // The item last clicked follows its row, or is gone with it.
            if (ticked.contains(3))
                QVERIFY(!ui->CurrentItem());
            else
                QCOMPARE(ui->CurrentItem()->text, keptCurrent);
        }
        // Whichever signal the model uses, exactly one is sent in total; deleting rows 0, 2 and 4
        // one range at a time would send three rowsRemoved.
        QCOMPARE(changes.count() + removals.count() + layouts.count() + resets.count(), 1);
    }

    void theSelectAllBoxSitsInsideItsButtonBesideItsWords_data() {
        QTest::addColumn<int>("width");
        // 409 and 320 are the two window widths at which the footer layout is checked.
        QTest::newRow("built-in width") << 409;
        QTest::newRow("narrowest window") << 320;
    }

    void theSelectAllBoxSitsInsideItsButtonBesideItsWords() {
        QFETCH(int, width);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        form->show();
        // Resized after show, so the footer is laid out at the row's width and not the default
        // one.
        form->resize(width, 567);
        run->Ui()->RecordMenu().ActionButtonMultiSelectExecute();
        QApplication::processEvents();
        QVERIFY(form->Footer->isVisible());
        QVERIFY(form->rect().contains(form->Footer->geometry()));
        for (QPushButton* button :
             {form->ButtonAllSelect, form->ButtonAllFavorite, form->ButtonAllUnFavorite, form->ButtonAllDelete}) {
            QVERIFY2(form->Footer->rect().contains(button->geometry()), qPrintable(button->objectName()));
            // The words fit between the button's paddings.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The contents rect is the button's area inside its paddings; the text's advance must
            // fit in it.
            const QRect words = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= words.width(),
                     qPrintable(button->objectName()));
            if (button == form->ButtonAllSelect) {
                const QRect box = form->CheckBoxAllSelect->geometry();
                QVERIFY(button->rect().contains(box));
                // The box is vertically centered in the button to within 1 pixel, and ends left of
                // the words.
                QVERIFY2(qAbs(box.center().y() - button->rect().center().y()) <= 1,
                         qPrintable(QString("%1 against %2").arg(box.center().y()).arg(button->rect().center().y())));
                QVERIFY2(box.right() < words.left(), qPrintable(QString("%1 %2").arg(box.right()).arg(words.left())));
            }
        }
    }

    void aDraggedFileIsReadOnceWhenItEnters() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        QTemporaryDir dir;
        const QString path = WriteFile(dir.path(), "note.txt", "abc");
        std::unique_ptr<QMimeData> mime(FileDrag({path}));
        QWidget* target = form->ListViewRecords->viewport();
        const QPoint at(20, 20);
        // The enter event alone is sent first, so the file's removal below falls between the read
        // at entry and the moves and drop.
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        // The moves and the drop use what was read when the drag entered: the file is not read again.
        QVERIFY(QFile::remove(path));
        for (int step = 0; step < 3; ++step) {
            QDragMoveEvent move(at + QPoint(step, step), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QVERIFY(move.isAccepted());
            // Every move keeps the copy action, which the moves could only give from what was read
            // on entry, as the file is already gone.
            QCOMPARE(move.dropAction(), Qt::CopyAction);
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QApplication::processEvents();
        QCOMPARE(List(*run)->Count(), 1);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("## note\n\nabc\n"));

        // A later drag is read afresh.
        const QString other = WriteFile(dir.path(), "other.txt", "xyz");
        // The file is removed before this drag enters, so a fresh read finds nothing: the drop is
        // refused and the count stays 1.
        mime.reset(FileDrag({other}));
        QFile::remove(other);
        QVERIFY(!DragAndDrop(target, mime.get()));
        QCOMPARE(List(*run)->Count(), 1);
    }
};

int main(int argc, char** argv) { return RunWorkbenchSuite<TestRecordMenu>(argc, argv); }

#include "test_record_menu.moc"
