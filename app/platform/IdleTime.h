// How long the user has left keyboard and mouse alone. On X11 the screen-saver
// extension knows it for the whole session; elsewhere only this application's
// own input events can be seen.
#pragma once

#include <QElapsedTimer>
#include <QObject>

namespace qv {

class IdleTime : public QObject {
public:
    explicit IdleTime(QObject* parent = nullptr);
    ~IdleTime() override;

    quint32 IdleMilliseconds() const;
    // True when the idle time is the session's, not just this application's.

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void* display_ = nullptr;
    void* info_ = nullptr;
    QElapsedTimer lastInput_;
};

}  // namespace qv
