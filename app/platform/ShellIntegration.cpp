/*
 * Gives every shell layer the shared always-on-top switch for maximised windows, and gives the
 * stub layer hooks that only write a debug line.
 */
#include "app/platform/ShellIntegration.h"

#include <QWidget>

#include "store/support/DebugLog.h"

namespace qv {

void ShellIntegration::WindowMaximised(QWidget* window, bool maximised) {
    if (!window) return;
    const bool onTop = !maximised;
    // The window is already in the wanted band, so returning early spares a needless re-creation
    // of the native window.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool visible = window->isVisible();
    // Changing the flags re-creates the native window, which hides it.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) window->show();
}

void StubShellIntegration::InstallShellHooks(QWidget*, const QString&) {
    DebugLog(std::string_view("Hook wndproc here!"));
}

void StubShellIntegration::RemoveShellHooks() {}

}  // namespace qv
