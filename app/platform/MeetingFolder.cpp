#include "app/platform/MeetingFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <utility>

#include "app/platform/FolderTurn.h"
#include "store/files/FileAccess.h"

namespace qv {

namespace {

// Inside the data folder; hidden, as the folders the file dialogs show there are the user's.
constexpr char kOwnFolderName[] = ".run";
// A round that finds something in the way moves it aside and looks again.
constexpr int kRounds = 3;

QString Reason(int error) { return qt_error_string(error); }

QString Listed(const struct stat& info) { return QString::fromLocal8Bit(AsListed(info).c_str()); }

}  // namespace

bool MeetingFolder::FitsSocket(const QByteArray& path) {
    return static_cast<std::size_t>(path.size()) + 2 <= sizeof(sockaddr_un{}.sun_path);
}

MeetingFolder MeetingFolder::ForUser(const QString& dataFolder) {
    // Never the runtime folder: a desktop session has one and a login over ssh may not, and both starts
    // must meet wherever they write the same settings.
    MeetingFolder own(QDir(dataFolder).filePath(QString::fromLatin1(kOwnFolderName)));
    own.OpenOwn(dataFolder);
    return own;
}

MeetingFolder MeetingFolder::Given(const QString& folder) {
    MeetingFolder given(folder);
    const QByteArray path = QFile::encodeName(folder);
    ::mkdir(path.constData(), 0700);  // the caller's folder, normally there already
    given.fd_ = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!given.IsOpen()) {
        given.Fail(Problem::NotMade, Reason(errno));
        return given;
    }
    struct stat info {};
    if (::fstat(given.fd_, &info) != 0)
        given.Fail(Problem::NotMade, Reason(errno));
    else if (!IsPrivateFolderOfMine(info))
        given.Fail(Problem::NotPrivate, Listed(info));
    return given;
}

bool MeetingFolder::OpenOwn(const QString& dataFolder) {
    const QByteArray parent = QFile::encodeName(dataFolder);
    if (!MakePrivateFolders(parent.toStdString())) {
        Fail(Problem::NotMade, Reason(errno));
        return false;
    }
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        Fail(Problem::NotMade, Reason(errno));
        return false;
    }
    const bool opened = OpenOwnIn(parentFd);
    ::close(parentFd);
    return opened;
}

bool MeetingFolder::OpenOwnIn(int parentFd) {
    for (int round = 0; round < kRounds; ++round) {
        fd_ = OpenPrivateFolder(parentFd, kOwnFolderName, O_NOFOLLOW);
        if (IsOpen()) return true;
        if (errno == ENOENT) {
            // Made 0700 and durable in the data folder; whatever came meanwhile is looked at next round.
            if (!MakePrivateFolders(QFile::encodeName(path_).toStdString()) && errno != ENOTDIR) break;
            continue;
        }
        if (errno != EACCES && errno != ENOTDIR && errno != ELOOP) break;
        // Looked at again in the data folder's turn: another start may have put it right already.
        FolderTurn turn(parentFd);
        struct stat seen {};
        if (::fstatat(parentFd, kOwnFolderName, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            break;
        }
        if (IsPrivateFolderOfMine(seen)) continue;
        if (!turn.MoveAside(kOwnFolderName)) {
            Fail(Problem::NotPrivate, Listed(seen));
            return false;
        }
    }
    const int error = errno;
    struct stat seen {};
    if (::fstatat(parentFd, kOwnFolderName, &seen, AT_SYMLINK_NOFOLLOW) == 0 && !IsPrivateFolderOfMine(seen))
        Fail(Problem::NotPrivate, Listed(seen));
    else
        Fail(Problem::NotMade, Reason(error));
    return false;
}

MeetingFolder::MeetingFolder(MeetingFolder&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      problem_(other.problem_),
      detail_(std::move(other.detail_)) {}

MeetingFolder& MeetingFolder::operator=(MeetingFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        problem_ = other.problem_;
        detail_ = std::move(other.detail_);
    }
    return *this;
}

MeetingFolder::~MeetingFolder() {
    if (fd_ >= 0) ::close(fd_);
}

void MeetingFolder::Fail(Problem problem, const QString& detail) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    problem_ = problem;
    detail_ = detail;
}

QString MeetingFolder::SocketAddress() const {
    if (!IsOpen()) return QString();
    const QByteArray path = QFile::encodeName(path_) + '/' + kSocketName;
    if (FitsSocket(path)) return QFile::decodeName(path);
    // Linux shows each descriptor of a process in /proc: a path through it reaches the folder itself,
    // however long the folder's own path is.
    const QByteArray through = "/proc/self/fd/" + QByteArray::number(fd_);
    struct stat viaProc {};
    struct stat held {};
    if (::stat(through.constData(), &viaProc) != 0 || ::fstat(fd_, &held) != 0 || viaProc.st_dev != held.st_dev ||
        viaProc.st_ino != held.st_ino)
        return QString();
    return QFile::decodeName(through + '/' + kSocketName);
}

}  // namespace qv
