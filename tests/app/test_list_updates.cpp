// A change to one record updates its row of the record list instead of refilling it: what the list
// shows is what a refill would show, the current record stays current and the search still holds.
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
#include <memory>

#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListTagRow.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvTagsPanel.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiTags.h"
#include "app/workbench/Workbench.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

QvListModel* Model(Workbench& run) { return run.Form()->ListViewRecords->Model(); }

// Everything a row shows, in list order.
QStringList Rows(Workbench& run) {
    QStringList rows;
    QvListModel* model = Model(run);
    for (int row = 0; row < model->Count(); ++row) {
        const QvListItem* item = model->ItemAt(row);
        // One string per row joins six fields with '|': the first arg call fills %1 to %4 and the
        // next two fill %5 and %6. A list comparison therefore catches a difference in any shown
        // field and in the row order, which is how every test here checks that an in-place update
        // matches a full refill.
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                    .arg(item->text, DetailText(*item), item->buttonText, item->tagString)
                    .arg(item->tag)
                    .arg(item->image);
    }
    return rows;
}

// Saves through the same database call the record page uses. An empty uuid makes a new record, and
// the tests rely on the saved uuid coming back in edit.uuid. On failure it returns an empty Text
// so callers can test with empty().
Text Save(Workbench& run, const QString& uuid, const QString& doc, const QString& url) {
    QvRecordEdit edit;
    edit.uuid = ToText(uuid);
    edit.doc = ToText(doc);
    edit.url = ToText(url);
    if (!run.Db()->SaveRecord(edit)) return {};
    // Runs queued events so the list's in-place update has happened before the caller reads rows
    // or counts.
    QApplication::processEvents();
    return edit.uuid;
}

// Gives -1 when the record is not listed in the current view; tests compare against -1 or check >=
// 0 for that reason.
int RowOf(Workbench& run, const QString& uuid) { return Model(run)->RowOfRecord(uuid); }

// As the record page opens it: the visit is noted, the list is not refilled.
void Open(Workbench& run, const QString& uuid) {
    // Loads with an empty record password; the QVERIFY only leaves this helper on failure, so the
    // calling test goes on.
    QvRecord record;
    record.uuid = ToText(uuid);
    QVERIFY(run.Db()->LoadRecord(record, u""));
}

// Four records a minute apart (a, b with a link, c, d with a link; a is favourite; a, b and c were opened
// in that order), and one dated ahead of now, so a new record has a place below it.
QStringList MakeRecords(Workbench& run) {
    QStringList uuids;
    const char* docs[] = {"Plan a", "Plan b", "Other c", "Plan d"};
    for (int i = 0; i < 4; ++i) {
        uuids << ToQ(Save(run, QString(), docs[i], i % 2 ? QStringLiteral("https://b.example/%1").arg(i) : QString()));
    }
    uuids << ToQ(Save(run, QString(), "Ahead", QString()));
    SqliteConnection& c = run.Db()->Connection();
    // The dates are written straight into the table after saving, so list order depends on these
    // values and not on when the saves ran. For example i = 2 gives 1600000000 + 120 for c.
    for (int i = 0; i < 5; ++i) {
        const std::int64_t created = i < 4 ? 1600000000 + 60 * i : 4000000000;
        c.Prepare("UPDATE record_headers SET created_at = :t WHERE uuid = :u")
            .Bind(":t", created)
            .Bind(":u", uuids[i].toStdString())
            .Run();
    }
    run.Db()->SetFavorite(ToText(uuids[0]), true);
    // Opening a, then b, then c fixes the visited order: c newest, a oldest, which puts a at row 2
    // of the visited view.
    for (int i = 0; i < 3; ++i) Open(run, uuids[i]);
    return uuids;
}

// What the record menu and the tag page can change in one record.
enum class Change { RestoreOlder, Lock, Unlock, Favourite, AddTag, RemoveTag, TickedUnfavourite };

// Beyond MakeRecords: c carries the tag "work" and has two versions, "Other c, second" and the current
// "Other c, third"; b has an older version kept under the record password "pb" and is unlocked now; d is
// locked under "pd".
void PrepareChanges(Workbench& run, const QStringList& uuids) {
    Text list;
    QVERIFY(run.Db()->UpdateRecordTag(ToText(uuids[2]), u"work", list, true));
    // Two saves over c give its history the two entries that RestoreOlder expects to find.
    for (const QString& doc : {QStringLiteral("Other c, second"), QStringLiteral("Other c, third")})
        QVERIFY(!Save(run, uuids[2], doc, "").empty());
    // The order matters: the password is set from empty to "pb", the locked version is saved under
    // it, then it is cleared and a plain version saved, so b ends unlocked but keeps a version
    // that needs "pb".
    QVERIFY(run.Db()->SetRecordPassword(ToText(uuids[1]), u"", u"pb", u""));
    QvRecordEdit locked;
    locked.uuid = ToText(uuids[1]);
    locked.recordPassword = u"pb";
    locked.doc = u"Plan b, locked";
    locked.url = u"https://b.example/1";
    QVERIFY(run.Db()->SaveRecord(locked));
    QVERIFY(run.Db()->SetRecordPassword(ToText(uuids[1]), u"pb", u"", u""));
    QVERIFY(!Save(run, uuids[1], "Plan b, open", "https://b.example/1").empty());
    // d stays locked under "pd", the password the Unlock change types, so Unlock only works on
    // record 3.
    QVERIFY(run.Db()->SetRecordPassword(ToText(uuids[3]), u"", u"pd", u""));
}

// The list as a user reaches a view: 0 to 4 by the selector, 6 with a tag by the tag button of the row
// of `tagged`, 6 without one by the first item of the tags page.
void ReachView(Workbench& run, int view, const QString& tagged) {
    TMainForm* form = run.Form();
    if (view != kViewOneTag) {
        ChooseView(form, view);
        return;
    }
    if (!tagged.isEmpty()) {
        ChooseView(form, kViewAll);
        // A tag button in a row of the all view leads to view 6 filtered by that button's tag,
        // here the tag of `tagged`.
        ClickTagButton(form->ListViewRecords, RowOf(run, tagged));
        return;
    }
    ChooseView(form, kViewTagsPage);
    // The first item of the tags page is taken to lead to view 6 with no tag, the records without
    // tags.
    ClickRow(form->ListViewTags, 0);
}

void OpenRecordMenu(Workbench& run, const QString& uuid) {
    // The extra argument -10, unlike the plain click used to tick rows, must open the record menu;
    // the check below fails the test otherwise.
    ClickRow(run.Form()->ListViewRecords, RowOf(run, uuid), -10);
    QVERIFY(run.Form()->PanelMenu->isVisible());
}

// The change as a user makes it, on the row of the record.
void MakeChange(Workbench& run, Change change, const QString& uuid) {
    TMainForm* form = run.Form();
    TDataModuleUi* ui = run.Ui();
    switch (change) {
        case Change::RestoreOlder: {
            OpenRecordMenu(run, uuid);
            QTest::mouseClick(form->ListBoxItemRecordHistory, Qt::LeftButton);
            // The history list must hold exactly two entries; the click below goes to the second
            // one.
            QCOMPARE(form->ListBoxRecordHistory->count(), 2);
            const QRect older = form->ListBoxRecordHistory->visualItemRect(form->ListBoxRecordHistory->item(1));
            QTest::mouseClick(form->ListBoxRecordHistory->viewport(), Qt::LeftButton, {}, older.center());
            // Restoring asks for confirmation; the helper waits for the box and answers yes, and
            // the test stops if no box appears.
            QMessageBox* box = WaitForConfirm(ui);
            QVERIFY(box);
            AnswerConfirm(box, true);
            break;
        }
        case Change::Lock:
        case Change::Unlock:
            OpenRecordMenu(run, uuid);
            QTest::mouseClick(form->ListBoxItemRecordPassword, Qt::LeftButton);
            // Locking types three entries ("" then "pw" twice), unlocking types only "pd", the
            // password PrepareChanges set on d.
            TypeAndAccept(WaitForInput(ui), change == Change::Lock ? QStringList{"", "pw", "pw"} : QStringList{"pd"});
            break;
        case Change::Favourite:
            OpenRecordMenu(run, uuid);
            QTest::mouseClick(form->ListBoxItemRecordFavorite, Qt::LeftButton);
            break;
        case Change::AddTag:
        case Change::RemoveTag:
            OpenRecordMenu(run, uuid);
            QTest::mouseClick(form->ListBoxItemRecordTags, Qt::LeftButton);
            QCOMPARE(form->TabMain->currentWidget(), form->PageTag);
            if (change == Change::AddTag) {
                QTest::keyClicks(form->EditAddTag, "trip");
                QTest::keyClick(form->EditAddTag, Qt::Key_Return);
                // After adding "trip" either the row shows it, or the row has left the view, as in
                // the view of records without tags.
                QVERIFY(TagsOfListItem(Model(run)->ItemAt(RowOf(run, uuid))).contains("trip,") ||
                        RowOf(run, uuid) < 0);
            } else {
                const QList<QAbstractButton*> buttons = ui->Tags().RecordTagsPanel().Buttons();
                // Removing expects exactly one tag on the record, the "work" tag c carries, and
                // checks the panel is empty afterwards.
                QCOMPARE(buttons.size(), 1);
                QTest::mouseClick(buttons.first(), Qt::LeftButton);
                QApplication::processEvents();
                QCOMPARE(ui->Tags().RecordTagsPanel().Buttons().size(), 0);
            }
            // Going back to the home page before returning lets the caller read the rows as the
            // list page shows them.
            QTest::mouseClick(form->toolBack, Qt::LeftButton);
            QApplication::processEvents();
            QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
            break;
        case Change::TickedUnfavourite:
            // The footer shows only in multi-select mode, which the test turns on before this
            // change; there a plain click ticks the row instead of opening it.
            QVERIFY(form->Footer->isVisible());
            ClickRow(form->ListViewRecords, RowOf(run, uuid));
            QVERIFY(Model(run)->ItemAt(RowOf(run, uuid))->checked);
            // Unfavourites every ticked record at once, here just the one ticked above.
            QTest::mouseClick(form->ButtonAllUnFavorite, Qt::LeftButton);
            QApplication::processEvents();
            break;
    }
}

}  // namespace

class TestListUpdates : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before each test function, so every case starts from a fresh workbench
    // state.
    void init() { ForgetEarlierRuns(); }

    void aSaveShowsWhatARefillWould_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("record");   // -1: a new record
        QTest::addColumn<bool>("opened");  // opened on the record page before the save
        QTest::addColumn<QString>("doc");
        QTest::addColumn<QString>("url");
        QTest::newRow("all, new title") << int(kViewAll) << 2 << false << "Renamed c"
                                        << "";
        QTest::newRow("all, a link added") << int(kViewAll) << 0 << false << "Plan a"
                                           << "https://a.example";
        QTest::newRow("all, new record") << int(kViewAll) << -1 << false << "Fresh"
                                         << "";
        QTest::newRow("links, the link removed") << int(kViewLinks) << 1 << false << "Plan b"
                                                 << "";
        QTest::newRow("links, new record with a link") << int(kViewLinks) << -1 << false << "Fresh"
                                                       << "https://n.example";
        QTest::newRow("links, new note") << int(kViewLinks) << -1 << false << "Fresh"
                                         << "";
        QTest::newRow("notes, a link added") << int(kViewNotes) << 2 << false << "Other c"
                                             << "https://c.example";
        QTest::newRow("favourites, new title") << int(kViewFavorites) << 0 << false << "Plan a, renamed"
                                               << "";
        QTest::newRow("visited, new title") << int(kViewVisited) << 0 << false << "Visited a"
                                            << "";
        QTest::newRow("visited, new record") << int(kViewVisited) << -1 << false << "Fresh"
                                             << "";
        QTest::newRow("untagged, new record") << int(kViewOneTag) << -1 << false << "Fresh"
                                              << "";
        // The way a user saves: open, edit, save. Opening moves the record to the top of the visited view.
        QTest::newRow("all, opened") << int(kViewAll) << 0 << true << "Plan a, opened"
                                     << "";
        QTest::newRow("notes, opened, a link added") << int(kViewNotes) << 2 << true << "Other c"
                                                     << "https://c.example";
        QTest::newRow("links, opened") << int(kViewLinks) << 3 << true << "Plan d, opened"
                                       << "https://b.example/3";
        QTest::newRow("favourites, opened") << int(kViewFavorites) << 0 << true << "Plan a, opened"
                                            << "";
        QTest::newRow("untagged, opened") << int(kViewOneTag) << 1 << true << "Plan b, opened"
                                          << "https://b.example/1";
        QTest::newRow("visited, the oldest visit opened") << int(kViewVisited) << 0 << true << "Visited a"
                                                          << "";
        QTest::newRow("visited, the title kept") << int(kViewVisited) << 1 << true << "Plan b\nmore"
                                                 << "https://b.example/1";
        QTest::newRow("visited, the newest visit opened") << int(kViewVisited) << 2 << true << "Other c, again"
                                                          << "";
    }

    void aSaveShowsWhatARefillWould() {
        QFETCH(int, view);
        QFETCH(int, record);
        QFETCH(bool, opened);
        QFETCH(QString, doc);
        QFETCH(QString, url);
        auto run = StartFirstRunAndOpen();
        const QStringList uuids = MakeRecords(*run);
        // Switches the view directly through the data module, with an empty tag, so view 6 here
        // lists records without tags.
        run->Db()->ChangeView(view, Text());
        QApplication::processEvents();
        const QString uuid = record >= 0 ? uuids[record] : QString();
        // Making the record current first lets the test check after the save that the same record
        // is still current.
        if (record >= 0) run->Ui()->SetCurrentRow(RowOf(*run, uuid));
        if (opened) Open(*run, uuid);

        // A refill resets the model; counting resets proves the save touched rows in place.
        QSignalSpy resets(Model(*run), &QAbstractItemModel::modelReset);
        const QString saved = ToQ(Save(*run, uuid, doc, url));
        QVERIFY(!saved.isEmpty());
        QCOMPARE(resets.count(), 0);
        const QStringList updated = Rows(*run);
        const int current = run->Ui()->CurrentRow();
        // The current row is only checked when the record is still listed; removing the link in
        // the links view, for example, takes it out.
        if (record >= 0 && RowOf(*run, uuid) >= 0) QCOMPARE(current, RowOf(*run, uuid));
        const QString count = run->Form()->LabelCounts->text();

        // A forced full reload is the reference: the rows and the count label must come out
        // exactly as the in-place update left them.
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        QCOMPARE(updated, Rows(*run));
        QCOMPARE(count, run->Form()->LabelCounts->text());
    }

    void aRecordOpenedAndEditedInTheVisitedViewMovesToTheTop() {
        auto run = StartFirstRunAndOpen();
        const QStringList uuids = MakeRecords(*run);
        TMainForm* form = run->Form();
        Activate(form);
        form->ComboBoxView->setCurrentIndex(kViewVisited);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's
        // choice would emit it.
        emit form->ComboBoxView->activated(kViewVisited);
        QApplication::processEvents();
        QCOMPARE(RowOf(*run, uuids[0]), 2);  // opened first of the three: listed last

        // Clicking a row opens its record on the detail page.
        ClickRow(form->ListViewRecords, 2);
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        form->MemoDoc->setFocus();
        // Focus arrives through the event loop, so QTRY_VERIFY waits for it.
        QTRY_VERIFY(form->MemoDoc->hasFocus());
        QTest::keyClick(form->MemoDoc, Qt::Key_End);
        // End then " 2" turns "Plan a" into "Plan a 2", the text checked after going back.
        QTest::keyClicks(form->MemoDoc, " 2");
        // The spy starts only now so that just the save on leaving is counted, not the opening.
        QSignalSpy resets(Model(*run), &QAbstractItemModel::modelReset);
        // Going back from the detail page saves the edit, and the test expects this to move a to
        // row 0 without a reset.
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QApplication::processEvents();

        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(RowOf(*run, uuids[0]), 0);
        QCOMPARE(Model(*run)->ItemAt(0)->text, QString("Plan a 2"));
        QCOMPARE(RecordUuidOfItem(run->Ui()->CurrentItem()), uuids[0]);
        const QStringList updated = Rows(*run);
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        QCOMPARE(updated, Rows(*run));
    }

    void aSaveInTheVisitedViewCatchesUpWithEarlierOpenings_data() {
        QTest::addColumn<bool>("firstVisit");
        QTest::newRow("records the list holds") << false;
        QTest::newRow("and one it does not hold yet") << true;
    }

    // Opening alone does not refill the list: the visited view falls behind the visits until a save.
    void aSaveInTheVisitedViewCatchesUpWithEarlierOpenings() {
        QFETCH(bool, firstVisit);
        auto run = StartFirstRunAndOpen();
        const QStringList uuids = MakeRecords(*run);
        // Visits after this point are noted in the database only, so the list keeps its order
        // until the save below.
        run->Db()->ChangeView(kViewVisited, Text());
        QApplication::processEvents();
        Open(*run, uuids[1]);                  // read and left unchanged
        // d was never opened in MakeRecords, so it is not in the visited list yet.
        if (firstVisit) Open(*run, uuids[3]);  // only a refill can list it
        Open(*run, uuids[0]);
        run->Ui()->SetCurrentRow(RowOf(*run, uuids[0]));
        QSignalSpy resets(Model(*run), &QAbstractItemModel::modelReset);
        QVERIFY(!Save(*run, uuids[0], "Plan a, edited", "").empty());
        // With a record the list does not hold yet a refill may take place, so the no-reset and
        // current-record checks hold only for the other case.
        if (!firstVisit) {
            QCOMPARE(resets.count(), 0);
            QCOMPARE(RecordUuidOfItem(run->Ui()->CurrentItem()), uuids[0]);
        }
        // The edited record a was opened last, so a refill would put it at the top.
        QCOMPARE(RowOf(*run, uuids[0]), 0);
        const QStringList updated = Rows(*run);
        const QString count = run->Form()->LabelCounts->text();
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        QCOMPARE(updated, Rows(*run));
        QCOMPARE(count, run->Form()->LabelCounts->text());
    }

    void aChangeThroughTheMenusShowsInItsRowAsARefillWould_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("tagged");  // view 6: the record whose tag button shows it; none: no tags
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("record");
        QTest::addColumn<bool>("listed");  // the record is in the view afterwards
        // Row names are given in full; `tagged` defaults to -1, which leaves the column empty so
        // ReachView takes the tags page route.
        const auto add = [](const char* name, int view, Change change, int record, bool listed, int tagged = -1) {
            QTest::newRow(name) << view << (tagged >= 0 ? QString::number(tagged) : QString()) << int(change)
                                << record << listed;
        };
        add("all, an older title restored", kViewAll, Change::RestoreOlder, 2, true);
        // Record 1 is b, whose older version was saved under "pb" in PrepareChanges.
        add("all, a version kept under a record password restored", kViewAll, Change::RestoreOlder, 1, true);
        add("visited, an older title restored", kViewVisited, Change::RestoreOlder, 2, true);
        add("all, locked", kViewAll, Change::Lock, 0, true);
        add("visited, locked: a visit too", kViewVisited, Change::Lock, 0, true);
        add("notes, locked", kViewNotes, Change::Lock, 2, true);
        add("visited, unlocked", kViewVisited, Change::Unlock, 3, true);
        add("links, unlocked", kViewLinks, Change::Unlock, 3, true);
        add("all, made a favourite", kViewAll, Change::Favourite, 2, true);
        // Record 0 is a, the only favourite, so unfavouriting it must take its row out of the
        // favourites view.
        add("favourites, no longer a favourite", kViewFavorites, Change::Favourite, 0, false);
        add("favourites, ticked and no longer favourites", kViewFavorites, Change::TickedUnfavourite, 0, false);
        add("all, a tag added", kViewAll, Change::AddTag, 0, true);
        // a has no tags, so it is listed in the view of records without tags until the tag is
        // added.
        add("without tags, a tag added", kViewOneTag, Change::AddTag, 0, false);
        // tagged 2 is c, the record with "work"; removing that tag takes c out of the view of its
        // tag.
        add("by its tag, the tag removed", kViewOneTag, Change::RemoveTag, 2, false, 2);
    }

    // The record menu and the tag page change one record: its row shows it at once, as a refill would
    // show it, and a row the view no longer lists leaves it.
    void aChangeThroughTheMenusShowsInItsRowAsARefillWould() {
        QFETCH(int, view);
        QFETCH(QString, tagged);
        QFETCH(int, change);
        QFETCH(int, record);
        QFETCH(bool, listed);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        const QStringList uuids = MakeRecords(*run);
        PrepareChanges(*run, uuids);
        // The tagged column holds a record index as text; it becomes that record's uuid here.
        ReachView(*run, view, tagged.isEmpty() ? QString() : uuids[tagged.toInt()]);
        const QString uuid = uuids[record];
        // The record must be listed before the change, or its row could not be clicked.
        QVERIFY(RowOf(*run, uuid) >= 0);
        if (Change(change) == Change::TickedUnfavourite) {
            QTest::mouseClick(form->toolMore, Qt::LeftButton);
            // Multi-select mode has to be on before the row is clicked, so it is turned on before
            // the rows are captured.
            QTest::mouseClick(form->ButtonMultiSelect, Qt::LeftButton);
        }
        const QStringList before = Rows(*run);

        QSignalSpy resets(Model(*run), &QAbstractItemModel::modelReset);
        MakeChange(*run, Change(change), uuid);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(RowOf(*run, uuid) >= 0, listed);
        const QStringList updated = Rows(*run);
        // The change must be visible in the rows; otherwise matching the reload would prove
        // nothing.
        QVERIFY(updated != before);
        const QString count = form->LabelCounts->text();
        const QString caption = form->windowTitle();

        run->Db()->ReloadRecords();
        QApplication::processEvents();
        QCOMPARE(updated, Rows(*run));
        QCOMPARE(count, form->LabelCounts->text());
        // The window caption is compared too, as it may also reflect the change.
        QCOMPARE(caption, form->windowTitle());
    }

    // Removing the tag of the records shown lets the row go; the tag page goes on with the record.
    void theTagPageKeepsItsRecordWhenItsRowLeavesTheList() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        const QStringList uuids = MakeRecords(*run);
        PrepareChanges(*run, uuids);
        Text list;
        // Tagging a with "work" as well makes the view of that tag list two records, a and c.
        QVERIFY(run->Db()->UpdateRecordTag(ToText(uuids[0]), u"work", list, true));
        ReachView(*run, kViewOneTag, uuids[2]);
        QCOMPARE(Model(*run)->Count(), 2);
        OpenRecordMenu(*run, uuids[2]);
        QTest::mouseClick(form->ListBoxItemRecordTags, Qt::LeftButton);
        // c's only tag is "work", so its first button removes it and c's row leaves the view while
        // the tag page stays on c.
        QTest::mouseClick(ui->Tags().RecordTagsPanel().Buttons().value(0), Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(Model(*run)->Count(), 1);
        QCOMPARE(RowOf(*run, uuids[2]), -1);
        QCOMPARE(form->LabelCounts->text(), QString("(1)"));

        // The tag page still edits c after its row is gone, so adding "trip" goes to c.
        QTest::keyClicks(form->EditAddTag, "trip");
        QTest::keyClick(form->EditAddTag, Qt::Key_Return);
        const QList<QAbstractButton*> available = ui->Tags().AvailableTagsPanel().Buttons();
        // "work" is now the only tag offered that c does not carry, so re-adding it brings c back
        // into the view.
        QCOMPARE(available.size(), 1);
        QCOMPARE(available.first()->text(), QString("work"));
        QTest::mouseClick(available.first(), Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(Model(*run)->Count(), 2);
        QCOMPARE(TagsOfListItem(Model(*run)->ItemAt(RowOf(*run, uuids[2]))), QString("trip,work,"));
        QvRecord record;
        record.uuid = ToText(uuids[2]);
        QVERIFY(run->Db()->LoadRecord(record, u""));
        // The stored tags must match what the row shows, trip before work.
        QCOMPARE(ToQ(record.tags), QString("trip,work,"));
        QCOMPARE(form->LabelCounts->text(), QString("(2)"));
    }

    void theSearchAndTheCurrentRecordHoldThroughASave() {
        auto run = StartFirstRunAndOpen();
        const QStringList uuids = MakeRecords(*run);
        run->Db()->ChangeView(kViewAll, Text());
        QApplication::processEvents();
        TMainForm* form = run->Form();
        // "plan" matches the titles of a, b and d ("Plan ..."), not "Other c" or "Ahead", so three
        // rows are shown.
        form->EditSearch->insert("plan");
        QApplication::processEvents();
        QCOMPARE(form->ListViewRecords->ShownCount(), 3);
        run->Ui()->SetCurrentRow(RowOf(*run, uuids[3]));

        // The title no longer holds the search: the row is hidden, and it is still the current record.
        QVERIFY(!Save(*run, uuids[3], "Done d", "").empty());
        QCOMPARE(form->ListViewRecords->ShownCount(), 2);
        QVERIFY(!form->ListViewRecords->IsRowShown(RowOf(*run, uuids[3])));
        QCOMPARE(RecordUuidOfItem(run->Ui()->CurrentItem()), uuids[3]);
        QCOMPARE(form->LabelCounts->text(), QString("(2)"));

        // A new record that holds it is shown.
        QVERIFY(!Save(*run, QString(), "Plan e", "").empty());
        QCOMPARE(form->ListViewRecords->ShownCount(), 3);
        QCOMPARE(form->LabelCounts->text(), QString("(3)"));
    }

    // The lower line of a record row: the date whole, the tag buttons beside it and never over it, all
    // inside the row, in order from the trailing edge, and a "+N" mark exactly when tags had no room.
    void theDateAndTheTagsShareTheLowerLine_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<int>("shown");  // -1: some, not all
        QTest::addColumn<bool>("elided");
        const QString longTag = "finance-department-quarterly-review-of-the-year";
        QStringList many;
        // Twelve short tags t0 to t11, too many for the narrow widths but all fitting at 1200 px.
        for (int i = 0; i < 12; ++i) many << QString("t%1").arg(i);
        // Each of the three widths gets the same five cases, and one wide row is added after the
        // loop: sixteen rows in all.
        for (int width : {409, 320, 300}) {
            const auto row = [width](const char* name) {
                // newRow returns a reference; the lambda returns its address so each case can
                // stream its values through *row(...).
                return &QTest::newRow(qPrintable(QString("%1 px, %2").arg(width).arg(name)));
            };
            *row("no tags") << width << QStringList() << 0 << false;
            *row("one short tag") << width << QStringList{"work"} << 1 << false;
            *row("one long tag") << width << QStringList{longTag} << 1 << true;
            *row("a long tag, then short ones") << width << QStringList{longTag, "a", "b"} << 1 << true;
            *row("many short tags") << width << many << -1 << false;
        }
        QTest::newRow("1200 px, many short tags") << 1200 << many << 12 << false;
    }

    void theDateAndTheTagsShareTheLowerLine() {
        QFETCH(int, width);
        QFETCH(QStringList, tags);
        QFETCH(int, shown);
        QFETCH(bool, elided);
        QFont dateFont = QApplication::font();
        // The checks measure text with these fonts, and LayoutTagRow gets the same metrics, so
        // widths compare exactly.
        dateFont.setPixelSize(12);
        QFont tagFont = QApplication::font();
        tagFont.setPixelSize(11);
        const QFontMetrics dateMetrics(dateFont);
        const QFontMetrics tagMetrics(tagFont);
        const QString date = "2026-12-16 23:32:38";
        // Tags are stored with a comma after each one, so {"a", "b"} becomes "a,b," and no tags
        // become an empty string.
        const QString list = tags.isEmpty() ? QString() : tags.join(',') + ',';
        const TagViews views = SplitTagList(list);
        QCOMPARE(int(views.size()), int(tags.size()));
        // A row 56 px high at y 112; 50 is the left edge the date is expected to start at.
        const QRect row(0, 112, width, 56);
        const TagRowLayout layout = LayoutTagRow(row, 50, dateMetrics, date, tagMetrics, views);

        QCOMPARE(layout.date.left(), 50);
        QVERIFY(layout.date.width() >= dateMetrics.horizontalAdvance(date));
        QVERIFY(row.contains(layout.date));
        const int chips = int(layout.chips.size());
        if (shown >= 0) {
            QCOMPARE(chips, shown);
        } else {
            QVERIFY(chips > 0);
            QVERIFY(chips < tags.size());
        }
        QCOMPARE(layout.hidden, int(tags.size()) - chips);
        QCOMPARE(layout.firstCut, elided);
        QCOMPARE(!layout.more.isEmpty(), layout.hidden > 0);
        // For width 409 the row's right edge is 408, so right starts at 409 - 32 = 377 and the
        // first chip must end exactly there.
        int right = row.right() + 1 - 32;
        // Chips run from the trailing edge leftwards: each must end left of where the previous one
        // started, and right then moves to this chip's left edge.
        for (int i = 0; i < chips; ++i) {
            const QRect& chip = layout.chips[i];
            QVERIFY(row.contains(chip));
            QVERIFY2(chip.left() > layout.date.right(), qPrintable(tags[i]));
            QVERIFY(!chip.intersects(layout.more));
            if (i == 0) QCOMPARE(chip.right() + 1, right);
            QVERIFY(chip.right() < right);
            right = chip.left();
            // Only the first chip may be cut, and it is narrower than its natural width exactly
            // when the case expects elision; every other chip keeps its full width.
            const int natural = tagMetrics.horizontalAdvance(tags[i]) + kTagChipPadding;
            if (i == 0) {
                QCOMPARE(chip.width() < natural, elided);
            } else {
                QCOMPARE(chip.width(), natural);
            }
        }
        // The "+N" mark sits between the date and the last chip and is wider than its own text.
        if (!layout.more.isEmpty()) {
            QVERIFY(row.contains(layout.more));
            QVERIFY(layout.more.left() > layout.date.right());
            QVERIFY(layout.more.right() < right);
            QVERIFY(layout.more.width() > tagMetrics.horizontalAdvance(MoreTagsText(layout.hidden)));
        }
    }

    // In the record list itself, at the window's width and at its narrowest: long tags leave the date
    // readable, and a row whose tags do not all fit says that more exist.
    void longTagsLeaveARecordRowsDateReadable_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("default width") << 409;
        QTest::newRow("320 px") << 320;
    }

    void longTagsLeaveARecordRowsDateReadable() {
        QFETCH(int, width);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        // The window gets the width under test; the list rows are then checked to fit inside it.
        form->resize(width, 567);
        form->show();
        QvListView* list = form->ListViewRecords;
        const QString longTag = "finance-department-quarterly-review";
        // Four rows: one long tag, seven tags, one short tag, and none.
        const QStringList tagLists{longTag + ",", "home,papers,travel,urgent,family,2027,scan,", "work,", ""};
        QvListModel* model = list->Model();
        // The model is filled directly, without the database, so each row carries exactly these
        // tags.
        model->BeginFill();
        for (const QString& tags : tagLists) {
            QvListItem item;
            item.text = "Record";
            item.hasTime = true;
            item.createdAt = 1797000000;
            // The tag list follows a fixed 22-character prefix in buttonText, and TagsOfListItem
            // is expected to give the tags back from it.
            item.buttonText = QString(22, QChar('A')) + tags;
            item.image = kRowImageRecord;
            model->AppendPending(std::move(item));
        }
        model->FinishFill();
        QApplication::processEvents();
        QFont dateFont = QApplication::font();
        dateFont.setPixelSize(12);
        const QFontMetrics dateMetrics(dateFont);
        for (int row = 0; row < model->Count(); ++row) {
            const QvListItem& item = *model->ItemAt(row);
            const QRect rect = list->RowRect(row);
            QVERIFY(rect.width() <= width);
            // LayoutOf gives the row's parts as the delegate would draw them, so the checks test
            // real drawing positions rather than the LayoutTagRow helper alone.
            const ItemLayout layout = list->Delegate()->LayoutOf(rect, item, false);
            // Where the whole date is drawn: nothing of the tags may lie over it.
            const QRect date(layout.detail.left(), layout.detail.top(), dateMetrics.horizontalAdvance(DetailText(item)),
                             layout.detail.height());
            const QStringList tags = TagsOfListItem(&item).split(',', Qt::SkipEmptyParts);
            for (const auto& [button, tag] : layout.tagButtons) {
                QVERIFY2(!button.intersects(date), qPrintable(QString("%1 at row %2").arg(tag).arg(row)));
                QVERIFY(rect.contains(button));
            }
            QVERIFY(layout.date.contains(date));
            // Every tag without a button of its own must be counted as hidden, and the mark is
            // shown only when that count is above zero.
            QCOMPARE(layout.hiddenTags, int(tags.size() - layout.tagButtons.size()));
            QCOMPARE(!layout.moreTags.isEmpty(), layout.hiddenTags > 0);
            QVERIFY(!layout.moreTags.intersects(date));
        }
        // The long tag has a button of its own, cut to the room, that still stands for the whole tag.
        const ItemLayout first = list->Delegate()->LayoutOf(list->RowRect(0), *model->ItemAt(0), false);
        QCOMPARE(int(first.tagButtons.size()), 1);
        // The button is drawn cut to the room left, but it still carries the whole tag text.
        QCOMPARE(first.tagButtons[0].second, longTag);
        // Seven tags never fit beside the date: some are shown, and the mark counts the rest.
        const ItemLayout many = list->Delegate()->LayoutOf(list->RowRect(1), *model->ItemAt(1), false);
        QVERIFY(!many.tagButtons.empty());
        QVERIFY(many.hiddenTags > 0);
    }
};

// Runs the suite through the shared workbench runner.
int main(int argc, char** argv) { return RunWorkbenchSuite<TestListUpdates>(argc, argv); }

#include "test_list_updates.moc"
