// Work handed from any thread to the thread that made the hand-off (the main thread), run there in
// the order given. The tasks pass through a queue under a lock of the project's own: what a worker
// wrote before handing a task over is ordered before the task runs by that lock, not by the event
// loop's internals alone, which the thread sanitizer cannot see into.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace qv {

class ThreadHandOff final : public QObject {
    Q_OBJECT
public:
    explicit ThreadHandOff(QObject* parent = nullptr);

    // From any thread. Tasks still queued when the hand-off goes are dropped with it.
    void Post(std::function<void()> task);

private:
    Q_INVOKABLE void RunNext();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace qv
