/*
 * Carries out the workbench's shell calls on a freedesktop session. InstallShellHooks binds the
 * lock key, either to raw keys or to an F2 shortcut of the window, and may put up a tray icon
 * using the window's menu. RemoveShellHooks takes these down again. The autostart, file type and
 * launcher calls pass the executable path to the DesktopEntries functions.
 */
#include "app/platform/DesktopShellIntegration.h"

#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/platform/X11RawKeys.h"
#include "store/support/DebugLog.h"

namespace qv {

namespace {
constexpr int kTipLength = 127;

QIcon TrayImage(TrayKind kind) {
    return QIcon(kind == TrayKind::Locked ? QStringLiteral(":/icons/tray-locked.svg")
                                          : QStringLiteral(":/icons/tray.svg"));
}
}  // namespace

DesktopShellIntegration::DesktopShellIntegration() : DesktopShellIntegration(Options{}) {}

DesktopShellIntegration::DesktopShellIntegration(Options options) : options_(std::move(options)) {
    exe_ = options_.exePath.isEmpty() ? QCoreApplication::applicationFilePath() : options_.exePath;
}

DesktopShellIntegration::~DesktopShellIntegration() { RemoveShellHooks(); }

bool DesktopShellIntegration::RawKeysActive() const { return rawKeys_ && rawKeys_->Active(); }

void DesktopShellIntegration::InstallShellHooks(QWidget* window, const QString& trayTip) {
    // window_ is a QPointer, so once the hooked window is destroyed a new one may be hooked.
    if (!window || window_) return;
    window_ = window;
    DebugLog(std::string_view("Hook wndproc here!"));

    // The handler is looked up on each press, so handlers set after the hooks still apply.
    auto lockKey = [this] {
        if (handlers_.lockKey) handlers_.lockKey();
    };
    if (options_.rawKeys) {
        rawKeys_ = std::make_unique<X11RawKeys>(lockKey);
        // A raw-key watcher that cannot start is dropped, and the F2 shortcut takes its place.
        if (!rawKeys_->Start()) rawKeys_.reset();
    }
    if (!rawKeys_) {
        // Without X11 nobody may watch the keyboard of other programs: F2 works while the window has the focus.
        focusKey_ = new QShortcut(QKeySequence(Qt::Key_F2), window, lockKey, Qt::WindowShortcut);
        focusKey_->setObjectName(QStringLiteral("ShortcutLockKey"));
    }

    const bool wantTray = options_.tray == TrayMode::Always ||
                          (options_.tray == TrayMode::Auto && QSystemTrayIcon::isSystemTrayAvailable());
    if (!wantTray) return;
    tray_ = new QSystemTrayIcon(TrayImage(TrayKind::Normal), window);
    tray_->setObjectName(QStringLiteral("TrayIcon"));
    // Tips are cut to 127 characters here and in SetTrayIcon. Without a child named PopupMenuTray,
    // the icon has no menu.
    tray_->setToolTip(trayTip.left(kTipLength));
    if (auto* menu = window->findChild<QMenu*>(QStringLiteral("PopupMenuTray"))) tray_->setContextMenu(menu);
    QObject::connect(tray_, &QSystemTrayIcon::activated, window, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && handlers_.trayClick) handlers_.trayClick();
    });
    trayKind_ = TrayKind::Normal;
    tray_->show();
    // The tray keeps the run alive: hiding the window or closing a dialog must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    // With the tray standing in for it, the window keeps off the taskbar.
    const bool visible = window->isVisible();
    // Setting flags hides a widget in Qt, so a shown window is shown again. Only the window type
    // is swapped; the hints stay.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    if (visible) window->show();
}

void DesktopShellIntegration::RemoveShellHooks() {
    if (rawKeys_) rawKeys_.reset();
    delete focusKey_;
    focusKey_ = nullptr;
    if (tray_) {
        tray_->hide();
        delete tray_;
        tray_ = nullptr;
    }
    if (window_) DebugLog(std::string_view("Unhook wndproc here!"));
    window_ = nullptr;
}

void DesktopShellIntegration::SetTrayIcon(TrayKind kind, const QString& tip) {
    // Kept even without a tray, so CurrentTray reports the last request.
    trayKind_ = kind;
    if (!tray_) return;
    tray_->setIcon(TrayImage(kind));
    tray_->setToolTip(tip.left(kTipLength));
}

bool DesktopShellIntegration::IsAutoStartOn() const { return qv::IsAutoStartOn(exe_); }

void DesktopShellIntegration::SetAutoStart(bool on) { qv::SetAutoStart(on, exe_); }

void DesktopShellIntegration::RegisterFileType() {
    if (FileTypeRegistered()) return;
    WriteFileType(exe_, options_.runner);
}

void DesktopShellIntegration::CreateDesktopShortcut(const QString& name) { qv::CreateDesktopShortcut(name, exe_); }

void DesktopShellIntegration::WindowMaximised(QWidget* window, bool maximised) {
    if (!window) return;
    Qt::WindowFlags flags = window->windowFlags();
    // For example, with a tray, an unmaximised window is a stay-on-top Tool and a maximised one a
    // plain Window. Unchanged flags return early, sparing a hide and show.
    flags.setFlag(Qt::WindowStaysOnTopHint, !maximised);
    // Maximised, the window shows on the taskbar again, as a big window would be lost without it.
    if (tray_) flags = (flags & ~Qt::WindowType_Mask) | (maximised ? Qt::Window : Qt::Tool);
    if (flags == window->windowFlags()) return;
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible) window->show();
}

}  // namespace qv
