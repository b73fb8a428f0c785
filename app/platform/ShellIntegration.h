// What the workbench asks of the desktop shell: tray, window hook, autostart,
// file type and shortcut. The workbench only talks to this interface, so each
// desktop (X11, Wayland, none) can bring its own layer.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace qv {

enum class TrayKind { Normal = 2, Locked = 3 };

// What the shell reports back to the workbench: the global lock key and the tray's left click.
struct ShellHandlers {
    std::function<void()> lockKey;
    std::function<void()> trayClick;
};

class ShellIntegration {
public:
    virtual ~ShellIntegration() = default;

    // Tray icon, window hook and global lock key; the tip is the tray's tooltip.
    virtual void InstallShellHooks(QWidget* window, const QString& trayTip) = 0;
    virtual void RemoveShellHooks() = 0;
    virtual void SetTrayIcon(TrayKind kind, const QString& tip) = 0;
    // True when a tray icon stands in for the window, so closing may only hide it.
    virtual bool HasTray() const = 0;

    virtual bool IsAutoStartOn() const = 0;
    virtual void SetAutoStart(bool on) = 0;
    virtual void RegisterFileType() = 0;
    virtual void CreateUpdaterKey() = 0;
    virtual void CreateDesktopShortcut(const QString& name) = 0;

    void SetHandlers(ShellHandlers handlers) { handlers_ = std::move(handlers); }
    // Maximised, the window leaves the always-on-top band; back to normal it returns to it.
    virtual void WindowMaximised(QWidget* window, bool maximised);

protected:
    ShellHandlers handlers_;
};

// The layer in use until the desktop layers exist: it changes nothing on the
// system and only remembers the autostart choice, so the settings page stays truthful.
class StubShellIntegration final : public ShellIntegration {
public:
    void InstallShellHooks(QWidget* window, const QString& trayTip) override;
    void RemoveShellHooks() override;
    void SetTrayIcon(TrayKind, const QString&) override {}
    bool HasTray() const override { return false; }

    bool IsAutoStartOn() const override { return autoStart_; }
    void SetAutoStart(bool on) override { autoStart_ = on; }
    void RegisterFileType() override {}
    void CreateUpdaterKey() override {}
    void CreateDesktopShortcut(const QString&) override {}

private:
    bool autoStart_ = false;
};

}  // namespace qv
