#include "store/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    std::string temp;
    const int fd = CreatePrivateTempBeside(target, temp);
    if (fd < 0) return Fail(error, "Cannot write the file " + path);
    bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        ::unlink(temp.c_str());
        errno = saved;
        return Fail(error, "Cannot write the file " + path);
    }
    if (!MoveIntoPlace(temp, target)) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        errno = renameError;
        return Fail(error, "Cannot write the file " + path);
    }
    return true;
}

}  // namespace qv
