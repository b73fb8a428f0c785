#include "store/csv/CsvText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "codec/Text.h"

namespace qv {

namespace {

// Utf8ToUtf16 stops at a zero byte; a file may hold one, and it must not cut the rest away.
Text DecodeUtf8(std::string_view bytes) {
    Text out;
    while (true) {
        const auto zero = bytes.find('\0');
        out += Utf8ToUtf16(bytes.substr(0, zero));
        if (zero == std::string_view::npos) {
            return out;
        }
        out.push_back(u'\0');
        bytes.remove_prefix(zero + 1);
    }
}

// Ill-formed sequences become U+FFFD and zero bytes stay, as decoding to UTF-16 reads them. In pieces
// that end after a line feed: an ASCII byte is never part of a sequence, so each piece reads as the
// whole would, and no second copy of the whole text is made on the way.
std::string SanitizedUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    constexpr size_t kPiece = 1 << 16;
    while (!bytes.empty()) {
        size_t end = bytes.size() > kPiece ? bytes.find('\n', kPiece) : std::string_view::npos;
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        out += Utf16ToUtf8(DecodeUtf8(bytes.substr(0, end)));
        bytes.remove_prefix(end);
    }
    return out;
}

// A UTF-16 file as UTF-8, in pieces that never split a surrogate pair.
std::string Utf16AsUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2 * 3 / 2);
    constexpr size_t kPiece = 1 << 16;
    Text piece;
    for (size_t i = 0; i + 1 < bytes.size();) {
        piece.clear();
        while (i + 1 < bytes.size()) {
            const auto a = static_cast<unsigned char>(bytes[i]);
            const auto b = static_cast<unsigned char>(bytes[i + 1]);
            const auto unit = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
            piece.push_back(unit);
            i += 2;
            if (piece.size() >= kPiece && !(unit >= 0xD800 && unit <= 0xDBFF)) {
                break;
            }
        }
        out += Utf16ToUtf8(piece);
    }
    return out;
}

}  // namespace

bool ReadCsvFile(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& size,
                 FileFailure& failure) {
    const int fd = OpenRegularFile(path, &failure);
    if (fd < 0) {
        return false;
    }
    // Closed on every way out, a failed allocation of the file's bytes among them.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (size > limit) {
        return false;
    }
    bytes.reserve(static_cast<size_t>(size));
    char buffer[1 << 16];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int saved = errno;
            return FailFile(&failure, FileRefusal::kSystem, saved, "Cannot read " + path);
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() + static_cast<size_t>(got) > limit) {
            size = bytes.size() + static_cast<size_t>(got);
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

std::string CsvFileText(std::string bytes, size_t& start) {
    start = 0;
    const std::string_view view(bytes);
    if (view.starts_with("\xFF\xFE")) {
        return Utf16AsUtf8(view.substr(2), false);
    }
    if (view.starts_with("\xFE\xFF")) {
        return Utf16AsUtf8(view.substr(2), true);
    }
    const size_t bom = view.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (IsWellFormedUtf8(view.substr(bom))) {
        start = bom;
        return bytes;
    }
    return SanitizedUtf8(view.substr(bom));
}

std::string_view ClipUtf8(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace qv
