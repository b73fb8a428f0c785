/*
 * Lays out child widgets in rows that wrap at the panel's width, each at its own size hint. One
 * routine, Arrange, both measures the height (for heightForWidth and sizeHint) and places the
 * children (after an add or a resize), so the reported height matches where the children go.
 */
#include "app/widgets/QvFlowPanel.h"

namespace qv {

namespace {
constexpr int kPadding = 10;
constexpr int kGap = 8;
}  // namespace

QvFlowPanel::QvFlowPanel(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void QvFlowPanel::AddWidget(QWidget* widget) {
    widget->setParent(this);
    widgets_.append(widget);
    widget->show();
    Arrange(width(), true);
    updateGeometry();
}

void QvFlowPanel::ClearWidgets() {
    qDeleteAll(widgets_);
    widgets_.clear();
    updateGeometry();
}

QSize QvFlowPanel::sizeHint() const { return {300, heightForWidth(300)}; }

int QvFlowPanel::heightForWidth(int width) const { return Arrange(width, false); }

void QvFlowPanel::resizeEvent(QResizeEvent*) { Arrange(width(), true); }

int QvFlowPanel::Arrange(int width, bool apply) const {
    int x = kPadding;
    int y = kPadding;
    int rowHeight = 0;
    for (QWidget* widget : widgets_) {
        const QSize size = widget->sizeHint();
        // A row wraps only once it already holds a widget, so a widget wider than the panel still
        // gets a row of its own. Example: at width 100, a first widget 90 wide stays at x 10 even
        // though its right edge passes 90.
        if (x > kPadding && x + size.width() > width - kPadding) {
            x = kPadding;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        if (apply) widget->setGeometry(x, y, size.width(), size.height());
        x += size.width() + kGap;
        rowHeight = std::max(rowHeight, size.height());
    }
    return y + rowHeight + kPadding;
}

}  // namespace qv
