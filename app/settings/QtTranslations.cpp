/*
 * Installs Qt's own translations for the program's language. It keeps at most one such translator
 * installed across calls and swaps it when the language changes.
 */
#include "app/settings/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace qv {

QString QtLocaleOf(const QString& language) {
    // Only "cn" maps to a Qt locale; any other language yields empty, and Qt's own texts then stay
    // untranslated.
    if (language.compare(QLatin1String("cn"), Qt::CaseInsensitive) == 0) return QStringLiteral("zh_CN");
    return {};
}

bool LoadQtTranslations(const QString& language) {
    static QPointer<QTranslator> installed;
    static QString installedFor;
    if (!QCoreApplication::instance()) return false;
    const QString locale = QtLocaleOf(language);
    if (installed && installedFor == locale) return true;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        // QPointer tracks the deletion, so installed reads null afterwards, and the application
        // parent no longer holds the translator.
        delete installed.data();
        installedFor.clear();
    }
    if (locale.isEmpty()) return false;
    // "qt" names the catalogue that pulls in the modules' own files (qtbase and the rest).
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(locale), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    installedFor = locale;
    return true;
}

}  // namespace qv
