// Ends the event loop on SIGTERM, SIGINT and SIGHUP, so a logout or a kill
// from the terminal takes the normal way out and the settings are written.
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

private:
    void OnSignal();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv
