// The cloud pages as a user meets them: the real workbench under the offscreen platform, a
// temporary HOME, and the stand-in cloud service on 127.0.0.1 named in the ini's Cloud section.
#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "app/settings/SettingsFile.h"
#include "app/widgets/QvInputDialog.h"
#include "app/widgets/QvListView.h"
#include "app/widgets/QvSlideStack.h"
#include "app/widgets/QvTextRect.h"
#include "app/widgets/QvWidgets.h"
#include "app/window/TMainForm.h"
#include "app/workbench/Links.h"
#include "app/workbench/NetBridge.h"
#include "app/workbench/TDataModuleUi.h"
#include "app/workbench/UiCloud.h"
#include "app/workbench/UiDialogs.h"
#include "app/workbench/UiLinksLock.h"
#include "app/workbench/Workbench.h"
#include "cloud/TDataModuleNet.h"
#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/CloudStandIn.h"
#include "tests/app/WorkbenchTestSupport.h"
#include "tests/cloud/SlowService.h"
#include "tests/cloud/StandInService.h"

using namespace qv;
using namespace qv::test;

namespace {

// Parses the recorded request body as JSON and returns its top-level object. A body that is not a
// JSON object gives an empty object, so a later value() lookup reads as an empty string instead of
// failing the parse.
QJsonObject BodyOf(const qv::test::RecordedRequest& request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// The four pages on which theBusyIndicatorCoversNoText turns the busy indicator on. It is
// registered as a metatype further down so that QTest can carry it in a data column.
enum class BusyPlace { AccountSignIn, QrSignIn, NotebookChoice, RecordList };

// The texts on screen under a rectangle of the window: each visible control's text, and each row a list
// shows (a row draws its text across it).
QStringList TextsUnder(QWidget* window, const QRect& area, const QWidget* except) {
    // Each entry is the widget's object name followed by "text" or "row N", so a failure message
    // says exactly what lies under the rectangle.
    QStringList covered;
    // findChildren walks every descendant, not only direct children, so controls nested inside
    // pages and layouts are checked too.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Hidden widgets draw nothing, and the excluded widget (the indicator itself) would
        // otherwise always report that it covers its own area.
        if (!widget->isVisible() || widget == except) continue;
        // A hit is recorded only for a non-empty rectangle that meets the area. Empty text
        // rectangles and rows clipped away to nothing never count.
        const auto over = [&](const QRect& rect, const QString& what) {
            if (!rect.isEmpty() && area.intersects(rect))
                covered << QStringLiteral("%1 %2").arg(widget->objectName(), what);
        };
        // TextRectOf is in the widget's own coordinates. It is shifted to window coordinates and
        // clipped by the widget's frame. Example: a widget at (10,20) sized 100x30 with text rect
        // (5,5,200,10) becomes (15,25,200,10), and the clip leaves (15,25,95,10).
        over(QRect(widget->mapTo(window, QPoint()), widget->size()) &
                 TextRectOf(widget).translated(widget->mapTo(window, QPoint())),
             QStringLiteral("text"));
        // Item views draw their rows inside the viewport. The view's own text rectangle does not
        // cover them, so each row is checked separately.
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            QAbstractItemModel* model = view->model();
            // The model check guards views that have no model set. Only column 0 is measured,
            // since each row draws its text across its whole width.
            for (int row = 0; model && row < model->rowCount(); ++row) {
                // visualRect is in viewport coordinates. Clipping it to the viewport drops rows
                // scrolled out of sight, and the result is mapped from the viewport, not the view,
                // into the window.
                const QRect rect = view->visualRect(model->index(row, 0)) & view->viewport()->rect();
                if (!rect.isEmpty())
                    over(rect.translated(view->viewport()->mapTo(window, QPoint())), QStringLiteral("row %1").arg(row));
            }
        }
    }
    // An empty list means no visible text lies under the area.
    return covered;
}

}  // namespace

// Without this declaration QFETCH(BusyPlace, place) and the BusyPlace data column would not
// compile.
Q_DECLARE_METATYPE(BusyPlace)

class TestCloudPages : public QObject {
    Q_OBJECT

private:
    // A fresh service is made in init for each test function. It records every request the
    // workbench sends and answers as scripted.
    std::unique_ptr<StandInService> service_;
    // The workbench under test. cleanup resets it before the service, so the workbench shuts down
    // while its peer still exists.
    std::unique_ptr<Workbench> run_;

    TMainForm* Form() const { return run_->Form(); }
    TDataModuleUi* Ui() const { return run_->Ui(); }
    QvDbConfig& Config() const { return run_->Db()->GetConfig(); }
    // Compares against the UI's own translation of a key, so the checks do not depend on which
    // language the strings are in.
    QString Translated(const char* key) const { return Ui()->TranslateOrKey(QString::fromLatin1(key)); }

    // Starts a workbench with an opened collection, pointed at this test's service. A null result
    // fails the check.
    void StartOpened() {
        run_ = test::StartOpened(*service_);
        QVERIFY(run_);
    }

    // Saves a new record holding the given document text through the collection module, as an edit
    // from the user would.
    void SaveRecord(const Text& doc) {
        QvRecordEdit edit;
        edit.doc = doc;
        QVERIFY(run_->Db()->SaveRecord(edit));
    }

    // A confirm box must already be open: a null box fails the check before it is answered.
    void AnswerConfirm(bool yes) {
        QMessageBox* box = Ui()->Dialogs().OpenConfirm();
        QVERIFY(box);
        test::AnswerConfirm(box, yes);
    }

    // Follows the user's own path: the sync button opens the sign-in page, the account button
    // switches from the QR code to the form, and the corner button sends the sign-in.
    void SignInByAccount() {
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        QTest::mouseClick(Form()->ButtonAccountLogin, Qt::LeftButton);
        Form()->EditSyncAccount->setText(QStringLiteral("ann@example.org"));
        Form()->EditSyncPassword->setText(QStringLiteral("secret"));
        QTest::mouseClick(Form()->CornerButtonLogin, Qt::LeftButton);
    }

private slots:
    // Runs before every test function. Earlier runs are forgotten so no settings or collection
    // carry over, and the new service's address is written into the ini's Cloud section.
    void init() {
        ForgetEarlierRuns();
        service_ = std::make_unique<StandInService>();
        QVERIFY(NameInSettings(*service_));
    }

    // The URL opener is cleared because one test installs a lambda that captures a local list.
    // Leaving it installed would let a later test call into a destroyed object.
    void cleanup() {
        run_.reset();
        service_.reset();
        SetUrlOpener(nullptr);
    }

    // The defaults of a missing ini name hosts under .invalid, and IsConfiguredService rejects
    // such hosts. The test's own ini names the service instead.
    void anUnconfiguredInstallContactsNobody() {
        const CloudSettings settings = ReadCloudSettings(SettingsFile(QDir::temp().filePath("no-such.ini")));
        // All three base URLs (user, boss and data) are checked, since any one of them left at a
        // reachable default could be contacted.
        for (const std::string& url : {settings.userBaseUrl, settings.bossBaseUrl, settings.dataBaseUrl}) {
            const QString host = QUrl(QString::fromStdString(url)).host();
            QVERIFY2(host.endsWith(QStringLiteral(".invalid")), url.c_str());
        }
        // The ini written in init names the service for the user and boss URLs and records its own
        // path.
        const CloudSettings configured = ReadCloudSettings(SettingsFile(IniFilePath()));
        QCOMPARE(configured.userBaseUrl, service_->BaseUrl());
        QCOMPARE(configured.bossBaseUrl, service_->BaseUrl());
        QCOMPARE(configured.iniPath, IniFilePath().toStdString());
        // The rejections cover a default URL, the bare host in capitals and the empty string. The
        // last two lines show that any other real host is accepted.
        QVERIFY(!IsConfiguredService(settings.bossBaseUrl));
        QVERIFY(!IsConfiguredService("https://INVALID/api/a"));
        QVERIFY(!IsConfiguredService(""));
        QVERIFY(IsConfiguredService(configured.bossBaseUrl));
        QVERIFY(IsConfiguredService("https://boss.example.org/api/a"));

        // Started without the section: the registration is not even looked up.
        QVERIFY(SettingsFile(IniFilePath()).EraseSection(QStringLiteral("Cloud")));
        // Start is called without the Cloud section, so the URLs fall back to the defaults checked
        // above.
        run_ = std::make_unique<Workbench>();
        run_->Start();
        // A registration is sent inside Start: it would now be under way, or over and then recorded by
        // the service before its answer went out. Read in that order, nothing needs to wait.
        QCOMPARE(run_->Net()->InFlight(), 0);
        QVERIFY(service_->Requests().empty());
    }

    // Each row names the request to make, which kind of service it meets, the message key expected
    // and the argument given to that message.
    void aFailedRequestSaysWhy_data() {
        QTest::addColumn<QString>("request");  // "account", "qr", "notebooks", "sync"
        QTest::addColumn<QString>("service");  // where it goes, see below
        QTest::addColumn<QString>("key");      // the message, "" for none at all
        QTest::addColumn<QString>("status");   // what the message is given: the status of a wordless answer
        const QString configured = QStringLiteral("msgNetNotConfigured");
        const QString unreachable = QStringLiteral("msgNetUnreachable");
        const QString addressRefused = QStringLiteral("msgNetAddressRefused");
        // Sign-in by account and by QR code each meet the same seven failures. Each differs only
        // in the base URL or raw answer the service gives.
        for (const char* request : {"account", "qr"}) {
            const QByteArray name(request);
            QTest::newRow((name + ", not configured").constData())
                << request << "unconfigured" << configured << QString();
            QTest::newRow((name + ", cannot be reached").constData())
                << request << "closed port" << unreachable << QString();
            QTest::newRow((name + ", no answer in time").constData()) << request << "silent"
                                                                      << "msgNetTimedOut" << QString();
            QTest::newRow((name + ", plain http to another host").constData())
                << request << "plain elsewhere" << addressRefused << QString();
            QTest::newRow((name + ", not an http address").constData())
                << request << "ftp" << addressRefused << QString();
            // A wordless 5xx answer and a wordless 4xx answer get different messages. Both are
            // filled with the status text, e.g. "HTTP 503".
            QTest::newRow((name + ", 503 without words").constData())
                << request << "503 bare"
                << "msgNetServiceFailed" << QStringLiteral("HTTP 503");
            QTest::newRow((name + ", 404 without words").constData()) << request << "404 bare"
                                                                      << "msgNetRefused" << QStringLiteral("HTTP 404");
        }
        // Notebook list and sync are checked against the unreachable port only, since their other
        // failures go through the same client.
        QTest::newRow("notebook list, cannot be reached") << "notebooks"
                                                          << "closed port" << unreachable << QString();
        QTest::newRow("sync, cannot be reached") << "sync"
                                                 << "closed port" << unreachable << QString();
        // The sync row whose data site is plain http but not named in the settings is refused as
        // an address, even though the account service is fine.
        QTest::newRow("sync, data site handed out on plain http") << "sync"
                                                                  << "handed-out plain" << addressRefused << QString();
        // The QR picture URL comes from the service's answer. These rows check that such a
        // handed-out URL is judged by the same rules.
        QTest::newRow("qr, its picture cannot be reached") << "qr"
                                                           << "picture on a closed port" << unreachable << QString();
        QTest::newRow("qr, its picture handed out on plain http")
            << "qr"
            << "picture on plain http" << addressRefused << QString();
        // Success rows have an empty key: the message label must stay empty from start to end.
        QTest::newRow("account, signed in") << "account"
                                            << "stand-in" << QString() << QString();
        QTest::newRow("qr, code shown") << "qr"
                                        << "stand-in" << QString() << QString();
    }

    // Every sign-in, notebook or sync request that fails says why in the user's language, in words of its
    // own and never the HTTP library's; one that succeeds says nothing.
    void aFailedRequestSaysWhy() {
        // Each row fills these four values from the table in aFailedRequestSaysWhy_data.
        QFETCH(QString, request);
        QFETCH(QString, service);
        QFETCH(QString, key);
        QFETCH(QString, status);
        // Both scripts are always in place, so any request that reaches the working service gets a
        // real answer and only the row's fault decides the result.
        ScriptQrCode(*service_);
        ScriptNotebooks(*service_);
        const QString closedPort = QStringLiteral("http://127.0.0.1:1/api/a");
        // Both picture rows get a picture URL on the closed port. They differ only in DataBaseUrl
        // below: named there, the port is tried and found unreachable; not named, plain http is
        // refused as an address.
        if (service.startsWith("picture on"))
            service_->Script("POST", "/api/a/wechat/qrcode/login", {200, {}, "http://127.0.0.1:1/qr.png"});
        // Picks the raw status line for the two wordless rows. Any row that does not end in "bare"
        // passes the slow service no answer at all, so it stays silent.
        const char* bare = service == "503 bare" ? "HTTP/1.1 503 \r\nContent-Length: 0\r\n\r\n"
                                                 : "HTTP/1.1 404 \r\nContent-Length: 0\r\n\r\n";
        // The sign-in page asks for a QR code first: an answer without words is given to every request.
        SlowService slow(
            service.endsWith("bare") ? std::vector<SlowService::Piece>{{0, bare}} : std::vector<SlowService::Piece>{},
            service.endsWith("bare"));
        // The base URL starts as the service's own and is replaced to fit the row.
        QString base = QString::fromStdString(service_->BaseUrl());
        // A host under .invalid is the kind IsConfiguredService turns down, so the client refuses
        // before connecting.
        if (service == "unconfigured") base = QStringLiteral("https://account.quivra.invalid/api/a");
        if (service == "closed port" || service == "handed-out plain") base = closedPort;
        if (service == "plain elsewhere") base = QStringLiteral("http://192.0.2.1/api/a");
        if (service == "ftp") base = QStringLiteral("ftp://127.0.0.1/api/a");
        // The silent row and both bare rows talk to the slow service, which answers late, never,
        // or with the wordless answer.
        if (service == "silent" || service.endsWith("bare")) base = QString::fromStdString(slow.Url("/api/a"));
        // The data site of the sync is the service of the row, the account service is the stand-in then.
        const bool sync = request == "sync";
        IniValues cloud{{QStringLiteral("UserBaseUrl"), sync ? QString::fromStdString(service_->BaseUrl()) : base}};
        // Only the service that never answers meets the short wait: every other one answers at once.
        if (service == "silent") cloud.append({QStringLiteral("ReadTimeoutMs"), QStringLiteral("300")});
        // Plain http on this machine is taken where the settings name it, and only there.
        const bool closedPortConfigured = (sync && service == "closed port") || service == "picture on a closed port";
        // DataBaseUrl is the closed port only where the row needs plain http on this machine to be
        // allowed. Everywhere else it names the service.
        cloud.append({QStringLiteral("DataBaseUrl"),
                      closedPortConfigured ? closedPort : QString::fromStdString(service_->BaseUrl())});
        QVERIFY(SettingsFile(IniFilePath()).WriteValues(QStringLiteral("Cloud"), cloud));
        // Started only after the settings are written, since the workbench reads the Cloud section
        // when it starts.
        StartOpened();
        // A sign-in token sends the sync click straight to the notebook list, as
        // theSyncButtonOpensWhatIsMissing shows, so the failing request is the list's.
        if (request == "notebooks") Config().token = Utf8ToUtf16(Token('a'));
        if (sync)
            QVERIFY(run_->Db()->SelectNotebook(Utf8ToUtf16(Token('b')), ToText(base.chopped(6)), MakeSessionKey(),
                                               Utf8ToUtf16(kNotebookA), u"Work"));
        // Clears any message left by the start, such as one from the registration, so only this
        // request's message can match.
        Form()->LabelMessage->clear();
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        if (request == "account") {
            // The QR code the sign-in page asks for first is over, said or not: what follows is the sign-in's.
            QTRY_COMPARE(run_->Net()->InFlight(), 0);
            // Lets the finished QR request's queued message land first, so clearing the label
            // below removes it and does not race it.
            QApplication::processEvents();
            Form()->LabelMessage->clear();
            QTest::mouseClick(Form()->ButtonAccountLogin, Qt::LeftButton);
            Form()->EditSyncAccount->setText(QStringLiteral("ann@example.org"));
            Form()->EditSyncPassword->setText(QStringLiteral("secret"));
            QTest::mouseClick(Form()->CornerButtonLogin, Qt::LeftButton);
        }
        // An empty key expects no message. A key without a status expects its plain translation.
        // Otherwise the status fills the message, e.g. msgNetServiceFailed with "HTTP 503".
        const QString expected = key.isEmpty()      ? QString()
                                 : status.isEmpty() ? Ui()->TranslateKey(key)
                                                    : Ui()->Message(key, {status});
        if (!key.isEmpty()) {
            // A key missing from the translations would translate to an empty string. The
            // comparison that follows could then pass on an untouched label.
            QVERIFY2(!Ui()->TranslateKey(key).isEmpty(), qPrintable(key));
            // The long limit only ends a failing wait. The silent row needs just its 300 ms read
            // timeout.
            QTRY_COMPARE_WITH_TIMEOUT(Form()->LabelMessage->text(), expected, 30000);
        }
        // What succeeds goes on to the notebooks, or shows the code.
        if (request == "account" && key.isEmpty()) QTRY_COMPARE(Form()->listNotebooksSel->count(), 2);
        if (request == "qr" && key.isEmpty()) QTRY_VERIFY(!Form()->ImageQrcode->pixmap().isNull());
        // Over, as far as the client goes: its answer handled, nothing under way.
        QTRY_COMPARE(run_->Net()->InFlight(), 0);
        // Events queued by the last answer run before the final check, so a message posted late
        // would overwrite the label and fail it.
        QApplication::processEvents();
        QCOMPARE(Form()->LabelMessage->text(), expected);
        // The shared busy flag and the spinning indicator are both released once the request ends,
        // whether it failed or succeeded.
        QVERIFY(!NetBusy.load());
        QVERIFY(Form()->AniIndicatorQv->isHidden());
    }

    // The registration goes to the devices path once per start, whether or not a collection is
    // opened.
    void theDeviceRegistersOnceAtStart() {
        run_ = std::make_unique<Workbench>();
        run_->Start();
        // The first run opens no collection: the registration goes out all the same.
        QVERIFY(!run_->Db()->IsOpened());
        // Waits for the one request the start sends. The in-flight check then makes sure its
        // answer was handled too.
        QVERIFY(service_->WaitForRequests(1));
        QTRY_COMPARE(run_->Net()->InFlight(), 0);
        const auto requests = service_->RequestsTo(kDevices);
        QCOMPARE(int(requests.size()), 1);
        QCOMPARE(requests[0].method, std::string("POST"));
        // Nobody is signed in at first start, so the registration carries no Authorization header.
        QVERIFY(!requests[0].HasHeader("Authorization"));
        const QJsonObject body = BodyOf(requests[0]);
        // The body's values are JSON strings even where they hold digits, so they are compared as
        // strings.
        QCOMPARE(body.value("platform").toString(), QString("1"));
        QCOMPARE(body.value("client_version").toString(), QString("19"));
        QCOMPARE(body.value("last_message_at").toString(), QString("0"));
        // Only the length of the device id is fixed: 22 characters.
        QCOMPARE(body.value("device_id").toString().size(), 22);
        QVERIFY(!NetBusy.load());
    }

    // The rows show the threshold: a token of length 0 or exactly 100 counts as not signed in, and
    // 101 counts as signed in.
    void theSyncButtonOpensWhatIsMissing_data() {
        QTest::addColumn<int>("tokenLength");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("request");
        QTest::newRow("no sign-in") << 0 << QString() << "PageSync"
                                    << "/api/a/wechat/qrcode/login";
        QTest::newRow("token of exactly 100") << 100 << QString() << "PageSync"
                                              << "/api/a/wechat/qrcode/login";
        QTest::newRow("signed in, no notebook") << 101 << QString() << "PageNotebooksSel"
                                                << "/api/a/notebooks";
    }

    // Without a bound notebook the sync button opens the page for what is missing and sends that
    // page's request, never a sync.
    void theSyncButtonOpensWhatIsMissing() {
        QFETCH(int, tokenLength);
        QFETCH(QString, server);
        QFETCH(QString, page);
        QFETCH(QString, request);
        ScriptQrCode(*service_);
        ScriptNotebooks(*service_);
        StartOpened();
        // The token is set directly in the config, so only its length decides the page. The server
        // is cleared for every row.
        Config().token = Utf8ToUtf16(Token('a', tokenLength));
        Config().server = ToText(server);
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        // Pages are told apart by object name, so the table can name them as strings.
        QCOMPARE(Form()->TabMain->currentWidget()->objectName(), page);
        // Two requests arrive: the registration from the start and the one the opened page sends.
        QVERIFY(service_->WaitForRequests(2));
        QCOMPARE(int(service_->RequestsTo(request.toStdString()).size()), 1);
        // No notebook is bound, so no sync may be sent, whichever page opened.
        QVERIFY(service_->RequestsTo("/api/a/recordheaders/sync").empty());
    }

    // Walks the whole first use: the QR page, the switch to the account form, the sign-in, the
    // notebook choice, the first sync, and a later sync once bound.
    void signInChooseANotebookAndSync() {
        ScriptQrCode(*service_);
        ScriptNotebooks(*service_);
        // The session key scripted into the choice answer is later compared with the one the
        // config keeps.
        const Text session = MakeSessionKey();
        ScriptChoice(*service_, session);
        StartOpened();
        // A record saved before binding makes the first sync upload something the service can
        // count.
        SaveRecord(u"# First note\nalpha");

        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        // The sync page opens on the QR layout, and its picture arrives asynchronously.
        QCOMPARE(Form()->TabMain->currentWidget(), Form()->PageSync);
        QVERIFY(Form()->LayoutWechat->isVisible());
        QTRY_VERIFY(!Form()->ImageQrcode->pixmap().isNull());

        // Switching to the account form hides the QR layout: the two are shown one at a time.
        QTest::mouseClick(Form()->ButtonAccountLogin, Qt::LeftButton);
        QVERIFY(Form()->LayoutAccountLogin->isVisible());
        QVERIFY(Form()->LayoutWechat->isHidden());
        Form()->EditSyncAccount->setText(QStringLiteral("ann@example.org"));
        Form()->EditSyncPassword->setText(QStringLiteral("secret"));
        QTest::mouseClick(Form()->CornerButtonLogin, Qt::LeftButton);

        // A successful sign-in moves on to the notebook list, whose two rows come from the
        // scripted notebooks.
        QTRY_COMPARE(Form()->TabMain->currentWidget(), Form()->PageNotebooksSel);
        QTRY_COMPARE(Form()->listNotebooksSel->count(), 2);
        // The sign-in sends the typed account, with the type email.
        const QJsonObject login = BodyOf(service_->RequestsTo("/api/a/auth/login").at(0));
        QCOMPARE(login.value("account").toString(), QString("ann@example.org"));
        QCOMPARE(login.value("type").toString(), QString("email"));
        // The token and nickname from the sign-in answer are stored, and the account line shows
        // the nickname.
        QCOMPARE(Utf16ToUtf8(Config().token), Token('a'));
        QCOMPARE(ToQ(Config().nickname), QString("Ann"));
        QCOMPARE(Form()->ListBoxItemAccount->Detail(), QString("Ann"));
        QVERIFY(Form()->toolNotebook->isVisible());
        QCOMPARE(NotebookTitleOf(Form()->listNotebooksSel->item(0)), QString("Work"));
        // A notebook with a description shows it on a second line under the title. One without
        // shows the title alone.
        QCOMPARE(Form()->listNotebooksSel->item(0)->text(), QString("Work\nOffice notes"));
        QCOMPARE(NotebookTitleOf(Form()->listNotebooksSel->item(1)), QString("Home"));
        QCOMPARE(Form()->listNotebooksSel->item(1)->text(), QString("Home"));
        QVERIFY(Form()->AniIndicatorQv->isHidden());

        // Choosing the first notebook (Work) sends the default-notebook request. Its answer binds
        // the config before the sync question is asked.
        ClickNotebook(Form(), 0);
        QTRY_VERIFY(Ui()->Dialogs().OpenConfirm() && Ui()->Dialogs().OpenConfirm()->isVisible());
        const QJsonObject choice = BodyOf(service_->RequestsTo("/api/a/notebooks/default").at(0));
        QCOMPARE(choice.value("uuid").toString().toStdString(), kNotebookA);
        QCOMPARE(Utf16ToUtf8(Config().notebookUuid), kNotebookA);
        QCOMPARE(Utf16ToUtf8(Config().server), service_->Origin());
        // Binding replaces the sign-in token with the token from the choice answer and sets the
        // server to the service's origin.
        QCOMPARE(Utf16ToUtf8(Config().token), Token('b'));
        QVERIFY(Config().session == session);

        // Answering yes returns to the home page and syncs. Success shows "ok", counts one sync
        // and hides the pending flag.
        AnswerConfirm(true);
        QCOMPARE(Form()->TabMain->currentWidget(), Form()->PageHome);
        QTRY_COMPARE(Form()->LabelMessage->text(), Translated("ok"));
        QCOMPARE(Config().synced, 1);
        QVERIFY(Form()->RoundRectSyncFlag->isHidden());
        QCOMPARE(int(service_->NotebookState(kNotebookA).records.size()), 1);

        // Bound now: the button syncs straight away.
        SaveRecord(u"# Second note\nbeta");
        // Marks changes as pending, as saving a record would leave them.
        Ui()->ShowSyncFlag();
        QVERIFY(!Form()->RoundRectSyncFlag->isHidden());
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        // Once bound, the button syncs directly without any page, so the total number of sync
        // requests reaches two.
        QTRY_COMPARE(int(service_->RequestsTo("/api/a/recordheaders/sync").size()), 2);
        QTRY_VERIFY(Form()->RoundRectSyncFlag->isHidden());
        QCOMPARE(int(service_->NotebookState(kNotebookA).records.size()), 2);
        QCOMPARE(Form()->LabelMessage->text(), Translated("ok"));
    }

    // With notebook A bound, choosing B (row 1) is refused locally. No default-notebook request is
    // sent.
    void anotherNotebookThanTheBoundOneIsRefused() {
        ScriptQrCode(*service_);
        ScriptNotebooks(*service_);
        StartOpened();
        Config().token = Utf8ToUtf16(Token('a'));
        Config().notebookUuid = Utf8ToUtf16(kNotebookA);
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        QTRY_COMPARE(Form()->listNotebooksSel->count(), 2);
        ClickNotebook(Form(), 1);
        QTRY_VERIFY(Ui()->Cloud().OpenMessage() && Ui()->Cloud().OpenMessage()->isVisible());
        QCOMPARE(Ui()->Cloud().OpenMessage()->text(), Translated("msgSyncedDiffer"));
        QVERIFY(service_->RequestsTo("/api/a/notebooks/default").empty());
        // The message is closed so it does not stay open into the next test function.
        Ui()->Cloud().OpenMessage()->accept();
    }

    // No QR script is needed: the token takes the sync button straight to the notebook list.
    void answeringNoToTheSyncQuestionGoesBackBound() {
        ScriptNotebooks(*service_);
        ScriptChoice(*service_, MakeSessionKey());
        StartOpened();
        Config().token = Utf8ToUtf16(Token('a'));
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        QTRY_COMPARE(Form()->listNotebooksSel->count(), 2);
        ClickNotebook(Form(), 0);
        QTRY_VERIFY(Ui()->Dialogs().OpenConfirm() && Ui()->Dialogs().OpenConfirm()->isVisible());
        QTRY_COMPARE(run_->Net()->InFlight(), 0);  // the choice's request is over
        // Answering no still returns to the home page, lifts the mask and keeps the choice that
        // was bound.
        AnswerConfirm(false);
        QCOMPARE(Form()->TabMain->currentWidget(), Form()->PageHome);
        QVERIFY(Form()->LayoutMask->isHidden());
        QCOMPARE(Utf16ToUtf8(Config().notebookUuid), kNotebookA);
        // A sync is sent inside the answer's handler: it would now be under way, or over and recorded.
        QCOMPARE(run_->Net()->InFlight(), 0);
        QVERIFY(service_->RequestsTo("/api/a/recordheaders/sync").empty());
    }

    // A 401 from the data service signs out. The token and server are cleared but the notebook
    // stays recorded, the sign-in page opens, and one fresh QR code is requested.
    void a401SignsOutAndShowsTheLogin() {
        ScriptQrCode(*service_);
        StartOpened();
        // Bound, but the data service does not know the token.
        QVERIFY(run_->Db()->SelectNotebook(Utf8ToUtf16(Token('z')), Utf8ToUtf16(service_->Origin()), MakeSessionKey(),
                                           Utf8ToUtf16(kNotebookA), u"Work"));
        // The token 'z' is unknown to the service, so the one sync request is answered with 401.
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        QTRY_COMPARE(Form()->TabMain->currentWidget(), Form()->PageSync);
        QCOMPARE(int(service_->RequestsTo("/api/a/recordheaders/sync").size()), 1);
        QVERIFY(Form()->LayoutWechat->isVisible());
        QVERIFY(Config().token.empty());
        QVERIFY(Config().server.empty());
        QCOMPARE(Utf16ToUtf8(Config().notebookUuid), kNotebookA);
        QTRY_COMPARE(int(service_->RequestsTo("/api/a/wechat/qrcode/login").size()), 1);
    }

    // Width 0 keeps the window's default size. The 320 px rows check the narrow layout.
    void theBusyIndicatorCoversNoText_data() {
        QTest::addColumn<BusyPlace>("place");
        QTest::addColumn<int>("width");
        const std::pair<const char*, BusyPlace> places[] = {{"account sign-in", BusyPlace::AccountSignIn},
                                                            {"QR sign-in", BusyPlace::QrSignIn},
                                                            {"notebook choice", BusyPlace::NotebookChoice},
                                                            {"record list", BusyPlace::RecordList}};
        for (const auto& [name, place] : places) {
            QTest::addRow("%s, default width", name) << place << 0;
            QTest::addRow("%s, 320 px", name) << place << 320;
        }
    }

    // Twelve records with long titles fill the list. Any place the indicator might sit then lies
    // over some row's text.
    void theBusyIndicatorCoversNoText() {
        QFETCH(BusyPlace, place);
        QFETCH(int, width);
        ScriptQrCode(*service_);
        ScriptNotebooks(*service_);
        StartOpened();
        for (int i = 0; i < 12; ++i)
            SaveRecord(u"A record whose title runs right across its row, and further still " +
                       Utf8ToUtf16(std::to_string(i)));
        QApplication::processEvents();
        TMainForm* form = Form();
        Activate(form);
        // Only the 320 px rows resize before the page is shown.
        if (width > 0) form->resize(width, form->height());
        switch (place) {
            case BusyPlace::AccountSignIn:
            case BusyPlace::QrSignIn:
                QTest::mouseClick(form->toolSync, Qt::LeftButton);
                QTRY_COMPARE(form->TabMain->currentWidget(), form->PageSync);
                if (place == BusyPlace::AccountSignIn) QTest::mouseClick(form->ButtonAccountLogin, Qt::LeftButton);
                break;
            case BusyPlace::NotebookChoice:
                // Signs in directly in the collection's config and opens the notebook choice
                // without going through the sign-in page.
                run_->Db()->ConfigLogin(Utf8ToUtf16(Token('a')), u"Ann");
                Ui()->Cloud().ShowNotebookChoice();
                QTRY_COMPARE(form->listNotebooksSel->count(), 2);
                break;
            case BusyPlace::RecordList:
                QCOMPARE(form->TabMain->currentWidget(), form->PageHome);
                break;
        }
        // Whatever the page asked for is over: the indicator is turned on here as the next request would.
        QTRY_COMPARE(run_->Net()->InFlight(), 0);
        QTRY_VERIFY(form->AniIndicatorQv->isHidden());
        // The page may still be sliding in. Its widgets' geometry is final only once the slide
        // ends.
        QTRY_VERIFY(!form->TabMain->Sliding());
        // Turned on by hand, as the next request would, so its place is measured on a page at
        // rest.
        Ui()->Cloud().SetBusyIndicator(true);
        QApplication::processEvents();
        QVERIFY(form->AniIndicatorQv->isVisible());
        const QRect spin = form->AniIndicatorQv->geometry();
        QVERIFY2(form->rect().contains(spin), qPrintable(QStringLiteral("at %1,%2").arg(spin.x()).arg(spin.y())));
        // The indicator itself is excluded, otherwise it would always report covering its own
        // area.
        const QStringList covered = TextsUnder(form, spin, form->AniIndicatorQv);
        QVERIFY2(covered.isEmpty(), qPrintable(covered.join(", ")));
        // On the account form the indicator must sit with the button that sent the sign-in, as
        // well as clear of text.
        if (place == BusyPlace::AccountSignIn)
            QVERIFY2(
                QRect(form->CornerButtonLogin->mapTo(form, QPoint()), form->CornerButtonLogin->size()).intersects(spin),
                "shown with the button that sent the request");
        // Still clear of every text once the window is resized while it turns.
        form->resize(width > 0 ? 409 : 320, form->height());
        QApplication::processEvents();
        const QRect moved = form->AniIndicatorQv->geometry();
        const QStringList coveredAfter = TextsUnder(form, moved, form->AniIndicatorQv);
        QVERIFY2(coveredAfter.isEmpty(), qPrintable(coveredAfter.join(", ")));
        // Turned off so nothing is left spinning when the workbench is torn down.
        Ui()->Cloud().SetBusyIndicator(false);
    }

    void aBusyModuleRefusesASecondRequest() {
        // The sign-in is scripted with an accepted status, a token and a nickname, so the first
        // click does get through to the notebook list.
        service_->Script("POST", "/api/a/auth/login", {202, {{"Authorization", Token('a')}}, Nickname("Ann"), 800});
        ScriptQrCode(*service_);
        ScriptNotebooks(*service_);
        StartOpened();
        SignInByAccount();
        // Right after the click the shared busy flag is set and the indicator shows.
        QVERIFY(NetBusy.load());
        QVERIFY(Form()->AniIndicatorQv->isVisible());
        // A second click while busy is refused on the spot with the busy message and sends
        // nothing. The first sign-in still finishes normally.
        QTest::mouseClick(Form()->CornerButtonLogin, Qt::LeftButton);
        QCOMPARE(Form()->LabelMessage->text(), Translated("network-is-busy"));
        QTRY_COMPARE(Form()->TabMain->currentWidget(), Form()->PageNotebooksSel);
        QCOMPARE(int(service_->RequestsTo("/api/a/auth/login").size()), 1);
        QTRY_VERIFY(Form()->AniIndicatorQv->isHidden());
    }

    void aForbiddenRenewalAsksForTheNotebookPassword() {
        StartOpened();
        QVERIFY(run_->Db()->SelectNotebook(Utf8ToUtf16(Token('b')), Utf8ToUtf16(service_->Origin()), MakeSessionKey(),
                                           Utf8ToUtf16(kNotebookA), u"Work"));
        // The 422 sync answer leads to a renewal. The first renewal gets 403, which asks for the
        // notebook password, and every later one gets 401.
        service_->Script("POST", "/api/a/recordheaders/sync", {422, {}, {}});
        service_->ScriptOnce("POST", "/api/a/notebooks/renew", {403, {}, {}});
        service_->Script("POST", "/api/a/notebooks/renew", {401, {}, {}});
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        QvInputDialog* dialog = nullptr;
        // The dialog is assigned inside the retried condition, so it is set once the input dialog
        // appears and is visible.
        QTRY_VERIFY((dialog = Ui()->Dialogs().OpenInput()) && dialog->isVisible());
        QCOMPARE(dialog->Caption(), Translated("QueryRemotePassword"));
        QCOMPARE(dialog->FieldCount(), 1);
        // The notebook password is typed into a single field that hides what is typed.
        QCOMPARE(dialog->Field(0)->echoMode(), QLineEdit::Password);
        dialog->Answer({QStringLiteral("notebook-secret")}, true);
        QTRY_COMPARE(int(service_->RequestsTo("/api/a/notebooks/renew").size()), 2);
        // The first renewal goes out with an empty password. The retry carries the typed one.
        QCOMPARE(BodyOf(service_->RequestsTo("/api/a/notebooks/renew").at(0)).value("password").toString(), QString());
        QCOMPARE(BodyOf(service_->RequestsTo("/api/a/notebooks/renew").at(1)).value("password").toString(),
                 QString("notebook-secret"));
        // The second renewal is refused outright: signed out, back at the login.
        QTRY_COMPARE(Form()->TabMain->currentWidget(), Form()->PageSync);
        QVERIFY(Config().token.empty());
    }

    // A sync sent before the lock whose answer asks to upgrade the collection: nothing can be
    // answered on the locked workbench, and the question comes once the password reopened it.
    void aQuestionThatComesWhileLockedWaitsForTheUnlock() {
        StartOpened();
        QVERIFY(run_->Db()->SelectNotebook(Utf8ToUtf16(Token('b')), Utf8ToUtf16(service_->Origin()), MakeSessionKey(),
                                           Utf8ToUtf16(kNotebookA), u"Work"));
        const Text renewed = MakeSessionKey();
        // The sync is answered with 409, and its body is the renewed session key that the upgrade
        // question would store.
        service_->Script("POST", "/api/a/recordheaders/sync", {409, {}, Utf16ToUtf8(renewed)});
        Activate(Form());
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        // The answer reaches the main thread only through the event loop, so the lock comes first.
        Ui()->LinksLock().LockDatabase();
        // The lock takes effect while the sync is still pending, so the indicator is still
        // showing.
        QVERIFY(Ui()->locked);
        QVERIFY(!Form()->AniIndicatorQv->isHidden());
        // The completion is posted before the request counts as ended: one loop turn hands it over.
        QTRY_COMPARE(run_->Net()->InFlight(), 0);
        QApplication::processEvents();
        // The answer hides the indicator even while locked, but its question may not appear.
        QVERIFY(Form()->AniIndicatorQv->isHidden());
        // No message box may be visible on the locked workbench, whatever its text.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window)) QVERIFY2(!box->isVisible(), qPrintable(box->text()));
        }
        // The upgrade question waits in the held list, and the session key is not yet replaced.
        QCOMPARE(Ui()->Cloud().HeldQuestions(), std::size_t(1));
        QVERIFY(Config().session != renewed);

        // The unlock's own question still comes, and its answer ends the lock.
        if (!Ui()->Dialogs().OpenInput()) Ui()->LinksLock().ActionMenuMainExecute();
        QvInputDialog* unlock = WaitForInput(Ui());
        QVERIFY(unlock);
        // The unlock dialog is captioned with the opened collection's path.
        QCOMPARE(unlock->Caption(), Ui()->openDbPath);
        // The collection here opens with an empty password.
        unlock->Answer({QString()}, true);
        QTRY_VERIFY(!Ui()->locked);
        // Once unlocked, the held question is shown and the held list is emptied.
        QMessageBox* box = WaitForConfirm(Ui());
        QVERIFY(box);
        QCOMPARE(box->text(), Translated("msgUpgradeConfirm"));
        QCOMPARE(Ui()->Cloud().HeldQuestions(), std::size_t(0));
        // Answering yes stores the renewed session, and the renewal prompt message follows.
        AnswerConfirm(true);
        QVERIFY(Config().session == renewed);
        QTRY_VERIFY(Ui()->Cloud().OpenMessage() && Ui()->Cloud().OpenMessage()->isVisible());
        QCOMPARE(Ui()->Cloud().OpenMessage()->text(), Translated("msgRenewPrompt"));
        Ui()->Cloud().OpenMessage()->accept();
    }

    // A notice and the remote-password question that come while locked are both held, and neither
    // is shown.
    void aNoticeAndThePasswordQuestionWaitForTheUnlockToo() {
        StartOpened();
        Ui()->LinksLock().LockDatabase();
        QVERIFY(Ui()->locked);
        Ui()->Cloud().ShowNotice(u"Maintenance tonight", Text());
        Ui()->Cloud().AskRemotePassword();
        QCOMPARE(Ui()->Cloud().HeldQuestions(), std::size_t(2));
        QVERIFY(!Ui()->Cloud().OpenNotice());

        if (!Ui()->Dialogs().OpenInput()) Ui()->LinksLock().ActionMenuMainExecute();
        // A QPointer becomes null if the unlock dialog is deleted after its answer. Using it below
        // as the dialog to skip stays valid either way.
        const QPointer<QvInputDialog> unlock = WaitForInput(Ui());
        QVERIFY(unlock);
        QCOMPARE(unlock->Caption(), Ui()->openDbPath);
        unlock->Answer({QString()}, true);
        QTRY_VERIFY(!Ui()->locked);
        // Waits for an input dialog other than the unlock one, which must be the remote-password
        // question.
        QvInputDialog* remote = WaitForInput(Ui(), unlock);
        QVERIFY(remote);
        QCOMPARE(remote->Caption(), Translated("QueryRemotePassword"));
        // The held notice is shown as well, with the text it was given at its start.
        QVERIFY(Ui()->Cloud().OpenNotice() && Ui()->Cloud().OpenNotice()->isVisible());
        QVERIFY(Ui()->Cloud().OpenNotice()->text().startsWith(QStringLiteral("Maintenance tonight")));
        // The password question is cancelled and the notice rejected, so both close before
        // cleanup.
        remote->Answer({}, false);
        Ui()->Cloud().OpenNotice()->reject();
    }

    // The QR sign-in polls the subscribe path with the code's id. A 202 answer carrying a token
    // signs in and moves on to the notebook list.
    void qrSignInPollsUntilConfirmed() {
        ScriptQrCode(*service_);
        ScriptNotebooks(*service_);
        service_->Script("POST", "/api/a/wechat/login/subscribe",
                         {202, {{"Authorization", Token('q')}}, Nickname("Qiu")});
        StartOpened();
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        QTRY_VERIFY(!Form()->ImageQrcode->pixmap().isNull());
        // The poll goes out on the QR timer; the limit only ends a failing test.
        QTRY_VERIFY_WITH_TIMEOUT(Form()->TabMain->currentWidget() == Form()->PageNotebooksSel, 30000);
        // Exactly one poll is needed, since the first one is answered with a sign-in.
        const auto codes = service_->RequestsTo("/api/a/wechat/qrcode/login");
        const auto polls = service_->RequestsTo("/api/a/wechat/login/subscribe");
        QCOMPARE(int(polls.size()), 1);
        // The poll carries the same id the code request sent.
        QCOMPARE(BodyOf(polls[0]).value("id"), BodyOf(codes.at(0)).value("id"));
        QCOMPARE(Utf16ToUtf8(Config().token), Token('q'));
        QCOMPARE(ToQ(Config().nickname), QString("Qiu"));
    }

    // Leaving the QR page stops the QR timer. The one poll already waiting still goes out, and
    // nothing signs in.
    void leavingTheQrPageEndsThePolling() {
        ScriptQrCode(*service_);
        StartOpened();
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        QTRY_VERIFY(!Form()->ImageQrcode->pixmap().isNull());
        // The timer runs once the QR picture is shown.
        QVERIFY(run_->Poster()->TimerQrcode->isActive());
        // The poll already waiting goes out; its answer finds the page gone and polls no more.
        QTest::mouseClick(Form()->toolBack, Qt::LeftButton);
        // Exactly one poll arrives. A second would mean the timer kept running after the page was
        // left.
        QTRY_VERIFY_WITH_TIMEOUT(service_->RequestsTo("/api/a/wechat/login/subscribe").size() == 1, 30000);
        QTRY_COMPARE(run_->Net()->InFlight(), 0);
        QApplication::processEvents();
        // The last poll's answer finds the page gone and leaves the timer stopped, so there is
        // still no token.
        QVERIFY(!run_->Poster()->TimerQrcode->isActive());
        QVERIFY(Config().token.empty());
    }

    // A notice with a link ends in a prompt and opens that link on OK. One without a link has
    // neither.
    void aNoticeIsShownWithoutBlocking_data() {
        QTest::addColumn<QString>("link");
        QTest::newRow("with a link") << "https://notes.quivra.invalid/n/1";
        QTest::newRow("without a link") << QString();
    }

    void aNoticeIsShownWithoutBlocking() {
        QFETCH(QString, link);
        // The registration answer sent at start carries the notice.
        service_->Script("POST", kDevices, {200, {}, Notice(link)});
        QList<QUrl> opened;
        // Opened URLs are collected into a list instead of going anywhere. cleanup removes this
        // opener before the list goes away.
        SetUrlOpener([&opened](const QUrl& url) { opened << url; });
        StartOpened();
        QMessageBox* notice = nullptr;
        QTRY_VERIFY((notice = Ui()->Cloud().OpenNotice()) && notice->isVisible());
        // The notice starts with its message followed by blank lines. The prompt ends it only when
        // there is a link.
        QVERIFY(notice->text().startsWith(QStringLiteral("Maintenance tonight\r\n\r\n\r\n")));
        QCOMPARE(notice->text().endsWith(Translated("NotifyPrompt")), !link.isEmpty());
        QCOMPARE(notice->windowTitle(), Translated("NotifyTitle"));
        // It belongs to the main window, on top of it, but holds nothing back.
        QCOMPARE(notice->parentWidget(), Form());
        QCOMPARE(notice->windowHandle()->transientParent(), Form()->windowHandle());
        // Non-modal, owned by the main window and transient to it, so it stays on top without
        // blocking input.
        QCOMPARE(notice->windowModality(), Qt::NonModal);
        // The value the notice carries is saved under Notify/LastMessageAt in the ini.
        QCOMPARE(SettingsFile(IniFilePath()).ReadInteger("Notify", "LastMessageAt"), 1700000123);

        // The main window still takes input through the window system while the notice is open.
        const QPoint more = Form()->toolMore->mapTo(Form(), Form()->toolMore->rect().center());
        // The click goes through the window handle, so it is delivered as the window system would
        // deliver it. A modal notice would hold it back.
        QTest::mouseClick(Form()->windowHandle(), Qt::LeftButton, {}, more);
        QTRY_VERIFY(Form()->DrawerShown());

        // OK opens the link once, through the opener above, when there is one.
        notice->button(QMessageBox::Ok)->click();
        QApplication::processEvents();
        QCOMPARE(opened.size(), link.isEmpty() ? 0 : 1);
        if (!link.isEmpty()) QCOMPARE(opened[0].toString(), link);
    }

    // On restart, a collection bound and synced once asks the service for changes since its last
    // sync. The request path ends with the stored syncedAt.
    void openingABoundCollectionAsksForRemoteChanges() {
        const Text session = MakeSessionKey();
        // The service knows the notebook with this session and the data client with token 'b', so
        // the first sync succeeds.
        service_->AddNotebook(kNotebookA, Utf16ToUtf8(session));
        service_->AddDataClient(Token('b'), kNotebookA);
        StartOpened();
        QVERIFY(run_->Db()->SelectNotebook(Utf8ToUtf16(Token('b')), Utf8ToUtf16(service_->Origin()), session,
                                           Utf8ToUtf16(kNotebookA), u"Work"));
        // Stores the token and the nickname shown on the account line.
        run_->Db()->ConfigLogin(Utf8ToUtf16(Token('b')), u"Ann");
        // Synced once: from now on only the service can know of changes.
        QTest::mouseClick(Form()->toolSync, Qt::LeftButton);
        QTRY_COMPARE(Form()->LabelMessage->text(), Translated("ok"));
        // Built after the sync, since syncedAt is set by it.
        const std::string synced = "/api/a/recordheaders/synced/" + std::to_string(Config().syncedAt);
        // Closing the workbench sends no such request. Only the restart may send it.
        run_.reset();
        QVERIFY(service_->RequestsTo(synced).empty());

        run_ = std::make_unique<Workbench>();
        run_->Start();
        // The restart reopens the collection on its own, and the request goes out once.
        QVERIFY(run_->Db()->IsOpened());
        QTRY_COMPARE(int(service_->RequestsTo(synced).size()), 1);
        QVERIFY(!Form()->ListBoxSynced->isHidden());
        QCOMPARE(Form()->ListBoxItemAccount->Detail(), QString("Ann"));
        QCOMPARE(Form()->ListBoxItemNotebook->Detail(), QString("Work"));
        QTRY_COMPARE(run_->Net()->InFlight(), 0);
        QApplication::processEvents();
        // With nothing new to fetch, the pending flag stays hidden once the answer is handled.
        QVERIFY(Form()->RoundRectSyncFlag->isHidden());
    }

    void signOutEmptiesTheAccount() {
        StartOpened();
        QVERIFY(run_->Db()->SelectNotebook(Utf8ToUtf16(Token('b')), Utf8ToUtf16(service_->Origin()), MakeSessionKey(),
                                           Utf8ToUtf16(kNotebookA), u"Work"));
        Config().nickname = u"Ann";
        // Refreshes the sync info from the config, which shows the synced list with account,
        // notebook and time.
        Ui()->Cloud().ShowSyncInfo(Config());
        QVERIFY(!Form()->ListBoxSynced->isHidden());
        QCOMPARE(Form()->ListBoxItemNotebook->Detail(), QString("Work"));
        QVERIFY(Form()->ListBoxItemSynced->Text().startsWith(Translated("Synced at") + " : "));
        // Signing out hides the synced list and clears the token and server at once, with no
        // request.
        QTest::mouseClick(Form()->ListBoxItemSignOut, Qt::LeftButton);
        QVERIFY(Form()->ListBoxSynced->isHidden());
        QVERIFY(Config().token.empty());
        QVERIFY(Config().server.empty());
    }

    // Only the newest QR picture is fetched, and the way out cancels it instead of sitting out its time-out
    // (a minute: half of it is room for a loaded machine, and no way out that waits gets under it).
    void qrDownloadsAreBoundedAndTheEndWaitsForNone() {
        // Takes each request and never answers; named in the settings, as plain http must be to be used.
        SlowService silent{SlowService::HoldEveryConnection{}};
        // The long read timeout would hold the teardown for a minute if it waited on any fetch.
        SettingsFile(IniFilePath())
            .WriteValues(QStringLiteral("Cloud"),
                         {{QStringLiteral("ReadTimeoutMs"), QStringLiteral("60000")},
                          {QStringLiteral("DataBaseUrl"), QString::fromStdString(silent.Url("/api/a"))}});
        StartOpened();
        // Each picture waits until its connection has reached the silent service, so all three
        // fetches were really started.
        for (std::size_t picture = 1; picture <= 3; ++picture) {
            Ui()->Cloud().ShowQrCode(Utf8ToUtf16(silent.Url("/qr" + std::to_string(picture) + ".png")));
            QTRY_COMPARE(silent.RequestsArrived(), picture);
        }
        // Showing a newer picture cancels the earlier fetches, so only one stays under way.
        QTRY_COMPARE(Ui()->Cloud().QrFetchesUnderWay(), std::size_t(1));
        QElapsedTimer clock;
        clock.start();
        // Resetting run_ destroys the workbench. The clock measures only that teardown.
        run_.reset();
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed()) + " ms"));
    }
};

// RunWorkbenchSuite runs every test slot of TestCloudPages with the given command-line arguments
// and returns its exit code.
int main(int argc, char** argv) { return RunWorkbenchSuite<TestCloudPages>(argc, argv); }

#include "test_cloud_pages.moc"
