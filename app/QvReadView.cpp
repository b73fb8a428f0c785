#include "app/QvReadView.h"

#include <QDesktopServices>
#include <QUrl>

namespace qv {

QvReadView::QvReadView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // The document's font face covers everything; code keeps its own fixed-width face.
    document()->setDefaultStyleSheet(QStringLiteral("code, pre { font-family: monospace; }"));
    // A link is only followed when the user clicks it, and only with a web or mail scheme.
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
            QDesktopServices::openUrl(url);
    });
}

QVariant QvReadView::loadResource(int, const QUrl&) { return {}; }

}  // namespace qv
