// The pieces a whole-file write of user data or settings is made of (PrivateFileWriter puts them
// together): files created 0600 whatever the umask, temporaries beside the file, fsync and rename, so that
// a crash at any moment leaves the old or the new content whole. A temporary bears a mark that no file of
// the user carries (an extended attribute holding its own name) and is locked (flock) for as long as its
// writer has it open, so a marked one whose lock can be taken was left by a writer that died, and the next
// write, creation or open in its folder removes it. A name alone never makes a file ours.
// One unit of the store's file access: callers include store/files/FileAccess.h, which says of each
// entry point what it follows, what it refuses and whether it may touch the open collection's file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "store/files/SafePaths.h"

namespace qv {

inline constexpr mode_t kPrivateMode = 0600;

// A new file that only its owner can read: O_EXCL, never through a link, mode 0600 whatever the
// umask. The open descriptor (read and write), or -1 with errno set (EEXIST when a name is there).
int CreatePrivateFile(const std::string& path);

// A new empty private file beside target, named target's name + ".qvtmp-" + six random letters or digits,
// not hidden, marked as a temporary (where the file system keeps extended attributes) and locked while the
// descriptor stays open. Its descriptor, or -1 with errno set; tempPath receives its path. Where no lock
// can be taken (ENOLCK) the file it made is removed again and the result is -1.
int CreatePrivateTempBeside(const std::string& target, std::string& tempPath);

// Whether a name is a temporary's (any file's name + ".qvtmp-" + six letters or digits, with or without a
// "." before it). A name says nothing of who made a file: no collection or export is made or opened under
// such a name, so that nothing the user keeps looks like what killed work left.
bool IsTemporaryName(std::string_view name);

// The mark of a temporary: this extended attribute, which no file the user makes or names carries,
// holding the name the temporary is made under (which no longer fits once the file has another).
inline constexpr char kTemporaryMark[] = "user.quivra.temporary";
// Sets the mark on a descriptor, before the file has a name or any content. False where the file system
// keeps no such attributes: the temporary is then removed only by its writer, and one a crash left stays
// for the user to see.
bool MarkTemporary(int fd, const std::string& name);
// Takes the mark away once the file holds its content under the name it was written for.
void UnmarkTemporary(int fd);

// Removes the temporaries in folder that killed writers left, whatever file they were made for: named as
// temporaries, regular files of the user's own that bear the mark of their own name, and not locked by a
// writer. Leaves everything else: a file without the mark, or whose mark cannot be read, or whose lock
// cannot be taken. Every write, creation and open in a folder calls it first.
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

// The steps of a private write, in order, for tests that stop a writer at each of them.
enum class PrivateWriteStep { kTemporaryMade, kWritten, kSynced, kNamed, kInPlace, kFolderSynced };

// The file layer under private files, replaced by tests only: a disk whose syncs fail, a file system
// without unnamed files, without locks (flock fails with ENOLCK) or without extended attributes, a writer
// stopped at a given step. Null members keep the system's own.
struct PrivateFileSeams {
    int (*syncFile)(int fd) = nullptr;
    int (*syncFolder)(int fd) = nullptr;
    bool noUnnamedFiles = false;
    bool noLocks = false;
    bool noAttributes = false;
    void (*atStep)(PrivateWriteStep step) = nullptr;
};
// Replaces the seams; the default-made struct restores the system's own.
void SetPrivateFileSeams(const PrivateFileSeams& seams);
const PrivateFileSeams& PrivateFileSeamsInForce();

// On descriptors the writer beside this unit holds. A new private temporary in folder for the file called
// name, marked, and locked for as long as it stays open; made receives its name. Where the lock cannot be
// taken, nothing stays of it and the result is -1 with that errno.
int MakeLockedTemp(int folder, const std::string& name, std::string& made);
// flock, or ENOLCK where a test put a file system without locks in place.
int LockDescriptor(int fd, int operation);
// A name beside the file called name that bears the temporaries' mark and that nobody uses yet, most likely.
std::string TempNameFor(const std::string& name);
// fsync, or the seam a test put in its place.
int SyncDescriptor(int fd);
// Gives from (in fromFolder) the name to (in toFolder) only when nothing has it: false with errno EEXIST
// otherwise. Where the file system has no such rename, a hard link is as exclusive; without those either,
// a check right before the rename.
bool RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to);

}  // namespace qv
