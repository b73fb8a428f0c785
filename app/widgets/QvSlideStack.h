// The page control of the main window: one page at a time, no tab bar, and an
// optional slide when the page changes. The new page is current at once; only
// its picture moves, so code that asks for the current page never waits.
#pragma once

#include <QPointer>
#include <QStackedWidget>

class QLabel;
class QPropertyAnimation;
class QParallelAnimationGroup;

namespace qv {

class QvSlideStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit QvSlideStack(QWidget* parent = nullptr);

    // A new, empty page at the end, filled with the window colour so no page below shows through.
    QWidget* AddPage(const QString& name);
    void SetActivePage(QWidget* page, bool animated);
    bool Sliding() const;

private:
    void FinishSlide();

    QParallelAnimationGroup* slide_ = nullptr;
    QLabel* oldPicture_ = nullptr;
    QPointer<QWidget> incoming_;
};

}  // namespace qv
