// Finding a record with the keyboard: the search field over the record list,
// and the arrows, pages, Home, End and Enter in the workbench's lists.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDatabases.h"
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

// Every record test goes through this list view, so reaching it in one place keeps the tests tied
// to a single widget.
QvListView* Records(Workbench& run) { return run.Form()->ListViewRecords; }

// The titles the record list shows, in the order shown.
QStringList ShownTitles(Workbench& run) {
    // ShownRows gives model row numbers in display order; each one is looked up in the model, so
    // hidden rows never appear and the order is the one on screen.
    QStringList titles;
    for (int row : Records(run)->ShownRows()) titles << Records(run)->Model()->ItemAt(row)->text;
    return titles;
}

// Returns a model row, not a position among the shown rows, so it also finds records that the
// search hides; gives the first match, or -1 when no title matches.
int RowOf(Workbench& run, const QString& title) {
    QvListModel* model = Records(run)->Model();
    for (int row = 0; row < model->Count(); ++row)
        if (model->ItemAt(row)->text == title) return row;
    return -1;
}

// Clearing first makes the result depend on this text alone. Processing events afterwards lets the
// filter run before the caller reads the list.
void Search(TMainForm* form, const QString& text) {
    form->EditSearch->clear();
    // Typed as an input method commits it, so Chinese arrives whole.
    form->EditSearch->insert(text);
    QApplication::processEvents();
}

// The titles mix letter case, text inside words, CJK and non-ASCII letters. Two of them hold a
// newline, and the expected rows below use only the part before it, e.g. "Travel plans" for
// "Travel plans\nday one".
const QStringList kDocs = {"Travel plans\nday one",
                           "travel Diary",
                           "Shopping list",
                           QString::fromUtf8("旅行计划\n第一天"),
                           QString::fromUtf8("计划书"),
                           QString::fromUtf8("Ärger im Büro"),
                           "Bank login"};

}  // namespace

// Each slot starts its own workbench through StartFirstRunAndOpen and adds records with
// AddRecords; the QTest suite runs them in order, with init before each one.
class TestRecordSearch : public QObject {
    Q_OBJECT

private slots:
    // Clears what an earlier test left behind, so each test starts as a first run.
    void init() { ForgetEarlierRuns(); }

    // Each row gives the typed text and the titles it must leave shown. For example, "TRAVEL"
    // keeps both travel titles, which fits case-blind matching, and "g l" matches "Shopping list"
    // because the blank is part of the searched text.
    void typingFiltersTheTitlesAndTheCountFollows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("letter case") << "TRAVEL" << QStringList{"Travel plans", "travel Diary"};
        QTest::newRow("inside a word") << "op" << QStringList{"Shopping list"};
        QTest::newRow("chinese") << QString::fromUtf8("计划")
                                 << QStringList{QString::fromUtf8("旅行计划"), QString::fromUtf8("计划书")};
        QTest::newRow("letters beyond ascii")
            << QString::fromUtf8("ÄRGER") << QStringList{QString::fromUtf8("Ärger im Büro")};
        QTest::newRow("blank inside") << "g l" << QStringList{"Shopping list"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }

    // Checks the three places the result shows: the rows, the count label and the window title.
    void typingFiltersTheTitlesAndTheCountFollows() {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        AddRecords(*run, kDocs);
        // Before any search, every added record is shown.
        QCOMPARE(Records(*run)->ShownCount(), kDocs.size());

        Search(form, text);
        QStringList titles = ShownTitles(*run);
        // Both lists are sorted because this test only checks which titles are shown, not their
        // order.
        titles.sort();
        shown.sort();
        QCOMPARE(titles, shown);
        QCOMPARE(form->LabelCounts->text(), QString("(%1)").arg(shown.size()));
        // The title ends with " | n " and the translated word for items; with the "op" row that
        // gives " | 1 " and then the word.
        QVERIFY2(form->windowTitle().endsWith(QString(" | %1 ").arg(shown.size()) + run->Ui()->TranslateKey("items")),
                 qPrintable(form->windowTitle()));
        // The model keeps every record: only what is shown changed.
        QCOMPARE(Records(*run)->Model()->Count(), kDocs.size());

        // Esc empties the field and brings every record back.
        QTest::keyClick(form->EditSearch, Qt::Key_Escape);
        // Esc both empties the field and removes the filter, as the next two checks show.
        QVERIFY(form->EditSearch->text().isEmpty());
        QCOMPARE(Records(*run)->ShownCount(), kDocs.size());
        QCOMPARE(form->LabelCounts->text(), QString("(%1)").arg(kDocs.size()));
    }

    // keyClicks types "plan" one key at a time, so the filter runs after each key; only "Travel
    // plans" contains it.
    void clearingTheFieldRestoresTheList() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        AddRecords(*run, kDocs);
        QTest::keyClicks(form->EditSearch, "plan");
        QCOMPARE(ShownTitles(*run), QStringList{"Travel plans"});
        form->EditSearch->clear();  // what the field's clear button does
        QCOMPARE(Records(*run)->ShownCount(), kDocs.size());
        // The placeholder is compared with the exact Chinese text it is expected to show.
        QCOMPARE(form->EditSearch->placeholderText(), QString::fromUtf8("搜索标题"));
    }

    // If a search were done by reloading or changing the model, one of these three model signals
    // would fire; a total of zero means typing, Backspace and Esc only change what the view shows.
    void searchingNeverAsksTheStore() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        AddRecords(*run, kDocs);
        QvListModel* model = Records(*run)->Model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
        QTest::keyClicks(form->EditSearch, "travel");
        QTest::keyClick(form->EditSearch, Qt::Key_Backspace);
        QTest::keyClick(form->EditSearch, Qt::Key_Escape);
        QCOMPARE(resets.count() + changes.count() + layouts.count(), 0);
    }

    void theViewAndTheTagStayWhileSearching() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        AddRecords(*run, {"Plan a", "Plan b", "Other"});
        // The third argument adds these two records with a link; the returned strings are later
        // passed to UpdateRecordTag as record ids.
        const QStringList links = AddRecords(*run, {"Plan site", "Site"}, "https://example.invalid/");

        // Notes only, chosen as the user does; the search narrows that view.
        form->ComboBoxView->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so it
        // is emitted here to run the view's handler.
        emit form->ComboBoxView->activated(2);
        Search(form, "plan");
        QStringList titles = ShownTitles(*run);
        titles.sort();
        QCOMPARE(titles, (QStringList{"Plan a", "Plan b"}));
        QCOMPARE(ui->currentView, 2);
        QCOMPARE(form->ComboBoxView->currentIndex(), 2);
        // The window title names the chosen view and the count found, 2.
        QVERIFY(form->windowTitle().contains("| " + form->ComboBoxView->itemText(2) + " | 2 "));

        // Another view keeps the search that is typed in the field.
        form->ComboBoxView->setCurrentIndex(3);
        emit form->ComboBoxView->activated(3);
        // Only the records added with a link appear here, and "Site" drops out because it lacks
        // "plan".
        QCOMPARE(ShownTitles(*run), QStringList{"Plan site"});
        QCOMPARE(form->EditSearch->text(), QString("plan"));

        // The records of one tag, searched.
        Text list;
        // Tags both linked records with "web"; the call must succeed for the tag list to show
        // them.
        QVERIFY(run->Db()->UpdateRecordTag(ToText(links[0]), u"web", list, true));
        QVERIFY(run->Db()->UpdateRecordTag(ToText(links[1]), u"web", list, true));
        ui->Tags().ShowRecordsByTag("web");
        QCOMPARE(ShownTitles(*run), QStringList{"Plan site"});
        // Showing a tag moves to view 6 and keeps the tag in pendingText.
        QCOMPARE(ui->currentView, 6);
        QCOMPARE(ui->pendingText, QString("web"));
        QTest::keyClick(form->EditSearch, Qt::Key_Escape);
        // Esc lifts only the search: both tagged records come back and the tag view stays.
        QCOMPARE(Records(*run)->ShownCount(), 2);
        QCOMPARE(ui->currentView, 6);
    }

    void theFilterHoldsThroughARefillAndAChangeOfOneRow() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        AddRecords(*run, {"Plan a", "Other"});
        Search(form, "plan");
        QCOMPARE(ShownTitles(*run), QStringList{"Plan a"});

        // A save refills the list: the new record is searched as well.
        AddRecords(*run, {"Plan c", "More"});
        QStringList titles = ShownTitles(*run);
        titles.sort();
        QCOMPARE(titles, (QStringList{"Plan a", "Plan c"}));
        QCOMPARE(form->LabelCounts->text(), QString("(2)"));

        // One row changed in place is checked against the search on its own.
        QvListModel* model = Records(*run)->Model();
        // "Other" still has a model row while hidden, which RowOf finds.
        const int other = RowOf(*run, "Other");
        QVERIFY(!Records(*run)->IsRowShown(other));
        QvListItem renamed = *model->ItemAt(other);
        renamed.text = "Planned";
        // Replace checks only this row against the search: "Planned" contains "plan", so the row
        // appears and the count goes from 2 to 3.
        model->Replace(other, renamed);
        QVERIFY(Records(*run)->IsRowShown(other));
        QCOMPARE(Records(*run)->ShownCount(), 3);
    }

    // The row clicked is a model row found by title, so the click must land on it in the filtered
    // view.
    void aClickOnASearchedRowOpensThatRecord() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        AddRecords(*run, kDocs);
        Search(form, "bank");
        const int row = RowOf(*run, "Bank login");
        ClickRow(form->ListViewRecords, row);
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("Bank login"));
    }

    void aSearchKeepsHiddenRecordsOutOfBulkActions() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        AddRecords(*run, {"plan a", "other b", "plan c"});
        // Turns on multi-select mode, where clicks tick rows instead of opening them.
        ui->RecordMenu().ActionButtonMultiSelectExecute();
        form->EditSearch->setText("plan");
        // Select-all ticks only the shown rows, so the hidden "other b" stays unticked.
        QTest::mouseClick(form->ButtonAllSelect, Qt::LeftButton);
        QCOMPARE(Records(*run)->Model()->ItemAt(RowOf(*run, "other b"))->checked, false);
        // Ticked while shown, then hidden by the search: a bulk action leaves it alone.
        form->EditSearch->clear();
        // With the search cleared, "other b" is shown and the click ticks it.
        ClickRow(form->ListViewRecords, RowOf(*run, "other b"), 120);
        form->EditSearch->setText("plan");
        // The delete is confirmed with kModalYes. Only the two shown "plan" records go, and the
        // ticked but hidden "other b" is the single survivor. The label reads (0) because "plan"
        // still filters it out.
        ui->RecordMenu().OnDeleteCheckedConfirm(kModalYes);
        QCOMPARE(Records(*run)->Model()->Count(), 1);
        QCOMPARE(Records(*run)->Model()->ItemAt(0)->text, QString("other b"));
        QCOMPARE(form->LabelCounts->text(), QString("(0)"));
    }

    // Forty records, enough to need scrolling, titled "Record 00" to "Record 39" through
    // zero-padded numbers.
    void arrowsPagesHomeAndEndMoveTheCurrentRecord() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        QStringList docs;
        for (int i = 0; i < 40; ++i) docs << QString("Record %1").arg(i, 2, 10, QChar('0'));
        AddRecords(*run, docs);
        QvListView* list = Records(*run);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        const std::vector<int> shown = list->ShownRows();
        // Gives the current row's place among the shown rows; a row that is not shown would give
        // shown.size().
        auto position = [&] { return int(std::find(shown.begin(), shown.end(), list->CurrentRow()) - shown.begin()); };
        QCOMPARE(position(), 0);  // the focus puts the keyboard on the first row
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(position(), 1);
        QTest::keyClick(list, Qt::Key_PageDown);
        const int page = position();
        // Page Down moves by what fits on screen, so the test only requires more than one step and
        // less than the end.
        QVERIFY2(page > 2 && page < 39, qPrintable(QString::number(page)));
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(position(), 39);
        // End also scrolls the last row into the viewport.
        QVERIFY(list->viewport()->rect().intersects(list->RowRect(list->CurrentRow())));
        QTest::keyClick(list, Qt::Key_PageUp);
        QVERIFY(position() < 39);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(position(), 0);
        // Moves to position 1, so the record opened next is not the first one.
        QTest::keyClick(list, Qt::Key_Down);

        // Enter does what a click does: the record opens.
        const QString title = list->Model()->ItemAt(list->CurrentRow())->text;
        // Return opens the current record on the detail page, as a click does, and makes it the
        // workbench's current item.
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->MemoDoc->toPlainText(), title);
        QCOMPARE(run->Ui()->CurrentItem()->text, title);

        // In multi-select mode Enter ticks the row, as a click does, and opens nothing.
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        run->Ui()->RecordMenu().ActionButtonMultiSelectExecute();
        list->setFocus();
        // The fourth shown row is made current directly, with no key moves.
        list->SetCurrentRow(shown[3]);
        // Key_Enter, the keypad key, is tested here, while Return was tested above.
        QTest::keyClick(list, Qt::Key_Enter);
        QVERIFY(list->Model()->ItemAt(shown[3])->checked);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        // Space toggles the same tick off again.
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(!list->Model()->ItemAt(shown[3])->checked);
    }

    void theSearchFieldLeadsIntoTheListAndBack() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        AddRecords(*run, kDocs);
        QvListView* list = Records(*run);

        form->EditSearch->setFocus();
        QTRY_VERIFY(form->EditSearch->hasFocus());
        // Tab moves focus from the field into the list.
        QTest::keyClick(form->EditSearch, Qt::Key_Tab);
        QTRY_VERIFY(list->hasFocus());

        // Typing in the list goes on in the search field.
        QTest::keyClicks(list, "tr");
        QTRY_VERIFY(form->EditSearch->hasFocus());
        QCOMPARE(form->EditSearch->text(), QString("tr"));
        QCOMPARE(list->ShownCount(), 2);

        // Down leads into the list, onto the first record found; Up on it leads back.
        QTest::keyClick(form->EditSearch, Qt::Key_Down);
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->CurrentRow(), list->ShownRows().front());
        // With two rows found, one Down reaches the last.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->CurrentRow(), list->ShownRows().back());
        // The first Up goes back to the first row; the second, from that row, leaves the list for
        // the field.
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Up);
        QTRY_VERIFY(form->EditSearch->hasFocus());

        // Enter in the field leads into the list too, and Enter there opens the record found.
        Search(form, "bank");
        // Return in the field moves focus into the list, and Return there opens the single record
        // found.
        QTest::keyClick(form->EditSearch, Qt::Key_Return);
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("Bank login"));
    }

    void escInTheListEndsTheSearchOnTheRecordFound() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        QStringList docs;
        for (int i = 0; i < 40; ++i) docs << QString("Record %1").arg(i, 2, 10, QChar('0'));
        AddRecords(*run, docs);
        // "Bank login" is added after the forty, so the last shown row is one of the earlier
        // records.
        AddRecords(*run, {"Bank login"});
        // The oldest record, far down the full list.
        QvListView* list = Records(*run);
        const int far = list->ShownRows().back();
        const QString title = list->Model()->ItemAt(far)->text;
        form->EditSearch->setFocus();
        // Typing the full title of that row leaves it as the only match.
        QTest::keyClicks(form->EditSearch, title);
        QCOMPARE(list->ShownCount(), 1);
        QTest::keyClick(form->EditSearch, Qt::Key_Down);
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->CurrentRow(), far);

        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(form->EditSearch->text().isEmpty());
        // 41 is the forty numbered records plus "Bank login".
        QCOMPARE(list->ShownCount(), 41);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->CurrentRow(), far);
        // After the search ends, the record found keeps focus and stays scrolled into view in the
        // full list.
        QVERIFY(list->viewport()->rect().intersects(list->RowRect(far)));
    }

    void ctrlFLeadsToTheSearchAndTheFoundWordsAreMarked() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        AddRecords(*run, kDocs);
        QvListView* list = Records(*run);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Ctrl+F pressed in the list moves focus to the search field.
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(form->EditSearch->hasFocus());
        QTest::keyClicks(form->EditSearch, "LOGIN");
        QApplication::processEvents();
        // The viewport is grabbed as an image, and the pixels inside the "Bank login" row
        // rectangle that equal the mark colour are counted. More than 50 shows the found text was
        // drawn marked.
        const QImage picture = list->viewport()->grab().toImage();
        const QRect row = list->RowRect(RowOf(*run, "Bank login"));
        const QColor mark(0xFF, 0xE5, 0x8F);
        int marked = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x) marked += picture.pixelColor(x, y) == mark ? 1 : 0;
        QVERIFY2(marked > 50, qPrintable(QString::number(marked)));
    }

    void enterInTheTagsAndRecentListsDoesWhatAClickDoes() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        const QStringList uuids = AddRecords(*run, {"Tagged", "Plain"});
        Text list;
        QVERIFY(run->Db()->UpdateRecordTag(ToText(uuids[0]), u"work", list, true));
        form->ComboBoxView->setCurrentIndex(5);
        emit form->ComboBoxView->activated(5);
        QvListView* tags = form->ListViewTags;
        // The tag list has two rows here; row 1 is the one that leads to "work".
        QCOMPARE(tags->Model()->Count(), 2);
        tags->SetCurrentRow(1);
        // Return shows the tag's records on the home page, with the tag kept in pendingText.
        QTest::keyClick(tags, Qt::Key_Return);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QCOMPARE(ui->pendingText, QString("work"));
        QCOMPARE(ShownTitles(*run), QStringList{"Tagged"});

        // The recent list opens the collection of its row.
        const QString second = DataFilePath("second.qvdbx");
        QVERIFY(run->Db()->CreateDatabase(ToText(second)));
        // A second, new collection is added to the recent files, so the list has a row for it.
        ui->Ini().AddRecentFile(second, true);
        form->ShowDrawer();
        ui->Databases().RefreshRecentList();
        QvListView* recent = form->ListViewRecent;
        int row = -1;
        // Rows are matched by their detail text, which holds the file path.
        for (int i = 0; i < recent->Model()->Count(); ++i)
            if (recent->Model()->ItemAt(i)->detail == second) row = i;
        QVERIFY(row >= 0);
        recent->SetCurrentRow(row);
        QTest::keyClick(recent, Qt::Key_Enter);
        // Enter opens that collection, closes the drawer and shows the new collection's empty
        // record list.
        QCOMPARE(ui->openDbPath, second);
        QVERIFY(!form->DrawerShown());
        QCOMPARE(Records(*run)->Model()->Count(), 0);
    }

    void enterInTheNotebookListChoosesTheNotebook() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        // Bound to another notebook: the choice ends in the message, without a request.
        run->Db()->GetConfig().notebookUuid = ToText(QString(22, QChar('B')));
        ui->Cloud().InsertNotebookItem(ToText(QString(22, QChar('A'))), u"Work", u"");
        QListWidget* notebooks = form->listNotebooksSel;
        notebooks->setCurrentRow(0);
        QTest::keyClick(notebooks, Qt::Key_Return);
        QApplication::processEvents();
        // The message box is found by its object name; it must exist and show the translated text
        // for the msgSyncedDiffer key.
        auto* box = form->findChild<QMessageBox*>("CloudMessageDialog");
        QVERIFY(box);
        QCOMPARE(box->text(), ui->TranslateKey("msgSyncedDiffer"));
        box->close();
    }
};

// RunWorkbenchSuite runs every slot of the class with the given arguments and returns its result
// as the exit code.
int main(int argc, char** argv) { return RunWorkbenchSuite<TestRecordSearch>(argc, argv); }

#include "test_record_search.moc"
