/*
 * Turns the main window into a panel that slides off a screen edge, leaving a strip of kEdge
 * pixels, and slides back when touched. DecideDock, NextRollStep and CursorOverWindow are pure
 * functions working in screen-relative coordinates; UiDocking converts to and from them with
 * WindowRect and MoveWindow. The mouse-capture timer polls the pointer and, once it leaves the
 * window, calls CheckDock, which may start the roll timer to hide. Enter and mouse-move events
 * roll the window back out. The shared state in dockSide, rollHide and hidden tells each roll tick
 * which way to move.
 */
#include "app/window/UiDocking.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/window/TMainForm.h"
#include "store/support/DebugLog.h"

namespace qv {

namespace {
constexpr int kEdge = 3;          // edge margin and the strip left visible
constexpr int kStep = 250;        // pixels per slide tick
constexpr int kNearBottom = 200;  // Top + Height >= SH - 200 counts as near the bottom
constexpr int kDeepBottom = 300;  // Top >= SH - 300 docks at the bottom
constexpr int kWelcomeFastMs = 50;

// Integer division drops odd leftovers: a 401-wide window on a 1920-wide screen gets x = 759.
QPoint CentredTopLeft(const QSize& window, const QSize& screen) {
    return QPoint((screen.width() - window.width()) / 2, (screen.height() - window.height()) / 2);
}

// A top above 0 becomes 0 before the bottom is checked; otherwise the top is pulled up just far
// enough for the full height to fit.
int ClampTop(int top, int height, int screenHeight) {
    if (top < 0) return 0;
    if (top + height > screenHeight) return screenHeight - height;
    return top;
}
}  // namespace

DockDecision DecideDock(const QRect& window, const QSize& screen) {
    const int l = window.x(), t = window.y(), w = window.width(), h = window.height();
    const int sw = screen.width(), sh = screen.height();
    DockDecision decision;
    // A window larger than the screen in either direction is left where it is.
    if (sw < w || sh < h) return decision;
    // The bottom margin is wider than the others: on a 1080-high screen a 300-high window at top
    // 600 ends at 900, which is not below 880, so it falls through.
    if (l > kEdge && l + w < sw - kEdge && t > kEdge && t + h < sh - kNearBottom) return decision;
    // Entirely off the screen: the window is recentred rather than docked.
    if (l + w < 0 || t + h < 0 || t > sh || l > sw) {
        decision.kind = DockDecision::Centre;
        decision.centre = CentredTopLeft(window.size(), screen);
        return decision;
    }
    // Sides are tried in this order, so a window touching both the left and the top docks left. A
    // 200-high window at top 700 on a 1080 screen is past the near-bottom line but above the deep
    // band (700 < 780), so it matches no side and stays.
    if (l <= kEdge)
        decision.side = kDockLeft;
    else if (l + w >= sw - kEdge)
        decision.side = kDockRight;
    else if (t <= kEdge)
        decision.side = kDockTop;
    else if (t + h == sh || t >= sh - kDeepBottom)
        decision.side = kDockBottom;
    if (decision.side != kDockNone) decision.kind = DockDecision::Dock;
    return decision;
}

// While the remaining distance exceeds kStep, each call moves one coordinate by kStep; otherwise
// it snaps to the end and reports finished. Hiding a 400-wide window from x 0 on the left:
// distance 397 gives x -250, then distance 147 snaps to x -397, leaving 3 pixels showing.
RollStep NextRollStep(int side, bool hiding, const QRect& window, const QSize& screen) {
    int l = window.x(), t = window.y();
    const int w = window.width(), h = window.height();
    const int sw = screen.width(), sh = screen.height();
    bool finished = false;
    auto step = [&finished](int distance, int& coordinate, int delta, int last) {
        if (distance > kStep) {
            coordinate += delta;
        } else {
            coordinate = last;
            finished = true;
        }
    };
    switch (side) {
        case kDockLeft:
            if (hiding) {
                step(l + w - kEdge, l, -kStep, kEdge - w);
                // After a sideways hide the top is clamped, so the visible strip keeps the
                // window's full height on screen.
                if (finished) t = ClampTop(t, h, sh);
            } else {
                step(-l, l, kStep, 0);
            }
            break;
        case kDockTop:
            if (hiding)
                step(t + h - kEdge, t, -kStep, kEdge - h);
            else
                step(-t, t, kStep, 0);
            break;
        case kDockRight:
            if (hiding) {
                step(sw - l - kEdge, l, kStep, sw - kEdge);
                if (finished) t = ClampTop(t, h, sh);
            } else {
                step(l + w - sw, l, -kStep, sw - w);
            }
            break;
        case kDockBottom:
            if (hiding)
                step(sh - t - kEdge, t, kStep, sh - kEdge);
            else
                step(t + h - sh, t, -kStep, sh - h);
            break;
        default:
            // With no dock side the position comes back unchanged and the slide ends at once.
            finished = true;
    }
    return {QPoint(l, t), finished};
}

// Allows one pixel of slack with strict comparisons: for a window spanning x 0 to 400, the cursor
// x must lie strictly between -1 and 401.
bool CursorOverWindow(const QPointF& cursor, const QRect& window) {
    const qreal l = window.x(), t = window.y(), w = window.width(), h = window.height();
    return l - 1 < cursor.x() && cursor.x() < l + w + 1 && t - 1 < cursor.y() && cursor.y() < t + h + 1;
}

UiDocking::UiDocking(TMainForm& form) : QObject(&form), form_(form) {
    // The default source reads the global pointer position; SetCursorSource replaces it.
    cursor_ = []() -> std::optional<QPointF> {
        // A Wayland client is told nothing about the pointer outside its windows, nor may it place them.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return std::nullopt;
        return QPointF(QCursor::pos());
    };
    // The timers belong to the form. This object only reacts to them, and as the form's child it
    // is destroyed with it.
    connect(form_.TimerRoll, &QTimer::timeout, this, &UiDocking::TimerRollTimer);
    connect(form_.TimerMouseCapture, &QTimer::timeout, this, &UiDocking::TimerMouseCaptureTimer);
    connect(form_.TimerWelcome, &QTimer::timeout, this, &UiDocking::TimerWelcomeTimer);
    form_.installEventFilter(this);
}

// Tries the test override first, then the form's screen, then the primary screen, then a fixed
// rectangle when no screen exists.
QRect UiDocking::ScreenRect() const {
    if (screenOverride_) return *screenOverride_;
    const QScreen* screen = form_.screen() ? form_.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1440, 900);
}

QRect UiDocking::WindowRect() const {
    const QRect screen = ScreenRect();
    // MoveWindow adds the screen's corner back, so positions round-trip between screen-relative
    // and global coordinates.
    return form_.frameGeometry().translated(-screen.topLeft());
}

void UiDocking::MoveWindow(const QPoint& topLeft) { form_.move(topLeft + ScreenRect().topLeft()); }

void UiDocking::CentreWindow() { MoveWindow(CentredTopLeft(form_.size(), ScreenRect().size())); }

void UiDocking::CheckDock() {
    // A slide under way finishes before docking is judged again.
    if (form_.TimerRoll->isActive()) return;
    const DockDecision decision = DecideDock(WindowRect(), ScreenRect().size());
    if (decision.kind == DockDecision::Centre) {
        MoveWindow(decision.centre);
        return;
    }
    // Stay clears the dock side; Centre returned earlier without touching it.
    dockSide = kDockNone;
    if (decision.kind != DockDecision::Dock) return;
    dockSide = decision.side;
    rollHide = true;
    form_.TimerRoll->start();
}

void UiDocking::RollOut() {
    DebugLog(std::string_view("RollOut"));
    // A hide still under way blocks this call. dockSide is kept, so the window slides back from
    // the side it hid to.
    if (form_.TimerRoll->isActive()) return;
    rollHide = false;
    form_.TimerRoll->start();
}

void UiDocking::RollOutIfHidden() {
    if (!hidden) return;
    // Cleared first, so the Enter and MouseMove events that arrive during the slide start only one
    // slide.
    hidden = false;
    RollOut();
}

void UiDocking::StartWelcome() {
    if (welcomeStarted) return;
    if (!form_.TimerWelcome->isActive()) form_.TimerWelcome->start();
}

void UiDocking::FormMouseMove() {
    if (!form_.TimerMouseCapture->isActive()) form_.TimerMouseCapture->start();
}

void UiDocking::TimerRollTimer() {
    const RollStep step = NextRollStep(dockSide, rollHide, WindowRect(), ScreenRect().size());
    // With no side, NextRollStep finishes at once and the window is not moved.
    if (dockSide >= kDockLeft && dockSide <= kDockBottom) MoveWindow(step.topLeft);
    if (step.finished) {
        form_.TimerRoll->stop();
        // Records which way the slide that just ended went.
        hidden = rollHide;
    }
}

void UiDocking::TimerMouseCaptureTimer() {
    const std::optional<QPointF> cursor = cursor_ ? cursor_() : std::nullopt;
    // Without a pointer position, polling stops and any dock side is dropped without judging
    // docking.
    if (!cursor) {
        form_.TimerMouseCapture->stop();
        dockSide = kDockNone;
        return;
    }
    // The global pointer is made screen-relative first; while it stays over the window, polling
    // continues.
    if (CursorOverWindow(*cursor - QPointF(ScreenRect().topLeft()), WindowRect())) return;
    form_.TimerMouseCapture->stop();
    dockSide = kDockNone;
    CheckDock();
}

void UiDocking::TimerWelcomeTimer() {
    // The first tick only switches to the fast interval and marks the welcome as begun, so a
    // second StartWelcome is ignored.
    if (!welcomeStarted) {
        form_.TimerWelcome->stop();
        form_.TimerWelcome->setInterval(kWelcomeFastMs);
        welcomeStarted = true;
        form_.TimerWelcome->start();
        return;
    }
    const QRect window = WindowRect();
    // Slides up kStep per tick until the bottom edge is within kEdge of the screen top.
    if (window.y() + window.height() > kEdge) {
        MoveWindow(window.topLeft() - QPoint(0, kStep));
        return;
    }
    form_.TimerWelcome->stop();
    // Leaves exactly kEdge pixels showing. CheckDock then sees top ≤ kEdge and, for a window clear
    // of the side margins, docks it at the top; the hide distance there is 0, so the first roll
    // tick ends with it hidden.
    MoveWindow(QPoint(window.x(), kEdge - window.height()));
    CheckDock();
}

bool UiDocking::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &form_ && (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove)) {
        // The strip left at the edge stands in for the frame: touching it brings the window back.
        RollOutIfHidden();
        FormMouseMove();
    }
    // The event is passed on, not consumed.
    return QObject::eventFilter(watched, event);
}

}  // namespace qv
