// Turns SIGTERM, SIGINT and SIGHUP into a request to end the run, delivered on the event loop, so a
// logout or a kill from the terminal takes the normal way out and the settings are written.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace qv {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool IsInstalled() const { return notifier_ != nullptr; }

signals:
    // Once per turn of the event loop however many signals came; whoever runs the program ends it.
    void endRequested();

private:
    void OnSignal();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv
