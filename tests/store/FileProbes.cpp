/*
 * Implements the test probes that look at a collection's files from outside the store. They read
 * and write raw bytes, mark files as stale temporaries through the store's own marking, report
 * permission bits and the mark attribute, and summarise the entries of a folder. The deciphering
 * checks copy bytes into a fresh scratch folder and open them read-only with the key and the
 * collection's cipher format. For a rollback journal, the page records are first laid back at
 * their page numbers to rebuild a database image.
 */
#include "tests/store/FileProbes.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "codec/RecordCipher.h"
#include "store/engine/CipherFormat.h"
#include "store/files/FileAccess.h"

namespace qv::test {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPageSize = 1024;  // the page size of the collection format
constexpr std::size_t kSectorSize = 512;
// Compared with the first eight bytes of a journal to decide whether the sector and page sizes in
// its header are read.
const char kJournalMagic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";

// Reads four bytes at "at" as an unsigned big-endian number; for example, bytes 00 00 04 00 give
// 1024. The caller keeps at+4 within the string.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The pages of a rollback journal put back at their places. A blanked header leaves the defaults.
std::string RebuildFromJournal(const std::string& journal) {
    // The defaults stay when the header does not match or gives a size outside 512..65536, so a
    // blanked or partly written header still yields pages.
    std::size_t sector = kSectorSize;
    std::size_t page = kPageSize;
    if (journal.size() >= 28 && journal.compare(0, 8, kJournalMagic, 8) == 0) {
        // The sector size sits at offset 20 of the header and the page size at offset 24.
        const std::size_t s = BigEndian32(journal, 20);
        const std::size_t p = BigEndian32(journal, 24);
        if (s >= 512 && s <= 65536) sector = s;
        if (p >= 512 && p <= 65536) page = p;
    }
    std::string database;
    // Page records start at the first sector boundary and lie page+8 bytes apart: a 4-byte page
    // number, the page itself, and 4 trailing bytes that are skipped. With the defaults, the first
    // number is at 512, its data at 516..1539, and the next record at 1544. A last record cut
    // short by the end of the file is dropped.
    for (std::size_t at = sector; at + 4 + page <= journal.size(); at += page + 8) {
        const std::uint32_t number = BigEndian32(journal, at);
        // Zero and numbers above 2^20 are skipped as not page records, which also bounds the image
        // to 1 GiB with 1024-byte pages.
        if (number == 0 || number > (1u << 20)) continue;
        // Page numbers count from 1, so with 1024-byte pages page 3 lands at offset 2048; resize
        // fills any gaps with zeros.
        const std::size_t offset = (number - 1) * page;
        if (database.size() < offset + page) database.resize(offset + page, '\0');
        database.replace(offset, page, journal, at + 4, page);
    }
    return database;
}

bool SchemaReadsUnder(const std::string& bytes, const std::string& key) {
    if (bytes.size() < kPageSize) return false;  // no whole page
    // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer is passed to it.
    std::string folder = (fs::temp_directory_path() / "quivra-probe-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("no scratch folder");
    const std::string copy = folder + "/probe.db";
    WriteBytes(copy, bytes);
    sqlite3* db = nullptr;
    bool reads = false;
    // The key is set before any read and the cipher format is applied after it. A wrong key or
    // bytes that are not a database make prepare or step fail, which leaves reads false.
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_key(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK) {
        ApplyCipherFormat(db);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // A schema with at least one entry counts as deciphered; an empty schema does not.
            reads = sqlite3_column_int(statement, 0) > 0;
        }
        sqlite3_finalize(statement);
    }
    // Closing is needed even after a failed open, since sqlite3_open_v2 can still return a handle;
    // sqlite3_close accepts null.
    sqlite3_close(db);
    fs::remove_all(folder);
    return reads;
}

}  // namespace

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string rather than an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state checked after the write catches both a failed open and a short write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteStaleTemporary(const std::string& path, const std::string& bytes, const std::string& markedAs) {
    WriteBytes(path, bytes);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // The mark uses the name given, or the file's own name when none is given. The descriptor is
    // closed before any throw.
    const bool marked = fd >= 0 && MarkTemporary(fd, markedAs.empty() ? NameOf(path) : markedAs);
    if (fd >= 0) ::close(fd);
    if (!marked) throw std::runtime_error("cannot mark " + path);
}

std::string MarkOf(const std::string& path) {
    char value[256];
    // lgetxattr reads the entry itself, not a link's target. A missing attribute, or a value
    // longer than the buffer, gives an empty result.
    const ssize_t size = ::lgetxattr(path.c_str(), kTemporaryMark, value, sizeof value);
    return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    // Masking keeps only the permission and special bits, so a file written 0600 compares equal to
    // 0600 whatever its type; lstat does not follow links.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::map<std::string, std::string> FolderState(const std::string& folder) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        // Each value holds the kind, the mode in decimal and, for regular files only, the content
        // digest. Comparing two maps therefore shows any entry added, removed, re-moded or
        // rewritten.
        std::string line = entry.is_directory() ? "dir " : "file ";
        line += std::to_string(ModeOf(path)) + " ";
        if (entry.is_regular_file()) line += Md5Base64Url(ReadBytes(path));
        state[entry.path().filename().string()] = line;
    }
    return state;
}

bool HoldsPagesUnder(const std::string& path, const std::string& key) {
    const std::string bytes = ReadBytes(path);
    // The bytes are tried as a database first and then as a journal rebuilt into one, so either a
    // live collection or a journal that still holds its pages counts.
    return SchemaReadsUnder(bytes, key) || SchemaReadsUnder(RebuildFromJournal(bytes), key);
}

bool ReadsAsDatabaseUnder(const std::string& path, const std::string& key) {
    return SchemaReadsUnder(ReadBytes(path), key);
}

// umask returns the old mask, which is kept so the destructor can restore it. The mask is
// process-wide, so it also applies to other threads for as long as the object lives.
ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask() { ::umask(previous_); }

}  // namespace qv::test
