// Pictures of the workbench, drawn from the SVG icons of the resources at the
// screen's pixel ratio so they stay crisp. A missing icon is drawn plainly
// rather than left blank.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace qv {

QPixmap IconPixmap(const QString& name, int size, qreal pixelRatio = 0);
QIcon ButtonIcon(const QString& name, int size = 24);

}  // namespace qv
