// A shell with a tray: a lock waits for the tray (or another start) to ask for the password.
#pragma once

#include "app/platform/ShellIntegration.h"

namespace qv::test {

class TrayShell final : public ShellIntegration {
public:
    void InstallShellHooks(QWidget*, const QString&) override {}
    void RemoveShellHooks() override {}
    void SetTrayIcon(TrayKind, const QString&) override {}
    bool HasTray() const override { return true; }
    bool IsAutoStartOn() const override { return false; }
    void SetAutoStart(bool) override {}
    void RegisterFileType() override {}
    void CreateUpdaterKey() override {}
    void CreateDesktopShortcut(const QString&) override {}
};

}  // namespace qv::test
