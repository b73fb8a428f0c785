// Files that hold user data or settings: created 0600 whatever the umask, and written so that a crash
// at any moment leaves the old or the new content whole (a temporary beside the file, fsync, rename).
// A temporary is locked (flock) for as long as its writer has it open, so one whose lock can be taken
// was left by a writer that died, and the next write, creation or open in its folder removes it.
// One unit of the store's file access: callers include store/files/FileAccess.h, which says of each
// entry point what it follows, what it refuses and whether it may touch the open collection's file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "store/files/SafePaths.h"

namespace qv {

// A new file that only its owner can read: O_EXCL, never through a link, mode 0600 whatever the
// umask. The open descriptor (read and write), or -1 with errno set (EEXIST when a name is there).
int CreatePrivateFile(const std::string& path);

// A new empty private file beside target, named target's name + ".qvtmp-" + six random letters or digits,
// not hidden, and locked while the descriptor stays open. Its descriptor, or -1 with errno set; tempPath
// receives its path.
int CreatePrivateTempBeside(const std::string& target, std::string& tempPath);

// Removes the temporaries in folder that killed writers left, whatever file they were made for: named
// with the mark CreatePrivateTempBeside gives, regular files of the user's own, and not locked by a
// writer. Leaves everything else. Every write, creation and open in a folder calls it first.
void RemoveStaleTemporaries(const std::string& folder);

// fsync of a file's content, and of the folder that holds path's name, so that a new name survives
// a crash of the machine as well as of the process. A folder the user may not read cannot be asked
// to sync; that alone is no failure.
bool SyncFile(const std::string& path);
bool SyncFolderOf(const std::string& path);

// Gives from's file the name to in one step, but only when nothing has that name: false with errno
// EEXIST otherwise, and from is left as it was. The folder is synced afterwards; when that fails, the
// new name is taken away again and the result is false.
bool MoveIntoPlaceNoReplace(const std::string& from, const std::string& to);
// Gives from's file the name to in one step, replacing what was there; the folder is synced afterwards.
// False when either fails; from no longer exists when the rename itself went through.
bool MoveIntoPlace(const std::string& from, const std::string& to);

// The whole new content of a file, written in pieces: a private file beside it that has no name until
// its content is whole and synced (a private, locked, named temporary where the file system cannot do
// that), then given the file's name. Nothing of it stays behind when the writer goes without Commit.
// An existing file keeps its mode or a narrower one (never more than 0600); a link at the path is written
// through, not replaced, where FollowLinks follows it; a file the user may not write, another user's file
// and anything but a regular file are refused, at the open and again when the content takes the name.
class PrivateFileWriter {
public:
    PrivateFileWriter() = default;
    ~PrivateFileWriter();
    PrivateFileWriter(const PrivateFileWriter&) = delete;
    PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

    bool Open(const std::string& path);
    bool Write(std::string_view bytes);
    // Synced, named, the folder synced: true when the file holds the content for good.
    bool Commit();

    const FileFailure& Failure() const { return failure_; }

private:
    bool Fail(FileRefusal kind, const std::string& text);
    // False (having failed the write) when what stands at name may not be replaced.
    bool Refuse(const struct stat& info, int folder, const char* name);
    // What stands at the name now, judged as the open judged it unless it still is the file seen then.
    bool TargetCheckedAgain();
    bool NameUnnamed();
    bool NameTemporary();
    void Abandon();

    std::string path_;
    std::string target_;  // where the content goes once links are followed
    std::string temp_;    // the named temporary, when the file system has no unnamed files
    int folder_ = -1;     // a path handle of the target's folder
    int fd_ = -1;
    unsigned mode_ = 0600;
    bool replaces_ = false;  // a file is at the target
    struct stat seen_ {};    // that file, as the open or the last check saw it
    FileFailure failure_;
};

// Makes bytes the whole new content of path through a PrivateFileWriter. False with a message in error on
// failure; path is then as it was, unless only the folder's sync failed after the file took its name.
bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);
// The same, with why it failed.
bool WritePrivateFile(const std::string& path, std::string_view bytes, FileFailure& failure);

// The steps of a private write, in order, for tests that stop a writer at each of them.
enum class PrivateWriteStep { kTemporaryMade, kWritten, kSynced, kNamed, kInPlace, kFolderSynced };

// The file layer under private files, replaced by tests only: a disk whose syncs fail, a file system
// without unnamed files, a writer stopped at a given step. Null members keep the system's own.
struct PrivateFileSeams {
    int (*syncFile)(int fd) = nullptr;
    int (*syncFolder)(int fd) = nullptr;
    bool noUnnamedFiles = false;
    void (*atStep)(PrivateWriteStep step) = nullptr;
};
// Replaces the seams; the default-made struct restores the system's own.
void SetPrivateFileSeams(const PrivateFileSeams& seams);

}  // namespace qv
