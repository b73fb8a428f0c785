#include "app/widgets/QvReadView.h"

#include <QDesktopServices>
#include <QUrl>

namespace qv {

QvReadView::QvReadView(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    SetPageColours(Qt::white, QColor(0x33, 0x33, 0x33));
    // A link is only followed when the user clicks it, and only with a web or mail scheme.
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
            QDesktopServices::openUrl(url);
    });
}

QVariant QvReadView::loadResource(int, const QUrl&) { return {}; }

QColor QvReadView::CodeShade(const QColor& background, const QColor& text) {
    // A tenth of the way from the page towards the text: visible on light and dark pages alike.
    auto mix = [](int from, int to) { return from + (to - from) / 10; };
    return QColor(mix(background.red(), text.red()), mix(background.green(), text.green()),
                  mix(background.blue(), text.blue()));
}

void QvReadView::SetPageColours(const QColor& background, const QColor& text) {
    // The page's font face is set on everything around the code; the code's own rule wins over it.
    const QString shade = CodeShade(background, text).name();
    document()->setDefaultStyleSheet(QStringLiteral("code { font-family: monospace; background-color: %1; }"
                                                    "pre { font-family: monospace; background-color: %1; }")
                                         .arg(shade));
}

}  // namespace qv
