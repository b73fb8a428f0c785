#include "store/files/CollectionFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "store/files/SafePaths.h"

namespace qv {

namespace {

constexpr std::string_view kPlainHeader("SQLite format 3\0", 16);

// A byte that text holds only by mistake: a control other than tab, line and page ends.
bool IsBinary(unsigned char byte) { return byte < 0x09 || (byte > 0x0D && byte < 0x20) || byte == 0x7F; }

// An enciphered page is random bytes: all 1024 of them are text bytes with a chance of about 1e-52.
bool ReadsAsText(std::string_view page) {
    return std::none_of(page.begin(), page.end(), [](char c) { return IsBinary(static_cast<unsigned char>(c)); });
}

bool HasContent(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// A journal with content means a write was cut short: the engine restores the pages it holds first.
// Through a link it may lie beside the link or beside the file the link names.
bool HasJournal(const std::string& path) {
    return HasContent(path + "-journal") || HasContent(RealFileOf(path) + "-journal");
}

}  // namespace

bool JournalIsLink(const std::string& path) {
    auto isLink = [](const std::string& journal) {
        struct stat info {};
        return ::lstat(journal.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    };
    return isLink(path + "-journal") || isLink(RealFileOf(path) + "-journal");
}

FileVerdict InspectCollectionFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat info {};
        // A folder cannot be opened for reading here on every system; whatever else fails is the engine's to say.
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? FileVerdict::kNoCollection
                                                                           : FileVerdict::kMayBeCollection;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return FileVerdict::kMayBeCollection;
    if (!S_ISREG(info.st_mode)) return FileVerdict::kNoCollection;
    if (HasJournal(path)) return FileVerdict::kMayBeCollection;
    if (static_cast<std::size_t>(info.st_size) < kCollectionPageSize) return FileVerdict::kNoCollection;
    std::string page(kCollectionPageSize, '\0');
    std::size_t got = 0;
    while (got < page.size()) {
        const ssize_t n = ::pread(fd, page.data() + got, page.size() - got, static_cast<off_t>(got));
        if (n <= 0) return FileVerdict::kMayBeCollection;
        got += static_cast<std::size_t>(n);
    }
    if (std::string_view(page).substr(0, kPlainHeader.size()) == kPlainHeader) return FileVerdict::kNoCollection;
    if (std::all_of(page.begin(), page.end(), [](char c) { return c == '\0'; })) return FileVerdict::kNoCollection;
    if (ReadsAsText(page)) return FileVerdict::kNoCollection;
    return FileVerdict::kMayBeCollection;
}

bool IsShorterThanAPage(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<std::size_t>(info.st_size) < kCollectionPageSize;
}

void TruncateJournal(const std::string& journal) {
    const int fd = ::open(journal.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) (void)::ftruncate(fd, 0);
    ::close(fd);
}

}  // namespace qv
