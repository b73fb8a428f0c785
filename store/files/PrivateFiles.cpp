#include "store/files/PrivateFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv {

namespace {

// A temporary's name: the file's name + this + six letters or digits. The name is not hidden: an export's
// temporary holds plain text, and a user looking at the folder after a crash must see it. Older builds put
// a "." before the name; their leftovers bear no mark and stay.
constexpr std::string_view kTempMark = ".qvtmp-";
constexpr std::size_t kRandomLetters = 6;

PrivateFileSeams g_seams;

int SyncFolderFd(int fd) { return g_seams.syncFolder != nullptr ? g_seams.syncFolder(fd) : ::fsync(fd); }

void CloseKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

bool IsTemporaryName(std::string_view entry) {
    if (entry.size() <= kTempMark.size() + kRandomLetters) return false;
    const std::string_view head = entry.substr(0, entry.size() - kTempMark.size() - kRandomLetters);
    if (head == "." || entry.substr(head.size(), kTempMark.size()) != kTempMark) return false;
    for (const char c : entry.substr(entry.size() - kRandomLetters)) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter) return false;
    }
    return true;
}

bool MarkTemporary(int fd, const std::string& name) {
    if (g_seams.noAttributes) {
        errno = ENOTSUP;
        return false;
    }
    return ::fsetxattr(fd, kTemporaryMark, name.data(), name.size(), 0) == 0;
}

void UnmarkTemporary(int fd) {
    const int saved = errno;
    if (!g_seams.noAttributes) ::fremovexattr(fd, kTemporaryMark);
    errno = saved;
}

int LockDescriptor(int fd, int operation) {
    if (g_seams.noLocks) {
        errno = ENOLCK;
        return -1;
    }
    return ::flock(fd, operation);
}

namespace {

// Whether the mark read (size bytes of value, or -1) is that of a temporary made under name.
bool IsMarkOf(ssize_t size, const char* value, std::string_view name) {
    return !g_seams.noAttributes && size >= 0 && std::string_view(value, static_cast<std::size_t>(size)) == name;
}

// Read through the path: a file without the mark, which may be the open collection, is never opened.
bool PathBearsMarkOf(const std::string& path, std::string_view name) {
    char value[256];
    return IsMarkOf(::lgetxattr(path.c_str(), kTemporaryMark, value, sizeof value), value, name);
}

bool BearsMarkOf(int fd, std::string_view name) {
    char value[256];
    return IsMarkOf(::fgetxattr(fd, kTemporaryMark, value, sizeof value), value, name);
}

// Whether name in folder still is the file open as fd.
bool StillNames(int folder, const char* name, int fd) {
    struct stat named {
    }, open{};
    return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A new file at name in folder, read and write, never through a link and never one that is there already.
// The umask can only take bits away; a strict one must not leave the owner without write access.
int CreatePrivateAt(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd < 0) return -1;
    if (::fchmod(fd, kPrivateMode) != 0) {
        CloseKeepingErrno(fd);
        ::unlinkat(folder, name, 0);
        return -1;
    }
    return fd;
}

// The folder of path opened so that it can be synced; -1 when the user may not read it.
int OpenFolderForSync(const std::string& path) {
    return ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

int CreatePrivateFile(const std::string& path) { return CreatePrivateAt(AT_FDCWD, path.c_str()); }

std::string TempNameFor(const std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = 0;
    // Without entropy the name only has to differ from the others; a taken one is tried again.
    if (::getentropy(&bits, sizeof bits) != 0) {
        bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    }
    std::string temp = name + std::string(kTempMark);
    for (std::size_t i = 0; i < kRandomLetters; ++i, bits /= sizeof kLetters - 1) {
        temp += kLetters[bits % (sizeof kLetters - 1)];
    }
    return temp;
}

namespace {

// The temporary is made unnamed, then locked and marked, and only then given its name: a kill at any moment
// leaves no name on a file the clean-up could not know as ours. -2 where the folder takes no unnamed file.
int MakeLockedUnnamedTemp(int folder, const std::string& name, std::string& made) {
    if (g_seams.noUnnamedFiles) return -2;
    const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateMode);
    if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -2 : -1;
    // Where no lock can be taken, no clean-up could ever tell it from one at work: nothing is made.
    if (::fchmod(fd, kPrivateMode) != 0 || LockDescriptor(fd, LOCK_EX) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TempNameFor(name);
        MarkTemporary(fd, temp);
        if (::linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            made = temp;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    // Without /proc the unnamed file cannot be named; it goes with its descriptor.
    const bool noProc = errno == ENOENT;
    CloseKeepingErrno(fd);
    return noProc ? -2 : -1;
}

}  // namespace

int MakeLockedTemp(int folder, const std::string& name, std::string& made) {
    if (const int fd = MakeLockedUnnamedTemp(folder, name, made); fd != -2) return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TempNameFor(name);
        const int fd = CreatePrivateAt(folder, temp.c_str());
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Where no lock can be taken, no clean-up could ever tell it from one at work: nothing is made.
        if (LockDescriptor(fd, LOCK_EX) != 0) {
            const int saved = errno;
            if (StillNames(folder, temp.c_str(), fd)) ::unlinkat(folder, temp.c_str(), 0);
            ::close(fd);
            errno = saved;
            return -1;
        }
        // Locked before it is marked, so no clean-up takes it for a stale one; a file system without
        // attributes leaves it to this writer alone to remove.
        MarkTemporary(fd, temp);
        if (!StillNames(folder, temp.c_str(), fd)) {
            ::close(fd);
            continue;
        }
        made = temp;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int CreatePrivateTempBeside(const std::string& target, std::string& tempPath) {
    const int folder = ::open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    std::string made;
    const int fd = MakeLockedTemp(folder, NameOf(target), made);
    CloseKeepingErrno(folder);
    if (fd >= 0) tempPath = FolderOf(target) + "/" + made;
    return fd;
}

void RemoveStaleTemporaries(const std::string& folderPath) {
    // A folder the user may not list has no temporaries the user could see or remove.
    DIR* dir = ::opendir(folderPath.c_str());
    if (dir == nullptr) return;
    const int folder = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat named {};
        if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != ::geteuid())
            continue;
        // Only what this program made goes: a name alone says nothing of who made the file.
        if (!PathBearsMarkOf(folderPath + "/" + entry->d_name, entry->d_name)) continue;
        // A second name of a file that has another (a move into place cut short between its link and its
        // unlink): the file may be an open collection, whose locks any close of it would take away, so the
        // name goes without an open. Its content keeps the other name.
        if (named.st_nlink > 1) {
            ::unlinkat(folder, entry->d_name, 0);
            continue;
        }
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // The user's own regular file of our mark, whose writer no longer holds it, and still the one opened.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            BearsMarkOf(fd, entry->d_name) && LockDescriptor(fd, LOCK_EX | LOCK_NB) == 0 &&
            StillNames(folder, entry->d_name, fd)) {
            ::unlinkat(folder, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

int SyncDescriptor(int fd) { return g_seams.syncFile != nullptr ? g_seams.syncFile(fd) : ::fsync(fd); }

bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = SyncDescriptor(fd) == 0;
    CloseKeepingErrno(fd);
    return synced;
}

bool SyncFolderOf(const std::string& path) {
    const int fd = OpenFolderForSync(path);
    // Without the right to read the folder nobody can ask for its sync: the name stands as written.
    if (fd < 0) return errno == EACCES;
    const bool synced = SyncFolderFd(fd) == 0;
    CloseKeepingErrno(fd);
    return synced;
}

bool RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link is just as exclusive.
    if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
        ::unlinkat(fromFolder, from, 0);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    // No hard links either (FAT): check, then rename; the gap between them is all that is left.
    struct stat info {};
    if (::fstatat(toFolder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(fromFolder, from, toFolder, to) == 0;
}

bool MoveIntoPlaceNoReplace(const std::string& from, const std::string& to) {
    if (!RenameNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str())) return false;
    if (SyncFolderOf(to)) return true;
    // A name the disk may lose is no new file: give it back, so the caller sees nothing changed.
    const int saved = errno;
    ::rename(to.c_str(), from.c_str());
    errno = saved;
    return false;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    return SyncFolderOf(to);
}

void SetPrivateFileSeams(const PrivateFileSeams& seams) { g_seams = seams; }

const PrivateFileSeams& PrivateFileSeamsInForce() { return g_seams; }

}  // namespace qv
