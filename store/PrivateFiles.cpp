#include "store/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv {

namespace {

constexpr mode_t kPrivateMode = 0600;

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text + ": " + std::strerror(errno);
    return false;
}

}  // namespace

int CreatePrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd < 0) return -1;
    // The umask can only take bits away; a strict one must not leave the owner without write access.
    if (::fchmod(fd, kPrivateMode) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
        return -1;
    }
    return fd;
}

int CreatePrivateTempBeside(const std::string& target, std::string& tempPath) {
    std::string pattern = FolderOf(target) + "/." + NameOf(target) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fchmod(fd, kPrivateMode) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        errno = saved;
        return -1;
    }
    tempPath = pattern;
    return fd;
}

bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool SyncFolderOf(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool MoveIntoPlaceNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the flag: a hard link is just as exclusive.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
        } else if (errno == EPERM || errno == EOPNOTSUPP) {
            // No hard links either (FAT): check, then rename; the gap between them is all that is left.
            struct stat info {};
            if (::lstat(to.c_str(), &info) == 0) {
                errno = EEXIST;
                return false;
            }
            if (::rename(from.c_str(), to.c_str()) != 0) return false;
        } else {
            return false;
        }
    }
    SyncFolderOf(to);
    return true;
}

bool MoveIntoPlace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    SyncFolderOf(to);
    return true;
}

namespace {

// A name nobody uses yet beside the file: "." + its name + "." + six random characters.
std::string HiddenNameFor(const std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = 0;
    // Without entropy the name only has to differ from the others; a taken one is tried again.
    if (::getentropy(&bits, sizeof bits) != 0) {
        bits = (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    }
    std::string hidden = "." + name + ".";
    for (int i = 0; i < 6; ++i, bits /= sizeof kLetters - 1) hidden += kLetters[bits % (sizeof kLetters - 1)];
    return hidden;
}

enum class Outcome { kDone, kFailed, kUnsupported };

// The content is written into a file without a name, so a process killed while writing leaves
// nothing behind; only the whole, synced content gets a name, and only for the moment before
// the rename. kUnsupported where the folder's file system cannot do this.
Outcome WriteUnnamed(const std::string& target, std::string_view bytes, mode_t mode) {
    // A path handle needs only the right to pass through the folder, as a named temporary does, so a
    // folder the user may write to but not list still takes the file.
    const int folder = ::open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Outcome::kFailed;
    const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateMode);
    if (fd < 0) {
        const int saved = errno;
        ::close(folder);
        errno = saved;
        return saved == EOPNOTSUPP || saved == EISDIR || saved == EINVAL ? Outcome::kUnsupported : Outcome::kFailed;
    }
    auto fail = [&](Outcome outcome) {
        const int saved = errno;
        ::close(fd);
        ::close(folder);
        errno = saved;
        return outcome;
    };
    // The umask can only take bits away; set the bits wanted before anything is written.
    if (::fchmod(fd, kPrivateMode) != 0 || !WriteAll(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        return fail(Outcome::kFailed);
    }
    // Naming the descriptor's file through /proc needs no privilege (AT_EMPTY_PATH would).
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const std::string name = NameOf(target);
    std::string hidden;
    for (int attempt = 0;; ++attempt) {
        hidden = HiddenNameFor(name);
        if (::linkat(AT_FDCWD, self.c_str(), folder, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        if (errno == EEXIST && attempt < 100) continue;
        // No /proc, or a file system that gives no names to such files: the named way still works.
        const bool unsupported = errno == ENOENT || errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV;
        return fail(unsupported ? Outcome::kUnsupported : Outcome::kFailed);
    }
    if (::renameat(folder, hidden.c_str(), folder, name.c_str()) != 0) {
        const int saved = errno;
        ::unlinkat(folder, hidden.c_str(), 0);
        errno = saved;
        return fail(Outcome::kFailed);
    }
    // The content was synced before it got its name: a late close error loses nothing.
    ::close(fd);
    ::close(folder);
    SyncFolderOf(target);
    return Outcome::kDone;
}

// The same through a named private temporary, for file systems without unnamed files.
bool WriteNamed(const std::string& target, std::string_view bytes, mode_t mode) {
    std::string temp;
    const int fd = CreatePrivateTempBeside(target, temp);
    if (fd < 0) return false;
    bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    if (!MoveIntoPlace(temp, target)) {
        saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return true;
}

}  // namespace

bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) return Fail(error, "Cannot follow the link " + path);
        target = resolved;
    }
    mode_t mode = kPrivateMode;
    if (::stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            errno = EISDIR;
            return Fail(error, "Not a file: " + path);
        }
        // A file the user made read-only is not replaced behind their back.
        if (::access(target.c_str(), W_OK) != 0) return Fail(error, "Cannot write the file " + path);
        mode = info.st_mode & kPrivateMode;
    }
    const Outcome outcome = WriteUnnamed(target, bytes, mode);
    if (outcome == Outcome::kDone) return true;
    if (outcome == Outcome::kUnsupported && WriteNamed(target, bytes, mode)) return true;
    return Fail(error, "Cannot write the file " + path);
}

}  // namespace qv
