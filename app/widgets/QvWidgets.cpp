/*
 * Paints and drives a handful of small custom widgets, each on its own. There is an overlay that
 * tracks its parent's size and reports left clicks, and a painted on/off switch. A colour swatch
 * opens a colour dialog, a timer-driven spinner can re-place itself, and a list row draws hover,
 * focus and an accessory mark. No state is shared; each widget keeps what it needs in its own
 * fields and repaints through update() when that changes.
 */
#include "app/widgets/QvWidgets.h"

#include <QColorDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/widgets/QvOwnedDialog.h"

namespace qv {

QvOverlay::QvOverlay(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    // The filter on the parent keeps the overlay's geometry equal to the parent's rect on every
    // resize; it returns false so the parent still handles its own resize, and the constructor
    // needs a non-null parent.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    hide();
}

bool QvOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

void QvOverlay::paintEvent(QPaintEvent*) {
    // With the default transparent dim the overlay paints nothing of its own.
    if (dim_.alpha() == 0) return;
    QPainter(this).fillRect(rect(), dim_);
}

void QvOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit backgroundClicked();
}

QvSwitch::QvSwitch(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(name);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void QvSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor(0x2E, 0xB8, 0x72) : QColor(0xC8, 0xCD, 0xD3));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is a circle 2 px inside the track. For the 44 by 24 widget the track is x 1 to 43
    // and 22 high, so d is 18 and the knob's left edge is x 3 when off and 43 - 2 - 18 = 23 when
    // on.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

QvColorBox::QvColorBox(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, &QvColorBox::OpenPicker);
}

void QvColorBox::SetColor(QColor color) {
    color_ = color;
    update();
}

void QvColorBox::OpenPicker() {
    // Only one picker opens at a time: the QPointer turns null once the dialog, deleted on close,
    // is gone, and a later click then opens a new one.
    if (picker_) return;
    picker_ = new QColorDialog(color_, window());
    picker_->setAttribute(Qt::WA_DeleteOnClose);
    picker_->setOption(QColorDialog::ShowAlphaChannel, false);
    connect(picker_, &QColorDialog::colorSelected, this, [this](const QColor& chosen) {
        SetColor(chosen);
        // exited fires only when a colour is chosen; cancelling the dialog emits nothing and
        // leaves the colour as it was.
        emit exited();
    });
    OpenOverWindow(picker_, window());
}

void QvColorBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0x9A, 0xA3, 0xAE));
    painter.setBrush(color_);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

QvBusyIndicator::QvBusyIndicator(const QString& name, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setObjectName(name);
    setFixedSize(30, 30);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps at 80 ms make one cycle in 960 ms; each tick also re-places the spinner,
        // since what it sits over may have moved.
        step_ = (step_ + 1) % 12;
        Place();
        update();
    });
    hide();
}

void QvBusyIndicator::SetPlacement(std::function<QPoint()> place) {
    place_ = std::move(place);
    Place();
}

void QvBusyIndicator::Place() {
    // Place does nothing while hidden; showEvent calls it again, so a placement set before showing
    // still applies.
    if (place_ && isVisible()) move(place_());
}

void QvBusyIndicator::showEvent(QShowEvent*) {
    Place();
    timer_->start();
}
void QvBusyIndicator::hideEvent(QHideEvent*) { timer_->stop(); }

void QvBusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor color(0x3A, 0x7B, 0xD5);
        // A spoke fades by how far it lies behind step_. The spoke at step_ gets alpha 0.15, and
        // the one just before it gets 1.0. With step_ 3, spoke 2 gives (2 + 12 - 3) % 12 = 11, so
        // 0.15 + 0.85 = 1.0.
        color.setAlphaF(0.15 + 0.85 * ((i + 12 - step_) % 12) / 11.0);
        painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -8), QPointF(0, -13));
        painter.rotate(30);
    }
}

QvListBoxItem::QvListBoxItem(const QString& name, const QString& text, QWidget* parent, int height)
    : QWidget(parent), text_(new QLabel(text, this)), detail_(new QLabel(this)), controlHost_(new QWidget(this)) {
    setObjectName(name);
    setFixedHeight(height);
    setAttribute(Qt::WA_Hover);
    text_->setObjectName(name + QStringLiteral("Text"));
    detail_->setObjectName(name + QStringLiteral("Detail"));
    QFont textFont = text_->font();
    textFont.setPixelSize(14);
    text_->setFont(textFont);
    QFont detailFont = detail_->font();
    detailFont.setPixelSize(12);
    detail_->setFont(detailFont);
    detail_->setStyleSheet(QStringLiteral("color: #7A8591;"));
    detail_->hide();

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    // The stretches above and below centre the text and detail lines vertically within the fixed
    // row height.
    texts->addStretch();
    texts->addWidget(text_);
    texts->addWidget(detail_);
    texts->addStretch();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->addLayout(texts, 1);
    row->addWidget(controlHost_);
    auto* host = new QHBoxLayout(controlHost_);
    host->setContentsMargins(0, 0, 0, 0);
    // The control host stays hidden until SetControl puts a widget in it, so an empty host takes
    // no room in the row.
    controlHost_->hide();
}

void QvListBoxItem::SetDetail(const QString& text) {
    detail_->setText(text);
    // An empty detail hides its label, so a lone text line is centred by itself.
    detail_->setVisible(!text.isEmpty());
}

void QvListBoxItem::SetControl(QWidget* control) {
    controlHost_->layout()->addWidget(control);
    controlHost_->show();
}

void QvListBoxItem::SetAccessory(Accessory accessory) {
    accessory_ = accessory;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The cast relies on the QHBoxLayout set in the constructor; the right margin grows from 14 to
    // 34 with an accessory, leaving room for the mark drawn 18 px from the right edge.
    row->setContentsMargins(14, 0, accessory == Accessory::None ? 14 : 34, 0);
    update();
}

void QvListBoxItem::mouseReleaseEvent(QMouseEvent* event) {
    // A click counts only when the button is released inside an enabled row, so pressing and
    // dragging off the row cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
        emit clicked();
}

void QvListBoxItem::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Auto-repeat is ignored so holding the key emits clicked once; other keys go on to QWidget.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && isEnabled() &&
        !event->isAutoRepeat()) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QvListBoxItem::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repainted so the focus bar appears, and on focus out disappears.
    update();
}

void QvListBoxItem::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void QvListBoxItem::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void QvListBoxItem::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void QvListBoxItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), hover_ && isEnabled() ? QColor(0xF2, 0xF4, 0xF7) : QColor(Qt::white));
    painter.setPen(QColor(0xE3, 0xE6, 0xEA));
    // The separator starts at x 14, in line with the text's left margin, and runs to the right
    // edge.
    painter.drawLine(14, height() - 1, width(), height() - 1);
    if (hasFocus()) {
        // Where the keyboard is: a bar at the leading edge, as the lists mark their current row.
        painter.fillRect(QRect(0, 4, 3, height() - 8), QColor(0x3A, 0x7B, 0xD5));
    }
    if (accessory_ == Accessory::None) return;
    const QPointF c(width() - 18, height() / 2.0);
    QPen pen(accessory_ == Accessory::Checkmark ? QColor(0x2E, 0xB8, 0x72) : QColor(0x9A, 0xA3, 0xAE), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    if (accessory_ == Accessory::More) {
        const QPointF arrow[3] = {c + QPointF(-3, -6), c + QPointF(3, 0), c + QPointF(-3, 6)};
        painter.drawPolyline(arrow, 3);
    } else {
        const QPointF tick[3] = {c + QPointF(-6, 0), c + QPointF(-2, 4), c + QPointF(6, -5)};
        painter.drawPolyline(tick, 3);
    }
}

}  // namespace qv
