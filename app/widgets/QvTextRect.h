// Where a control draws its text, so that nothing laid over the window covers it.
#pragma once

#include <QRect>

class QWidget;

namespace qv {

// In the control's own coordinates; empty when it draws no text (an empty label, an icon-only button).
// An edit counts as text over its whole inside.
QRect TextRectOf(const QWidget* control);

}  // namespace qv
