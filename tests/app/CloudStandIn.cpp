/*
 * Scripts a StandInService with the answers the cloud pages ask for, and drives the main form up
 * to where those answers matter. Each Script call names a method, a path and the status, headers
 * and body to return. Bodies are built with Json and tokens with Token, so the Token('b') in a
 * notebook choice matches the data client added for that same token.
 */
#include "tests/app/CloudStandIn.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/settings/SettingsFile.h"
#include "app/window/TMainForm.h"
#include "app/workbench/Workbench.h"
#include "cloud/TDataModuleNet.h"
#include "store/collection/TDataModuleDb.h"
#include "tests/app/WorkbenchTestSupport.h"

namespace qv::test {

namespace {

// A chequered picture, as a QR code looks.
std::string PngBytes() {
    // This gives six rows of 10-pixel cells. Rows with an even y/10 start white at x 0 and odd
    // rows at x 10, and every second cell is white, which makes a checkerboard. The picture is
    // saved into memory as PNG.
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < 60; y += 10)
        for (int x = (y / 10) % 2 * 10; x < 60; x += 20)
            for (int dy = 0; dy < 10; ++dy)
                for (int dx = 0; dx < 10; ++dx) image.setPixel(x + dx, y + dy, qRgb(255, 255, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace

std::string Token(char fill, std::size_t length) { return std::string(length, fill); }

std::string Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string Nickname(const char* name) { return Json({{"nickname", name}}); }

std::string Notice(const QString& link) {
    return Json({{"message", QJsonObject{{"time", 1700000123}, {"title", "Maintenance tonight"}, {"link", link}}}});
}

bool NameInSettings(StandInService& service) {
    service.Script("POST", kDevices, {200, {}, "{}"});
    // A sign-in by account gets status 202, an Authorization token of 120 'a' characters and a
    // nickname body.
    service.Script("POST", "/api/a/auth/login", {202, {{"Authorization", Token('a')}}, Nickname("Ann")});
    if (!EnsureDataFolder()) return false;
    const QString base = QString::fromStdString(service.BaseUrl());
    // Returns false when the data folder cannot be made, and otherwise whatever the ini write
    // reports. Only BossBaseUrl gets a trailing slash.
    return SettingsFile(IniFilePath())
        .WriteValues(QStringLiteral("Cloud"), {{QStringLiteral("UserBaseUrl"), base},
                                               {QStringLiteral("BossBaseUrl"), base + QStringLiteral("/")},
                                               {QStringLiteral("DataBaseUrl"), base}});
}

void ScriptQrCode(StandInService& service) {
    // The login answer is the picture's address on the same origin, and the next Script serves
    // that address as PNG bytes.
    service.Script("POST", "/api/a/wechat/qrcode/login", {200, {}, service.Origin() + "/qr.png"});
    service.Script("GET", "/qr.png", {200, {{"Content-Type", "image/png"}}, PngBytes()});
    // Unconfirmed until a test says otherwise; a poll left from the QR layout then ends quietly.
    service.Script("POST", "/api/a/wechat/login/subscribe", {200, {}, "{}"});
}

void ScriptNotebooks(StandInService& service) {
    service.Script("GET", "/api/a/notebooks",
                   {200,
                    {},
                    Json({{"notebooks", QJsonArray{QJsonObject{{"uuid", QString::fromStdString(kNotebookA)},
                                                               {"title", "Work"},
                                                               {"description", "Office notes"}},
                                                   QJsonObject{{"uuid", QString::fromStdString(kNotebookB)},
                                                               {"title", "Home"}}}}})});
}

void ScriptChoice(StandInService& service, const Text& session) {
    const std::string body = Json({{"data_site", QString::fromStdString(service.Origin())},
                                   {"uuid", QString::fromStdString(kNotebookA)},
                                   {"title", "Work"},
                                   {"qvsession", ToQ(session)}});
    service.Script("POST", "/api/a/notebooks/default", {200, {{"Authorization", Token('b')}}, body});
    // The service is given the same notebook, session and token that the answer carries, so later
    // data requests made with token 'b' are met.
    service.AddNotebook(kNotebookA, Utf16ToUtf8(session));
    service.AddDataClient(Token('b'), kNotebookA);
}

std::unique_ptr<Workbench> StartOpened(StandInService& service) {
    auto run = StartRun();
    QTest::mouseClick(run->Form()->ButtonStart, Qt::LeftButton);
    QApplication::processEvents();
    // At least one request, the device registration, must arrive and every network request must
    // end. If either wait times out, null is returned and the run is destroyed.
    if (!run->Db()->IsOpened() || !service.WaitForRequests(1)) return nullptr;
    if (!QTest::qWaitFor([&] { return run->Net()->InFlight() == 0; })) return nullptr;
    // The registration's completion is posted before the request counts as ended.
    QApplication::processEvents();
    return run;
}

void ClickNotebook(TMainForm* form, int row) {
    QListWidget* list = form->listNotebooksSel;
    // Clicks the centre of the row's rectangle inside the list's viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    QApplication::processEvents();
}

}  // namespace qv::test
