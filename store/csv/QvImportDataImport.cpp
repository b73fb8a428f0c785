// The import: the rows of a CSV file, in either layout, added as new records in one transaction.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <new>
#include <optional>

#include "codec/CodecEntryPoints.h"
#include "codec/FieldCiphers.h"
#include "codec/Identifiers.h"
#include "codec/SearchForms.h"
#include "codec/TitleDerivation.h"
#include "store/csv/CsvFileWriter.h"
#include "store/csv/CsvRows.h"
#include "store/csv/CsvText.h"
#include "store/csv/QvImportData.h"
#include "store/engine/BulkCache.h"
#include "store/engine/SqliteConnection.h"
#include "store/support/AvailableMemory.h"
#include "store/support/DebugLog.h"
#include "store/support/StoreSinks.h"

namespace qv {

namespace {

// Blanks and control characters trimmed from both ends.
std::string_view TrimmedView(std::string_view text) {
    while (!text.empty() && IsCsvBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsCsvBlank(text.back())) {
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

// The most a file may hold for the import to read it here. The import keeps the file's text (the file itself
// when it is UTF-8), and the new rows' pages in the bulk cache until the commit: that cache is sized 2.5
// times the text, and each page costs more than its bytes. Many short rows fill it, and their peak is then
// about 4.3 times the file plus some 4 MB (bench_import_memory); long rows take about 1.9 times. Six times
// leaves room for a decoded copy of a file with ill-formed bytes, and for the allocator's own waste.
constexpr std::uint64_t kMemoryPerFileByte = 6;
constexpr std::uint64_t kImportBaseBytes = std::uint64_t{8} << 20;

std::uint64_t ImportLimit() {
    const std::uint64_t available = AvailableMemoryBytes();
    // Nothing tells how much there is: only a failed allocation says it was too much.
    if (available == 0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return available > kImportBaseBytes ? (available - kImportBaseBytes) / kMemoryPerFileByte : 0;
}

// The engine's own allocation failure, which it reports as an error of the statement it stopped.
bool IsOutOfMemory(const SqliteError& error) {
    return (error.Code() & 0xFF) == SQLITE_NOMEM || error.Code() == SQLITE_IOERR_NOMEM;
}

struct ColumnMap {
    size_t count, created, title, url, favorite, size, mask, tip, login, password, doc;
};
constexpr ColumnMap kNineColumns{9, 0, 1, 2, 3, 0, 4, 5, 6, 7, 8};
constexpr ColumnMap kElevenColumns{11, 0, 1, 2, 3, 5, 6, 7, 8, 9, 10};

constexpr char kInsertRecord[] =
    "INSERT INTO records (uuid, title, doc, url_account, url_password, password_tip, password_mask, record_md5, "
    "created_at, doc_size) VALUES (:uuid, :title, :doc, :url_account, :url_password, :password_tip, "
    ":password_mask, :record_md5, :created_at, :doc_size)";

constexpr char kInsertHeader[] =
    "INSERT INTO record_headers (uuid, created_at, locked, favorited, title, titleex, url, urlex) "
    "VALUES (:uuid, :created_at, :locked, :favorited, :title, :titleex, :url, :urlex)";

constexpr char kMarkUnsynced[] = "UPDATE config SET value = :value WHERE name = 'synced'";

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
        if (!ReadCsvFile(path, ImportLimit(), bytes, size, file)) {
            if (file.kind == FileRefusal::kNone) {
                return FailTooLarge(size);
            }
            lastError_ = file.text;
            const CsvFailure kind =
                file.kind == FileRefusal::kNotAFile ? CsvFailure::kNotAFile : CsvFailure::kUnreadable;
            return FailImport(Failure(kind, 0, 0, {}, file));
        }
        size_t start = 0;
        const std::string text = CsvFileText(std::move(bytes), start);
        // A text larger than its file (UTF-16, replaced bytes) was not what the limit weighed: its rows
        // are weighed again, the file's bytes given back by now.
        if (text.size() > size && text.size() > ImportLimit()) {
            return FailTooLarge(size);
        }
        const std::string_view all(text);
        size_t pos = start;
        const int layout = DetectCsvLayout(all, pos);
        if (layout == 0) {
            lastError_ = "Unrecognised layout";
            return FailImport(Failure(CsvFailure::kLayout));
        }
        return ImportRows(all.substr(pos), layout, pos, all.size(), 1 + CsvLineBreaks(all, 0, pos));
    } catch (const std::bad_alloc&) {
        return FailTooLarge(size);
    }
}

namespace {

// Ends the import: the transaction is rolled back on the way out.
struct ImportStop {
    CsvImportFailure failure;
};

// The text of a field as the store keeps it: a short field longer than its form can encipher is cut.
std::string ShortFieldText(const std::string& field, CsvImportCounts& counts, size_t line) {
    const std::string_view kept = ClipUtf8(field, QvImportData::kShortFieldBytes);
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
        line += CsvLineBreaks(text, counted, at);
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
        CsvRow row;
        auto number = [&](size_t column) {
            const std::string& field = column == col.created ? std::string(TrimmedView(row[column])) : row[column];
            const std::optional<std::int32_t> value = ToInt(WithoutQuotes(field));
            if (!value) {
                lastError_ = "Not a whole number at line " + std::to_string(rowLine);
                throw ImportStop{Failure(CsvFailure::kBadNumber, rowLine, column + 1)};
            }
            return *value;
        };
        while (true) {
            size_t start = pos;
            while (start < text.size() && IsCsvBlankInRow(text[start])) {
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
            std::string doc = locked || ownLayout ? row[col.doc] : std::string(TrimmedView(row[col.doc]));
            if (!locked && TrimmedView(doc).empty()) {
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
    } catch (const SqliteError& e) {
        if (IsOutOfMemory(e)) {
            throw std::bad_alloc();  // not the row's fault: the rows of the file were too many to hold
        }
        lastError_ = e.what();
        return FailImport(Failure(CsvFailure::kDatabase, rowLine, 0, e.what()));
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return FailImport(Failure(CsvFailure::kDatabase, rowLine, 0, e.what()));
    }
}

}  // namespace qv
