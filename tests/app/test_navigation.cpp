// What a screen holds after each step a user takes between the pages: the list under a caption is the
// list the caption names, bulk buttons with nothing ticked do nothing, a record opens with its password
// hidden, and the drawer takes the keyboard while it is open.
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/Workbench.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

// The model behind the home page's record list, from which every count and row in these tests is
// read.
QvListModel* Model(Workbench& run) { return run.Form()->ListViewRecords->Model(); }

// Rows are looked up again after each step, because a view change or a search can move a record to
// another row.
int RowOf(Workbench& run, const QString& uuid) { return Model(run)->RowOfRecord(uuid); }

// Returns an empty Text when the save fails, so a caller that uses the uuid sees no record rather
// than a stale one.
Text Save(Workbench& run, const QString& doc, const QString& url = QString()) {
    QvRecordEdit edit;
    edit.doc = ToText(doc);
    edit.url = ToText(url);
    if (!run.Db()->SaveRecord(edit)) return {};
    // Pending events are run before returning, so the next check sees the screen as the save left
    // it.
    QApplication::processEvents();
    return edit.uuid;
}

// Three records: a and b are favourite notes, c a link; a alone carries the tag "work".
QStringList MakeRecords(Workbench& run) {
    QStringList uuids;
    // The uuids follow the order of the saves: index 0 is "Plan a", 1 is "Plan b", and 2 is "Link
    // c", the only one given a url.
    uuids << ToQ(Save(run, "Plan a")) << ToQ(Save(run, "Plan b")) << ToQ(Save(run, "Link c", "https://c.example"));
    Text list;
    // Only a and b become favourites, so the favourites view counts 2 and c stays out.
    for (int i : {0, 1}) run.Db()->SetFavorite(ToText(uuids[i]), true);
    run.Db()->UpdateRecordTag(ToText(uuids[0]), u"work", list, true);
    // The UI's tag list is refilled from the database, so the new tag "work" is known to the
    // screens that list tags.
    run.Ui()->allTags = ToQ(run.Db()->AllTagsText());
    QApplication::processEvents();
    return uuids;
}

// The eye button at the end of the password field.
QWidget* EyeButton(TMainForm* form) {
    // The eye is the action named "EditPwdButton" on the password field; nullptr is returned when
    // it is missing, so callers can check it.
    auto* eye = form->EditPwd->findChild<QAction*>(QStringLiteral("EditPwdButton"));
    if (!eye) return nullptr;
    // The action's associated objects include the line edit itself, so that one is skipped and the
    // button drawn for the action is returned.
    for (QObject* object : eye->associatedObjects()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget && widget != form->EditPwd) return widget;
    }
    return nullptr;
}

// The editor's own menu, its entry "More": the link, login and password fields under the document.
void ShowLinkFields(TMainForm* form) {
    // When the fields are already shown, nothing is done and the editor's menu is not opened.
    if (form->PanelLinks->isVisible()) return;
    QWidget* viewport = form->MemoDoc->viewport();
    const QPoint at(20, 20);
    // A context-menu event is sent at (20, 20) inside the editor's viewport, with the matching
    // global point, as a right click there would give.
    QContextMenuEvent menuKey(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menuKey);
    auto* menu = form->findChild<QMenu*>(QStringLiteral("PopupMenuDoc"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    // "More" is taken to be the menu's last action, and it is clicked at the centre of its
    // rectangle.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().last()).center());
    // The panel is waited for, not checked at once, because it is shown only after the click has
    // been handled.
    QTRY_VERIFY(form->PanelLinks->isVisible());
}

// The end of the window caption for a view and a count.
QString CaptionEnd(TDataModuleUi* ui, const QString& view, int count) {
    // For the view "All" and a count of 3, this gives "| All | 3 " followed by the translated
    // "items", to match the end of the window title.
    return QStringLiteral("| %1 | %2 %3").arg(view).arg(count).arg(ui->TranslateKey("items"));
}

// The back header over the records of the tag: its title names the tag, multi-select is at hand.
void ExpectTagHeader(TMainForm* form, const QString& tag) {
    QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
    // On the records of a tag, the back header replaces the master header; both are checked so
    // that a screen showing both fails.
    QVERIFY(form->HeaderBack->isVisible());
    QVERIFY(form->HeaderMaster->isHidden());
    QVERIFY(form->toolMulti->isVisible());
    QCOMPARE(form->LabelTitle->text(), tag);
}

}  // namespace

// The class declares Q_OBJECT inside a .cpp file, so the moc output is included at the end of the
// file for the slots to be registered.
class TestNavigation : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and before each of its data rows, so every row
    // starts from its own first run.
    void init() { ForgetEarlierRuns(); }

    // Three ways back times three views gives nine rows.
    void leavingTheRecordsOfATagShowsTheViewOfTheSelector_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("through");  // "": straight back; "record", "tags": a page opened on the way
        for (const QString& through : {QString(), QStringLiteral("record"), QStringLiteral("tags")}) {
            const QByteArray way = through.isEmpty() ? QByteArray("straight back") : "through its " + through.toLatin1();
            // The expected counts follow MakeRecords: all views show 3, notes show 2 (c has a
            // url), and favourites show 2 (a and b).
            QTest::newRow(("all, " + way).constData()) << int(kViewAll) << 3 << through;
            QTest::newRow(("notes, " + way).constData()) << int(kViewNotes) << 2 << through;
            QTest::newRow(("favourites, " + way).constData()) << int(kViewFavorites) << 2 << through;
        }
    }

    // A tag button of a row lists the records of the tag; Back leads to the view the selector shows, whole.
    void leavingTheRecordsOfATagShowsTheViewOfTheSelector() {
        QFETCH(int, view);
        QFETCH(int, count);
        QFETCH(QString, through);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        const QStringList uuids = MakeRecords(*run);
        ChooseView(form, view);
        QCOMPARE(Model(*run)->Count(), count);

        // Record a carries "work" and appears in all three views, so its tag button can be clicked
        // whatever view was chosen.
        ClickTagButton(form->ListViewRecords, RowOf(*run, uuids[0]));
        ExpectTagHeader(form, "work");
        QCOMPARE(Model(*run)->Count(), 1);
        // The caption names the tag under the translated "Tags" and counts its single record.
        QVERIFY(form->windowTitle().endsWith(CaptionEnd(ui, ui->TranslateKey("Tags") + " : work", 1)));

        if (through == "record") {
            // Row 0 is the only row here, the record of a.
            ClickRow(form->ListViewRecords, 0);
            QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        } else if (through == "tags") {
            // A click on the row with a third argument of -10 brings up the record's tags entry,
            // which then leads to the tag page.
            ClickRow(form->ListViewRecords, 0, -10);
            QTest::mouseClick(form->ListBoxItemRecordTags, Qt::LeftButton);
            QCOMPARE(form->TabMain->currentWidget(), form->PageTag);
        }
        // Each page opened on the way adds one Back, which must return to the tag's records and
        // not to the selector's view.
        if (!through.isEmpty()) {
            QTest::mouseClick(form->toolBack, Qt::LeftButton);
            ExpectTagHeader(form, "work");
            QCOMPARE(Model(*run)->Count(), 1);
        }

        // This Back must restore the chosen view with its full count, not stay on the one record
        // of the tag.
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QVERIFY(form->HeaderMaster->isVisible());
        QCOMPARE(ui->currentView, view);
        QCOMPARE(Model(*run)->Count(), count);
        QCOMPARE(form->LabelCounts->text(), QStringLiteral("(%1)").arg(count));
        // The caption's view name is read from the selector itself, so the check holds for any
        // translation.
        QVERIFY(form->windowTitle().endsWith(CaptionEnd(ui, form->ComboBoxView->itemText(view), count)));
    }

    // Three items times two ways back gives six rows.
    void backFromTheRecordsOfATagListedOnTheTagsPageShowsItsOwnCount_data() {
        QTest::addColumn<QString>("item");     // the tags page's item opened: a tag, or the records without
        QTest::addColumn<int>("records");      // what that item lists
        QTest::addColumn<QString>("through");  // "": straight back; "record": its first record opened on the way
        for (const QString& through : {QString(), QStringLiteral("record")}) {
            const QByteArray way = through.isEmpty() ? QByteArray(", straight back") : ", through a record";
            QTest::newRow(("work" + way).constData()) << "work" << 1 << through;
            // "home" is put on a and b below, so it lists 2 records, while "work" lists a and the
            // no-tags item lists c.
            QTest::newRow(("home" + way).constData()) << "home" << 2 << through;
            QTest::newRow(("no tags" + way).constData()) << "NoTags" << 1 << through;
        }
    }

    // The tags page shows how many tags there are, also when Back leads to it from the records of one of them.
    void backFromTheRecordsOfATagListedOnTheTagsPageShowsItsOwnCount() {
        QFETCH(QString, item);
        QFETCH(int, records);
        QFETCH(QString, through);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        // Three tags: "work" on a, "home" and "misc" on a and b; c has none.
        const QStringList uuids = MakeRecords(*run);
        Text list;
        for (const char16_t* tag : {u"home", u"misc"})
            for (int i : {0, 1}) QVERIFY(run->Db()->UpdateRecordTag(ToText(uuids[i]), tag, list, true));
        QApplication::processEvents();
        ChooseView(form, kViewTagsPage);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHomeTags);
        const QString tagsName = form->ComboBoxView->itemText(kViewTagsPage);
        // The list has 4 items but the count is 3, because the entry for records without tags is
        // listed beside the three tags.
        QCOMPARE(form->ListViewTags->Model()->Count(), 4);
        QVERIFY(form->windowTitle().endsWith(CaptionEnd(ui, tagsName, 3)));
        QCOMPARE(form->LabelCounts->text(), QStringLiteral("(3)"));

        // The entry for records without tags is shown under its translated text, so that text is
        // what is searched for.
        const QString shown = item == "NoTags" ? ui->TranslateKey("NoTags") : item;
        int row = -1;
        // All rows are scanned and the last match is kept; row stays -1 when nothing matches, and
        // the check below fails.
        for (int i = 0; i < form->ListViewTags->Model()->Count(); ++i)
            if (form->ListViewTags->Model()->ItemAt(i)->text == shown) row = i;
        QVERIFY(row >= 0);
        ClickRow(form->ListViewTags, row);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QCOMPARE(Model(*run)->Count(), records);
        QCOMPARE(form->LabelCounts->text(), QStringLiteral("(%1)").arg(records));
        if (through == "record") {
            ClickRow(form->ListViewRecords, 0);
            QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
            // Back from the record must lead to the tag's records, so that the next Back starts
            // from the same place as the straight-back rows.
            QTest::mouseClick(form->toolBack, Qt::LeftButton);
            QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        }

        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHomeTags);
        QCOMPARE(ui->currentView, int(kViewTagsPage));
        // The title is printed on failure, since the tags page must show its count of tags (3),
        // not the record count of the item left.
        QVERIFY2(form->windowTitle().endsWith(CaptionEnd(ui, tagsName, 3)), qPrintable(form->windowTitle()));
        QCOMPARE(form->LabelCounts->text(), QStringLiteral("(3)"));
    }

    void backFromASubPageShowsTheListOfTheView_data() {
        QTest::addColumn<int>("view");  // 6: the records of "work", from a row's tag button
        QTest::newRow("all") << int(kViewAll);
        QTest::newRow("tags page") << int(kViewTagsPage);
        QTest::newRow("records of a tag") << int(kViewOneTag);
    }

    // The drawer leads to a page of its own (the settings); Back leads to the list the caption names.
    void backFromASubPageShowsTheListOfTheView() {
        QFETCH(int, view);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        const QStringList uuids = MakeRecords(*run);
        // The records of a tag are not chosen in the selector; the tag button of record a is the
        // way there.
        if (view == kViewOneTag)
            ClickTagButton(form->ListViewRecords, RowOf(*run, uuids[0]));
        else
            ChooseView(form, view);
        // The caption and page are read before the settings are opened, and the return from the
        // settings is compared with them.
        const QString caption = form->windowTitle();
        QWidget* page = form->TabMain->currentWidget();

        // The drawer is opened first, because the settings button is reached from the drawer.
        QTest::mouseClick(form->toolMore, Qt::LeftButton);
        QTest::mouseClick(form->toolOption, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageOption);
        QTest::mouseClick(form->toolBack, Qt::LeftButton);

        QCOMPARE(form->TabMain->currentWidget(), page);
        QCOMPARE(form->windowTitle(), caption);
        QCOMPARE(ui->currentView, view);
        if (view == kViewOneTag) {
            ExpectTagHeader(form, "work");
            QCOMPARE(Model(*run)->Count(), 1);
        } else {
            QVERIFY(form->HeaderMaster->isVisible());
            // The master title label is visible only on the tags page, and hidden on the
            // all-records list.
            QCOMPARE(form->LabelTitleMaster->isVisible(), view == kViewTagsPage);
        }
    }

    // Export and import from the database options lead back to the tags page, whose caption keeps the
    // count of tags while the records behind it are refilled.
    void csvWorkFromTheTagsPageLeadsBackToItUnderItsOwnCount() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        MakeRecords(*run);
        ChooseView(form, kViewTagsPage);
        const QString caption = form->windowTitle();
        // Export runs first and writes the file, and import then reads that same file back.
        const QString csv = DataFilePath("tags.csv");
        for (QvListBoxItem* item : {form->ListBoxItemDbExport, form->ListBoxItemDbImport}) {
            QTest::mouseClick(form->toolMore, Qt::LeftButton);
            QTest::mouseClick(form->ButtonDbMore, Qt::LeftButton);
            QCOMPARE(form->TabMain->currentWidget(), form->PageOpenedDb);
            QTest::mouseClick(item, Qt::LeftButton);
            // The file dialog is reached through the record menu, which holds the dialog it
            // opened.
            QFileDialog* dialog = ui->RecordMenu().OpenFileDialog();
            QVERIFY(dialog);
            dialog->selectFile(csv);
            // QFileDialog keeps its override of accept protected; calling through QDialog makes it
            // callable, and virtual dispatch still runs the file dialog's override.
            static_cast<QDialog*>(dialog)->accept();
            QApplication::processEvents();
            QVERIFY(QFile::exists(csv));
            // After each of the two actions, the screen must be back on the tags page under the
            // caption read before.
            QCOMPARE(form->TabMain->currentWidget(), form->PageHomeTags);
            QCOMPARE(form->windowTitle(), caption);
        }
        // The message after the import is the translated "msgImportCounts" with the arguments 3
        // and 0.
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgImportCounts").arg(3).arg(0));
    }

    // Three bulk buttons times two tick states gives six rows.
    void bulkButtonsWithNothingTickedDoNothing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("hiddenTick");  // a row is ticked, then hidden by the search
        for (const char* button : {"ButtonAllDelete", "ButtonAllFavorite", "ButtonAllUnFavorite"}) {
            QTest::newRow(QByteArray(button).append(", nothing ticked").constData()) << button << false;
            QTest::newRow(QByteArray(button).append(", ticked out of sight").constData()) << button << true;
        }
    }

    void bulkButtonsWithNothingTickedDoNothing() {
        QFETCH(QString, button);
        QFETCH(bool, hiddenTick);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        const QStringList uuids = MakeRecords(*run);
        // The synced mark is set both in the stored config table and in the loaded config, so any
        // change to records would show at the check on synced below.
        run->Db()->Connection().Prepare("UPDATE config SET value = '1' WHERE name = 'synced'").Run();
        run->Db()->GetConfig().synced = 1;
        ui->ShowSyncFlag();
        QTest::mouseClick(form->toolMore, Qt::LeftButton);
        // Multi-select is turned on from the drawer, and it brings up the footer that holds the
        // bulk buttons.
        QTest::mouseClick(form->ButtonMultiSelect, Qt::LeftButton);
        QVERIFY(form->Footer->isVisible());
        if (hiddenTick) {
            // In multi-select a click on a row ticks it, as the next line checks.
            ClickRow(form->ListViewRecords, RowOf(*run, uuids[2]));
            QVERIFY(Model(*run)->ItemAt(RowOf(*run, uuids[2]))->checked);
            // "plan" matches neither the text nor the url of c, so the ticked row is hidden and no
            // ticked row is left in sight.
            QTest::keyClicks(form->EditSearch, "plan");
            QVERIFY(!form->ListViewRecords->IsRowShown(RowOf(*run, uuids[2])));
        }
        const QString caption = form->windowTitle();

        // The button is found by the object name given in the data row.
        QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton);
        QApplication::processEvents();
        // No confirm dialog, no open-dialog mark and no mask must follow, so nothing waits on the
        // user after the click.
        QVERIFY(!ui->Dialogs().OpenConfirm());
        QVERIFY(!ui->dialogOpen);
        QVERIFY(form->LayoutMask->isHidden());
        QVERIFY(form->RoundRectSyncFlag->isHidden());
        QCOMPARE(run->Db()->GetConfig().synced, 1);
        QCOMPARE(Model(*run)->Count(), 3);
        QCOMPARE(form->windowTitle(), caption);
        QVERIFY(form->Footer->isVisible());
        // The expected favourites are those set by MakeRecords: a and b on, c off.
        const bool favourites[] = {true, true, false};
        for (int i = 0; i < 3; ++i) {
            const QvListItem* item = Model(*run)->ItemAt(RowOf(*run, uuids[i]));
            QVERIFY(item);
            QCOMPARE(bool(item->tag & kFlagFavourite), favourites[i]);
        }
        // The records are reloaded from the database, so a deletion that the model did not yet
        // show would still lower the count.
        run->Db()->ReloadRecords();
        QCOMPARE(Model(*run)->Count(), 3);
    }

    // Two modes times three next records gives six rows.
    void everyOpeningOfARecordStartsWithItsPasswordHidden_data() {
        QTest::addColumn<bool>("markdown");  // on: a stored record opens in the read view, Edit shows the fields
        QTest::addColumn<int>("next");       // the record opened after Back: 0 or 1, or -1 for a new one
        for (bool markdown : {true, false}) {
            const QByteArray mode = markdown ? "read view first, " : "editors first, ";
            QTest::newRow(mode + "the same record") << markdown << 0;
            QTest::newRow(mode + "another record") << markdown << 1;
            QTest::newRow(mode + "a new record") << markdown << -1;
        }
    }

    void everyOpeningOfARecordStartsWithItsPasswordHidden() {
        QFETCH(bool, markdown);
        QFETCH(int, next);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        QStringList uuids;
        // Each record's password is its lower-cased name with "-secret", so "Bank" gets
        // "bank-secret".
        for (const char* doc : {"Bank", "Mail"}) {
            QvRecordEdit edit;
            edit.doc = ToText(QString(doc));
            edit.password = ToText(QString(doc).toLower() + "-secret");
            QVERIFY(run->Db()->SaveRecord(edit));
            uuids << ToQ(edit.uuid);
        }
        QApplication::processEvents();
        // The markdown switch is turned off in the settings, so stored records open straight in
        // the editors and no Edit click is needed.
        if (!markdown) {
            QTest::mouseClick(form->toolMore, Qt::LeftButton);
            QTest::mouseClick(form->toolOption, Qt::LeftButton);
            QTest::mouseClick(form->SwitchMarkdown, Qt::LeftButton);
            QVERIFY(!form->SwitchMarkdown->isChecked());
            QTest::mouseClick(form->toolBack, Qt::LeftButton);
        }
        // -1 opens a new record with the add button; otherwise the row is clicked, and in the read
        // view Edit is clicked to reach the fields.
        const auto open = [&](int record) {
            if (record < 0) {
                QTest::mouseClick(form->toolAdd, Qt::LeftButton);
            } else {
                ClickRow(form->ListViewRecords, RowOf(*run, uuids[record]));
                if (markdown) QTest::mouseClick(form->toolEdit, Qt::LeftButton);
            }
            QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
            QVERIFY(form->PanelDetail->isVisible());
        };
        open(0);
        ShowLinkFields(form);
        QCOMPARE(form->EditPwd->text(), QString("bank-secret"));
        QCOMPARE(form->EditPwd->echoMode(), QLineEdit::Password);
        // The eye is found once and reused at the second opening, so the same button must still
        // work on whichever record is opened.
        QWidget* eye = EyeButton(form);
        QVERIFY(eye);
        // The password is shown before leaving, so the next opening has a shown state that it must
        // not keep.
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(form->EditPwd->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);

        open(next);
        QVERIFY(form->EditPwd->isVisible());
        QCOMPARE(form->EditPwd->echoMode(), QLineEdit::Password);
        const QStringList passwords{"bank-secret", "mail-secret"};
        // For next = -1, QStringList::value gives an empty QString, so a new record must open with
        // an empty password field.
        QCOMPARE(form->EditPwd->text(), passwords.value(next));
        // One click shows it again.
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(form->EditPwd->echoMode(), QLineEdit::Normal);
    }

    // Two starting controls times two ways to close gives four rows.
    void theDrawerTakesTheKeyboardWhileItIsOpen_data() {
        QTest::addColumn<QString>("from");   // the control with the focus before: the search field or the list
        QTest::addColumn<QString>("close");  // "beside": a click beside the drawer; "escape": Esc
        for (const char* from : {"EditSearch", "ListViewRecords"})
            for (const char* close : {"beside", "escape"})
                QTest::newRow(QByteArray(from).append(", closed by ").append(close).constData()) << from << close;
    }

    // The drawer gets the focus as it opens, Tab and Shift+Tab go round its controls only, and the focus
    // goes back where it was when it closes.
    void theDrawerTakesTheKeyboardWhileItIsOpen() {
        QFETCH(QString, from);
        QFETCH(QString, close);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        MakeRecords(*run);
        QTest::mouseClick(form->EditSearch, Qt::LeftButton);
        QTRY_VERIFY(form->EditSearch->hasFocus());
        // A Tab from the search field puts the focus on the record list, which becomes the
        // starting control for that row.
        if (from == "ListViewRecords") QTest::keyClick(form->EditSearch, Qt::Key_Tab);
        QWidget* before = form->findChild<QWidget*>(from);
        QTRY_VERIFY(before->hasFocus());

        QTest::mouseClick(form->toolMore, Qt::LeftButton);
        QVERIFY(form->DrawerShown());
        QVERIFY(form->ListViewRecent->isVisible());
        // The focus must land on the view selector, the first control in the drawer, without a
        // click.
        QTRY_COMPARE(QApplication::focusWidget(), form->ComboBoxView);
        // Round the drawer in the order its controls are seen, and back the other way.
        const QList<QWidget*> round{form->ComboBoxView,        form->ButtonMultiSelect, form->ButtonDbMore,
                                    form->ListBoxItemCreateDb, form->ListBoxItemOpenDb, form->ListViewRecent,
                                    form->toolOption,          form->toolWebsite,       form->toolHelp};
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            const bool forward = key == Qt::Key_Tab;
            // Two times the nine controls gives 18 presses, so the focus goes twice round the
            // drawer in each direction.
            for (int press = 1; press <= 2 * round.size(); ++press) {
                QTest::keyClick(QApplication::focusWidget(), key, forward ? Qt::NoModifier : Qt::ShiftModifier);
                // C++ % keeps the sign, so size is added before the second %; for Backtab press 1
                // this is (-1 % 9 + 9) % 9 = 8, which is toolHelp, and after 18 Tabs the focus is
                // back at index 0.
                const qsizetype at = ((forward ? press : -press) % round.size() + round.size()) % round.size();
                QWidget* focus = QApplication::focusWidget();
                QVERIFY2(focus == round[at], qPrintable(QStringLiteral("press %1 reached %2")
                                                            .arg(press)
                                                            .arg(focus ? focus->objectName() : "nothing")));
            }
        }

        if (close == "beside")
            QTest::mouseClick(form->MultiViewMain, Qt::LeftButton, {}, QPoint(form->width() - 10, form->height() / 2));
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!form->DrawerShown());
        // The focus is waited for, since it must return to the control it left, whether the search
        // field or the list.
        QTRY_COMPARE(QApplication::focusWidget(), before);
    }

    // Two entries times two keys gives four rows.
    void createAndOpenAreChosenByTheKeyboard_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("key");
        for (const char* item : {"ListBoxItemCreateDb", "ListBoxItemOpenDb"}) {
            QTest::newRow(QByteArray(item).append(", Enter").constData()) << item << int(Qt::Key_Return);
            QTest::newRow(QByteArray(item).append(", Space").constData()) << item << int(Qt::Key_Space);
        }
    }

    // With the keyboard alone a collection is created or opened: Tab reaches the entry, Enter or Space
    // chooses it, as a click does.
    void createAndOpenAreChosenByTheKeyboard() {
        QFETCH(QString, item);
        QFETCH(int, key);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        QTest::mouseClick(form->toolMore, Qt::LeftButton);
        QVERIFY(form->DrawerShown());
        QWidget* entry = form->findChild<QWidget*>(item);
        QVERIFY(entry);
        // Tab is pressed at most 20 times and stops once the entry has the focus; the check after
        // it fails if it was never reached.
        for (int press = 0; press < 20 && QApplication::focusWidget() != entry; ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), entry);
        // No open dialog exists before the key, so the dialog found after it must come from that
        // key.
        QVERIFY(!form->findChild<QFileDialog*>(QStringLiteral("OpenDialogOpenDb")));

        QTest::keyClick(entry, Qt::Key(key));
        // Both entries, for create and for open, close the drawer and bring up the dialog named
        // "OpenDialogOpenDb".
        QVERIFY(!form->DrawerShown());
        auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("OpenDialogOpenDb"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // The dialog is rejected so that the row ends without a collection being chosen.
        dialog->reject();
    }

    // The lock closes the drawer, also that of a window hidden before it (minimised to the tray): the
    // unlock shows the window without it.
    void theLockClosesTheDrawer_data() {
        QTest::addColumn<bool>("hiddenFirst");
        QTest::newRow("the window on screen") << false;
        QTest::newRow("the window hidden before the lock") << true;
    }

    void theLockClosesTheDrawer() {
        QFETCH(bool, hiddenFirst);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        QTest::mouseClick(form->toolMore, Qt::LeftButton);
        QVERIFY(form->DrawerShown());
        // The window is hidden while its drawer is still open, so the lock must close a drawer
        // that is not on screen.
        if (hiddenFirst) form->hide();
        ui->LinksLock().LockDatabase();
        QVERIFY(ui->locked);
        // The unlock prompt is waited for, then answered and accepted.
        QvInputDialog* unlock = WaitForInput(ui);
        QVERIFY(unlock);
        unlock->Answer({""}, true);
        QVERIFY(!ui->locked);
        // After the unlock the window is shown again, with the drawer closed and the main view's
        // cover hidden.
        QVERIFY(form->isVisible());
        QVERIFY(!form->DrawerShown());
        QVERIFY(form->MultiViewMain->isHidden());
    }
};

// The suite runs through the workbench's own runner, and QtTest's main macro is not used.
int main(int argc, char** argv) { return RunWorkbenchSuite<TestNavigation>(argc, argv); }

#include "test_navigation.moc"
