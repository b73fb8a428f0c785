#include "app/platform/FolderTurn.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>
#include <cerrno>

namespace qv {

namespace {

// Moving something aside takes a moment; a start that cannot get the folder's turn in this time gives up.
constexpr int kFolderTurnMs = 2000;

}  // namespace

FolderTurn::FolderTurn(int folderFd)
    : folderFd_(folderFd), fd_(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    const QDeadlineTimer deadline(kFolderTurnMs);
    while (fd_ >= 0 && !taken_) {
        taken_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
        if (taken_ || errno != EWOULDBLOCK || deadline.hasExpired()) break;
        QThread::msleep(5);
    }
}

FolderTurn::~FolderTurn() {
    if (fd_ >= 0) ::close(fd_);  // lets the lock go
}

bool FolderTurn::MoveAside(const QByteArray& name) const {
    if (!taken_) return false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QByteArray aside =
            name + ".in-the-way-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        if (::renameat2(folderFd_, name.constData(), folderFd_, aside.constData(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace qv
