// The main window as a pull-out panel: left at a screen edge it slides away
// until a strip of three pixels is left, and slides back when the mouse comes
// to that strip. The first run carries the window up to the top edge.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <functional>
#include <optional>

namespace qv {

class TMainForm;

enum DockSide : int { kDockNone = 0, kDockLeft = 1, kDockTop = 2, kDockRight = 3, kDockBottom = 4 };

// Where a window stands after the cursor left it, on a screen of the given size
// (window coordinates relative to the screen's top-left corner).
struct DockDecision {
    enum Kind { Stay, Centre, Dock } kind = Stay;
    int side = kDockNone;
    QPoint centre;  // for Centre: the new top-left corner
};
DockDecision DecideDock(const QRect& window, const QSize& screen);

// One 20 ms step of a slide: the window's new top-left corner and whether the slide ends.
struct RollStep {
    QPoint topLeft;
    bool finished = true;
};
RollStep NextRollStep(int side, bool hiding, const QRect& window, const QSize& screen);

bool CursorOverWindow(const QPointF& cursor, const QRect& window);

class UiDocking : public QObject {
public:
    using CursorSource = std::function<std::optional<QPointF>()>;

    explicit UiDocking(TMainForm& form);

    // The window in the middle of its screen, by integer halves.
    void CentreWindow();
    void CheckDock();
    void RollOut();
    void RollOutIfHidden();
    void StartWelcome();
    void FormMouseMove();

    void TimerRollTimer();
    void TimerMouseCaptureTimer();
    void TimerWelcomeTimer();

    // Tests give a cursor and a screen of their own; an empty cursor means no mouse service.
    void SetCursorSource(CursorSource source) { cursor_ = std::move(source); }
    void SetScreenRect(std::optional<QRect> screen) { screenOverride_ = screen; }

    int dockSide = kDockNone;
    bool rollHide = false;
    bool hidden = false;
    bool welcomeStarted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect ScreenRect() const;
    // The window's outer bounds relative to the screen.
    QRect WindowRect() const;
    void MoveWindow(const QPoint& topLeft);

    TMainForm& form_;
    CursorSource cursor_;
    std::optional<QRect> screenOverride_;
};

}  // namespace qv
