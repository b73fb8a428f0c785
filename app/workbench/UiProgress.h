// Long store work in the workbench (CSV import and export, re-keying, a large sync answer): once it
// has run for half a second a bar over the window says how far it got, and the window repaints.
// The store keeps its transaction open meanwhile, so nothing may reach it: user input and socket
// notifiers are not read while repainting, what the cloud module hands to the main thread and the
// idle lock wait until the work is done, and a second start of work is refused.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>

#include "store/support/StoreSinks.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace qv {

class ProgressOverlay;

class UiProgress final : public ProgressSink {
public:
    UiProgress();
    ~UiProgress() override;

    // Runs one store operation with the caption shown over the bar; false (work not run) while
    // other work runs.
    bool Run(const QString& caption, const std::function<void()>& work);
    bool Busy() const { return running_; }

    void Progress(std::size_t done, std::size_t total) override;

    // The overlay while it is shown, else null; for tests.
    QWidget* Overlay() const;
    // For tests: the wait before the bar shows (500 ms).
    void SetDelay(int ms) { delayMs_ = ms; }
    // For tests: called after every repaint while work runs.
    void SetRepaintHook(std::function<void()> hook) { hook_ = std::move(hook); }

    // Runs task now, or queues it behind the tasks held back before it; dropped once context goes.
    void RunWhenFree(QObject* context, std::function<void()> task);

private:
    void Show();
    void Hide();
    void AbsorbHeldInput();
    void DrainHeld();

    struct HeldTask {
        bool bound;  // a task given no context runs whatever goes
        QPointer<QObject> context;
        std::function<void()> task;
    };

    ProgressOverlay* overlay_ = nullptr;
    QLabel* caption_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QString text_;
    QElapsedTimer clock_;
    qint64 lastPaint_ = -1;
    int delayMs_ = 500;
    bool running_ = false;
    bool pumping_ = false;
    std::function<void()> hook_;
    // What waited for the store, in the order it came; run at the first loop turn after the work.
    std::deque<HeldTask> held_;
    bool drainPosted_ = false;
    QObject drainContext_;
};

// The workbench's one progress sink; null outside a run.
extern UiProgress* StoreProgress;

// work's result, run under the progress with the caption; false, not run, while other work runs, and the
// user is told the store is busy.
bool WithProgress(const QString& caption, const std::function<bool()>& work);

// Runs task now, or once the store work under way is done; held tasks run in the order they came.
void WhenStoreIsFree(QObject* context, std::function<void()> task);

}  // namespace qv
