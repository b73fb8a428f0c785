#include "store/QvImportData.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <type_traits>

#include "codec/CodecEntryPoints.h"
#include "codec/FieldCiphers.h"
#include "codec/Identifiers.h"
#include "codec/SearchForms.h"
#include "codec/TitleDerivation.h"
#include "store/BulkCache.h"
#include "store/DebugLog.h"
#include "store/PrivateFiles.h"
#include "store/SqliteConnection.h"
#include "store/StoreSinks.h"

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

// A signed 32-bit decimal integer or the conversion error; a bad number fails the whole import.
std::int32_t ToInt(const std::string& digits) {
    std::int32_t value = 0;
    const char* begin = digits.data();
    const char* end = digits.data() + digits.size();
    if (begin != end && *begin == '+') {
        ++begin;
    }
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (digits.empty() || ec != std::errc() || ptr != end) {
        throw std::invalid_argument("'" + digits + "' is not a valid integer value");
    }
    return value;
}

// The first limit UTF-16 code units of well-formed UTF-8, never half of a pair (as ClipField cuts).
std::string_view ClipUtf8(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text;  // never more code units than bytes
    }
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        const size_t width = length == 4 ? 2 : 1;
        if (units + width > limit) {
            break;
        }
        units += width;
        i += length;
    }
    return text.substr(0, std::min(i, text.size()));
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

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(bytes.data(), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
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
bool ReadRow(std::basic_string_view<Char> text, size_t& pos, std::vector<std::basic_string<Char>>& row) {
    row.clear();
    const size_t n = text.size();
    if (pos >= n) {
        return false;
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
            ++pos;
            while (pos < n) {
                const size_t close = text.find(kQuoteChar, pos);
                if (close == std::basic_string_view<Char>::npos) {
                    field.append(text.substr(pos));
                    pos = n;
                    break;
                }
                field.append(text.substr(pos, close - pos));
                pos = close + 1;
                if (pos < n && text[pos] == kQuoteChar) {
                    field.push_back(kQuoteChar);
                    ++pos;
                } else {
                    break;
                }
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
    return true;
}

// The export deciphers on UTF-8 through the codec's core: no UTF-16 round trip per field.
std::string Decipher(std::string_view stored, const std::string& key) { return ShortFieldCipher(stored, key, false); }

std::string DecipherLong(std::string_view stored, const std::string& key, bool compressed) {
    return LongFieldCipher(stored, key, false, compressed);
}

// Every double quote doubled; with guardBackslash, a text that ends with a backslash gets a space
// after it, since some readers take a backslash before the closing quote as an escape.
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
    if (guardBackslash && !out.empty() && out.back() == Char('\\')) {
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

QvImportData::QvImportData(SqliteConnection& connection, Text recordKey, ProgressSink* progress)
    : connection_(connection), recordKey_(std::move(recordKey)), progress_(progress) {}

bool QvImportData::ExportCsv(const std::string& path) {
    try {
        const std::string key = Utf16ToUtf8(recordKey_);
        // Each page of both tables is read and deciphered once, whatever order the join visits them in.
        BulkCache cache(connection_);
        size_t total = 0;
        if (progress_ != nullptr) {
            Statement count = connection_.Prepare("SELECT count(*) FROM records");
            total = count.Step() ? static_cast<size_t>(count.Int64(0)) : 0;
        }
        Statement query = connection_.Prepare(kExportQuery);
        std::string rows;
        size_t count = 0;
        while (query.Step()) {
            const std::string_view mask = query.TextView(7);
            const bool unlocked = mask.empty();
            auto longField = [&](int column, bool compressed) {
                return unlocked ? DecipherLong(query.TextView(column), key, compressed) : query.Text(column);
            };
            rows += '"';
            rows += std::to_string(query.Int64(0));
            rows += "\",\"";
            rows += EscapeCsvField(Decipher(query.TextView(1), key));
            rows += "\",\"";
            rows += EscapeCsvField(Decipher(query.TextView(2), key));
            rows += "\",\"";
            rows += std::to_string(query.Int64(3));
            rows += "\",\"";
            rows += mask;
            rows += "\",\"";
            rows += EscapeCsvField(Decipher(query.TextView(8), key));
            rows += "\",\"";
            rows += EscapeCsvField(longField(4, false));
            rows += "\",\"";
            rows += DoubledQuotes<char>(longField(5, false), false);
            rows += "\",\"";
            rows += EscapeCsvField(longField(6, true));
            rows += "\"\r\n";
            ++count;
            if (progress_ != nullptr && count % kProgressEvery == 0) {
                progress_->Progress(count, std::max(count, total));
            }
        }
        std::string head;
        if (count > 0) {
            head = "quivra,version:" + std::to_string(kFileVersion) + ", " + std::to_string(count) + " items\r\n" +
                   "created time,title,url,favorited,mask,tip,login,password,content\r\n";
        }
        // The header goes in front of the rows in place: no second copy of the file in memory.
        rows.insert(0, head);
        // The file holds passwords in plain text: owner-only, and never half written.
        std::string error;
        if (!WritePrivateFile(path, rows, &error)) {
            throw std::runtime_error(error);
        }
        if (progress_ != nullptr) {
            progress_->Progress(count, count);
        }
        return true;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        DebugLog(lastError_);
        return false;
    }
}

bool QvImportData::ImportCsv(const std::string& path) {
    // The file is held once, as read: a well-formed UTF-8 file is parsed where it lies.
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        lastError_ = "Cannot open the file " + path;
        DebugLog(lastError_);
        return false;
    }
    size_t start = 0;
    const std::string text = FileTextAsUtf8(std::move(bytes), start);
    const std::string_view all(text);
    size_t pos = start;
    const int layout = DetectLayout(all, pos);
    if (layout == 0) {
        lastError_ = "Unrecognised layout";
        return false;
    }
    return ImportRows(all.substr(pos), layout, pos, all.size());
}

bool QvImportData::ImportNineColumns(std::u16string_view text) { return ImportRows(Utf16ToUtf8(text), 9); }

bool QvImportData::ImportElevenColumns(std::u16string_view text) { return ImportRows(Utf16ToUtf8(text), 11); }

bool QvImportData::ImportRows(std::string_view text, int columns, size_t offset, size_t total) {
    const ColumnMap& col = columns == 11 ? kElevenColumns : kNineColumns;
    if (total == 0) {
        total = offset + text.size();
    }
    try {
        const std::string key = Utf16ToUtf8(recordKey_);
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
        counts_ = {};
        while (ReadCsvRow(text, pos, row)) {
            if (row.empty()) {
                continue;  // a blank line is no row
            }
            if (progress_ != nullptr && ++rows % kProgressEvery == 0) {
                progress_->Progress(offset + pos, total);
            }
            if (row.size() != col.count) {
                ++counts_.skipped;
                continue;
            }
            const std::string& mask = row[col.mask];
            const bool locked = Utf16LengthOfUtf8(mask) == kIdLength;
            std::string title(ClipUtf8(row[col.title], kTitleLimit));
            const std::string url(ClipUtf8(row[col.url], kUrlLimit));
            // Enciphered texts of a locked row are taken whole: a cut one would never decipher again.
            std::string doc = locked ? row[col.doc] : std::string(TrimmedView(ClipUtf8(row[col.doc], kDocLimit)));
            if (doc.empty() && !locked) {
                doc = !title.empty() ? title : url;
            }
            const std::string tip(ClipUtf8(row[col.tip], kShortLimit));
            const std::string login = locked ? row[col.login] : std::string(ClipUtf8(row[col.login], kShortLimit));
            const std::string password =
                locked ? row[col.password] : std::string(ClipUtf8(row[col.password], kShortLimit));
            const std::int32_t created = ToInt(WithoutQuotes(TrimmedView<char>(row[col.created])));
            const std::int32_t favorite = ToInt(WithoutQuotes(row[col.favorite])) > 0 ? 1 : 0;
            const std::int32_t size = columns == 11 ? ToInt(WithoutQuotes(row[col.size])) : 0;
            if (!locked && !mask.empty()) {
                ++counts_.skipped;
                continue;
            }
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
            throw std::runtime_error("No row of the file could be imported");
        }
        connection_.Prepare(kMarkUnsynced).Bind(":value", "0").Run();
        transaction.Commit();
        if (progress_ != nullptr) {
            progress_->Progress(total, total);
        }
        return true;
    } catch (const std::exception& e) {
        counts_.imported = 0;  // rolled back
        lastError_ = e.what();
        DebugLog(lastError_);
        return false;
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

bool QvImportData::ReadCsvRow(std::u16string_view text, size_t& pos, CsvRow& row) { return ReadRow(text, pos, row); }

bool QvImportData::ReadCsvRow(std::string_view text, size_t& pos, CsvRow8& row) { return ReadRow(text, pos, row); }

}  // namespace qv
