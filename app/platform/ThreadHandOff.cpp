#include "app/platform/ThreadHandOff.h"

#include <utility>

namespace qv {

ThreadHandOff::ThreadHandOff(QObject* parent) : QObject(parent) {}

void ThreadHandOff::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // One call per task, by name: the event that carries it is Qt's own, and holds nothing of the task.
    QMetaObject::invokeMethod(this, "RunNext", Qt::QueuedConnection);
}

void ThreadHandOff::RunNext() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
}

}  // namespace qv
