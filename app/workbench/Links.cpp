/*
 * Prepares typed or stored text as a web address and opens it in the browser, either through a
 * replaceable opener or through QDesktopServices. A separate heuristic judges whether text looks
 * like a link. The opener lives in a function-local static that starts empty.
 */
#include "app/workbench/Links.h"

#include <QDesktopServices>

namespace qv {

namespace {
UrlOpener& Opener() {
    static UrlOpener opener;
    return opener;
}

// Covers the space and every C0 control character.
bool IsBlankOrControl(QChar c) { return c.unicode() <= 0x20; }
}  // namespace

void SetUrlOpener(UrlOpener opener) { Opener() = std::move(opener); }

QString PreparedUrl(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlankOrControl(text[first])) ++first;
    while (last > first && IsBlankOrControl(text[last - 1])) --last;
    QString url = text.mid(first, last - first);
    if (url.isEmpty()) return url;
    // Only the two web schemes in their usual spelling pass unchanged; anything else
    // is taken as a host name.
    const QString head = url.left(7);
    if (head != QLatin1String("http://") && head != QLatin1String("https:/")) url.prepend(QLatin1String("http://"));
    return url;
}

void OpenUrl(const QString& text) {
    const QString url = PreparedUrl(text);
    if (url.isEmpty()) return;
    const QUrl target(url, QUrl::TolerantMode);
    // Text that even tolerant parsing rejects opens nothing.
    if (!target.isValid()) return;
    if (Opener())
        Opener()(target);
    else
        QDesktopServices::openUrl(target);
}

bool LooksLikeUrl(const QString& text) {
    if (text.isEmpty()) return false;
    const QString lower = text.toLower();
    // Compared in lower case against 6-character scheme heads.
    const QString head = lower.left(6);
    for (const char* scheme : {"http:/", "https:", "mailto", "svn://"})
        if (head == QLatin1String(scheme)) return true;
    for (const char* ending : {".com", ".cn", ".net", ".org", ".us", ".cc", ".io", ".uk"}) {
        // "a.com" is found at 1 after 'a', so it counts as a link; "x .com" is preceded by a
        // space, so it does not. A find at 0 tries the next ending.
        const qsizetype at = lower.indexOf(QLatin1String(ending));
        // The first ending found decides; later ones are not tried.
        if (at >= 1) return lower[at - 1] != QLatin1Char(' ');
    }
    return false;
}

}  // namespace qv
