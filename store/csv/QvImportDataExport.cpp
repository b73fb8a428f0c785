// The export: every record of the collection to a CSV file, deciphered where the record key opens it.
#include <algorithm>
#include <stdexcept>

#include "codec/FieldCiphers.h"
#include "store/csv/CsvFileWriter.h"
#include "store/csv/QvImportData.h"
#include "store/engine/BulkCache.h"
#include "store/engine/SqliteConnection.h"
#include "store/support/DebugLog.h"
#include "store/support/StoreSinks.h"

namespace qv {

namespace {

// The export deciphers on UTF-8 through the codec's core: no UTF-16 round trip per field.
std::string Decipher(std::string_view stored, const std::string& key) { return ShortFieldCipher(stored, key, false); }

std::string DecipherLong(std::string_view stored, const std::string& key, bool compressed) {
    return LongFieldCipher(stored, key, false, compressed);
}

constexpr char kExportQuery[] =
    "SELECT records.created_at, records.title, record_headers.url, record_headers.favorited, "
    "records.url_account, records.url_password, records.doc, records.password_mask, records.password_tip "
    "FROM records LEFT JOIN record_headers ON records.uuid = record_headers.uuid";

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

}  // namespace qv
