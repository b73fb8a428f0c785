// What the window asks of the program around it. The window holds no logic: its start-up
// and way-out work, its saved state and what it needs of the desktop are the host's.
#pragma once

class QWidget;

namespace qv {

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // FormCreate, FormSaveState and FormDestroy hand their work on here.
    virtual void WindowCreated() = 0;
    virtual void SaveWindowState() = 0;
    virtual void WindowDestroyed() = 0;
    // True when a tray icon stands in for the window, so closing or minimising only hides it.
    virtual bool HasTray() const = 0;
    // False when closing the window must not end the run yet (the host shows why).
    virtual bool MayEndRun() = 0;
    virtual void WindowMaximised(QWidget* window, bool maximised) = 0;
    virtual void DrawerShown() = 0;
    // The window's texts were translated; texts the window does not own follow.
    virtual void LanguageApplied() = 0;
};

}  // namespace qv
