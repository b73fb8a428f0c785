// One running copy per data folder. The first start holds a lock file in the folder where the copies
// meet and listens on a local socket beside it at once; a later start (the file association starts one)
// asks that copy to show its window, or to open the file it was given, and ends. The folder is private to
// the user (MeetingFolder), and each side checks that the other end of the socket belongs to the same
// user. The lock is the kernel's, so a crash leaves nothing that blocks the next start, and a socket left
// behind by a crash is replaced. Whatever else stands at either name (a folder, a link, a FIFO, another
// user's file) is never followed nor waited on: it is moved aside under a name of its own, so nothing in
// it is lost.
#pragma once

#include <QObject>
#include <QString>

#include "app/platform/MeetingFolder.h"

class QLocalServer;
class QLocalSocket;

namespace qv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,       // this start holds the lock: it runs and, once Listen() is called, takes requests
        HandedOver,  // the running copy took the request: this start ends
        Blocked,     // neither: this start must end without running; Problem() says why
    };
    enum class Problem {
        None,
        NoAnswer,    // a copy holds the lock but takes no request
        InTheWay,    // the lock or the socket cannot be used, nor what stands there moved aside (ProblemPath())
        NotMade,     // the folder or its socket cannot be made (ProblemPath(); ProblemDetail(): the system's reason)
        NotPrivate,  // no private folder of the user's at ProblemPath(), nor can what is there be moved aside
                     // (ProblemDetail(): what, as ls shows it)
    };

    // The longest path a request carries, in UTF-8 bytes.
    static constexpr int kLongestPath = 4096;

    // Meets later starts in folder (MeetingFolder::ForUser for the user's own place).
    explicit SingleInstance(MeetingFolder folder, QObject* parent = nullptr);
    // Meets them in folder as given, made when missing.
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks the copy that holds it to show itself (and to open fileToOpen, an absolute
    // path, when one is given), waiting at most timeoutMs for it to listen and answer. Once the request
    // reached a listening copy, this start ends even without an answer.
    Role Claim(int timeoutMs = 5000, const QString& fileToOpen = QString());
    // Starts taking the requests of later starts (after Claim gave First); false when the socket cannot
    // be made, and Problem() then says so.
    bool Listen();

    Problem LastProblem() const { return problem_; }
    QString ProblemPath() const { return problemPath_; }
    QString ProblemDetail() const { return problemDetail_; }

    QString SocketPath() const;
    QString LockPath() const;

    // Whether a request can carry path: absolute, at most kLongestPath bytes, no line break or NUL.
    static bool CanCarry(const QString& path);

signals:
    // A later start of the same user asked for the window; fileToOpen is empty when it named no file.
    void showRequested(const QString& fileToOpen);

private:
    enum class Lock { Taken, Held, Failed };

    Lock TakeLock();
    Role AskRunningCopy(int timeoutMs, const QByteArray& request);
    bool MoveAside(const QByteArray& name);
    Role Blocked(Problem problem, const QString& path = QString(), const QString& detail = QString());
    void OnNewConnection();
    void OnRequest(QLocalSocket* socket);

    MeetingFolder folder_;
    QString address_;  // what bind and connect take for the socket
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    Problem problem_ = Problem::None;
    QString problemPath_;
    QString problemDetail_;
};

// Whether the process at the other end of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr socketDescriptor);

}  // namespace qv
