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
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "app/platform/FolderTurn.h"

namespace qv {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kOpenRequest[] = "open ";
constexpr char kAnswer[] = "ok\n";
// "open ", the path and the line end.
constexpr qint64 kLongestRequest = 5 + SingleInstance::kLongestPath + 1;
constexpr qint64 kLongestAnswer = 64;
// A connection that asks nothing within this time is dropped.
constexpr int kIdleConnectionMs = 5000;

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

bool IsOwn(const struct stat& info, mode_t type) {
    return (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid();
}

bool IsSocketIn(int folderFd, const char* name) {
    struct stat info {};
    return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode);
}

QByteArray RequestFor(const QString& fileToOpen) {
    if (fileToOpen.isEmpty() || !SingleInstance::CanCarry(fileToOpen)) return kShowRequest;
    return kOpenRequest + fileToOpen.toUtf8() + '\n';
}

}  // namespace

bool PeerIsThisUser(qintptr socketDescriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return length == sizeof credentials && credentials.uid == ::geteuid();
}

bool SingleInstance::CanCarry(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    return path.startsWith(QLatin1Char('/')) && bytes.size() <= kLongestPath && QString::fromUtf8(bytes) == path &&
           !bytes.contains('\n') && !bytes.contains('\r') && !bytes.contains('\0');
}

SingleInstance::SingleInstance(MeetingFolder folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : SingleInstance(MeetingFolder::Given(folder), parent) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file, while the folder is still held
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::SocketPath() const {
    return folder_.Path() + QLatin1Char('/') + QLatin1String(MeetingFolder::kSocketName);
}

QString SingleInstance::LockPath() const {
    return folder_.Path() + QLatin1Char('/') + QLatin1String(MeetingFolder::kLockName);
}

SingleInstance::Role SingleInstance::Blocked(Problem problem, const QString& path, const QString& detail) {
    problem_ = problem;
    problemPath_ = path;
    problemDetail_ = detail;
    return Role::Blocked;
}

SingleInstance::Role SingleInstance::Claim(int timeoutMs, const QString& fileToOpen) {
    if (lockFd_ >= 0) return Role::First;
    problem_ = Problem::None;
    problemPath_.clear();
    problemDetail_.clear();
    if (!folder_.IsOpen()) {
        const bool notMade = folder_.LastProblem() == MeetingFolder::Problem::NotMade;
        return Blocked(notMade ? Problem::NotMade : Problem::NotPrivate, folder_.Path(), folder_.Detail());
    }
    address_ = folder_.SocketAddress();
    if (address_.isEmpty()) return Blocked(Problem::NotMade, SocketPath(), qt_error_string(ENAMETOOLONG));
    switch (TakeLock()) {
        case Lock::Taken:
            return Role::First;
        case Lock::Failed:
            return Blocked(Problem::InTheWay, LockPath());
        case Lock::Held:
            break;
    }
    return AskRunningCopy(timeoutMs, RequestFor(fileToOpen));
}

SingleInstance::Lock SingleInstance::TakeLock() {
    const int folder = folder_.Fd();
    const char* name = MeetingFolder::kLockName;
    // A round that finds something in the way clears the name and looks again.
    for (int round = 0; round < 3; ++round) {
        struct stat seen {};
        if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) == 0 && !IsOwn(seen, S_IFREG)) {
            if (!MoveAside(name)) return Lock::Failed;
            continue;
        }
        const int fd = ::openat(folder, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0) {
            if (errno == ELOOP || errno == EISDIR || errno == ENXIO) continue;  // changed since the look
            return Lock::Failed;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !IsOwn(opened, S_IFREG)) {
            ::close(fd);
            continue;
        }
        // The kernel drops the lock with the process, however it ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lockFd_ = fd;
            return Lock::Taken;
        }
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Lock::Held : Lock::Failed;
    }
    return Lock::Failed;
}

bool SingleInstance::MoveAside(const QByteArray& name) {
    const int folder = folder_.Fd();
    FolderTurn turn(folder);
    if (!turn.Taken()) return false;
    // Looked at again in the folder's turn: another start may have cleared it already.
    struct stat seen {};
    if (::fstatat(folder, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (name == MeetingFolder::kLockName && IsOwn(seen, S_IFREG)) return true;
    // Only the holder of the lock clears the socket's name: a socket there was left by a crash.
    if (name == MeetingFolder::kSocketName && IsOwn(seen, S_IFSOCK))
        return ::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT;
    return turn.MoveAside(name);
}

SingleInstance::Role SingleInstance::AskRunningCopy(int timeoutMs, const QByteArray& request) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running copy takes the lock before it listens: it may not listen yet. Only a socket is
    // connected to; a link or anything else at the name is left to the copy to clear.
    for (;;) {
        if (IsSocketIn(folder_.Fd(), MeetingFolder::kSocketName)) {
            socket.connectToServer(address_);
            if (socket.waitForConnected(Remaining(deadline))) break;
            socket.abort();
        }
        if (deadline.hasExpired()) {
            // Its holder may have ended meanwhile: then this start takes its place.
            if (TakeLock() == Lock::Taken) return Role::First;
            return Blocked(Problem::NoAnswer);
        }
        QThread::msleep(std::min(50, Remaining(deadline)));
    }
    if (!PeerIsThisUser(socket.socketDescriptor())) return Blocked(Problem::InTheWay, SocketPath());
    socket.write(request);
    // A copy holds the lock and listens: this start never goes on beside it, or two processes would write
    // the same settings. A copy whose main thread is stalled reads the request once it turns again.
    if (socket.waitForBytesWritten(Remaining(deadline))) {
        while (!socket.canReadLine() && socket.bytesAvailable() <= kLongestAnswer && !deadline.hasExpired()) {
            if (!socket.waitForReadyRead(Remaining(deadline))) break;
        }
        if (socket.canReadLine() || socket.state() == QLocalSocket::ConnectedState) return Role::HandedOver;
    }
    // It hung up unanswered: when that was its end, this start takes its place.
    return TakeLock() == Lock::Taken ? Role::First : Role::HandedOver;
}

bool SingleInstance::Listen() {
    if (server_) return true;
    if (lockFd_ < 0) return false;
    // A socket left by a copy that crashed (the lock says none runs now), or whatever else is there.
    if (!MoveAside(MeetingFolder::kSocketName)) {
        Blocked(Problem::InTheWay, SocketPath());
        return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(address_)) {
        delete server;
        Blocked(Problem::InTheWay, SocketPath());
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
        if (socket->bytesAvailable() > kLongestRequest) socket->abort();
        return;
    }
    QByteArray line = socket->readLine(kLongestRequest + 1);
    if (!line.endsWith('\n')) {
        socket->abort();
        return;
    }
    line.chop(1);
    QString fileToOpen;
    // An older start sends "show" alone, as does one given no file.
    if (line.trimmed() != QByteArrayLiteral("show")) {
        const QByteArray path = line.startsWith(kOpenRequest) ? line.mid(int(sizeof kOpenRequest) - 1) : QByteArray();
        fileToOpen = QString::fromUtf8(path);
        if (path.isEmpty() || !CanCarry(fileToOpen) || fileToOpen.toUtf8() != path) {
            socket->abort();
            return;
        }
    }
    socket->write(kAnswer);
    socket->disconnectFromServer();  // once the answer is written
    emit showRequested(fileToOpen);
}

}  // namespace qv
