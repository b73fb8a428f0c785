#include "store/QvImportData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "codec/CodecEntryPoints.h"
#include "codec/FieldCiphers.h"
#include "codec/Identifiers.h"
#include "codec/SearchForms.h"
#include "codec/TitleDerivation.h"
#include "store/AvailableMemory.h"
#include "store/BulkCache.h"
#include "store/CsvFileWriter.h"
#include "store/DebugLog.h"
#include "store/SqliteConnection.h"
#include "store/StoreSinks.h"
#include "store/files/FileAccess.h"

namespace qv {

namespace {

// Blanks and control characters are ASCII in UTF-8 as in UTF-16.
template <typename Char>
bool IsBlank(Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c) <= 0x20;
}
template <typename Char>
bool IsLineEnd(Char c) {
    return c == Char('\r') || c == Char('\n');
}
template <typename Char>
bool IsBlankInRow(Char c) {
    return IsBlank(c) && !IsLineEnd(c);
}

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

Text DecodeUtf16(std::string_view bytes, bool bigEndian) {
    Text out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return out;
}

template <typename Char>
std::basic_string_view<Char> TrimmedView(std::basic_string_view<Char> text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string WithoutQuotes(std::string_view text) {
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c != '"'; });
    return out;
}

// A signed 32-bit decimal integer; nullopt when the text is none.
std::optional<std::int32_t> ToInt(const std::string& digits) {
    std::int32_t value = 0;
    const char* begin = digits.data();
    const char* end = digits.data() + digits.size();
    if (begin != end && *begin == '+') {
        ++begin;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (digits.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// The longest start of well-formed UTF-8 of at most limit bytes that ends on a character's end.
std::string_view ClipUtf8Bytes(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// A codec result as the UTF-16 entry points handed it on: cut at a zero byte, ill-formed bytes
// replaced. Stored texts stay byte for byte what they were when the import read UTF-16.
std::string AsStored(std::string text) {
    for (const char c : text) {
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) {
            return Utf16ToUtf8(Utf8ToUtf16(text));
        }
    }
    return text;
}

// Ill-formed sequences become U+FFFD and zero bytes stay, as decoding to UTF-16 read them. In pieces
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

// The file's text in UTF-8 from start on. A well-formed UTF-8 file is used as it was read.
std::string FileTextAsUtf8(std::string bytes, size_t& start) {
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

// The whole of a regular file; anything else is refused before a byte is read, as is a file of more than
// limit bytes (size then holds its size), which the reading would stop at too if the file grew.
bool ReadWholeFile(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& size,
                   FileFailure& failure) {
    const int fd = OpenRegularFile(path, &failure);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    size = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    if (size > limit) {
        ::close(fd);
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
            ::close(fd);
            return FailFile(&failure, FileRefusal::kSystem, saved, "Cannot read " + path);
        }
        if (got == 0) {
            break;
        }
        if (bytes.size() + static_cast<size_t>(got) > limit) {
            size = bytes.size() + static_cast<size_t>(got);
            ::close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

// The most a file may hold for the import to read it here: the import keeps the file, its decoded text and
// the new rows' pages in memory at once, so it needs a few times the file's size.
std::uint64_t ImportLimit() {
    constexpr std::uint64_t kMemoryPerFileByte = 4;
    const std::uint64_t available = AvailableMemoryBytes();
    // Nothing tells how much there is: only a failed allocation says it was too much.
    return available == 0 ? std::numeric_limits<std::uint64_t>::max() : available / kMemoryPerFileByte;
}

// The next line without its line end (CR, LF or CR LF); the empty text at the end.
template <typename Char>
std::basic_string_view<Char> ReadLineAt(std::basic_string_view<Char> text, size_t& pos) {
    const size_t start = pos;
    while (pos < text.size() && !IsLineEnd(text[pos])) {
        ++pos;
    }
    const auto line = text.substr(start, pos - start);
    if (pos < text.size()) {
        if (text[pos] == Char('\r') && pos + 1 < text.size() && text[pos + 1] == Char('\n')) {
            ++pos;
        }
        ++pos;
    }
    return line;
}

// 11, 9 or 0 from the comma counts of the header lines, pos moved past them.
template <typename Char>
int DetectLayout(std::basic_string_view<Char> text, size_t& pos) {
    auto commas = [](std::basic_string_view<Char> line) { return std::count(line.begin(), line.end(), Char(',')); };
    const auto first = commas(ReadLineAt(text, pos));
    if (first == 10) {
        return 11;
    }
    if (first == 2) {
        return commas(ReadLineAt(text, pos)) == 8 ? 9 : 0;
    }
    return 0;
}

template <typename Char>
CsvRead ReadRow(std::basic_string_view<Char> text, size_t& pos, std::vector<std::basic_string<Char>>& row) {
    row.clear();
    const size_t n = text.size();
    if (pos >= n) {
        return CsvRead::kEnd;
    }
    constexpr Char kQuoteChar = Char('"');
    auto skipBlanks = [&] {
        while (pos < n && IsBlankInRow(text[pos])) {
            ++pos;
        }
    };
    skipBlanks();
    while (pos < n) {
        const Char c = text[pos];
        if (IsLineEnd(c)) {
            pos += (c == Char('\r') && pos + 1 < n && text[pos + 1] == Char('\n')) ? 2 : 1;
            break;
        }
        std::basic_string<Char> field;
        if (c == kQuoteChar) {
            const size_t open = pos;
            bool closed = false;
            ++pos;
            while (pos < n) {
                const size_t close = text.find(kQuoteChar, pos);
                if (close == std::basic_string_view<Char>::npos) {
                    break;
                }
                field.append(text.substr(pos, close - pos));
                pos = close + 1;
                if (pos < n && text[pos] == kQuoteChar) {
                    field.push_back(kQuoteChar);
                    ++pos;
                } else {
                    closed = true;
                    break;
                }
            }
            skipBlanks();
            // A quote that never closes, or closes before more text of the field, is stray: where the
            // rows that follow begin can no longer be told, so no guess is made.
            if (!closed || (pos < n && text[pos] != Char(',') && !IsLineEnd(text[pos]))) {
                pos = open;
                row.clear();
                return CsvRead::kOpenQuote;
            }
        } else {
            // Runs to the next comma or line end, inner blanks kept ("My bank account"), as
            // spreadsheets and most tools write it; blanks before the comma are not part of it.
            const size_t start = pos;
            while (pos < n && text[pos] != Char(',') && !IsLineEnd(text[pos])) {
                ++pos;
            }
            size_t end = pos;
            while (end > start && IsBlankInRow(text[end - 1])) {
                --end;
            }
            field.assign(text.substr(start, end - start));
        }
        row.push_back(std::move(field));
        skipBlanks();
        if (pos < n && text[pos] == Char(',')) {
            ++pos;
            skipBlanks();
            if (pos >= n || IsLineEnd(text[pos])) {
                row.emplace_back();
            }
        }
    }
    return CsvRead::kRow;
}

// The line breaks (CR LF, LF or CR) in text between from and to.
size_t LineBreaks(std::string_view text, size_t from, size_t to) {
    size_t breaks = 0;
    for (size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++breaks;
        }
    }
    return breaks;
}

// The export deciphers on UTF-8 through the codec's core: no UTF-16 round trip per field.
std::string Decipher(std::string_view stored, const std::string& key) { return ShortFieldCipher(stored, key, false); }

std::string DecipherLong(std::string_view stored, const std::string& key, bool compressed) {
    return LongFieldCipher(stored, key, false, compressed);
}

// Every double quote doubled; with guardBackslash, one blank more where NeedsBackslashGuard.
template <typename Char>
std::basic_string<Char> DoubledQuotes(std::basic_string_view<Char> text, bool guardBackslash) {
    std::basic_string<Char> out;
    out.reserve(text.size() + 2);
    for (const Char c : text) {
        out.push_back(c);
        if (c == Char('"')) {
            out.push_back(c);
        }
    }
    if (guardBackslash && NeedsBackslashGuard(text)) {
        out.push_back(Char(' '));
    }
    return out;
}

struct ColumnMap {
    size_t count, created, title, url, favorite, size, mask, tip, login, password, doc;
};
constexpr ColumnMap kNineColumns{9, 0, 1, 2, 3, 0, 4, 5, 6, 7, 8};
constexpr ColumnMap kElevenColumns{11, 0, 1, 2, 3, 5, 6, 7, 8, 9, 10};

constexpr char kExportQuery[] =
    "SELECT records.created_at, records.title, record_headers.url, record_headers.favorited, "
    "records.url_account, records.url_password, records.doc, records.password_mask, records.password_tip "
    "FROM records LEFT JOIN record_headers ON records.uuid = record_headers.uuid";

constexpr char kInsertRecord[] =
    "INSERT INTO records (uuid, title, doc, url_account, url_password, password_tip, password_mask, record_md5, "
    "created_at, doc_size) VALUES (:uuid, :title, :doc, :url_account, :url_password, :password_tip, "
    ":password_mask, :record_md5, :created_at, :doc_size)";

constexpr char kInsertHeader[] =
    "INSERT INTO record_headers (uuid, created_at, locked, favorited, title, titleex, url, urlex) "
    "VALUES (:uuid, :created_at, :locked, :favorited, :title, :titleex, :url, :urlex)";

constexpr char kMarkUnsynced[] = "UPDATE config SET value = :value WHERE name = 'synced'";

}  // namespace

QvImportData::QvImportData(SqliteConnection& connection, const SecretText& recordKey, ProgressSink* progress)
    : connection_(connection), recordKey_(recordKey), progress_(progress) {}

bool QvImportData::ExportCsv(const std::string& path) {
    exportFailure_ = {};
    // Thrown when the file refuses a write: the engine's errors come as other exceptions.
    struct FileStop {};
    CsvFileWriter file;
    try {
        const SecretBytes key = SecretUtf8Of(recordKey_);
        // Each page of both tables is read and deciphered once, whatever order the join visits them in.
        BulkCache cache(connection_);
        Statement counting = connection_.Prepare("SELECT count(*) FROM records");
        const size_t total = counting.Step() ? static_cast<size_t>(counting.Int64(0)) : 0;
        // The file holds passwords in plain text: owner-only, and never half written.
        if (!file.Open(path)) {
            throw FileStop{};
        }
        auto put = [&](bool written) {
            if (!written) {
                throw FileStop{};
            }
        };
        // The count goes first, so rows go to the file as they are made; the store's lock keeps anybody
        // else from adding one meanwhile.
        if (total > 0) {
            put(file.Append("quivra,version:" + std::to_string(kFileVersion) + ", " + std::to_string(total) +
                            " items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n"));
        }
        Statement query = connection_.Prepare(kExportQuery);
        size_t count = 0;
        auto field = [&](std::string text, bool guardBackslash, bool last = false) {
            // Takes the text's buffer and wipes what a short text left in it; wiped too when a write is refused.
            const SecretBytes plain(std::move(text));
            put(file.AppendEscaped(plain, guardBackslash));
            put(file.Append(last ? "\"\r\n" : "\",\""));
        };
        while (query.Step()) {
            const std::string_view mask = query.TextView(7);
            const bool unlocked = mask.empty();
            auto longField = [&](int column, bool compressed) {
                return unlocked ? DecipherLong(query.TextView(column), key, compressed) : query.Text(column);
            };
            put(file.Append("\"" + std::to_string(query.Int64(0)) + "\",\""));
            field(Decipher(query.TextView(1), key), true);
            field(Decipher(query.TextView(2), key), true);
            put(file.Append(std::to_string(query.Int64(3)) + "\",\""));
            put(file.Append(mask));
            put(file.Append("\",\""));
            field(Decipher(query.TextView(8), key), true);
            field(longField(4, false), true);
            field(longField(5, false), false);
            field(longField(6, true), true, true);
            ++count;
            if (progress_ != nullptr && count % kProgressEvery == 0) {
                progress_->Progress(count, std::max(count, total));
            }
        }
        if (count != total) {
            throw std::runtime_error("The records changed while they were exported");
        }
        put(file.Commit());
        if (progress_ != nullptr) {
            progress_->Progress(count, count);
        }
        return true;
    } catch (const FileStop&) {
        exportFailure_.file = file.Failure();
        lastError_ = exportFailure_.file.text;
    } catch (const std::exception& e) {
        exportFailure_.detail = e.what();
        lastError_ = e.what();
    }
    DebugLog(lastError_);
    return false;
}

namespace {

CsvImportFailure Failure(CsvFailure kind, size_t line = 0, size_t column = 0, std::string detail = {},
                         FileFailure file = {}) {
    CsvImportFailure failure;
    failure.kind = kind;
    failure.line = line;
    failure.column = column;
    failure.detail = std::move(detail);
    failure.file = std::move(file);
    return failure;
}

}  // namespace

bool QvImportData::FailImport(CsvImportFailure failure) {
    // Nothing stays. Only a file whose every row was skipped keeps its counts: they say why. Any other
    // failure ends the reading midway, and the rows counted before it would read as what became of the file.
    if (failure.kind == CsvFailure::kNoRow) {
        counts_.imported = 0;
    } else {
        counts_ = {};
    }
    importFailure_ = std::move(failure);
    DebugLog(lastError_);
    return false;
}

bool QvImportData::FailTooLarge(std::uint64_t size) {
    lastError_ = "The file is too large to import here: " + std::to_string(size) + " bytes";
    CsvImportFailure failure = Failure(CsvFailure::kTooLarge);
    failure.bytes = size;
    return FailImport(std::move(failure));
}

bool QvImportData::ImportCsv(const std::string& path) {
    counts_ = {};
    importFailure_ = {};
    std::uint64_t size = 0;
    try {
        // The file is held once, as read: a well-formed UTF-8 file is parsed where it lies.
        std::string bytes;
        FileFailure file;
        if (!ReadWholeFile(path, ImportLimit(), bytes, size, file)) {
            if (file.kind == FileRefusal::kNone) {
                return FailTooLarge(size);
            }
            lastError_ = file.text;
            const CsvFailure kind =
                file.kind == FileRefusal::kNotAFile ? CsvFailure::kNotAFile : CsvFailure::kUnreadable;
            return FailImport(Failure(kind, 0, 0, {}, file));
        }
        size_t start = 0;
        const std::string text = FileTextAsUtf8(std::move(bytes), start);
        const std::string_view all(text);
        size_t pos = start;
        const int layout = DetectLayout(all, pos);
        if (layout == 0) {
            lastError_ = "Unrecognised layout";
            return FailImport(Failure(CsvFailure::kLayout));
        }
        return ImportRows(all.substr(pos), layout, pos, all.size(), 1 + LineBreaks(all, 0, pos));
    } catch (const std::bad_alloc&) {
        return FailTooLarge(size);
    }
}

bool QvImportData::ImportNineColumns(std::u16string_view text) { return ImportRows(Utf16ToUtf8(text), 9); }

bool QvImportData::ImportElevenColumns(std::u16string_view text) { return ImportRows(Utf16ToUtf8(text), 11); }

namespace {

// Ends the import: the transaction is rolled back on the way out.
struct ImportStop {
    CsvImportFailure failure;
};

// The text of a field as the store keeps it: a short field longer than its form can encipher is cut.
std::string ShortFieldText(const std::string& field, CsvImportCounts& counts, size_t line) {
    const std::string_view kept = ClipUtf8Bytes(field, QvImportData::kShortFieldBytes);
    if (kept.size() < field.size()) {
        if (counts.cut++ == 0) {
            counts.firstCutLine = line;
        }
    }
    return std::string(kept);
}

void NoteSkip(CsvImportCounts& counts, size_t line, CsvSkip why, size_t fields = 0) {
    if (counts.skipped++ == 0) {
        counts.firstSkippedLine = line;
        counts.firstSkip = why;
        counts.firstSkippedFields = fields;
    }
}

}  // namespace

bool QvImportData::ImportRows(std::string_view text, int columns, size_t offset, size_t total, size_t firstLine) {
    const ColumnMap& col = columns == 11 ? kElevenColumns : kNineColumns;
    if (total == 0) {
        total = offset + text.size();
    }
    counts_ = {};
    counts_.fieldsPerRow = col.count;
    importFailure_ = {};
    // Lines are counted as the rows go by, so every row knows its line without a second pass.
    size_t line = firstLine;
    size_t counted = 0;
    auto lineAt = [&](size_t at) {
        line += LineBreaks(text, counted, at);
        counted = at;
        return line;
    };
    size_t rowLine = 0;
    try {
        const SecretBytes key = SecretUtf8Of(recordKey_);
        // The new rows' pages, and the index pages they land on at random, stay in the cache until the
        // commit instead of being spilled and read back. With their indexes the rows take about twice
        // the text's bytes.
        BulkCache cache(connection_, 2 * text.size());
        TransactionGuard transaction(connection_);
        Statement insertRecord = connection_.Prepare(kInsertRecord);
        Statement insertHeader = connection_.Prepare(kInsertHeader);
        size_t pos = 0;
        size_t rows = 0;
        CsvRow8 row;
        auto number = [&](size_t column) {
            const std::string& field =
                column == col.created ? std::string(TrimmedView<char>(row[column])) : row[column];
            const std::optional<std::int32_t> value = ToInt(WithoutQuotes(field));
            if (!value) {
                lastError_ = "Not a whole number at line " + std::to_string(rowLine);
                throw ImportStop{Failure(CsvFailure::kBadNumber, rowLine, column + 1)};
            }
            return *value;
        };
        while (true) {
            size_t start = pos;
            while (start < text.size() && IsBlankInRow(text[start])) {
                ++start;
            }
            const CsvRead read = ReadCsvRow(text, pos, row);
            if (read == CsvRead::kEnd) {
                break;
            }
            if (read == CsvRead::kOpenQuote) {
                rowLine = lineAt(pos);
                lastError_ = "A quoted field opens at line " + std::to_string(rowLine) + " and does not close";
                throw ImportStop{Failure(CsvFailure::kOpenQuote, rowLine)};
            }
            if (row.empty()) {
                continue;  // a blank line is no row
            }
            rowLine = lineAt(start);
            if (progress_ != nullptr && ++rows % kProgressEvery == 0) {
                progress_->Progress(offset + pos, total);
            }
            if (row.size() != col.count) {
                NoteSkip(counts_, rowLine, CsvSkip::kFieldCount, row.size());
                continue;
            }
            // No stored form keeps a zero byte: the field would end there in silence.
            const size_t readColumns[] = {col.created, col.title, col.url,      col.favorite, col.mask,
                                          col.tip,     col.login, col.password, col.doc,      col.size};
            const size_t checked = columns == 11 ? std::size(readColumns) : std::size(readColumns) - 1;
            const bool zero = std::any_of(readColumns, readColumns + checked,
                                          [&](size_t column) { return row[column].find('\0') != std::string::npos; });
            if (zero) {
                NoteSkip(counts_, rowLine, CsvSkip::kZeroByte);
                continue;
            }
            const std::string& mask = row[col.mask];
            const bool locked = Utf16LengthOfUtf8(mask) == kIdLength;
            const std::int32_t created = number(col.created);
            const std::int32_t favorite = number(col.favorite) > 0 ? 1 : 0;
            const std::int32_t size = columns == 11 ? number(col.size) : 0;
            if (!locked && !mask.empty()) {
                NoteSkip(counts_, rowLine, CsvSkip::kMask);
                continue;
            }
            // The export guards a trailing backslash with a blank, and its documents are written as they
            // are; in the older layout a document is trimmed.
            const bool ownLayout = columns == 9;
            if (ownLayout) {
                for (const size_t column : {col.title, col.url, col.tip, col.login, col.doc}) {
                    DropBackslashGuard(row[column]);
                }
            }
            std::string title = ShortFieldText(row[col.title], counts_, rowLine);
            const std::string url = ShortFieldText(row[col.url], counts_, rowLine);
            const std::string tip = ShortFieldText(row[col.tip], counts_, rowLine);
            // Long fields are kept whole; the enciphered texts of a locked row could not be cut anyway.
            std::string doc = locked || ownLayout ? row[col.doc] : std::string(TrimmedView<char>(row[col.doc]));
            if (!locked && TrimmedView<char>(doc).empty()) {
                doc = !title.empty() ? title : url;
            }
            const std::string& login = row[col.login];
            const std::string& password = row[col.password];
            const std::string digest = AsStored(RecordDigest(doc, login, password));
            std::int64_t docSize = size;
            std::string storedDoc, storedLogin, storedPassword;
            if (!locked) {
                if (title.empty()) {
                    title = AsStored(TitleFromDocument(doc));
                }
                docSize = static_cast<std::int64_t>(Utf16LengthOfUtf8(doc));
                storedLogin = AsStored(LongFieldCipher(login, key, true, false));
                storedPassword = AsStored(LongFieldCipher(password, key, true, false));
                storedDoc = AsStored(LongFieldCipher(doc, key, true, true));
            }
            const std::string uuid = RecordIdFromGuid(NewGuidDigits());
            const std::string storedTitle = AsStored(ShortFieldCipher(title, key, true));
            insertRecord.Reset();
            insertRecord.Bind(":uuid", uuid)
                .Bind(":title", storedTitle)
                .Bind(":doc", locked ? doc : storedDoc)
                .Bind(":url_account", locked ? login : storedLogin)
                .Bind(":url_password", locked ? password : storedPassword)
                .Bind(":password_tip", AsStored(ShortFieldCipher(tip, key, true)))
                .Bind(":password_mask", mask)
                .Bind(":record_md5", digest)
                .Bind(":created_at", std::int64_t{created})
                .Bind(":doc_size", docSize);
            insertHeader.Reset();
            insertHeader.Bind(":uuid", uuid)
                .Bind(":created_at", std::int64_t{created})
                .Bind(":locked", locked ? 1 : 0)
                .Bind(":favorited", favorite)
                .Bind(":title", storedTitle)
                .Bind(":titleex", AsStored(SearchForm(title, key)))
                .Bind(":url", AsStored(ShortFieldCipher(url, key, true)))
                .Bind(":urlex", AsStored(UrlSearchForm(url, key)));
            if (DebugLogEnabled()) {
                DebugLog(std::string_view(kInsertRecord));
                DebugLog(std::string_view(kInsertHeader));
            }
            insertRecord.Run();
            insertHeader.Run();
            ++counts_.imported;
        }
        // Rows were there and none of them fitted: a failure, not an empty success.
        if (counts_.imported == 0 && counts_.skipped > 0) {
            lastError_ = "No row of the file could be imported";
            throw ImportStop{Failure(CsvFailure::kNoRow)};
        }
        rowLine = 0;
        connection_.Prepare(kMarkUnsynced).Bind(":value", "0").Run();
        transaction.Commit();
        if (progress_ != nullptr) {
            progress_->Progress(total, total);
        }
        return true;
    } catch (ImportStop& stop) {
        return FailImport(std::move(stop.failure));
    } catch (const std::bad_alloc&) {
        throw;  // the file was more than this machine can hold: the caller says so
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return FailImport(Failure(CsvFailure::kDatabase, rowLine, 0, e.what()));
    }
}

CsvTextReader CsvTextReader::FromBytes(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return CsvTextReader(DecodeUtf8(bytes.substr(3)));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return CsvTextReader(DecodeUtf16(bytes.substr(2), false));
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return CsvTextReader(DecodeUtf16(bytes.substr(2), true));
    }
    return CsvTextReader(DecodeUtf8(bytes));
}

Text CsvTextReader::ReadLine() { return Text(ReadLineAt(std::u16string_view(text_), pos_)); }

int QvImportData::DetectCsvFormat(CsvTextReader& reader) {
    auto commas = [](const Text& line) { return std::count(line.begin(), line.end(), u','); };
    const auto first = commas(reader.ReadLine());
    if (first == 10) {
        return 11;
    }
    if (first == 2) {
        return commas(reader.ReadLine()) == 8 ? 9 : 0;
    }
    return 0;
}

Text QvImportData::EscapeCsvField(const Text& text) { return DoubledQuotes<char16_t>(text, true); }

std::string QvImportData::EscapeCsvField(std::string text) { return DoubledQuotes<char>(text, true); }

Text QvImportData::ClipField(const Text& text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    // Never leave half of a surrogate pair behind: it would turn into a replacement character.
    if (limit > 0 && text[limit - 1] >= 0xD800 && text[limit - 1] <= 0xDBFF) {
        --limit;
    }
    return text.substr(0, limit);
}

CsvRead QvImportData::ReadCsvRow(std::u16string_view text, size_t& pos, CsvRow& row) { return ReadRow(text, pos, row); }

CsvRead QvImportData::ReadCsvRow(std::string_view text, size_t& pos, CsvRow8& row) { return ReadRow(text, pos, row); }

}  // namespace qv
