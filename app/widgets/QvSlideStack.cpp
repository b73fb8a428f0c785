/*
 * A stacked widget whose page change can be animated. SetActivePage makes the target page current
 * at once. It then slides that live page in from one side, while a grabbed picture of the old page
 * slides out the other side in a label laid over the stack. FinishSlide runs when the animation
 * ends and again before every later switch. It hides and empties that label and puts the incoming
 * page back at the origin.
 */
#include "app/widgets/QvSlideStack.h"

#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace qv {

namespace {
constexpr int kSlideMs = 220;
}

QvSlideStack::QvSlideStack(QWidget* parent) : QStackedWidget(parent) {
    oldPicture_ = new QLabel(this);
    oldPicture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    oldPicture_->hide();
}

QWidget* QvSlideStack::AddPage(const QString& name) {
    auto* page = new QWidget(this);
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    addWidget(page);
    return page;
}

bool QvSlideStack::Sliding() const { return slide_ && slide_->state() == QAbstractAnimation::Running; }

void QvSlideStack::SetActivePage(QWidget* page, bool animated) {
    const int target = indexOf(page);
    if (target < 0) return;
    // A slide still running is stopped and tidied first, so a quick second switch starts from
    // clean positions; started with DeleteWhenStopped, the group deletes itself on stop.
    if (Sliding()) slide_->stop();
    FinishSlide();
    QWidget* old = currentWidget();
    // There is no slide when the page is already current, the stack is hidden or it has no width;
    // the switch is then immediate.
    if (!animated || old == page || !isVisible() || width() <= 0) {
        setCurrentIndex(target);
        return;
    }
    // Going to a page further right slides left, and back again the other way.
    const int direction = target > currentIndex() ? 1 : -1;
    oldPicture_->setPixmap(old->grab());
    oldPicture_->setGeometry(0, 0, width(), height());
    setCurrentIndex(target);
    oldPicture_->show();
    oldPicture_->raise();
    incoming_ = page;

    slide_ = new QParallelAnimationGroup(this);
    auto* in = new QPropertyAnimation(page, "pos", slide_);
    // Example: with a width of 400 and direction 1, the new page starts at x 400 and the old
    // picture ends at x -400.
    in->setStartValue(QPoint(direction * width(), 0));
    in->setEndValue(QPoint(0, 0));
    in->setDuration(kSlideMs);
    in->setEasingCurve(QEasingCurve::OutCubic);
    auto* out = new QPropertyAnimation(oldPicture_, "pos", slide_);
    out->setStartValue(QPoint(0, 0));
    out->setEndValue(QPoint(-direction * width(), 0));
    out->setDuration(kSlideMs);
    out->setEasingCurve(QEasingCurve::OutCubic);
    page->move(direction * width(), 0);
    connect(slide_, &QAbstractAnimation::finished, this, &QvSlideStack::FinishSlide);
    slide_->start(QAbstractAnimation::DeleteWhenStopped);
}

void QvSlideStack::FinishSlide() {
    slide_ = nullptr;
    oldPicture_->hide();
    oldPicture_->setPixmap(QPixmap());
    if (incoming_) incoming_->move(0, 0);
    incoming_ = nullptr;
}

}  // namespace qv
