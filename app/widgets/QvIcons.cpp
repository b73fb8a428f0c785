/*
 * Renders named icons to pixmaps at a given size and pixel ratio. It uses an SVG resource when one
 * loads, and otherwise draws a coloured rounded square with the name's first letter. IconPixmap
 * caches each result by name, size and ratio for the life of the process. ButtonIcon combines the
 * 1x and 2x renderings, and IconButton puts that icon on a flat tool button.
 */
#include "app/widgets/QvIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QToolButton>

namespace qv {

namespace {

QString ResourcePath(const QString& name) {
    // Two resource folders are tried in order; an empty path means neither holds the icon.
    for (const QString& candidate :
         {QStringLiteral(":/icons/%1.svg").arg(name), QStringLiteral(":/resources/icons/%1.svg").arg(name)}) {
        if (QFile::exists(candidate)) return candidate;
    }
    return {};
}

void PaintFallback(QPainter& painter, const QString& name, int size) {
    const QRectF box(size * 0.08, size * 0.08, size * 0.84, size * 0.84);
    QColor color(0x5B, 0x7D, 0xB1);
    // Later matches win: a name containing both "link" and "tag" gets the tag colour, and any name
    // containing "db" gets the green.
    if (name.contains(QStringLiteral("link"))) color = QColor(0x2E, 0x9C, 0xA6);
    if (name.contains(QStringLiteral("tag"))) color = QColor(0xE0, 0x8E, 0x2B);
    if (name.contains(QStringLiteral("database")) || name.contains(QStringLiteral("db")))
        color = QColor(0x4C, 0xA3, 0x5A);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(box, size * 0.18, size * 0.18);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(std::max(6, size / 2));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, name.left(1).toUpper());
}

}  // namespace

QPixmap IconPixmap(const QString& name, int size, qreal pixelRatio) {
    // A ratio of zero or less means the application's own ratio, or 1 when no application exists.
    if (pixelRatio <= 0) pixelRatio = qApp ? qApp->devicePixelRatio() : 1.0;
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1@%2x%3").arg(name).arg(size).arg(pixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    // The pixmap is sized in device pixels: size 24 at ratio 2 gives 48×48. The SVG is rendered
    // over all of them, while the fallback scales the painter so it can draw in logical units.
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QString path = ResourcePath(name);
        QSvgRenderer renderer;
        if (!path.isEmpty() && renderer.load(path)) {
            renderer.render(&painter, QRectF(0, 0, pixmap.width(), pixmap.height()));
        } else {
            painter.scale(pixelRatio, pixelRatio);
            PaintFallback(painter, name, size);
        }
    }
    pixmap.setDevicePixelRatio(pixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon ButtonIcon(const QString& name, int size) {
    QIcon icon;
    icon.addPixmap(IconPixmap(name, size, 1.0));
    icon.addPixmap(IconPixmap(name, size, 2.0));
    return icon;
}

QToolButton* IconButton(const QString& name, const QString& icon, const QString& hint, int iconSize, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(ButtonIcon(icon));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace qv
