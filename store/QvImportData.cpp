#include "store/QvImportData.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "codec/CodecEntryPoints.h"
#include "codec/FieldCiphers.h"
#include "codec/Identifiers.h"
#include "store/BulkCache.h"
#include "store/DebugLog.h"
#include "store/PrivateFiles.h"
#include "store/SqliteConnection.h"

namespace qv {

namespace {

constexpr char16_t kQuote = u'"';

bool IsBlank(char16_t c) { return c <= u' '; }
bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }
bool IsBlankInRow(char16_t c) { return IsBlank(c) && !IsLineEnd(c); }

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

Text Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return Text(text);
}

Text WithoutQuotes(const Text& text) {
    Text out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char16_t c) { return c != kQuote; });
    return out;
}

// A signed 32-bit decimal integer or the conversion error; a bad number fails the whole import.
std::int32_t ToInt(const Text& text) {
    const std::string digits = Utf16ToUtf8(text);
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

QvImportData::QvImportData(SqliteConnection& connection, Text recordKey)
    : connection_(connection), recordKey_(std::move(recordKey)) {}

bool QvImportData::ExportCsv(const std::string& path) {
    try {
        const std::string key = Utf16ToUtf8(recordKey_);
        // Each page of both tables is read and deciphered once, whatever order the join visits them in.
        BulkCache cache(connection_);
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
        return true;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        DebugLog(lastError_);
        return false;
    }
}

bool QvImportData::ImportCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        lastError_ = "Cannot open the file " + path;
        DebugLog(lastError_);
        return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto reader = CsvTextReader::FromBytes(bytes);
    switch (DetectCsvFormat(reader)) {
        case 9:
            return ImportNineColumns(reader.Rest());
        case 11:
            return ImportElevenColumns(reader.Rest());
        default:
            lastError_ = "Unrecognised layout";
            return false;
    }
}

bool QvImportData::ImportNineColumns(std::u16string_view text) { return ImportRows(text, 9); }

bool QvImportData::ImportElevenColumns(std::u16string_view text) { return ImportRows(text, 11); }

bool QvImportData::ImportRows(std::u16string_view text, int columns) {
    const ColumnMap& col = columns == 11 ? kElevenColumns : kNineColumns;
    try {
        TransactionGuard transaction(connection_);
        Statement insertRecord = connection_.Prepare(kInsertRecord);
        Statement insertHeader = connection_.Prepare(kInsertHeader);
        size_t pos = 0;
        CsvRow row;
        counts_ = {};
        while (ReadCsvRow(text, pos, row)) {
            if (row.empty()) {
                continue;  // a blank line is no row
            }
            if (row.size() != col.count) {
                ++counts_.skipped;
                continue;
            }
            const Text uuid = NewRecordUuid();
            const Text& mask = row[col.mask];
            const bool locked = mask.size() == kIdLength;
            Text title = ClipField(row[col.title], kTitleLimit);
            const Text url = ClipField(row[col.url], kUrlLimit);
            // Enciphered texts of a locked row are taken whole: a cut one would never decipher again.
            Text doc = locked ? row[col.doc] : Trimmed(ClipField(row[col.doc], kDocLimit));
            if (doc.empty() && !locked) {
                doc = !title.empty() ? title : url;
            }
            const Text tip = ClipField(row[col.tip], kShortLimit);
            const Text login = locked ? row[col.login] : ClipField(row[col.login], kShortLimit);
            const Text password = locked ? row[col.password] : ClipField(row[col.password], kShortLimit);
            const std::int32_t created = ToInt(WithoutQuotes(Trimmed(row[col.created])));
            const std::int32_t favorite = ToInt(WithoutQuotes(row[col.favorite])) > 0 ? 1 : 0;
            const std::int32_t size = columns == 11 ? ToInt(WithoutQuotes(row[col.size])) : 0;
            const Text digest = MakeRecordDigest(doc, login, password);
            if (!locked && !mask.empty()) {
                ++counts_.skipped;
                continue;
            }
            std::int64_t docSize = size;
            Text storedDoc = doc, storedLogin = login, storedPassword = password;
            if (!locked) {
                if (title.empty()) {
                    title = DeriveTitle(doc);
                }
                docSize = static_cast<std::int64_t>(doc.size());
                storedLogin = CryptLongField(login, recordKey_, true, false);
                storedPassword = CryptLongField(password, recordKey_, true, false);
                storedDoc = CryptLongField(doc, recordKey_, true, true);
            }
            const std::string uuid8 = Utf16ToUtf8(uuid);
            const std::string storedTitle = Utf16ToUtf8(CryptShortField(title, recordKey_, true));
            insertRecord.Reset();
            insertRecord.Bind(":uuid", uuid8)
                .Bind(":title", storedTitle)
                .Bind(":doc", Utf16ToUtf8(storedDoc))
                .Bind(":url_account", Utf16ToUtf8(storedLogin))
                .Bind(":url_password", Utf16ToUtf8(storedPassword))
                .Bind(":password_tip", Utf16ToUtf8(CryptShortField(tip, recordKey_, true)))
                .Bind(":password_mask", Utf16ToUtf8(mask))
                .Bind(":record_md5", Utf16ToUtf8(digest))
                .Bind(":created_at", std::int64_t{created})
                .Bind(":doc_size", docSize);
            insertHeader.Reset();
            insertHeader.Bind(":uuid", uuid8)
                .Bind(":created_at", std::int64_t{created})
                .Bind(":locked", locked ? 1 : 0)
                .Bind(":favorited", favorite)
                .Bind(":title", storedTitle)
                .Bind(":titleex", Utf16ToUtf8(EncodeTitleForSearch(title, recordKey_)))
                .Bind(":url", Utf16ToUtf8(CryptShortField(url, recordKey_, true)))
                .Bind(":urlex", Utf16ToUtf8(EncodeUrlForSearch(url, recordKey_)));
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

Text CsvTextReader::ReadLine() {
    const size_t start = pos_;
    while (pos_ < text_.size() && !IsLineEnd(text_[pos_])) {
        ++pos_;
    }
    Text line = text_.substr(start, pos_ - start);
    if (pos_ < text_.size()) {
        if (text_[pos_] == u'\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\n') {
            ++pos_;
        }
        ++pos_;
    }
    return line;
}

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

bool QvImportData::ReadCsvRow(std::u16string_view text, size_t& pos, CsvRow& row) {
    row.clear();
    const size_t n = text.size();
    if (pos >= n) {
        return false;
    }
    auto skipBlanks = [&] {
        while (pos < n && IsBlankInRow(text[pos])) {
            ++pos;
        }
    };
    skipBlanks();
    while (pos < n) {
        const char16_t c = text[pos];
        if (IsLineEnd(c)) {
            pos += (c == u'\r' && pos + 1 < n && text[pos + 1] == u'\n') ? 2 : 1;
            break;
        }
        Text field;
        if (c == kQuote) {
            ++pos;
            while (pos < n) {
                const size_t close = text.find(kQuote, pos);
                if (close == std::u16string_view::npos) {
                    field.append(text.substr(pos));
                    pos = n;
                    break;
                }
                field.append(text.substr(pos, close - pos));
                pos = close + 1;
                if (pos < n && text[pos] == kQuote) {
                    field.push_back(kQuote);
                    ++pos;
                } else {
                    break;
                }
            }
        } else {
            // Runs to the next comma or line end, inner blanks kept ("My bank account"), as
            // spreadsheets and most tools write it; blanks before the comma are not part of it.
            const size_t start = pos;
            while (pos < n && text[pos] != u',' && !IsLineEnd(text[pos])) {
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
        if (pos < n && text[pos] == u',') {
            ++pos;
            skipBlanks();
            if (pos >= n || IsLineEnd(text[pos])) {
                row.emplace_back();
            }
        }
    }
    return true;
}

}  // namespace qv
