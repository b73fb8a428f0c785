// Pictures of the workbench's pages for a person to look at, written as PNG files into the folder
// QUIVRA_GRAB_DIR (by default "screens" in the current folder). A tool, not a suite: ctest never runs
// it, since it checks nothing. The real workbench under the offscreen platform and a temporary HOME;
// the cloud pages talk to the stand-in service on 127.0.0.1.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListModel.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSearchEdit.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/Links.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiRecordMenu.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/Workbench.h"
#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/CloudStandIn.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

// Each slot drives its own run of the workbench and saves PNG pictures of it. It does not compare
// anything with expected output, so a slot fails only when a QVERIFY or QTRY step fails.
// QTest::qExec calls init before every slot, so each slot begins as a first run. Slots run in
// declaration order, but none depends on another's files.
class GrabScreens : public QObject {
    Q_OBJECT

    QString dir_;

    // Where the slides and repaints of the last step have ended, for a picture that shows it.
    static void Settle(int ms = 300) { QTest::qWait(ms); }
    // grab() renders the widget as it is laid out now into a pixmap, including children shown over
    // it. The file is named dir_ + "/" + name + ".png", so with the default folder, "02-home"
    // becomes "screens/02-home.png". A later save under the same name writes over the earlier one.
    void Save(QWidget* widget, const char* name) const { widget->grab().save(dir_ + "/" + name + ".png"); }
    // Looked up each time because a reload or an edit can reorder the list. A row number taken
    // before ReloadRecords may then point at another record.
    static int RowOf(Workbench& run, const QString& uuid) {
        return run.Form()->ListViewRecords->Model()->RowOfRecord(uuid);
    }

private slots:
    // Runs once, before every slot. mkpath also creates any missing parent folders and succeeds
    // when the folder already exists, so a second run writes into the same folder.
    void initTestCase() {
        dir_ = qEnvironmentVariable("QUIVRA_GRAB_DIR", QStringLiteral("screens"));
        QVERIFY(QDir().mkpath(dir_));
    }
    // Without this, a slot after the first would find the data folder and settings of the slot
    // before, and StartRun would skip the welcome page.
    void init() { ForgetEarlierRuns(); }

    // The pictures follow one user's path through the window. Each step starts from where the
    // previous step left the window, so reordering the steps changes what the later pictures show.
    void pages() {
        auto run = StartRun();
        TMainForm* form = run->Form();
        Save(form, "01-first-run");
        // Start creates the default collection and leaves the welcome page. The records added next
        // need that open store.
        QTest::mouseClick(form->ButtonStart, Qt::LeftButton);
        Activate(form);
        run->Ui()->ActionButtonHideIKnowExecute();
        AddRecords(*run, {"# Travel plans\nday one", "Shopping list\nmilk", "https notes\nlink",
                          QString::fromUtf8("# 旅行计划\n**第一天**：参观博物馆\n\n- 早餐\n- 午餐")});
        // The list is refilled from the store, so all four records are rows when the home page is
        // grabbed.
        run->Db()->ReloadRecords();
        Settle();
        Save(form, "02-home");
        // The default x of 120 lands on the row's text, which opens the record in the read view
        // rather than the row's menu.
        ClickRow(form->ListViewRecords, 0);
        Settle();
        Save(form, "03-read");
        QTest::mouseClick(form->toolEdit, Qt::LeftButton);
        Settle();
        Save(form, "04-edit");
        // Back to the list first, so the record menu is drawn over the home page and not over the
        // record.
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        Settle();
        form->ShowRecordMenu(0);
        Save(form, "05-record-menu");
        // The record menu left the mask up. It is hidden here so the drawer picture is not greyed.
        run->Ui()->Dialogs().HideMaskUnlessDialog();
        form->ShowDrawer();
        Save(form, "06-drawer");
        run->Ui()->Pages().ActionButtonSettingsExecute();
        Settle();
        Save(form, "07-settings");
        run->Ui()->Pages().ActionPageAboutExecute();
        Settle();
        Save(form, "08-about");
        run->Ui()->Pages().ActionButtonDbOptionsExecute();
        Settle();
        Save(form, "09-db-options");
        // The strip shows the key's text. The picture is taken at once, before the strip's own
        // timer hides it again.
        run->Ui()->ShowPrompt("msgSyncedDiffer");
        Save(form, "10-message");
        run->Ui()->Databases().ActionModifyDatabasePasswordExecute();
        // WaitForInput gives null after half a minute. QVERIFY then ends the slot before the null
        // dialog is grabbed or answered.
        QvInputDialog* dialog = WaitForInput(run->Ui());
        QVERIFY(dialog);
        Save(dialog, "11-password-dialog");
        // The form is grabbed while the dialog is still up, for the mask drawn behind it.
        Save(form, "12-mask");
        // A cancel leaves the collection's password as it was, and closes the dialog before the
        // run ends.
        dialog->Answer({}, false);
    }

    // Builds a collection with tags, a favourite and a second version of one record, then grabs
    // the record menu, the history, the locked restore, the tag pages and multi-select.
    void recordMenuHistoryAndTags() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        form->show();
        const QStringList uuids =
            AddRecords(*run, {"# Travel plans\nday one", "Shopping list\nmilk", "https://example.com/notes\nlink",
                              QString::fromUtf8("# 旅行计划\n第一天")});
        // An empty list means a save failed. The indices below would then be out of range.
        QVERIFY(!uuids.isEmpty());
        Text list;
        // Two tags on the first record and one on the second. The same list is passed to every
        // call.
        for (const char16_t* tag : {u"work", u"home"}) run->Db()->UpdateRecordTag(ToText(uuids[0]), tag, list, true);
        run->Db()->UpdateRecordTag(ToText(uuids[1]), u"home", list, true);
        run->Db()->SetFavorite(ToText(uuids[2]), true);
        QvRecordEdit edit;
        edit.uuid = ToText(uuids[0]);
        edit.doc = u"# Travel plans\nday two";
        // A save under the first record's uuid with a new document gives that record a second
        // version for the history page.
        run->Db()->SaveRecord(edit);
        // The tag list the UI keeps is loaded from the store by hand, after the tags above were
        // added straight through it.
        ui->allTags = ToQ(run->Db()->AllTagsText());
        run->Db()->ReloadRecords();
        Settle(200);
        Save(form, "20-list-with-tags");
        // The row is taken after the reload, since the edit may have moved the first record.
        const int row = RowOf(*run, uuids[0]);
        // A negative x counts from the row's trailing edge, so -10 clicks 10 pixels inside it,
        // where the row opens its menu rather than the record.
        ClickRow(form->ListViewRecords, row, -10);
        Save(form, "21-record-menu");
        QTest::mouseClick(form->ListBoxItemRecordHistory, Qt::LeftButton);
        Settle(100);
        Save(form, "22-history");
        ui->Dialogs().HideMaskUnlessDialog();
        // The same history of the record once locked: a restore asks for the record's password.
        run->Db()->SetRecordPassword(ToText(uuids[0]), u"", u"pw", u"");
        ClickRow(form->ListViewRecords, RowOf(*run, uuids[0]), -10);
        QTest::mouseClick(form->ListBoxItemRecordHistory, Qt::LeftButton);
        Settle(100);
        // Clicks the centre of the first version, if there is one. With no version, no dialog
        // comes and the QVERIFY below fails after the wait.
        if (QListWidgetItem* version = form->ListBoxRecordHistory->item(0)) {
            const QRect rect = form->ListBoxRecordHistory->visualItemRect(version);
            QTest::mouseClick(form->ListBoxRecordHistory->viewport(), Qt::LeftButton, {}, rect.center());
        }
        // Restoring a version of a locked record asks for that record's password. This is the
        // dialog grabbed here.
        QvInputDialog* restore = WaitForInput(ui);
        QVERIFY(restore);
        Settle(100);
        Save(restore, "22-restore-password");
        restore->Answer({}, false);
        // The tag page acts on the current row, so the first record's row is made current first.
        ui->SetCurrentRow(row);
        ui->Pages().ActionPageTagExecute();
        Settle();
        Save(form, "23-tag-page");
        // Index 5 is the tags view; in test_app the same index leads to the page of tags.
        form->ComboBoxView->setCurrentIndex(5);
        ui->Pages().ActionChangeDataViewExecute();
        Settle(200);
        Save(form, "24-tags-list");
        // Back to index 0, the first view, so multi-select works on the list of records.
        form->ComboBoxView->setCurrentIndex(0);
        ui->Pages().ActionChangeDataViewExecute();
        ui->RecordMenu().ActionButtonMultiSelectExecute();
        // In multi-select mode, the click on row 1 marks that row instead of opening it.
        ClickRow(form->ListViewRecords, 1, 120);
        Settle(200);
        Save(form, "25-multi-select");
    }

    // The record page, the read view with inline code, the multi-select footer and the search.
    void inUse() {
        // Grabs the search in use, the read view with inline and fenced code in two schemes, the
        // record page, and multi-select at two widths.
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        ui->ActionButtonHideIKnowExecute();
        const QStringList uuids =
            AddRecords(*run, {"Travel plans\nday one", "travel Diary", "Shopping list",
                              QString::fromUtf8("旅行计划\n第一天"), QString::fromUtf8("计划书")});
        QVERIFY(!uuids.isEmpty());
        // A record saved with a link, a login and a password besides the code document. SaveRecord
        // fills edit.uuid, which is used below to find its row.
        QvRecordEdit edit;
        edit.doc =
            u"Server notes\nUse `sudo make install` and then `git push`.\n\n```\nfenced block\n```\n\n- item with "
            u"`code`";
        edit.url = u"https://bank.example/login";
        edit.login = u"me@example.com";
        edit.password = u"secret";
        QVERIFY(run->Db()->SaveRecord(edit));
        Text list;
        run->Db()->UpdateRecordTag(ToText(uuids[0]), u"trip", list, true);
        run->Db()->ReloadRecords();
        Settle(100);

        form->EditSearch->setFocus();
        // Latin text is typed key by key. The Chinese queries below are inserted whole instead.
        QTest::keyClicks(form->EditSearch, "tra");
        QTest::keyClick(form->EditSearch, Qt::Key_Down);
        Settle(100);
        Save(form, "30-search-in-use");
        // Each pair is a query and the name of its picture. The list is cleared before each, so
        // the query shown is only that text.
        for (const auto& [text, name] : {std::pair{QString::fromUtf8("计划"), "31-search-chinese"},
                                         std::pair{QStringLiteral("zzz"), "32-search-nothing"}}) {
            form->EditSearch->clear();
            form->EditSearch->insert(text);  // as an input method commits it
            Settle(100);
            Save(form, name);
        }
        // Escape leaves the search before a record is opened.
        QTest::keyClick(form->EditSearch, Qt::Key_Escape);

        ClickRow(form->ListViewRecords, RowOf(*run, ToQ(edit.uuid)));
        Settle();
        Save(form, "33-read-inline-code");
        // Index 2 is the scheme whose colours test_app checks under the name black.
        form->ComboBoxUi->setCurrentIndex(2);
        ui->Records().SetReadMode(false);
        Settle(100);
        Save(form, "34-read-inline-code-dark");
        // Back to scheme 1 before the record page is grabbed.
        form->ComboBoxUi->setCurrentIndex(1);
        QTest::mouseClick(form->toolEdit, Qt::LeftButton);
        // The links panel is shown by hand, so it is in the picture of the record page.
        form->PanelLinks->show();
        Settle();
        Save(form, "35-record-page");
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        Settle();

        ui->RecordMenu().ActionButtonMultiSelectExecute();
        ClickRow(form->ListViewRecords, 1, 120);
        Settle(200);
        Save(form, "36-multi-select");
        Save(form->Footer, "37-footer");
        // 320 pixels wide, to show how the footer and list fit a narrow window.
        form->resize(320, 480);
        Settle(200);
        Save(form, "38-multi-select-narrow");
    }

    // Long tags and many tags beside the date, at the window's width and at its narrowest.
    void recordListWithLongTags() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        form->show();
        run->Ui()->ActionButtonHideIKnowExecute();
        const QStringList uuids =
            AddRecords(*run, {"Quarterly report", "Passport renewal", "Garden", "Untagged note",
                              QString::fromUtf8("# 旅行计划\n第一天")});
        // Exactly five records are needed, since the loops below use indices up to 4.
        QVERIFY(uuids.size() == 5);
        Text list;
        run->Db()->UpdateRecordTag(ToText(uuids[0]), u"finance-department-quarterly-review", list, true);
        // Seven tags on one record, more than fit beside the date.
        for (const char16_t* tag : {u"home", u"papers", u"travel", u"urgent", u"family", u"2027", u"scan"})
            run->Db()->UpdateRecordTag(ToText(uuids[1]), tag, list, true);
        for (const char16_t* tag : {u"a-long-gardening-tag", u"seeds", u"spring"})
            run->Db()->UpdateRecordTag(ToText(uuids[2]), tag, list, true);
        for (const char16_t* tag : {u"旅行", u"计划"}) run->Db()->UpdateRecordTag(ToText(uuids[4]), tag, list, true);
        run->Db()->ReloadRecords();
        Settle(200);
        Save(form, "26-long-tags");
        // The height 567 is also the first-run height that test_app checks; only the width is
        // narrowed.
        form->resize(320, 567);
        Settle(200);
        Save(form, "27-long-tags-narrow");
    }

    void cloudPages() {
        StandInService service;
        QVERIFY(NameInSettings(service));
        ScriptQrCode(service);
        ScriptNotebooks(service);
        ScriptChoice(service, MakeSessionKey());
        service.Script("POST", kDevices, {200, {}, Notice(QStringLiteral("x"))});
        // Any link the pages open goes to an opener that does nothing. It is put back to nullptr
        // at the end.
        SetUrlOpener([](const QUrl&) {});
        auto run = test::StartOpened(service);
        QVERIFY(run);
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        QMessageBox* notice = nullptr;
        // QTRY_VERIFY polls until the notice exists and is visible. The assignment inside the
        // condition keeps the pointer for the grab.
        QTRY_VERIFY((notice = ui->Cloud().OpenNotice()) && notice->isVisible());
        Save(notice, "cloud-00-notice");
        notice->reject();
        QTest::mouseClick(form->toolSync, Qt::LeftButton);
        // The QR image arrives through the service. The wait lasts until the pixmap is set.
        QTRY_VERIFY(!form->ImageQrcode->pixmap().isNull());
        Settle(400);
        Save(form, "cloud-01-qr");
        QTest::mouseClick(form->ButtonAccountLogin, Qt::LeftButton);
        form->EditSyncAccount->setText(QStringLiteral("ann@example.org"));
        form->EditSyncPassword->setText(QStringLiteral("secret"));
        // Lets the typed text be painted before the grab.
        QApplication::processEvents();
        Save(form, "cloud-02-account");
        // Busy as while the sign-in is under way, at the window's size and at its narrowest.
        ui->Cloud().SetBusyIndicator(true);
        Settle(200);
        Save(form, "cloud-02b-signing-in");
        // The size is kept so the window can return to it after the narrow picture.
        const QSize size = form->size();
        form->resize(320, size.height());
        Settle(200);
        Save(form, "cloud-02c-signing-in-narrow");
        ui->Cloud().SetBusyIndicator(false);
        form->resize(size);
        Settle(200);
        QTest::mouseClick(form->CornerButtonLogin, Qt::LeftButton);
        // Waits for the two notebooks the service was scripted with.
        QTRY_COMPARE(form->listNotebooksSel->count(), 2);
        Settle(400);
        Save(form, "cloud-03-notebooks");
        ClickNotebook(form, 0);
        QMessageBox* question = WaitForConfirm(ui);
        QVERIFY(question);
        Save(form, "cloud-04-sync-question");
        Save(question, "cloud-04b-sync-box");
        // A yes starts the sync. The wait below lasts until the message strip shows the translated
        // "ok".
        AnswerConfirm(question, true);
        QTRY_COMPARE(form->LabelMessage->text(), ui->TranslateOrKey(QStringLiteral("ok")));
        Settle(400);
        Save(form, "cloud-05-synced");
        ui->Cloud().ShowSyncInfo(run->Db()->GetConfig());
        QTest::mouseClick(form->ButtonDbMore, Qt::LeftButton);
        Settle(400);
        Save(form, "cloud-06-db-options");
        // Shows the remote password dialog directly, so it can be grabbed and then cancelled.
        ui->Cloud().AskRemotePassword();
        QvInputDialog* dialog = WaitForInput(ui);
        QVERIFY(dialog);
        Save(dialog, "cloud-07-remote-password");
        dialog->Answer({}, false);
        ui->Cloud().SetBusyIndicator(true);
        Settle(200);
        Save(form, "cloud-08-busy");
        ui->Cloud().SetBusyIndicator(false);
        // The longest of the reasons a request failed, in the message strip.
        ui->ShowPrompt(QStringLiteral("msgNetAddressRefused"));
        Settle(200);
        Save(form, "cloud-09-address-refused");
        // The workbench ends while the service still answers and the opener is still the one that
        // does nothing. Only then is the opener cleared.
        run.reset();
        SetUrlOpener(nullptr);
    }
};

// RunWorkbenchSuite points HOME at a temporary folder before QApplication exists, so every run in
// this tool writes there.
int main(int argc, char** argv) { return RunWorkbenchSuite<GrabScreens>(argc, argv); }

#include "grab_screens.moc"
