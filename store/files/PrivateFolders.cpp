#include "store/files/PrivateFolders.h"

#include <fcntl.h>
#include <pwd.h>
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

char TypeLetter(mode_t mode) {
    if (S_ISDIR(mode)) return 'd';
    if (S_ISLNK(mode)) return 'l';
    if (S_ISREG(mode)) return '-';
    if (S_ISFIFO(mode)) return 'p';
    if (S_ISSOCK(mode)) return 's';
    if (S_ISCHR(mode)) return 'c';
    if (S_ISBLK(mode)) return 'b';
    return '?';
}

std::string OwnerName(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
}

}  // namespace

bool IsPrivateFolderOfMine(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool IsFolderOnlyMineToWrite(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int OpenPrivateFolder(int atFd, const char* name, int flags) {
    const int fd = ::openat(atFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && IsPrivateFolderOfMine(info)) return fd;
    ::close(fd);
    errno = EACCES;
    return -1;
}

std::string AsListed(const struct stat& info) {
    const mode_t m = info.st_mode;
    const auto bit = [m](mode_t flag, char letter) { return (m & flag) ? letter : '-'; };
    const auto special = [m](mode_t exec, mode_t flag, char set, char unset) {
        return (m & flag) ? ((m & exec) ? set : unset) : ((m & exec) ? 'x' : '-');
    };
    const char letters[] = {TypeLetter(m),
                            bit(S_IRUSR, 'r'),
                            bit(S_IWUSR, 'w'),
                            special(S_IXUSR, S_ISUID, 's', 'S'),
                            bit(S_IRGRP, 'r'),
                            bit(S_IWGRP, 'w'),
                            special(S_IXGRP, S_ISGID, 's', 'S'),
                            bit(S_IROTH, 'r'),
                            bit(S_IWOTH, 'w'),
                            special(S_IXOTH, S_ISVTX, 't', 'T'),
                            '\0'};
    return std::string(letters) + ' ' + OwnerName(info.st_uid);
}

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
