#include "app/platform/SingleInstance.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>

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
// Moving something aside takes a moment; a start that cannot get the folder's turn in this time gives up.
constexpr int kFolderTurnMs = 2000;

int Remaining(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

bool IsOwn(const struct stat& info, mode_t type) {
    return (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid();
}

bool IsSocketAt(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

QByteArray RequestFor(const QString& fileToOpen) {
    if (fileToOpen.isEmpty() || !SingleInstance::CanCarry(fileToOpen)) return kShowRequest;
    return kOpenRequest + fileToOpen.toUtf8() + '\n';
}

// The folder's own lock, held while a name in it is cleared: two starts never move aside each other's
// new lock file.
class FolderTurn {
public:
    explicit FolderTurn(const QByteArray& folder)
        : fd_(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        const QDeadlineTimer deadline(kFolderTurnMs);
        while (fd_ >= 0 && !taken_) {
            taken_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
            if (taken_ || errno != EWOULDBLOCK || deadline.hasExpired()) break;
            QThread::msleep(5);
        }
    }
    ~FolderTurn() {
        if (fd_ >= 0) ::close(fd_);  // lets the lock go
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;
    bool Taken() const { return taken_; }

private:
    int fd_;
    bool taken_ = false;
};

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

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent),
      folder_(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::SocketPath() const { return folder_ + QStringLiteral("/quivra.socket"); }

QString SingleInstance::LockPath() const { return folder_ + QStringLiteral("/quivra.lock"); }

SingleInstance::Role SingleInstance::Blocked(Problem problem, const QString& path) {
    problem_ = problem;
    problemPath_ = path;
    return Role::Blocked;
}

SingleInstance::Role SingleInstance::Claim(int timeoutMs, const QString& fileToOpen) {
    if (lockFd_ >= 0) return Role::First;
    problem_ = Problem::None;
    problemPath_.clear();
    if (folder_.isEmpty()) return Blocked(Problem::NoFolder);
    const QByteArray folder = QFile::encodeName(folder_);
    ::mkdir(folder.constData(), 0700);  // the runtime folder normally exists, private to the user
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
    const QByteArray path = QFile::encodeName(LockPath());
    // A round that finds something in the way clears the name and looks again.
    for (int round = 0; round < 3; ++round) {
        struct stat seen {};
        if (::lstat(path.constData(), &seen) == 0 && !IsOwn(seen, S_IFREG)) {
            if (!MoveAside(LockPath())) return Lock::Failed;
            continue;
        }
        const int fd =
            ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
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

bool SingleInstance::MoveAside(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    FolderTurn turn(QFile::encodeName(folder_));
    if (!turn.Taken()) return false;
    // Looked at again in the folder's turn: another start may have cleared it already.
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0) return errno == ENOENT;
    if (path == LockPath() && IsOwn(seen, S_IFREG)) return true;
    // Only the holder of the lock clears the socket's name: a socket there was left by a crash.
    if (path == SocketPath() && IsOwn(seen, S_IFSOCK)) return ::unlink(name.constData()) == 0 || errno == ENOENT;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray aside =
            name + ".in-the-way-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        if (::renameat2(AT_FDCWD, name.constData(), AT_FDCWD, aside.constData(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

SingleInstance::Role SingleInstance::AskRunningCopy(int timeoutMs, const QByteArray& request) {
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray socketName = QFile::encodeName(SocketPath());
    QLocalSocket socket;
    // The running copy takes the lock before it listens: it may not listen yet. Only a socket is
    // connected to; a link or anything else at the name is left to the copy to clear.
    for (;;) {
        if (IsSocketAt(socketName)) {
            socket.connectToServer(SocketPath());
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
    if (!MoveAside(SocketPath())) {
        Blocked(Problem::InTheWay, SocketPath());
        return false;
    }
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(SocketPath())) {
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
