#include "app/workbench/UiProgress.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "app/window/TMainForm.h"
#include "app/workbench/TDataModuleUi.h"
#include "store/collection/TDataModuleDb.h"

namespace qv {

UiProgress* StoreProgress = nullptr;

namespace {
constexpr int kRepaintMs = 50;   // often enough to look alive, seldom enough to cost nothing
constexpr int kBarRange = 1000;  // the bar counts in thousandths, whatever the unit of the work

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Covers its window whatever the window's size; while absorbing, no click, key or shortcut
// reaches that window (the window system's own window included).
class ProgressOverlay final : public QWidget {
public:
    explicit ProgressOverlay(QWidget* window) : QWidget(window) { window->installEventFilter(this); }

    void SetAbsorbing(bool on) {
        if (on == absorbing_) return;
        absorbing_ = on;
        if (on)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        if (!absorbing_ || !IsUserInput(event->type())) return false;
        // Shortcuts go to their own objects, not to a widget of the window.
        if (event->type() == QEvent::Shortcut) return true;
        QWidget* window = this->window();
        if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == window;
        return watched == static_cast<QObject*>(window->windowHandle());
    }

private:
    bool absorbing_ = false;
};

UiProgress::UiProgress() { StoreProgress = this; }

UiProgress::~UiProgress() {
    if (StoreProgress == this) StoreProgress = nullptr;
}

bool UiProgress::Run(const QString& caption, const std::function<void()>& work) {
    if (running_) return false;
    running_ = true;
    text_ = caption;
    clock_.start();
    lastPaint_ = -1;
    struct Done {
        UiProgress& progress;
        ~Done() {
            progress.AbsorbHeldInput();
            progress.Hide();
            progress.running_ = false;
            progress.DrainHeld();
        }
    } done{*this};
    work();
    return true;
}

void UiProgress::Progress(std::size_t done, std::size_t total) {
    if (!running_ || pumping_ || !MainForm) return;
    const qint64 now = clock_.elapsed();
    if (now < delayMs_) return;
    if (lastPaint_ >= 0 && now - lastPaint_ < kRepaintMs && done < total) return;
    lastPaint_ = now;
    Show();
    const int value = total > 0 ? static_cast<int>(static_cast<double>(std::min(done, total)) / total * kBarRange) : 0;
    bar_->setValue(value);
    caption_->setText(total > 0 ? QStringLiteral("%1  %2 %").arg(text_).arg(value / 10) : text_);
    // Paint and layout only: no input, no socket, and what the cloud module posts waits (WhenStoreIsFree).
    pumping_ = true;
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    overlay_->repaint();
    pumping_ = false;
    if (hook_) hook_();
}

QWidget* UiProgress::Overlay() const { return overlay_ && overlay_->isVisible() ? overlay_ : nullptr; }

void UiProgress::Show() {
    if (!overlay_) {
        overlay_ = new ProgressOverlay(MainForm);
        overlay_->setObjectName(QStringLiteral("LayoutProgress"));
        overlay_->setAttribute(Qt::WA_StyledBackground);
        overlay_->setStyleSheet(QStringLiteral("#LayoutProgress { background: rgba(255, 255, 255, 230); }"));
        auto* layout = new QVBoxLayout(overlay_);
        layout->addStretch();
        caption_ = new QLabel(overlay_);
        caption_->setAlignment(Qt::AlignCenter);
        bar_ = new QProgressBar(overlay_);
        bar_->setRange(0, kBarRange);
        bar_->setTextVisible(false);
        layout->addWidget(caption_);
        layout->addWidget(bar_);
        layout->addStretch();
        layout->setContentsMargins(40, 0, 40, 0);
        // The overlay takes every click and key that could reach the window under it.
        overlay_->setFocusPolicy(Qt::StrongFocus);
    }
    if (overlay_->isVisible()) return;
    overlay_->setGeometry(MainForm->rect());
    overlay_->raise();
    overlay_->show();
    overlay_->layout()->activate();
}

void UiProgress::AbsorbHeldInput() {
    if (!overlay_ || !overlay_->isVisible()) return;
    // The clicks and keys held back while the bar showed were aimed at it: delivered while it is
    // still up, they reach nothing instead of the rows and buttons under it. Still busy meanwhile,
    // so what the delivery sets off waits for the store as before.
    overlay_->SetAbsorbing(true);
    QApplication::processEvents();
    overlay_->SetAbsorbing(false);
}

void UiProgress::Hide() {
    if (overlay_) overlay_->hide();
}

bool WithProgress(const QString& caption, const std::function<bool()>& work) {
    bool result = false;
    if (!StoreProgress) return work();
    if (!StoreProgress->Run(caption, [&] { result = work(); })) {
        // An answer given while other work holds the store (a click held back under its bar) starts
        // nothing: the user is told, instead of seeing the question go as if it had been done.
        if (DataModuleUi) DataModuleUi->ShowPrompt(ToQ(Text(kMsgStoreBusy)));
        return false;
    }
    return result;
}

void UiProgress::RunWhenFree(QObject* context, std::function<void()> task) {
    // Behind what is held already, even once the work is done: a task never overtakes an older one.
    if (!running_ && held_.empty()) {
        task();
        return;
    }
    held_.push_back({context != nullptr, context, std::move(task)});
    DrainHeld();
}

void UiProgress::DrainHeld() {
    if (running_ || held_.empty() || drainPosted_) return;
    // Not from inside Run: its caller finishes its own steps before anything held runs.
    drainPosted_ = true;
    QMetaObject::invokeMethod(
        &drainContext_,
        [this] {
            drainPosted_ = false;
            // A task that starts store work leaves the rest for the drain at that work's end.
            while (!running_ && !held_.empty()) {
                HeldTask next = std::move(held_.front());
                held_.pop_front();
                if (!next.bound || next.context) next.task();
            }
        },
        Qt::QueuedConnection);
}

void WhenStoreIsFree(QObject* context, std::function<void()> task) {
    if (!StoreProgress) {
        task();
        return;
    }
    StoreProgress->RunWhenFree(context, std::move(task));
}

}  // namespace qv
