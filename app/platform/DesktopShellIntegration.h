// The shell layer of a freedesktop session: a tray icon with the window's tray
// menu, the global F2 key (XInput2 raw keys on X11, the window's own shortcut
// elsewhere), the autostart entry, the file type and the desktop launcher.
#pragma once

#include <QPointer>
#include <QString>
#include <memory>

#include "app/platform/DesktopEntries.h"
#include "app/platform/ShellIntegration.h"

class QShortcut;
class QSystemTrayIcon;

namespace qv {

class X11RawKeys;

class DesktopShellIntegration final : public ShellIntegration {
public:
    enum class TrayMode { Auto, Always, Never };

    struct Options {
        QString exePath;  // empty: the running executable
        TrayMode tray = TrayMode::Auto;
        bool rawKeys = true;  // watch F2 in every application where the display allows it
        CommandRunner runner = RunDetached;
    };

    DesktopShellIntegration();
    explicit DesktopShellIntegration(Options options);
    ~DesktopShellIntegration() override;

    void InstallShellHooks(QWidget* window, const QString& trayTip) override;
    void RemoveShellHooks() override;
    void SetTrayIcon(TrayKind kind, const QString& tip) override;
    bool HasTray() const override { return tray_ != nullptr; }

    bool IsAutoStartOn() const override;
    void SetAutoStart(bool on) override;
    void RegisterFileType() override;
    // Linux has no updater key; the ini file's Update section carries the hand-off.
    void CreateUpdaterKey() override {}
    void CreateDesktopShortcut(const QString& name) override;

    void WindowMaximised(QWidget* window, bool maximised) override;

    TrayKind CurrentTray() const { return trayKind_; }
    QSystemTrayIcon* Tray() const { return tray_; }
    bool RawKeysActive() const;

private:
    Options options_;
    QString exe_;
    QPointer<QWidget> window_;
    QSystemTrayIcon* tray_ = nullptr;
    QShortcut* focusKey_ = nullptr;
    std::unique_ptr<X11RawKeys> rawKeys_;
    TrayKind trayKind_ = TrayKind::Normal;
};

}  // namespace qv
