// Links the workbench hands to the user's browser: the service's pages, a record's link,
// a notice's link; and the rule that tells a dropped or typed text is a link.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace qv {

// What the shell is asked to open for a typed or stored link; empty means nothing is opened.
QString PreparedUrl(const QString& text);
// Opens a link in the user's browser; a link nobody can open is ignored.
void OpenUrl(const QString& text);
bool LooksLikeUrl(const QString& text);

// Tests replace the browser hand-off; null restores QDesktopServices.
using UrlOpener = std::function<void(const QUrl&)>;
void SetUrlOpener(UrlOpener opener);

}  // namespace qv
