// Pictures of the workbench, drawn from the SVG icons of the resources at the
// screen's pixel ratio so they stay crisp. A missing icon is drawn plainly
// rather than left blank.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

class QToolButton;
class QWidget;

namespace qv {

QPixmap IconPixmap(const QString& name, int size, qreal pixelRatio = 0);
QIcon ButtonIcon(const QString& name, int size = 24);
// A flat icon button with its hint, the hand cursor over it.
QToolButton* IconButton(const QString& name, const QString& icon, const QString& hint, int iconSize, QWidget* parent);

}  // namespace qv
