/*
 * Finds the file named on the command line and reports why a start cannot go on. The failure text
 * is looked up by language, falling back to its key. It always goes in English to stderr, and also
 * in the interface language in a message box, but only on platforms that can show one.
 */
#include "app/workbench/ProgramStart.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "app/settings/TranslationTable.h"

namespace qv {

namespace {

QString TextIn(const QString& language, const QString& key) {
    QString text;
    // An untranslated key is shown as the key itself.
    return LookupTranslationIn(language, key, &text) ? text : key;
}

void ToStandardError(const QString& text) { std::fprintf(stderr, "quivra: %s\n", text.toLocal8Bit().constData()); }

// The offscreen and minimal platforms show no window to anybody: a box there would wait for ever.
bool WindowsCanBeSeen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

QString FileArgument(const QStringList& arguments) {
    // Argument 0 is the program, so only the first argument after it is considered.
    if (arguments.size() < 2) return QString();
    const QString& first = arguments.at(1);
    // An empty first argument or an option yields no file.
    if (first.isEmpty() || first.startsWith(QLatin1Char('-'))) return QString();
    // The running copy works in another folder: a relative name is taken here.
    return QFileInfo(first).absoluteFilePath();
}

void TellCannotStart(SingleInstance::Problem problem, const QString& path, const QString& detail) {
    // Builds the text for a given language, so stderr and the message box can each have their own.
    const auto text = [&](const QString& language) {
        switch (problem) {
            case SingleInstance::Problem::NoAnswer:
                return TextIn(language, QStringLiteral("msgRunningCopyNoAnswer"));
            case SingleInstance::Problem::NotMade:
                return TextIn(language, QStringLiteral("msgMeetingFolderNotMade")).arg(path, detail);
            case SingleInstance::Problem::NotPrivate:
                return TextIn(language, QStringLiteral("msgMeetingFolderNotPrivate")).arg(path, detail);
            case SingleInstance::Problem::None:
            case SingleInstance::Problem::InTheWay:
                // These cases fall through to the general message, which names only the path.
                break;
        }
        return TextIn(language, QStringLiteral("msgCannotMeetRunningCopy")).arg(path);
    };
    // The English line is written before the platform check, so headless starts still leave a
    // reason.
    ToStandardError(text(QStringLiteral("en")));
    if (!WindowsCanBeSeen()) return;
    QString title;
    LookupTranslation(QStringLiteral("Quivra"), &title);
    QMessageBox::critical(nullptr, title, text(QString::fromLatin1(kCurrentLanguage)));
}

void TellFileNotHandedOver(const QString& path) {
    // Goes only to stderr and is never translated.
    ToStandardError(QStringLiteral("%1 cannot be handed to the running copy: only its window is shown.").arg(path));
}

}  // namespace qv
