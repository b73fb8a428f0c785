// A change to one record updates its row of the record list instead of refilling it: what the list
// shows is what a refill would show, the current record stays current and the search still holds.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/Workbench.h"
#include "store/TDataModuleDb.h"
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
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                    .arg(item->text, DetailText(*item), item->buttonText, item->tagString)
                    .arg(item->tag)
                    .arg(item->image);
    }
    return rows;
}

Text Save(Workbench& run, const QString& uuid, const QString& doc, const QString& url) {
    QvRecordEdit edit;
    edit.uuid = ToText(uuid);
    edit.doc = ToText(doc);
    edit.url = ToText(url);
    if (!run.Db()->SaveRecord(edit)) return {};
    QApplication::processEvents();
    return edit.uuid;
}

int RowOf(Workbench& run, const QString& uuid) { return Model(run)->RowOfRecord(uuid); }

// As the record page opens it: the visit is noted, the list is not refilled.
void Open(Workbench& run, const QString& uuid) {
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
    for (int i = 0; i < 5; ++i) {
        const std::int64_t created = i < 4 ? 1600000000 + 60 * i : 4000000000;
        c.Prepare("UPDATE record_headers SET created_at = :t WHERE uuid = :u")
            .Bind(":t", created)
            .Bind(":u", uuids[i].toStdString())
            .Run();
    }
    run.Db()->SetFavorite(ToText(uuids[0]), true);
    for (int i = 0; i < 3; ++i) Open(run, uuids[i]);
    return uuids;
}

}  // namespace

class TestListUpdates : public QObject {
    Q_OBJECT

private slots:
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
        run->Db()->ChangeView(view, Text());
        QApplication::processEvents();
        const QString uuid = record >= 0 ? uuids[record] : QString();
        if (record >= 0) run->Ui()->SetCurrentRow(RowOf(*run, uuid));
        if (opened) Open(*run, uuid);

        QSignalSpy resets(Model(*run), &QAbstractItemModel::modelReset);
        const QString saved = ToQ(Save(*run, uuid, doc, url));
        QVERIFY(!saved.isEmpty());
        QCOMPARE(resets.count(), 0);
        const QStringList updated = Rows(*run);
        const int current = run->Ui()->CurrentRow();
        if (record >= 0 && RowOf(*run, uuid) >= 0) QCOMPARE(current, RowOf(*run, uuid));
        const QString count = run->Form()->LabelCounts->text();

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
        emit form->ComboBoxView->activated(kViewVisited);
        QApplication::processEvents();
        QCOMPARE(RowOf(*run, uuids[0]), 2);  // opened first of the three: listed last

        ClickRow(form->ListViewRecords, 2);
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        form->MemoDoc->setFocus();
        QTRY_VERIFY(form->MemoDoc->hasFocus());
        QTest::keyClick(form->MemoDoc, Qt::Key_End);
        QTest::keyClicks(form->MemoDoc, " 2");
        QSignalSpy resets(Model(*run), &QAbstractItemModel::modelReset);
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
        run->Db()->ChangeView(kViewVisited, Text());
        QApplication::processEvents();
        Open(*run, uuids[1]);                  // read and left unchanged
        if (firstVisit) Open(*run, uuids[3]);  // only a refill can list it
        Open(*run, uuids[0]);
        run->Ui()->SetCurrentRow(RowOf(*run, uuids[0]));
        QSignalSpy resets(Model(*run), &QAbstractItemModel::modelReset);
        QVERIFY(!Save(*run, uuids[0], "Plan a, edited", "").empty());
        if (!firstVisit) {
            QCOMPARE(resets.count(), 0);
            QCOMPARE(RecordUuidOfItem(run->Ui()->CurrentItem()), uuids[0]);
        }
        QCOMPARE(RowOf(*run, uuids[0]), 0);
        const QStringList updated = Rows(*run);
        const QString count = run->Form()->LabelCounts->text();
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        QCOMPARE(updated, Rows(*run));
        QCOMPARE(count, run->Form()->LabelCounts->text());
    }

    void theSearchAndTheCurrentRecordHoldThroughASave() {
        auto run = StartFirstRunAndOpen();
        const QStringList uuids = MakeRecords(*run);
        run->Db()->ChangeView(kViewAll, Text());
        QApplication::processEvents();
        TMainForm* form = run->Form();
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
};

int main(int argc, char** argv) { return RunWorkbenchSuite<TestListUpdates>(argc, argv); }

#include "test_list_updates.moc"
