// One running copy per user. The first start holds a lock file in the user's runtime folder and listens
// on a local socket beside it; a later start (the file association starts one) asks that copy to show its
// window and ends. Both live in a folder private to the user, and each side checks that the other end of
// the socket belongs to the same user. The lock is the kernel's, so a crash leaves nothing that blocks the
// next start, and a socket left behind by a crash is replaced.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace qv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,       // this start holds the lock: it runs and, once Listen() is called, takes requests
        HandedOver,  // the running copy took the request to show itself: this start ends
        Alone,       // no runtime folder, or no copy listens although the lock is held: this start runs on its own
    };

    // folder: where the lock and the socket live; empty: the user's runtime folder.
    explicit SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the copy that holds it to show itself, waiting at most timeoutMs for it to
    // listen and answer. Once the request reached a listening copy, this start ends even without an answer.
    Role Claim(int timeoutMs = 5000);
    // Starts taking the requests of later starts (after Claim gave First); false when the socket fails.
    bool Listen();

    QString SocketPath() const;
    QString LockPath() const;

signals:
    // A later start of the same user asked for the window.
    void showRequested();

private:
    bool TakeLock(int* error);
    Role AskRunningCopy(int timeoutMs);
    void OnNewConnection();
    void OnRequest(QLocalSocket* socket);

    QString folder_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

// Whether the process at the other end of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr socketDescriptor);

}  // namespace qv
