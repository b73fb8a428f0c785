#include "store/files/RegularFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/files/SafePaths.h"

namespace qv {

int OpenRegularFile(const std::string& path, FileFailure* failure) {
    std::string target;
    if (!FollowLinks(path, target, failure)) return -1;
    struct stat info {};
    // A socket cannot even be opened: what the name is decides first.
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        FailFile(failure, FileRefusal::kNotAFile, EINVAL, "Not a regular file: " + path);
        return -1;
    }
    // Non-blocking: a FIFO with no writer, or a device, put there meanwhile must not hold the open.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        FailFile(failure, FileRefusal::kSystem, errno, "Cannot open " + path);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        FailFile(failure, FileRefusal::kSystem, saved, "Cannot read " + path);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        FailFile(failure, FileRefusal::kNotAFile, EINVAL, "Not a regular file: " + path);
        return -1;
    }
    // A regular file never blocks; the flag is dropped so reads behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int OpenOwnRegularFile(const std::string& path) {
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat info {};
    int refusal = 0;
    if (::fstat(fd, &info) != 0)
        refusal = errno;
    else if (S_ISDIR(info.st_mode))
        refusal = EISDIR;
    else if (!S_ISREG(info.st_mode))
        refusal = EINVAL;
    else if (info.st_uid != ::geteuid())
        refusal = EPERM;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = errno;
    if (refusal == 0) return fd;
    ::close(fd);
    errno = refusal;
    return -1;
}

bool IsReadableRegularFile(const std::string& path) {
    // Asked of the name, never through a descriptor: the file may be the collection this process holds, and
    // closing any descriptor of it would take away the process's locks on it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

}  // namespace qv
