// Whether another process finds a collection locked. Locks of a process on a file are the kernel's and
// the process never sees its own as a conflict, so only another process can tell whether they are still
// held: a forked child asks the kernel about the engine's lock bytes and reports through its exit status.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace qv::test {

enum class LockSeen { kLocked, kFree, kProbeFailed };

inline const char* LockSeenName(LockSeen seen) {
    switch (seen) {
        case LockSeen::kLocked:
            return "locked";
        case LockSeen::kFree:
            return "free";
        case LockSeen::kProbeFailed:
            return "the probe failed";
    }
    return "?";
}

inline LockSeen LockSeenFromAnotherProcess(const std::string& path) {
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0) return LockSeen::kProbeFailed;
    if (child == 0) {
        // Only calls that are safe after a fork of a process with threads; the child's own descriptor and
        // its close are its own: they take nothing from the parent.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) ::_exit(2);
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0x40000002;  // the engine's shared bytes, which its exclusive lock covers
        probe.l_len = 510;
        if (::fcntl(fd, F_GETLK, &probe) != 0) ::_exit(3);
        ::_exit(probe.l_type == F_UNLCK ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return LockSeen::kProbeFailed;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return LockSeen::kProbeFailed;
    return WEXITSTATUS(status) == 0 ? LockSeen::kLocked : LockSeen::kFree;
}

}  // namespace qv::test
