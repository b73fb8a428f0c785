#include "store/files/PrivateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "store/files/PrivateFiles.h"

namespace qv {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

// Makes one level; made tells whether this call made it.
bool MakeLevel(const std::string& folder, bool& made) {
    made = false;
    if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) {
        made = true;
        // A strict umask may have taken the owner's own bits; the folder is set exactly, through a
        // descriptor of the folder just made, never through a link put there meanwhile.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        const bool set = ::fchmod(fd, kPrivateFolderMode) == 0;
        const int saved = errno;
        ::close(fd);
        errno = saved;
        // A new name is on the disk only once the folder holding it is: until then a power cut may take
        // the folder, and every file later reported saved in it, away.
        return set && SyncFolderOf(folder);
    }
    if (errno != EEXIST) return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

}  // namespace

bool MakePrivateFolders(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Each level from the top down: the first missing one and all below it are new. A failure takes
    // away the levels this call made, so that nothing stays of it.
    std::vector<std::string> made;
    std::size_t end = path.find_first_not_of('/');
    while (end != std::string::npos) {
        end = path.find('/', end);
        const std::string level = path.substr(0, end);
        bool isNew = false;
        if (!MakeLevel(level, isNew)) {
            const int saved = errno;
            if (isNew) made.push_back(level);
            for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
            errno = saved;
            return false;
        }
        if (isNew) made.push_back(level);
        if (end != std::string::npos) end = path.find_first_not_of('/', end);
    }
    return true;
}

}  // namespace qv
