/*
 * Path helpers for the store. FolderOf and NameOf split a path at its last slash, RealFileOf
 * resolves it, and FollowLinks walks links one hop at a time so that each link's owner can be
 * checked. Failures go through FailFile, which sets errno and, when given a FileFailure, fills it,
 * so every caller reports the same way.
 */
#include "store/files/SafePaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {
constexpr int kMaxHops = 40;  // the kernel's own limit on links in one lookup
}  // namespace

// Always returns false, so a caller can return it directly. errno is set even when failure is
// null, and only kSystem text gets the strerror suffix.
bool FailFile(FileFailure* failure, FileRefusal kind, int error, const std::string& text) {
    if (failure != nullptr) {
        failure->kind = kind;
        failure->error = error;
        failure->text = kind == FileRefusal::kSystem ? text + ": " + std::strerror(error) : text;
    }
    errno = error;
    return false;
}

// "notes.db" gives ".", "/notes.db" gives "/", and "a/b/c" gives "a/b".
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

// When realpath fails, the path comes back unchanged.
std::string RealFileOf(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool FollowLinks(const std::string& path, std::string& target, FileFailure* failure) {
    std::string current = path;
    for (int hop = 0; hop <= kMaxHops; ++hop) {
        struct stat link {};
        // A missing name ends the walk successfully with the name reached as the target, so a
        // dangling link yields what it points at.
        if (::lstat(current.c_str(), &link) != 0) {
            if (errno != ENOENT) return FailFile(failure, FileRefusal::kSystem, errno, "Cannot reach " + path);
            target = current;
            return true;
        }
        if (!S_ISLNK(link.st_mode)) {
            target = current;
            return true;
        }
        const std::string folder = FolderOf(current);
        struct stat holder {};
        if (::stat(folder.c_str(), &holder) != 0) {
            return FailFile(failure, FileRefusal::kSystem, errno, "Cannot reach " + folder);
        }
        // In a folder where anybody may plant a link, only the user's own and the folder owner's count.
        const bool shared = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
        if (shared && link.st_uid != ::geteuid() && link.st_uid != holder.st_uid) {
            return FailFile(failure, FileRefusal::kForeignLink, EACCES, "A link of another user: " + current);
        }
        char pointed[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), pointed, sizeof pointed - 1);
        if (length < 0) return FailFile(failure, FileRefusal::kSystem, errno, "Cannot follow the link " + current);
        const std::string next(pointed, static_cast<std::size_t>(length));
        // A relative target is read from the link's own folder: "x" in /tmp/a becomes /tmp/x.
        current = !next.empty() && next[0] == '/' ? next : folder + "/" + next;
    }
    return FailFile(failure, FileRefusal::kSystem, ELOOP, "Cannot follow the link " + path);
}

}  // namespace qv
