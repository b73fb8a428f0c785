#include "app/platform/ShellIntegration.h"

#include "store/DebugLog.h"

namespace qv {

void StubShellIntegration::InstallShellHooks(QWidget*, const QString&) {
    hooked_ = true;
    DebugLog(std::string_view("Hook wndproc here!"));
}

void StubShellIntegration::RemoveShellHooks() { hooked_ = false; }

void StubShellIntegration::SetTrayIcon(TrayKind kind, const QString&) { tray_ = kind; }

}  // namespace qv
