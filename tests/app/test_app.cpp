// The workbench as a user meets it: the real main window under the offscreen
// platform, a temporary HOME, and the real record store underneath.
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTextList>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "app/settings/QtTranslations.h"
#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvReadView.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDatabases.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/UiPages.h"
#include "app/workbench/UiProgress.h"
#include "app/workbench/UiRecords.h"
#include "app/workbench/Workbench.h"
#include "cloud/NetWorkbench.h"
#include "store/collection/TDataModuleDb.h"
#include "store/sync/SyncColumns.h"
#include "tests/app/WorkbenchTestSupport.h"

using namespace qv;
using namespace qv::test;

namespace {

// Types a document into a new record and lets the editor lose the focus.
void AddRecord(TMainForm* form, const QString& document) {
    // The add button opens an empty record page. Offscreen, focus arrives through events, so the
    // wait lasts until the editor really has it.
    QTest::mouseClick(form->toolAdd, Qt::LeftButton);
    form->MemoDoc->setFocus();
    QTRY_VERIFY(form->MemoDoc->hasFocus());
    // Typing as the input method does: Chinese text arrives as committed text, not as keys.
    form->MemoDoc->insertPlainText(document);
    // Losing the focus is what saves the record; nothing before this line writes to the store.
    form->MemoDoc->clearFocus();
    // Lets the focus-out handling and the list refresh run before the caller looks at the list.
    QApplication::processEvents();
}

// A record locked under "pw" with the tip "blue", listed again and clicked: its password is asked next.
void AddLockedRecordAndClickIt(Workbench& run, const QString& document) {
    TMainForm* form = run.Form();
    AddRecord(form, document);
    // The arguments are the old password (empty), the new one "pw", and the tip "blue".
    // openRecord.uuid was filled by the save when the editor lost the focus.
    QVERIFY(run.Db()->SetRecordPassword(ToText(run.Ui()->openRecord.uuid), u"", u"pw", u"blue"));
    QTest::mouseClick(form->toolBack, Qt::LeftButton);
    run.Db()->ReloadRecords();
    QApplication::processEvents();
    // The collection is fresh in every caller, so row 0 is the record just locked.
    ClickRow(form->ListViewRecords, 0);
}

// The pixels of the first list item's marker that are not the background: the strip left of its text.
QList<QColor> MarkerInk(QTextBrowser* view, const QColor& background) {
    // Finds the first block that belongs to a list. No list gives an empty result.
    QTextBlock item = view->document()->begin();
    while (item.isValid() && !item.textList()) item = item.next();
    if (!item.isValid()) return {};
    const QPointF at = item.layout()->position();
    const QTextLine line = item.layout()->lineAt(0);
    const QImage image = view->viewport()->grab().toImage();
    QList<QColor> ink;
    // Scans every pixel row of the item's first line, from x = 0 up to where the text starts. For
    // example, text starting at x = 30 on an 18-pixel line checks 540 pixels, and keeps each one
    // that differs from the background.
    for (int y = int(at.y() + line.y()); y < int(at.y() + line.y() + line.height()); ++y)
        for (int x = 0; x < int(at.x() + line.x()); ++x)
            if (image.pixelColor(x, y) != background) ink << image.pixelColor(x, y);
    return ink;
}

// Returns the font of the first fragment whose text is exactly the one given, or a default QFont
// when none is. Text only splits into its own fragment where its format changes, so "x = 1" is
// found only if it is formatted apart from its neighbours.
QFont FontOf(QTextDocument* doc, const QString& text) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == text) return it.fragment().charFormat().font();
    return {};
}

// The same search as FontOf, but returns the whole character format, so the background brush can
// be compared too.
QTextCharFormat FormatOf(QTextDocument* doc, const QString& text) {
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == text) return it.fragment().charFormat();
    return {};
}

// The stored form of a record, as the data service sends it back, under another identifier.
QJsonObject StoredRecordAs(TDataModuleDb& db, const Text& from, const QString& uuid) {
    // Reads the record's row through the sync column list: integer columns become JSON numbers,
    // and all others become strings. If no row is found, an empty object comes back.
    const SyncRowKind& kind = SyncRecords();
    Statement row = db.Connection().Prepare(kind.selectSql + kind.byUuidWhere);
    row.Bind(":uuid", Utf16ToUtf8(from));
    QJsonObject record;
    if (!row.Step()) return record;
    int at = 0;
    for (const SyncColumn& column : kind.columns) {
        record.insert(column.name, column.kind == SyncKind::kInteger
                                       ? QJsonValue(qint64(row.Int64(at)))
                                       : QJsonValue(QString::fromStdString(row.Text(at))));
        ++at;
    }
    // Inserted after the columns, so the uuid read from the row is replaced and the answer names
    // another record.
    record.insert("uuid", uuid);
    return record;
}

// Every document of the collection, as stored; records that do not load are named so.
QStringList StoredDocuments(TDataModuleDb& db) {
    // All uuids are collected before any record is loaded, so no load runs while the query is
    // still stepping.
    std::vector<Text> uuids;
    Statement rows = db.Connection().Prepare("SELECT uuid FROM records ORDER BY rowid");
    while (rows.Step()) uuids.push_back(Utf8ToUtf16(rows.Text(0)));
    QStringList docs;
    for (const Text& uuid : uuids) {
        QvRecord record;
        record.uuid = uuid;
        // A record with a password does not load with an empty one, and shows as "<unreadable>".
        docs << (db.LoadRecord(record, u"") ? ToQ(record.doc) : QStringLiteral("<unreadable>"));
    }
    return docs;
}

// In a proportional face, "iiii" is narrower than "MMMM". Equal widths mean every character has
// the same advance.
bool FixedWidth(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance("iiii") == metrics.horizontalAdvance("MMMM");
}

}  // namespace

// Each slot starts its own runs with StartRun or StartFirstRunAndOpen and checks the window or the
// store afterwards. Inner braces end a run, and with it the writes made on ending, before the next
// start reads them.
class TestWorkbench : public QObject {
    Q_OBJECT

private slots:
    void init() { ForgetEarlierRuns(); }

    void firstRunShowsAboutAndStartCreatesTheDefaultCollection() {
        auto run = StartRun();
        TMainForm* form = run->Form();
        QCOMPARE(form->TabMain->currentWidget(), form->PageAbout);
        QVERIFY(form->HeaderMaster->isHidden());
        QVERIFY(form->HeaderBack->isHidden());
        QVERIFY(form->LayoutStart->isVisible());
        QVERIFY(form->ListBoxAbout->isHidden());
        QVERIFY(form->SwitchStartup->isChecked());
        // No collection file exists before Start is clicked, so the click is what creates it.
        QVERIFY(!QFile::exists(DataFilePath("db.qvdbx")));
        QCOMPARE(form->size(), QSize(409, 567));
        QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);

        QTest::mouseClick(form->ButtonStart, Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QVERIFY(form->HeaderMaster->isVisible());
        QVERIFY(QFile::exists(DataFilePath("db.qvdbx")));
        QVERIFY(run->Db()->IsOpened());
        QCOMPARE(form->LabelDbName->text(), QString("db"));
        QCOMPARE(form->ListViewRecent->Model()->Count(), 1);
        QCOMPARE(form->ListViewRecent->Model()->ItemAt(0)->text, QString("db.qvdbx"));
        QCOMPARE(form->ListViewRecent->Model()->ItemAt(0)->detail, DataFilePath("db.qvdbx"));
        // The caption begins with the program name, the collection, the view and the count of 0
        // records.
        QVERIFY(form->windowTitle().startsWith(QString::fromUtf8("奎芙拉 - db | 全部 | 0 ")));
    }

    void secondStartOpensTheLastCollectionAtTheStoredBounds() {
        {
            // The braces end this run, which writes the settings file with the moved bounds before
            // the second start reads it.
            auto run = StartFirstRunAndOpen();
            run->Form()->move(123, 77);
            run->Form()->resize(400, 560);
            QApplication::processEvents();
        }
        QVERIFY(QFile::exists(IniFilePath()));
        auto run = StartRun();
        TMainForm* form = run->Form();
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QVERIFY(form->HeaderMaster->isVisible());
        QCOMPARE(form->pos(), QPoint(123, 77));
        QCOMPARE(form->size(), QSize(400, 560));
        QVERIFY(run->Db()->IsOpened());
        QCOMPARE(run->Ui()->openDbPath, DataFilePath("db.qvdbx"));
    }

    void addingARecordSavesOnceWhenTheEditorLosesFocus() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        AddRecord(form, QString::fromUtf8("# 旅行计划\n第一天"));
        QvListModel* records = form->ListViewRecords->Model();
        QCOMPARE(records->Count(), 1);
        QCOMPARE(records->ItemAt(0)->text, QString::fromUtf8("旅行计划"));
        const QString uuid = run->Ui()->openRecord.uuid;
        // A record's uuid is 22 characters long.
        QCOMPARE(uuid.size(), 22);
        QCOMPARE(RecordUuidOfItem(records->ItemAt(0)), uuid);

        // Focus in and out again without a change: nothing is written, so no version appears.
        form->MemoDoc->setFocus();
        QTRY_VERIFY(form->MemoDoc->hasFocus());
        form->MemoDoc->clearFocus();
        QApplication::processEvents();
        run->Db()->LoadHistory(ToText(uuid));
        QCOMPARE(form->ListBoxRecordHistory->count(), 0);
        QCOMPARE(records->Count(), 1);
        QCOMPARE(run->Ui()->openRecord.uuid, uuid);
    }

    void aNewRecordWithoutADocumentIsNotSaved() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        AddRecord(form, "x");
        QCOMPARE(form->ListViewRecords->Model()->Count(), 1);

        // Typed and erased, nothing else: the editors equal the empty record, so nothing happens.
        QTest::mouseClick(form->toolAdd, Qt::LeftButton);
        form->MemoDoc->setFocus();
        QTRY_VERIFY(form->MemoDoc->hasFocus());
        QTest::keyClicks(form->MemoDoc, "y");
        QTest::keyClick(form->MemoDoc, Qt::Key_Backspace);
        form->MemoDoc->clearFocus();
        QApplication::processEvents();
        QCOMPARE(form->ListViewRecords->Model()->Count(), 1);
        QVERIFY(form->LayoutMessage->isHidden());

        // A link without a document is refused with the message.
        form->EditUrl->setText("https://example.invalid/");
        form->MemoDoc->setFocus();
        QTRY_VERIFY(form->MemoDoc->hasFocus());
        form->MemoDoc->clearFocus();
        QApplication::processEvents();
        QCOMPARE(form->ListViewRecords->Model()->Count(), 1);
        QVERIFY(form->LayoutMessage->isVisible());
        QCOMPARE(form->LabelMessage->text(), run->Ui()->TranslateOrKey("empty-doc-field"));
        QVERIFY(run->Ui()->openRecord.uuid.isEmpty());
    }

    void openingARecordShowsTheReadViewInTheSchemeColours() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        AddRecord(form, "# Travel\n- first\n- second\n\nuse `x = 1` here\n\n**bold** text");
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        // The scheme is chosen before the record opens, so the read view is built in scheme 2's
        // colours.
        form->ComboBoxUi->setCurrentIndex(2);
        ClickRow(form->ListViewRecords, 0);

        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QVERIFY(form->LayoutBrowser->isVisible());
        QVERIFY(form->PanelDetail->isHidden());
        QVERIFY(form->toolEdit->isVisible());
        QVERIFY(form->toolDone->isHidden());
        QCOMPARE(form->LabelTitle->text(), QString::fromUtf8("查阅纪录"));
        // Lowercased, because the colour case in the HTML is not fixed. The two values are the
        // dark scheme's background and font colours, as in the data rows below.
        const QString html = form->WebBrowserMd->toHtml().toLower();
        QVERIFY2(html.contains("#1f272d"), qPrintable(html));
        QVERIFY2(html.contains("#8bb9b3"), qPrintable(html));
        QVERIFY(form->WebBrowserMd->toPlainText().contains("bold text"));
        QVERIFY(!form->WebBrowserMd->toPlainText().contains("**"));
        // Bullets are drawn in the font colour, never darker than the dark background.
        const QColor background(0x1F, 0x27, 0x2D);
        // The bullet must show the font colour, and no marker pixel may be darker than the
        // background.
        const QList<QColor> ink = MarkerInk(form->WebBrowserMd, background);
        QVERIFY(ink.contains(QColor(0x8B, 0xB9, 0xB3)));
        for (const QColor& colour : ink)
            QVERIFY2(colour.lightness() >= background.lightness(), qPrintable(colour.name()));
        // Inline code keeps a fixed-width face inside the document's proportional one.
        QVERIFY(FixedWidth(FontOf(form->WebBrowserMd->document(), "x = 1")));
        QVERIFY(!FixedWidth(FontOf(form->WebBrowserMd->document(), "use ")));

        // Edit, then Done: back to the read view with the edited text.
        QTest::mouseClick(form->toolEdit, Qt::LeftButton);
        QVERIFY(form->PanelDetail->isVisible());
        form->MemoDoc->setFocus();
        QTRY_VERIFY(form->MemoDoc->hasFocus());
        form->MemoDoc->moveCursor(QTextCursor::End);
        QTest::keyClicks(form->MemoDoc, " more");
        QTest::mouseClick(form->toolDone, Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(form->LayoutBrowser->isVisible());
        QVERIFY(form->WebBrowserMd->toPlainText().contains("bold text more"));
    }

    void editFormTakesTheSchemeBackground() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        Activate(form);
        form->ComboBoxUi->setCurrentIndex(2);
        QTest::mouseClick(form->toolAdd, Qt::LeftButton);
        QApplication::processEvents();
        QVERIFY(form->MemoDoc->isVisible());
        QWidget* area = form->MemoDoc->viewport();
        const QImage image = area->grab().toImage();
        // Far from the text, where only the background shows.
        QCOMPARE(image.pixelColor(image.width() - 4, image.height() - 4), QColor(0x1F, 0x27, 0x2D));
    }

    void endingWhileTheEditorHasTheFocusKeepsTheEdit() {
        {
            auto run = StartFirstRunAndOpen();
            TMainForm* form = run->Form();
            Activate(form);
            QTest::mouseClick(form->toolAdd, Qt::LeftButton);
            form->MemoDoc->setFocus();
            QTRY_VERIFY(form->MemoDoc->hasFocus());
            form->MemoDoc->insertPlainText("Typed at the end");
        }
        auto run = StartRun();
        QvListModel* records = run->Form()->ListViewRecords->Model();
        QCOMPARE(records->Count(), 1);
        QCOMPARE(records->ItemAt(0)->text, QString("Typed at the end"));
    }

    // Rows hold a scheme index, background and font colours as ARGB, and the expected start of the
    // HTML. For scheme 2 the given colours are 0, since the expected colours come from the scheme
    // itself. Index 9 is out of range and uses the given colours, as custom 0 does; the alpha byte
    // 0xFF does not appear in #RRGGBB.
    void readViewPageTakesTheStyleColours_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("font");
        QTest::addColumn<QString>("start");
        QTest::newRow("black") << 2 << 0u << 0u
                               << R"(<body bgcolor="#1F272D"><font color="#8BB9B3" face="Microsoft Yahei,Arial">)";
        QTest::newRow("custom") << 0 << 0xFF102030u << 0xFFA0B0C0u
                                << R"(<body bgcolor="#102030"><font color="#A0B0C0" face="Microsoft Yahei,Arial">)";
        QTest::newRow("out of range is custom")
            << 9 << 0xFF0000FFu << 0xFFFF0000u
            << R"(<body bgcolor="#0000FF"><font color="#FF0000" face="Microsoft Yahei,Arial">)";
    }

    void readViewPageTakesTheStyleColours() {
        QFETCH(int, scheme);
        QFETCH(uint, background);
        QFETCH(uint, font);
        QFETCH(QString, start);
        auto run = StartRun();
        // The state is set directly, without touching the combo box. DocStyleOf then reads the new
        // values.
        run->Ui()->uiState.colorScheme = scheme;
        run->Ui()->uiState.docBkColor = background;
        run->Ui()->uiState.docFontColor = font;
        DocStyle style;
        run->Ui()->Records().DocStyleOf(style);
        const QString html = UiRecords::ReadViewHtml("# T", style);
        QVERIFY2(html.startsWith(start), qPrintable(html));
        QVERIFY(html.endsWith("</font></body>"));
        QVERIFY(html.contains("<h1>T</h1>"));
    }

    void aCollectionUnderItsOwnPasswordAsksUntilTheRightOne() {
        const QString path = DataFilePath("locked.qvdbx");
        QVERIFY(EnsureDataFolder());
        {
            TDataModuleDb store;
            QVERIFY(store.CreateDatabase(ToText(path)));
            QVERIFY(store.OpenDatabase(ToText(path), u""));
            QVERIFY(store.ChangeDatabasePassword(u"", u"secret"));
        }
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        // An empty password argument leads to the password dialog instead of an open.
        ui->Databases().OpenDatabaseFile(path, QString());
        const QPointer<QvInputDialog> first = WaitForInput(ui);
        QVERIFY(first);
        QCOMPARE(first->Caption(), QString("locked.qvdbx"));
        QCOMPARE(first->FieldCount(), 1);
        QCOMPARE(first->Field(0)->echoMode(), QLineEdit::Password);
        QVERIFY(form->LayoutMask->isVisible());
        // Until the right password is given the collection open before stays open.
        QVERIFY(run->Db()->IsOpened());
        QCOMPARE(form->LabelDbName->text(), QString("db"));

        // A wrong answer must bring a new dialog. first is passed as the one before, so the same
        // object is not taken for the second.
        first->Answer({"wrong"}, true);
        QvInputDialog* second = WaitForInput(ui, first);
        QVERIFY(second);
        // A collection has no tip, so the caption stays its file name.
        QCOMPARE(second->Caption(), QString("locked.qvdbx"));

        second->Answer({"secret"}, true);
        QApplication::processEvents();
        QVERIFY(run->Db()->IsOpened());
        QCOMPARE(form->LabelDbName->text(), QString("locked"));
        QVERIFY(form->LayoutMask->isHidden());
        QCOMPARE(form->ListViewRecent->Model()->ItemAt(0)->text, QString("locked.qvdbx"));
        QVERIFY(!ui->dialogOpen);
    }

    void aLockedRecordAsksWithTheTipFromTheSecondAttempt() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        AddLockedRecordAndClickIt(*run, "Travel\nsecret plans");
        const QPointer<QvInputDialog> first = WaitForInput(ui);
        QVERIFY(first);
        QCOMPARE(first->Caption(), QString("Travel"));
        first->Answer({"nope"}, true);
        const QPointer<QvInputDialog> second = WaitForInput(ui, first);
        QVERIFY(second);
        // From the second attempt on, the caption shows the record's tip instead of its title.
        QCOMPARE(second->Caption(), QString::fromUtf8("提示 : blue"));
        second->Answer({"still wrong"}, true);
        QvInputDialog* third = WaitForInput(ui, second);
        QVERIFY(third);
        QCOMPARE(third->Caption(), QString::fromUtf8("提示 : blue"));
        third->Answer({"pw"}, true);
        QApplication::processEvents();
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->MemoDoc->toPlainText(), QString("Travel\nsecret plans"));
        // The password given is kept with the open record.
        QCOMPARE(ui->openRecord.recordPassword, QString("pw"));
    }

    void databasePasswordChangeWithAMismatchedConfirmation() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        ui->Databases().ActionModifyDatabasePasswordExecute();
        QvInputDialog* dialog = WaitForInput(ui);
        QVERIFY(dialog);
        QCOMPARE(dialog->FieldCount(), 3);
        QCOMPARE(dialog->Caption(), QString("db.qvdbx"));
        // The three fields are the old password (empty), the new one "a", and its confirmation
        // "b". They differ, so nothing changes and the mask goes away.
        dialog->Answer({"", "a", "b"}, true);
        QApplication::processEvents();
        QVERIFY(form->LayoutMessage->isVisible());
        QCOMPARE(form->LabelMessage->text(), ui->TranslateOrKey("different-pwd"));
        QVERIFY(form->LayoutMask->isHidden());
        // Nothing changed: the file still opens without a password.
        ui->Databases().OpenDatabaseFile(DataFilePath("db.qvdbx"), QString());
        QVERIFY(run->Db()->IsOpened());
        // The open without a password must succeed with no dialog showing.
        QVERIFY(!ui->Dialogs().OpenInput() || !ui->Dialogs().OpenInput()->isVisible());
    }

    // Every caption of the window, on every page and menu, is in the chosen language: no text that reads
    // as English is left but what the user's data holds (the collection's path).
    void everyCaptionOfTheWindowReadsInTheChosenLanguage() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        // A text counts as English if it has a run of three or more Latin letters and no character
        // from the CJK unified range. Texts mixing both count as translated.
        const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
        const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        const QString path = run->Ui()->openDbPath;
        QStringList english;
        const auto check = [&](const QObject* owner, const QString& text) {
            if (text.isEmpty() || text == path || !text.contains(word) || text.contains(chinese)) return;
            english << owner->objectName() + ": " + text;
        };
        for (QWidget* widget : form->findChildren<QWidget*>()) {
            check(widget, widget->toolTip());
            if (auto* label = qobject_cast<QLabel*>(widget)) check(widget, label->text());
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) check(widget, button->text());
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) check(widget, edit->placeholderText());
            if (auto* combo = qobject_cast<QComboBox*>(widget))
                for (int i = 0; i < combo->count(); ++i) check(widget, combo->itemText(i));
        }
        for (QAction* action : form->findChildren<QAction*>()) check(action, action->text());
        // Checks that actions were found at all, so the loop above did check some.
        QVERIFY(form->findChildren<QAction*>().size() > 3);
        QVERIFY2(english.isEmpty(), qPrintable(english.join("; ")));
    }

    void messageStripHides1800msAfterTheLastMessage() {
        auto run = StartRun();
        TMainForm* form = run->Form();
        run->Ui()->ShowPrompt("msgDeleteConfirm");
        QCOMPARE(form->LabelMessage->text(), QString::fromUtf8("您确定要删除这条数据吗？"));
        // A key the table lacks is shown as it is.
        run->Ui()->ShowPrompt("network-is-idle");
        QCOMPARE(form->LabelMessage->text(), QString("network-is-idle"));
        // An empty key leaves the strip's text as it was.
        run->Ui()->ShowPrompt("");
        QCOMPARE(form->LabelMessage->text(), QString("network-is-idle"));
        QVERIFY(form->LayoutMessage->isVisible());
        QCOMPARE(run->Ui()->TimerPrompt->interval(), 1800);
        // The interval is the rule; the limit only ends a run whose timer never fires, loaded machine or not.
        QTRY_VERIFY_WITH_TIMEOUT(form->LayoutMessage->isHidden(), 30000);
    }

    void settingsSurviveARestartAndATamperedStateFallsBack() {
        {
            auto run = StartFirstRunAndOpen();
            TMainForm* form = run->Form();
            // Scheme 3 does not show the document background colour item, which is checked below.
            form->ComboBoxUi->setCurrentIndex(3);
            form->SpinBoxFontSize->setValue(20);
            form->SwitchMarkdown->setChecked(false);
            form->SpinBoxLock->setValue(3);
            QVERIFY(form->ListBoxItemDocBkColor->isHidden());
        }
        {
            auto run = StartRun();
            TMainForm* form = run->Form();
            QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
            QCOMPARE(form->ComboBoxUi->currentIndex(), 3);
            QCOMPARE(form->SpinBoxFontSize->value(), 20);
            QCOMPARE(form->MemoDoc->font().pixelSize(), 20);
            QVERIFY(!form->SwitchMarkdown->isChecked());
            QCOMPARE(form->SpinBoxLock->value(), 3);
            // A lock time of 3 starts the lock timer and sets lockEnabled to 1.
            QVERIFY(run->Ui()->TimerLock->isActive());
            QCOMPARE(run->Ui()->uiState.lockEnabled, uint8_t(1));
        }
        QByteArray ini = ReadBytes(IniFilePath());
        const int at = ini.indexOf("UiState=");
        QVERIFY(at >= 0);
        // The value starts 8 characters after the key's start, since "UiState=" is 8 characters
        // long. The digit 40 characters into the value is flipped between '0' and '1'.
        const int digit = at + 8 + 40;
        ini[digit] = ini[digit] == '0' ? '1' : '0';
        {
            QFile file(IniFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(ini);
        }
        auto run = StartRun();
        TMainForm* form = run->Form();
        // The altered state is not taken, and every setting comes back at its default: scheme 1,
        // font size 14, markdown on, and no lock.
        QCOMPARE(form->ComboBoxUi->currentIndex(), 1);
        QCOMPARE(form->SpinBoxFontSize->value(), 14);
        QVERIFY(form->SwitchMarkdown->isChecked());
        QCOMPARE(form->SpinBoxLock->value(), 0);
        // The defaults include the first-run flag: the welcome page comes again.
        QCOMPARE(form->TabMain->currentWidget(), form->PageAbout);
    }

    void endingWhileMaximisedWritesNothing() {
        { auto run = StartFirstRunAndOpen(); }
        const QByteArray before = ReadBytes(IniFilePath());
        QVERIFY(!before.isEmpty());
        {
            auto run = StartRun();
            // Maximised, the window's bounds are not written on ending. Neither is the scheme
            // changed while maximised, so the file stays byte for byte the same.
            run->Form()->showMaximized();
            QTRY_VERIFY(run->Form()->windowState() & Qt::WindowMaximized);
            run->Form()->ComboBoxUi->setCurrentIndex(5);
            QVERIFY(run->Form()->windowState() & Qt::WindowMaximized);
        }
        QCOMPARE(ReadBytes(IniFilePath()), before);
    }

    void headerModesShowTheirButtons() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        form->LabelTitle->setText("kept");
        // Mode 2 shows the back header and keeps the title. Mode 1 clears the title and hides the
        // edit, multi and notebook buttons.
        form->SetHeaderMode(2);
        QVERIFY(form->HeaderBack->isVisible() && form->HeaderMaster->isHidden());
        QVERIFY(form->toolEdit->isVisible() && form->toolDone->isHidden());
        QCOMPARE(form->LabelTitle->text(), QString("kept"));
        form->SetHeaderMode(1);
        QVERIFY(form->LabelTitle->text().isEmpty());
        QVERIFY(form->toolEdit->isHidden() && form->toolMulti->isHidden() && form->toolNotebook->isHidden());
        form->SetHeaderMode(4);
        QVERIFY(form->HeaderMaster->isVisible() && form->toolAdd->isHidden() && form->LabelTitleMaster->isVisible());
        form->SetHeaderMode(7);
        QVERIFY(form->HeaderMaster->isVisible());
        // Every flag set, the record icon must still be a real image.
        QVERIFY(!form->RecordIcon(true, true, true).toImage().isNull());
    }

    void aRecentFileThatIsGoneLeavesTheList() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        SettingsFile& ini = run->Ui()->Ini();
        const QString gone = DataFilePath("gone.qvdbx");
        // The missing file is added as the first recent file, before the default collection.
        ini.AddRecentFile(gone, true);
        run->Ui()->Databases().RefreshRecentList();
        QCOMPARE(form->ListViewRecent->Model()->Count(), 2);
        QCOMPARE(form->ListViewRecent->Model()->ItemAt(0)->detail, gone);
        // Clicking a file that no longer exists removes it from the list and the settings, with no
        // message.
        run->Ui()->Databases().OnRecentItemClick(0);
        QCOMPARE(form->ListViewRecent->Model()->Count(), 1);
        QCOMPARE(ini.ReadRecentFiles(), QStringList{DataFilePath("db.qvdbx")});
        QVERIFY(form->LayoutMessage->isHidden());
    }

    void aListOf100000RecordsFillsAndScrolls() {
        auto run = StartRun();
        TMainForm* form = run->Form();
        QvListView* list = form->ListViewRecords;
        // The home page is made active so the list has a real viewport size for the checks below.
        form->TabMain->SetActivePage(form->PageHome, false);
        QvListModel* model = list->Model();
        // The rows are gathered between BeginFill and FinishFill, so the list is filled once and
        // not after each row.
        model->BeginFill();
        for (int i = 0; i < 100000; ++i) {
            QvListItem item;
            item.text = QString("Record %1").arg(i);
            item.detail = "2024-01-01 00:00:00";
            // The first 22 characters have the length of a record uuid. The tags follow them, so
            // each row has the two tags "work" and "home".
            item.buttonText = QString(22, QChar('A')) + "work,home,";
            item.image = kRowImageRecord + (i % 8);
            item.tag = i % 8;
            model->AppendPending(std::move(item));
        }
        model->FinishFill();
        list->scrollToBottom();
        QApplication::processEvents();
        QCOMPARE(model->Count(), 100000);
        // The row at 10 pixels above the viewport's bottom, after scrolling to the end. It must be
        // among the last twenty.
        const QModelIndex last = list->indexAt(QPoint(10, list->viewport()->height() - 10));
        QVERIFY(last.isValid());
        QVERIFY(last.row() > 99980);
        QCOMPARE(list->RowRect(0).height(), 56);
        const ItemLayout layout =
            list->Delegate()->LayoutOf(list->RowRect(last.row()), *model->ItemAt(last.row()), false);
        // The two tag buttons come in text order, but the second lies left of the first: they are
        // laid out from the trailing edge inwards.
        QCOMPARE(int(layout.tagButtons.size()), 2);
        QCOMPARE(layout.tagButtons[0].second, QString("work"));
        QVERIFY(layout.tagButtons[1].first.right() < layout.tagButtons[0].first.left());
    }

    void anOpenOfAnotherCollectionStartsOnTheFirstView_data() {
        QTest::addColumn<int>("view");
        // 2 is the notes view and 5 the tags view. A new collection must come back to view 0 from
        // either one.
        QTest::newRow("notes") << 2;
        QTest::newRow("tags") << 5;
    }

    void anOpenOfAnotherCollectionStartsOnTheFirstView() {
        QFETCH(int, view);
        const QString second = DataFilePath("second.qvdbx");
        QVERIFY(EnsureDataFolder());
        {
            TDataModuleDb store;
            QVERIFY(store.CreateDatabase(ToText(second)));
            QVERIFY(store.OpenDatabase(ToText(second), u""));
            // The third to sixth fields are the document, link, login and password, as the mapping
            // in the test of field edits shows. A record with a link is the second kind of record
            // here.
            QvRecordEdit note{u"", u"", u"Other note", u"", u"", u""};
            QvRecordEdit link{u"", u"", u"Other link", u"https://example.invalid/", u"", u""};
            QVERIFY(store.SaveRecord(note));
            QVERIFY(store.SaveRecord(link));
        }
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        QvRecordEdit note{u"", u"", u"Note", u"", u"", u""};
        QvRecordEdit link{u"", u"", u"Link", u"https://example.invalid/", u"", u""};
        QVERIFY(run->Db()->SaveRecord(note));
        QVERIFY(run->Db()->SaveRecord(link));
        Text list;
        // A tag is added so the tags view has something to list.
        QVERIFY(run->Db()->UpdateRecordTag(note.uuid, u"work", list, true));

        // The user's choice in the drawer.
        form->ComboBoxView->setCurrentIndex(view);
        // setCurrentIndex does not emit activated; the signal is sent here as a user's pick would
        // send it.
        emit form->ComboBoxView->activated(view);
        QCOMPARE(form->TabMain->currentWidget(), view == 5 ? form->PageHomeTags : form->PageHome);
        if (view == 5) QVERIFY(form->ButtonMultiSelect->isHidden());

        ui->Databases().OpenDatabaseFile(second, QString());
        QCOMPARE(ui->openDbPath, second);
        QCOMPARE(form->ComboBoxView->currentIndex(), 0);
        QCOMPARE(ui->currentView, 0);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QVERIFY(!form->HeaderMaster->isHidden());
        QVERIFY(!form->toolAdd->isHidden());
        QVERIFY(!form->ButtonMultiSelect->isHidden());
        // The second collection has exactly two records, so the count shows its list and not the
        // first one's.
        QCOMPARE(form->ListViewRecords->Model()->Count(), 2);
        QVERIFY2(form->windowTitle().contains(" | " + form->ComboBoxView->itemText(0) + " | 2 "),
                 qPrintable(form->windowTitle()));
    }

    // Each row names the page the lock is taken from, from record pages to tag views and settings.
    void anUnlockReturnsToThePageItLeft_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("a record, read") << "record, read";
        QTest::newRow("a record, edited") << "record, edited";
        QTest::newRow("a new record, typed") << "new record";
        QTest::newRow("the notes") << "notes";
        QTest::newRow("the tags page") << "tags";
        QTest::newRow("the records of a tag") << "one tag";
        QTest::newRow("the records of a tag, a notebook upgrade asked") << "one tag, upgrade";
        QTest::newRow("the settings") << "settings";
    }

    // The lock hides the window and the unlock reopens the collection: the user is back where they were,
    // on the same page, view and caption, a record page with what was typed on it, which the store keeps.
    void anUnlockReturnsToThePageItLeft() {
        QFETCH(QString, page);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        // Two notes and one link. "Plan a" gets the tag, so its row has a tag button to click.
        const QStringList uuids = AddRecords(*run, {"Plan a", "Plan b"});
        QVERIFY(!AddRecords(*run, {"Link c"}, "https://c.example").isEmpty());
        Text list;
        QVERIFY(run->Db()->UpdateRecordTag(ToText(uuids[0]), u"work", list, true));
        ui->allTags = ToQ(run->Db()->AllTagsText());
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        QvListModel* records = form->ListViewRecords->Model();
        const int rowA = records->RowOfRecord(uuids[0]);
        QString typed;
        if (page.startsWith("record")) {
            ClickRow(form->ListViewRecords, rowA);
            QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
            if (page == "record, edited") {
                // The edit button shows only in the read view. It is clicked if needed to reach
                // the editors.
                if (form->toolEdit->isVisible()) QTest::mouseClick(form->toolEdit, Qt::LeftButton);
                typed = "Plan a\nmore";
            }
        } else if (page == "new record") {
            QTest::mouseClick(form->toolAdd, Qt::LeftButton);
            typed = "New one\ntyped";
        } else if (page == "notes") {
            ChooseView(form, kViewNotes);
        } else if (page == "tags") {
            ChooseView(form, kViewTagsPage);
        } else if (page.startsWith("one tag")) {
            // A click on the row's tag button opens the view of that tag's records.
            ClickTagButton(form->ListViewRecords, rowA);
            QCOMPARE(ui->currentView, int(kViewOneTag));
            // The question holds the notebook's new session while the tag's records are shown.
            if (page.endsWith("upgrade")) ui->Cloud().ConfirmUpgrade(u"a new session of the notebook");
        } else {
            QTest::mouseClick(form->toolMore, Qt::LeftButton);
            QTest::mouseClick(form->toolOption, Qt::LeftButton);
            QCOMPARE(form->TabMain->currentWidget(), form->PageOption);
        }
        if (!typed.isEmpty()) {
            form->MemoDoc->setFocus();
            QTRY_VERIFY(form->MemoDoc->hasFocus());
            // The whole document is replaced, so the stored text can be compared to typed exactly.
            form->MemoDoc->selectAll();
            form->MemoDoc->insertPlainText(typed);
        }
        // A snapshot of the page, caption, title, header, mode, view and counts, compared after
        // the unlock.
        QWidget* before = form->TabMain->currentWidget();
        const QString caption = form->windowTitle();
        const QString title = form->LabelTitle->text();
        const bool back = form->HeaderBack->isVisible();
        const bool reading = form->LayoutBrowser->isVisible();
        const int selector = form->ComboBoxView->currentIndex();
        const int view = ui->currentView;
        const int shown = records->Count();
        const int tags = form->ListViewTags->Model()->Count();

        // The lock hides the window and asks for the collection's password. This collection has
        // none, so an empty answer unlocks it.
        ui->LinksLock().LockDatabase();
        QVERIFY(ui->locked);
        QVERIFY(form->isHidden());
        QvInputDialog* ask = WaitForInput(ui);
        QVERIFY(ask);
        ask->Answer({QString()}, true);
        QApplication::processEvents();
        QVERIFY(!ui->locked);
        QVERIFY(form->isVisible());

        QCOMPARE(form->TabMain->currentWidget(), before);
        // A new record has been saved by the lock, and counts from then on.
        const int added = page == "new record" ? 1 : 0;
        QCOMPARE(records->Count(), shown + added);
        if (added)
            QVERIFY2(form->windowTitle().endsWith(QString(" | %1 ").arg(shown + added) + ui->TranslateKey("items")),
                     qPrintable(form->windowTitle()));
        else
            QCOMPARE(form->windowTitle(), caption);
        QCOMPARE(form->LabelTitle->text(), title);
        QCOMPARE(form->HeaderBack->isVisible(), back);
        QCOMPARE(form->HeaderMaster->isVisible(), !back);
        QCOMPARE(form->ComboBoxView->currentIndex(), selector);
        QCOMPARE(ui->currentView, view);
        if (view == kViewTagsPage) QCOMPARE(form->ListViewTags->Model()->Count(), tags);
        // Only a record page has an editor and a stored text to compare.
        if (before != form->PageDetail) return;
        QCOMPARE(form->LayoutBrowser->isVisible(), reading);
        QCOMPARE(form->PanelDetail->isVisible(), !reading);
        const QString text = typed.isEmpty() ? QString("Plan a") : typed;
        QCOMPARE(form->MemoDoc->toPlainText(), text);
        QvRecord stored;
        stored.uuid = ToText(ui->openRecord.uuid);
        // The store already holds what the editor shows, so the lock has saved it.
        QVERIFY(run->Db()->LoadRecord(stored, u""));
        QCOMPARE(ToQ(stored.doc), text);
        // Leaving it now writes nothing more: what is shown is what is stored.
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        // The three records added at the start, plus the new one if it was saved.
        QCOMPARE(records->Count(), page == "new record" ? 4 : 3);
    }

    // Sixteen rows: each of the four editors with each of four ways off the page.
    void anEditOfAnyFieldIsKeptOnTheWaysOffTheRecordPage_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("way");
        for (const char* field : {"MemoDoc", "EditUrl", "EditLogin", "EditPwd"})
            for (const char* way : {"back", "another page", "lock", "way out"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(field, way))) << QString(field) << QString(way);
    }

    void anEditOfAnyFieldIsKeptOnTheWaysOffTheRecordPage() {
        QFETCH(QString, field);
        QFETCH(QString, way);
        QString uuid;
        {
            auto run = StartFirstRunAndOpen();
            TMainForm* form = run->Form();
            TDataModuleUi* ui = run->Ui();
            Activate(form);
            QvRecordEdit edit{u"", u"", u"Bank", u"https://bank.example/", u"me", u"old"};
            QVERIFY(run->Db()->SaveRecord(edit));
            uuid = ToQ(edit.uuid);
            QApplication::processEvents();
            ClickRow(form->ListViewRecords, 0);
            QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
            QWidget* typed = form->findChild<QWidget*>(field);
            QVERIFY(typed);
            typed->setFocus();
            QTRY_VERIFY(typed->hasFocus());
            // End then "2" appends to the field: "Bank" becomes "Bank2", and "old" becomes "old2".
            QTest::keyClick(typed, Qt::Key_End);
            QTest::keyClicks(typed, "2");
            if (way == "back") {
                QTest::mouseClick(form->toolBack, Qt::LeftButton);
                QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
            } else if (way == "another page") {
                ui->Pages().ActionPageAboutExecute();
                QCOMPARE(form->TabMain->currentWidget(), form->PageAbout);
            } else if (way == "lock") {
                ui->LinksLock().LockDatabase();
                QVERIFY(ui->locked);
            }
            // "way out": the run simply ends here, with the focus still in the field.
            if (way != "way out") {
                QvRecord stored;
                stored.uuid = ToText(uuid);
                QVERIFY(run->Db()->LoadRecord(stored, u""));
                // Only the field that was typed in is compared, by its place in the field list.
                const QString expected[4] = {"Bank2", "https://bank.example/2", "me2", "old2"};
                const QString actual[4] = {ToQ(stored.doc), ToQ(stored.url), ToQ(stored.url_account),
                                           ToQ(stored.url_password)};
                const int changed = QStringList{"MemoDoc", "EditUrl", "EditLogin", "EditPwd"}.indexOf(field);
                QCOMPARE(actual[changed], expected[changed]);
            }
        }
        // The restart must see the edit in the one field typed in, and no other field changed.
        auto run = StartRun();
        QvRecord stored;
        stored.uuid = ToText(uuid);
        QVERIFY(run->Db()->LoadRecord(stored, u""));
        const QString joined =
            QStringList{ToQ(stored.doc), ToQ(stored.url), ToQ(stored.url_account), ToQ(stored.url_password)}.join('|');
        const QMap<QString, QString> expected{{"MemoDoc", "Bank2|https://bank.example/|me|old"},
                                              {"EditUrl", "Bank|https://bank.example/2|me|old"},
                                              {"EditLogin", "Bank|https://bank.example/|me2|old"},
                                              {"EditPwd", "Bank|https://bank.example/|me|old2"}};
        QCOMPARE(joined, expected.value(field));
    }

    // The answer of a sync sent before the record was opened arrives while its editor holds an edit.
    void aSyncAnswerMeetingAnEditKeepsIt_data() {
        QTest::addColumn<QString>("peer");
        QTest::newRow("the peer deleted the record") << "deleted";
        QTest::newRow("the peer edited the record") << "edited";
    }

    void aSyncAnswerMeetingAnEditKeepsIt() {
        QFETCH(QString, peer);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        // "theirs" exists only to give a stored row in the sync form; it is deleted before the
        // answer is used.
        QvRecordEdit theirs{u"", u"", u"Bank\nfrom the peer", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(theirs));
        QvRecordEdit mine{u"", u"", u"Bank", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(mine));
        const QString uuid = ToQ(mine.uuid);
        QJsonObject answer{{"synced_at", 1700000000}, {"is_writable", 1}};
        // The deletion entry lists the uuid in quotes, then an empty quoted entry.
        if (peer == "deleted")
            answer.insert("deleted_records", QString("'%1',''").arg(uuid));
        else
            answer.insert("records", QJsonArray{StoredRecordAs(*run->Db(), theirs.uuid, uuid)});
        // Only the other side's version is left of that record; the service has seen ours.
        run->Db()->Connection().ExecuteScript(
            "DELETE FROM records WHERE uuid = '" + Utf16ToUtf8(theirs.uuid) +
            "'; DELETE FROM record_headers WHERE uuid = '" + Utf16ToUtf8(theirs.uuid) +
            "'; UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1;");
        // The request goes out; the record is opened and typed into while it is under way.
        QVERIFY(!run->Db()->MakeSyncRequest().empty());
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        ClickRow(form->ListViewRecords, 0);
        QCOMPARE(ui->openRecord.uuid, uuid);
        form->MemoDoc->setFocus();
        QTRY_VERIFY(form->MemoDoc->hasFocus());
        QTest::keyClick(form->MemoDoc, Qt::Key_End);
        QTest::keyClicks(form->MemoDoc, " typed");

        ui->CloudPages().FinishSync(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString());
        QApplication::processEvents();
        QvListModel* records = form->ListViewRecords->Model();
        QStringList titles;
        for (int row = 0; row < records->Count(); ++row) titles << records->ItemAt(row)->text;
        // The local edit survives as a separate record titled with "(Local copy)" after its first
        // line.
        QVERIFY2(titles.contains("Bank typed(Local copy)"), qPrintable(titles.join(" | ")));
        if (peer == "deleted") {
            // Nothing is left to edit: the page is left, and nothing of it can be saved anywhere.
            QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
            QVERIFY(ui->openRecord.uuid.isEmpty());
            QVERIFY(form->MemoDoc->toPlainText().isEmpty());
            QVERIFY(!run->Db()->HasRecord(ToText(uuid)));
        } else {
            // The page shows the stored version, so leaving it writes nothing over the peer's edit.
            QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
            QCOMPARE(form->MemoDoc->toPlainText(), QString("Bank\nfrom the peer"));
            QCOMPARE(ui->openRecord.doc, QString("Bank\nfrom the peer"));
            QTest::mouseClick(form->toolBack, Qt::LeftButton);
            QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        }
        // One stored "Bank typed" survives either way. The peer's text is kept only when the peer
        // edited.
        QStringList expected{"Bank typed"};
        if (peer == "edited") expected << "Bank\nfrom the peer";
        QStringList stored = StoredDocuments(*run->Db());
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
    }

    // A finished sync shows the answer's records and "ok"; a refused answer changes nothing and says why.
    void aSyncAnswerEndsAsWhatBecameOfIt_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("applied") << "applied"
                                 << "ok";
        QTest::newRow("no sync time") << "no sync time"
                                      << "msgSyncAnswerRefused";
        QTest::newRow("not JSON") << "not JSON"
                                  << "msgSyncAnswerRefused";
        // Another store operation holds the store: the answer is not even looked at.
        QTest::newRow("during other store work") << "busy"
                                                 << "msgStoreBusy";
    }

    void aSyncAnswerEndsAsWhatBecameOfIt() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        QvRecordEdit mine{u"", u"", u"Mine", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(mine));
        run->Db()->ReloadRecords();
        QApplication::processEvents();
        QvListModel* records = form->ListViewRecords->Model();
        QCOMPARE(records->Count(), 1);
        // A uuid of 22 'T' characters that no stored record has.
        const QString theirs = QString(22, QLatin1Char('T'));
        QJsonObject answer{{"records", QJsonArray{StoredRecordAs(*run->Db(), mine.uuid, theirs)}}};
        if (kind != "no sync time") answer.insert("synced_at", 1700000000);
        std::string text = QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
        // Dropping the last character, the closing brace, makes the answer invalid JSON.
        if (kind == "not JSON") text.pop_back();
        const QStringList before = StoredDocuments(*run->Db());

        if (kind == "busy") {
            // FinishSync runs while WithProgress holds the store. The answer is then refused as
            // busy, before it is read.
            WithProgress(QStringLiteral("other work"), [&] {
                ui->CloudPages().FinishSync(text);
                return true;
            });
        } else {
            ui->CloudPages().FinishSync(text);
        }
        QApplication::processEvents();
        // A refusal has a text of its own in the table.
        QVERIFY(kind == "applied" || !ui->TranslateKey(message).isEmpty());
        QCOMPARE(form->LabelMessage->text(), ui->TranslateOrKey(message));
        if (kind == "applied") {
            QCOMPARE(records->Count(), 2);
            QCOMPARE(run->Db()->GetConfig().syncedAt, 1700000000);
        } else {
            QCOMPARE(records->Count(), 1);
            QCOMPARE(StoredDocuments(*run->Db()), before);
            QCOMPARE(run->Db()->GetConfig().syncedAt, 0);
        }
        // The sync flag is hidden exactly when the stored config says the collection is synced.
        QVERIFY(form->RoundRectSyncFlag->isHidden() == (run->Db()->GetConfig().synced == 1));
    }

    // What the store refuses to save keeps the way off the record page shut: nothing typed is dropped unseen.
    void anEditTheStoreRefusesKeepsTheRecordPage_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("way");
        // Twelve rows: three reasons the store refuses, each with four ways off the page.
        for (const char* refusal : {"new, password only", "document emptied", "record gone"})
            for (const char* way : {"back", "another page", "lock", "exit"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(refusal, way))) << QString(refusal) << QString(way);
    }

    void anEditTheStoreRefusesKeepsTheRecordPage() {
        QFETCH(QString, refusal);
        QFETCH(QString, way);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        QvRecordEdit stored{u"", u"", u"Bank", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(stored));
        QApplication::processEvents();
        // A new record gets only a password. The other two refusals edit the stored record.
        if (refusal == "new, password only") {
            QTest::mouseClick(form->toolAdd, Qt::LeftButton);
        } else {
            ClickRow(form->ListViewRecords, 0);
            QTest::mouseClick(form->toolEdit, Qt::LeftButton);  // from the read view to the editors
        }
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QVERIFY(form->PanelDetail->isVisible());
        // An emptied document is refused like a missing one. Otherwise the document stays as
        // loaded.
        QString doc = refusal == "document emptied" ? QString() : form->MemoDoc->toPlainText();
        form->MemoDoc->setPlainText(doc);
        form->EditPwd->setFocus();
        QTRY_VERIFY(form->EditPwd->hasFocus());
        QTest::keyClicks(form->EditPwd, "s3cret");
        QString message = ui->TranslateOrKey("empty-doc-field");
        if (refusal == "record gone") {
            // Deleted where the page did not see it.
            run->Db()->Connection().ExecuteScript("DELETE FROM records; DELETE FROM record_headers;");
            run->Db()->ReloadRecords();
            message = ui->TranslateKey("msgRecordGone");
        }
        // Cleared first, so the message checked below comes from the way off the page.
        form->LabelMessage->clear();

        if (way == "back") {
            QTest::mouseClick(form->toolBack, Qt::LeftButton);
        } else if (way == "another page") {
            ui->Pages().ActionPageAboutExecute();
        } else if (way == "lock") {
            ui->LinksLock().LockDatabase();
            QVERIFY(ui->locked);
            QVERIFY(form->isHidden());
            // Unlocked again: the collection has no password.
            QvInputDialog* dialog = WaitForInput(ui);
            QVERIFY(dialog);
            dialog->Answer({QString()}, true);
            QApplication::processEvents();
            QVERIFY(!ui->locked);
        } else {
            form->MenuItemExit->trigger();
            QApplication::processEvents();
        }
        QCOMPARE(form->LabelMessage->text(), message);
        QVERIFY(form->isVisible());
        // After the unlock too the text is in front of the user (the unlock has kept it, as a new record
        // when its record went).
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->EditPwd->text(), QString("s3cret"));
        QCOMPARE(form->MemoDoc->toPlainText(), doc);
        // Only a record that went becomes a new record on a second Back.
        if (refusal != "record gone") return;
        // Once more: the text becomes a record of its own.
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
        QCOMPARE(form->ListViewRecords->Model()->Count(), 1);
        QvRecord kept;
        kept.uuid = ToText(RecordUuidOfItem(form->ListViewRecords->Model()->ItemAt(0)));
        QVERIFY(run->Db()->LoadRecord(kept, u""));
        // The second Back saves the page as a new record, with both the document and the password
        // typed.
        QCOMPARE(ToQ(kept.doc), QString("Bank"));
        QCOMPARE(ToQ(kept.url_password), QString("s3cret"));
    }

    // A store that keeps refusing (a full disk, a read-only file) must not hold the run for ever, nor may the
    // way out drop what was typed unasked: once the text is in front of the user, they are asked.
    void aRefusedEditIsDiscardedOnlyWhenTheUserSaysSo_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("discard");
        for (const char* way : {"close the window", "exit", "decline the unlock"})
            for (bool discard : {false, true})
                QTest::newRow(qPrintable(QString("%1, %2").arg(way, discard ? "discard" : "keep")))
                    << QString(way) << discard;
    }

    void aRefusedEditIsDiscardedOnlyWhenTheUserSaysSo() {
        QFETCH(QString, way);
        QFETCH(bool, discard);
        auto run = StartFirstRunAndOpen();  // a desktop without a tray
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        QTest::mouseClick(form->toolAdd, Qt::LeftButton);
        form->EditPwd->setFocus();
        QTRY_VERIFY(form->EditPwd->hasFocus());
        QTest::keyClicks(form->EditPwd, "s3cret");  // no document: the store refuses it

        if (way == "close the window") {
            // close() returns false: the window stays while the question is asked.
            QVERIFY(!form->close());
        } else if (way == "exit") {
            form->MenuItemExit->trigger();
        } else {
            ui->LinksLock().LockDatabase();
            QVERIFY(ui->locked);
            QvInputDialog* ask = WaitForInput(ui);
            QVERIFY(ask);
            // false declines the unlock, which leads to the discard question.
            ask->Answer({QString()}, false);
        }
        QMessageBox* box = WaitForConfirm(ui);
        QVERIFY(box);
        QCOMPARE(box->text(), ui->TranslateKey("msgDiscardEditConfirm"));
        QCOMPARE(form->EditPwd->text(), QString("s3cret"));
        // A yes discards the text and ends the run's window. A no keeps the text on its page.
        AnswerConfirm(box, discard);

        if (discard) {
            QVERIFY(form->isHidden());
            QVERIFY(form->EditPwd->text().isEmpty());
            QCOMPARE(form->ListViewRecords->Model()->Count(), 0);
            return;
        }
        if (way == "decline the unlock") {
            // Kept: the password question is the way back to the text.
            QvInputDialog* again = WaitForInput(ui);
            QVERIFY(again);
            again->Answer({QString()}, true);
            QApplication::processEvents();
            QVERIFY(!ui->locked);
        }
        QVERIFY(form->isVisible());
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QCOMPARE(form->EditPwd->text(), QString("s3cret"));
    }

    // The text of a locked record that went elsewhere becomes a record of its own, under the same lock.
    void aLockedRecordThatWentKeepsItsLockInTheRecordItsTextBecomes() {
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        AddLockedRecordAndClickIt(*run, "Travel\nsecret plans");
        QvInputDialog* ask = WaitForInput(ui);
        QVERIFY(ask);
        ask->Answer({"pw"}, true);
        QApplication::processEvents();
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        if (!form->PanelDetail->isVisible()) QTest::mouseClick(form->toolEdit, Qt::LeftButton);
        QVERIFY(form->PanelDetail->isVisible());
        // The password dialog had taken the focus, so the form is activated again before typing.
        Activate(form);  // the password question had the focus
        form->EditPwd->setFocus();
        QTRY_VERIFY(form->EditPwd->hasFocus());
        QTest::keyClicks(form->EditPwd, "s3cret");
        run->Db()->Connection().ExecuteScript("DELETE FROM records; DELETE FROM record_headers;");
        run->Db()->ReloadRecords();

        // The first Back is refused with the message while the page stays. The second one saves
        // the page as a new record.
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QCOMPARE(form->LabelMessage->text(), ui->TranslateKey("msgRecordGone"));
        QCOMPARE(form->TabMain->currentWidget(), form->PageDetail);
        QTest::mouseClick(form->toolBack, Qt::LeftButton);
        QCOMPARE(form->TabMain->currentWidget(), form->PageHome);

        QCOMPARE(form->ListViewRecords->Model()->Count(), 1);
        const QvListItem* item = form->ListViewRecords->Model()->ItemAt(0);
        QVERIFY(item->tag & kFlagLocked);
        QvRecord kept;
        kept.uuid = ToText(RecordUuidOfItem(item));
        // The kept record does not open without "pw" and opens with it, with its tip "blue" kept.
        QVERIFY(!run->Db()->LoadRecord(kept, u""));
        QVERIFY(run->Db()->LoadRecord(kept, u"pw"));
        QCOMPARE(ToQ(kept.doc), QString("Travel\nsecret plans"));
        QCOMPARE(ToQ(kept.url_password), QString("s3cret"));
        QCOMPARE(ToQ(kept.password_tip), QString("blue"));
    }

    void anotherCollectionNeverGetsTheRecordPageOfTheOneBefore() {
        const QString second = DataFilePath("second.qvdbx");
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        Activate(form);
        // Creates the second file while the first collection stays open. The record saved next is
        // found later in db.qvdbx.
        QVERIFY(run->Db()->CreateDatabase(ToText(second)));
        QvRecordEdit edit{u"", u"", u"Bank", u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(edit));
        QApplication::processEvents();
        ClickRow(form->ListViewRecords, 0);
        form->EditPwd->setFocus();
        QTRY_VERIFY(form->EditPwd->hasFocus());
        QTest::keyClicks(form->EditPwd, "typed");
        // The open of another collection keeps the edit where it belongs, then leaves nothing to save.
        ui->Databases().OpenDatabaseFile(second, QString());
        QCOMPARE(ui->openDbPath, second);
        QVERIFY(form->EditPwd->text().isEmpty());
        QVERIFY(form->MemoDoc->toPlainText().isEmpty());
        QVERIFY(ui->openRecord.uuid.isEmpty());
        QCOMPARE(form->ListViewRecords->Model()->Count(), 0);
        // The run ends and closes db.qvdbx before a separate store opens it.
        run.reset();
        TDataModuleDb store;
        QVERIFY(store.OpenDatabase(ToText(DataFilePath("db.qvdbx")), u""));
        QvRecord first;
        first.uuid = edit.uuid;
        QVERIFY(store.LoadRecord(first, u""));
        QCOMPARE(ToQ(first.url_password), QString("typed"));
    }

    void inlineCodeIsFixedWidthOnAShadeOfThePage_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QColor>("page");
        QTest::addColumn<QColor>("ink");
        // Page and ink colours of schemes 1 and 2. CodeShade derives the code background from
        // both.
        QTest::newRow("white") << 1 << QColor(0xFF, 0xFF, 0xFF) << QColor(0x33, 0x33, 0x33);
        QTest::newRow("black") << 2 << QColor(0x1F, 0x27, 0x2D) << QColor(0x8B, 0xB9, 0xB3);
    }

    void inlineCodeIsFixedWidthOnAShadeOfThePage() {
        QFETCH(int, scheme);
        QFETCH(QColor, page);
        QFETCH(QColor, ink);
        auto run = StartFirstRunAndOpen();
        TMainForm* form = run->Form();
        TDataModuleUi* ui = run->Ui();
        QvRecordEdit edit{u"", u"", u"Code\nuse `x = 1` here\n\n- item `y`\n\n## head `z`\n\n```\nblock\n```",
                          u"", u"", u""};
        QVERIFY(run->Db()->SaveRecord(edit));
        QApplication::processEvents();
        form->ComboBoxUi->setCurrentIndex(scheme);
        ClickRow(form->ListViewRecords, 0);
        QVERIFY(form->LayoutBrowser->isVisible());
        QTextDocument* doc = form->WebBrowserMd->document();
        const QColor shade = QvReadView::CodeShade(page, ink);
        QVERIFY(shade != page);
        // Inline code in a paragraph, in a list item and in a heading, and a fenced block: each
        // must be fixed width on the shade.
        for (const char* code : {"x = 1", "y", "z", "block"}) {
            QVERIFY2(FixedWidth(FontOf(doc, code)), code);
            QCOMPARE(FormatOf(doc, code).background().color(), shade);
        }
        QVERIFY(!FixedWidth(FontOf(doc, "use ")));
        QCOMPARE(FormatOf(doc, "use ").background().style(), Qt::NoBrush);
        Q_UNUSED(ui);
    }

    void qtsOwnWordingSpeaksTheInterfaceLanguage() {
        // "cn" maps to Qt's zh_CN; "en" gives an empty name.
        QCOMPARE(QtLocaleOf("cn"), QString("zh_CN"));
        QCOMPARE(QtLocaleOf("en"), QString());
        auto run = StartRun();
        // The standard buttons of Qt's own dialogs, and the context menu of every text field.
        QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
        QVERIFY2(buttons.button(QDialogButtonBox::Save)->text().startsWith(QString::fromUtf8("保存")),
                 qPrintable(buttons.button(QDialogButtonBox::Save)->text()));
        // createStandardContextMenu hands back a new menu the caller owns, so unique_ptr deletes
        // it.
        std::unique_ptr<QMenu> menu(run->Form()->EditUrl->createStandardContextMenu());
        QVERIFY2(menu->actions().first()->text().startsWith(QString::fromUtf8("撤消")),
                 qPrintable(menu->actions().first()->text()));
    }
};

// Sets HOME to a temporary folder of its own before QApplication exists, then runs every slot of
// TestWorkbench.
int main(int argc, char** argv) { return RunWorkbenchSuite<TestWorkbench>(argc, argv); }

#include "test_app.moc"
