// A folder's own lock, held while a name in it is cleared: two starts never move aside each other's new
// lock file, socket or folder. What is moved keeps its content under a name of its own.
#pragma once

#include <QByteArray>

namespace qv {

class FolderTurn {
public:
    // folderFd: the folder, held open by the caller. Waits a moment for a turn another start holds.
    explicit FolderTurn(int folderFd);
    ~FolderTurn();
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

    bool Taken() const { return taken_; }
    // Renames name in the folder to name.in-the-way-<random>, never over anything; only in the turn.
    bool MoveAside(const QByteArray& name) const;

private:
    int folderFd_;
    int fd_;  // an open of its own: the lock belongs to it, not to the caller's descriptor
    bool taken_ = false;
};

}  // namespace qv
