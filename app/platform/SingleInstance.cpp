#include "app/platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>

namespace qv {

namespace {

constexpr char kRequest[] = "show\n";
constexpr char kAnswer[] = "ok\n";
constexpr qint64 kLongestLine = 64;
// A connection that asks nothing within this time is dropped.
constexpr int kIdleConnectionMs = 5000;

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace

bool PeerIsThisUser(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return length == sizeof credentials && credentials.uid == ::geteuid();
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent),
      folder_(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::SocketPath() const { return folder_ + QStringLiteral("/quivra.socket"); }

QString SingleInstance::LockPath() const { return folder_ + QStringLiteral("/quivra.lock"); }

SingleInstance::Role SingleInstance::Claim(int timeoutMs) {
    if (folder_.isEmpty() || lockFd_ >= 0) return lockFd_ >= 0 ? Role::First : Role::Alone;
    const QByteArray folder = QFile::encodeName(folder_);
    ::mkdir(folder.constData(), 0700);  // the runtime folder normally exists, private to the user
    int error = 0;
    if (TakeLock(&error)) return Role::First;
    if (error != EWOULDBLOCK) return Role::Alone;
    return AskRunningCopy(timeoutMs);
}

bool SingleInstance::TakeLock(int* error) {
    const QByteArray path = QFile::encodeName(LockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    // The kernel drops the lock with the process, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        return true;
    }
    *error = errno;
    ::close(fd);
    return false;
}

SingleInstance::Role SingleInstance::AskRunningCopy(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running copy takes the lock before it listens: it may not listen yet.
    for (;;) {
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(Remaining(deadline))) break;
        socket.abort();
        if (deadline.hasExpired()) return Role::Alone;
        QThread::msleep(std::min(50, Remaining(deadline)));
    }
    if (!PeerIsThisUser(socket.socketDescriptor())) return Role::Alone;
    socket.write(kRequest);
    // A copy holds the lock and listens: this start never goes on beside it, or two processes would write
    // the same settings. A copy whose main thread is stalled reads the request once it turns again.
    if (socket.waitForBytesWritten(Remaining(deadline))) {
        while (!socket.canReadLine() && socket.bytesAvailable() <= kLongestLine && !deadline.hasExpired()) {
            if (!socket.waitForReadyRead(Remaining(deadline))) break;
        }
        if (socket.canReadLine() || socket.state() == QLocalSocket::ConnectedState) return Role::HandedOver;
    }
    // It hung up unanswered: when that was its end, this start takes its place.
    int error = 0;
    return TakeLock(&error) ? Role::First : Role::HandedOver;
}

bool SingleInstance::Listen() {
    if (server_) return true;
    if (lockFd_ < 0) return false;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a copy that crashed: the lock says none runs now.
    QLocalServer::removeServer(SocketPath());
    if (!server->listen(SocketPath())) {
        delete server;
        return false;
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    return true;
}

void SingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnRequest(socket); });
        if (socket->bytesAvailable() > 0) OnRequest(socket);
    }
}

void SingleInstance::OnRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestLine) socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kLongestLine + 1).trimmed();
    if (line != QByteArrayLiteral("show")) {
        socket->abort();
        return;
    }
    socket->write(kAnswer);
    socket->disconnectFromServer();  // once the answer is written
    emit showRequested();
}

}  // namespace qv
