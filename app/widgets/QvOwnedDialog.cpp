#include "app/widgets/QvOwnedDialog.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace qv {

namespace {

constexpr char kWaiting[] = "qvWaitsForWindow";

bool OnScreen(QWidget* window) {
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

bool OnTop(const QWidget* widget) { return widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// The dialog takes the window's stay-on-top state and becomes its transient child. A dialog made before
// its window had a native handle would not know it: Qt sets the transient parent only from a parent that
// exists natively, and without it an X11 window manager stacks the dialog as a window of its own, under a
// window kept on top.
void Attach(QDialog* dialog, QWidget* window) {
    if (dialog->parentWidget() != window) dialog->setParent(window, dialog->windowFlags() | Qt::Dialog);
    if (OnTop(dialog) != OnTop(window)) dialog->setWindowFlag(Qt::WindowStaysOnTopHint, OnTop(window));
    window->winId();
    dialog->winId();
    if (QWindow* own = dialog->windowHandle()) own->setTransientParent(window->windowHandle());
}

void Raise(QDialog* dialog, QWidget* focus) {
    dialog->raise();
    dialog->activateWindow();
    if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
}

// Lives as a child of the dialog. While the dialog waits, it waits for the window to be shown and then
// exposed (mapped by the window manager) and opens the dialog then. Once the dialog is open, it follows
// the window: the window makes its native window anew when its stay-on-top state changes (maximised),
// and the dialog is attached to the new one, with the new state.
class WindowWatch : public QObject {
public:
    WindowWatch(QDialog* dialog, QWidget* window, const DialogOpening& how)
        : QObject(dialog), dialog_(dialog), window_(window), how_(how) {
        window->installEventFilter(this);
        Follow();
        QObject::connect(dialog, &QDialog::finished, this, [this] {
            // Answered, or cancelled before it could show: nothing is left to open or follow.
            if (dialog_) dialog_->setProperty(kWaiting, false);
            deleteLater();
        });
    }

    void Open() {
        dialog_->setProperty(kWaiting, false);
        Attach(dialog_, window_);
        if (how_.modal) {
            dialog_->open();
        } else {
            // A message box makes itself modal to the whole application.
            dialog_->setWindowModality(Qt::NonModal);
            dialog_->show();
        }
        Raise(dialog_, how_.focus);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window blocked by its open question hands the keyboard on to it, as Qt does on X11 by
        // itself, whichever way the window came to be activated.
        if (watched == window_ && event->type() == QEvent::WindowActivate && how_.modal && dialog_ &&
            !WaitsForWindow(dialog_) && dialog_->isVisible())
            QMetaObject::invokeMethod(dialog_, &QWidget::activateWindow, Qt::QueuedConnection);
        if (watched == window_ && event->type() == QEvent::Show) {
            Follow();
            if (dialog_ && !WaitsForWindow(dialog_) && dialog_->isVisible())
                QMetaObject::invokeMethod(this, &WindowWatch::Reattach, Qt::QueuedConnection);
        }
        if (watched == handle_ && event->type() == QEvent::Expose)
            QMetaObject::invokeMethod(this, &WindowWatch::OpenWhenOnScreen, Qt::QueuedConnection);
        return false;
    }

private:
    void Follow() {
        QWindow* handle = window_ ? window_->windowHandle() : nullptr;
        if (handle == handle_) return;
        if (handle_) handle_->removeEventFilter(this);
        handle_ = handle;
        if (handle_) handle_->installEventFilter(this);
    }

    void OpenWhenOnScreen() {
        if (dialog_ && window_ && WaitsForWindow(dialog_) && OnScreen(window_)) Open();
    }

    void Reattach() {
        if (!dialog_ || !window_ || !dialog_->isVisible()) return;
        QWindow* own = dialog_->windowHandle();
        if (own && own->transientParent() == window_->windowHandle() && OnTop(dialog_) == OnTop(window_)) return;
        // The window manager reads both when the dialog is mapped: it is shown again, still open.
        Attach(dialog_, window_);
        dialog_->show();
        Raise(dialog_, how_.focus);
    }

    QPointer<QDialog> dialog_;
    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    DialogOpening how_;
};

}  // namespace

void OpenOverWindow(QDialog* dialog, QWidget* window, const DialogOpening& how) {
    if (!dialog) return;
    if (!window) {
        if (how.modal)
            dialog->open();
        else
            dialog->show();
        return;
    }
    window = window->window();
    if (dialog->parentWidget() != window) dialog->setParent(window, dialog->windowFlags() | Qt::Dialog);
    auto* watch = new WindowWatch(dialog, window, how);
    if (!how.waitForWindow || OnScreen(window))
        watch->Open();
    else
        dialog->setProperty(kWaiting, true);
}

bool WaitsForWindow(const QDialog* dialog) { return dialog && dialog->property(kWaiting).toBool(); }

}  // namespace qv
