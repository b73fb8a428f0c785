/*
 * Reads the "Cloud" section of the ini file into CloudSettings, where blank, missing or
 * non-positive values keep the struct's defaults. QtNetPoster carries the cloud module's work onto
 * the main thread through a ThreadHandOff child, delaying each task until store work is done. It
 * also drives the single kQrcode timer, forwarding each tick to a handler set later.
 */
#include "app/workbench/NetBridge.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/settings/SettingsFile.h"
#include "app/workbench/UiProgress.h"
#include "cloud/HttpClient.h"

namespace qv {

TDataModuleNet* DataModuleNet = nullptr;

namespace {

const QString kCloud = QStringLiteral("Cloud");

std::string ReadUrl(const SettingsFile& ini, const char* key, const std::string& fallback) {
    // Surrounding blanks are trimmed, so a value of spaces counts as missing.
    const QString value = ini.ReadString(kCloud, QString::fromLatin1(key)).trimmed();
    if (value.isEmpty()) return fallback;
    QString url = value;
    // Resources are joined with "/": a trailing one would double it.
    while (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url.toStdString();
}

long ReadMs(const SettingsFile& ini, const char* key, long fallback) {
    // A missing key reads as 0, and zero or negative values fall back too.
    const int value = ini.ReadInteger(kCloud, QString::fromLatin1(key), 0);
    return value > 0 ? value : fallback;
}

}  // namespace

CloudSettings ReadCloudSettings(const SettingsFile& ini) {
    CloudSettings settings;
    settings.userBaseUrl = ReadUrl(ini, "UserBaseUrl", settings.userBaseUrl);
    settings.bossBaseUrl = ReadUrl(ini, "BossBaseUrl", settings.bossBaseUrl);
    settings.dataBaseUrl = ReadUrl(ini, "DataBaseUrl", settings.dataBaseUrl);
    // The CA file has no default: missing means an empty path.
    settings.caFile = ini.ReadString(kCloud, QStringLiteral("CaFile")).trimmed().toStdString();
    settings.connectTimeoutMs = ReadMs(ini, "ConnectTimeoutMs", settings.connectTimeoutMs);
    settings.readTimeoutMs = ReadMs(ini, "ReadTimeoutMs", settings.readTimeoutMs);
    settings.iniPath = ini.FilePath().toStdString();
    settings.executablePath = QCoreApplication::applicationFilePath().toStdString();
    return settings;
}

// The HTTP layer's own rule, so the workbench never skips what it would send or sends what it refuses.
bool IsConfiguredService(const std::string& baseUrl) { return IsAllowedUrl(baseUrl); }

QtNetPoster::QtNetPoster() : TimerQrcode(new QTimer(this)), handOff_(new ThreadHandOff(this)) {
    setObjectName(QStringLiteral("NetPoster"));
    TimerQrcode->setObjectName(QStringLiteral("TimerQrcode"));
    connect(TimerQrcode, &QTimer::timeout, this, [this] {
        // A tick before SetTimerHandler does nothing.
        if (timerHandler_) timerHandler_(NetTimer::kQrcode);
    });
}

QtNetPoster::~QtNetPoster() = default;

void QtNetPoster::PostToMain(std::function<void()> task) {
    // Whatever the task does to the store waits until store work under way is done.
    handOff_->Post([this, task = std::move(task)] { WhenStoreIsFree(this, task); });
}

void QtNetPoster::SetTimer(NetTimer timer, int intervalMs, bool enabled) {
    // Every timer other than kQrcode is ignored.
    if (timer != NetTimer::kQrcode) return;
    // The interval is set first, so a start uses the new value.
    TimerQrcode->setInterval(intervalMs);
    if (enabled)
        TimerQrcode->start();
    else
        TimerQrcode->stop();
}

}  // namespace qv
