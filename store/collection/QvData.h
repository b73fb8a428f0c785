// Re-enciphering a whole collection under a new record key. Everything is loaded and re-enciphered
// in memory first, then written back in one transaction, so a failure leaves the collection as it was.
// Rows are kept in the order the table scan gives them (their rowid order) and written back by rowid,
// so the writes walk each table's pages in file order instead of jumping through it by identifier.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/Text.h"

namespace qv {

class ProgressSink;
class SqliteConnection;
class Statement;

// Texts as they will be written (UTF-8): under the new key, or as stored for the long fields of a
// locked row.
struct ITEM_RECORD {
    std::int64_t rowid = 0;
    std::string key;  // uuid of a records row; the id (as text) of a record_backups row
    std::string title;
    std::string password_tip;
    std::string url_account;
    std::string url_password;
    std::string doc;
    bool locked = false;  // the long fields stay under the record's own password
};

struct ITEM_RECORD_HEADER {
    std::int64_t rowid = 0;
    std::string uuid;
    std::string tags;
    std::string title;
    std::string url;
    std::string titleex;
    std::string urlex;
};

// Config rows (name, value) written in the same transaction as the re-keyed data.
using ConfigRows = std::vector<std::pair<std::string, std::string>>;

class QvData {
public:
    // progress, when given, hears of every few hundred rows loaded and written (each row counts twice).
    explicit QvData(SqliteConnection& connection, ProgressSink* progress = nullptr)
        : connection_(connection), progress_(progress) {}

    // True when the whole collection, and the config rows, were written under the new key.
    bool Renew(const Text& oldKey, const Text& newKey, const ConfigRows& configRows = {});
    bool LoadAll(const Text& oldKey, const Text& newKey);
    bool WriteAll(const ConfigRows& configRows = {});

    // Columns of row: key, title, password_tip, password_mask, url_account, url_password, doc, rowid.
    // Keys are UTF-8: the fields go through the codec's UTF-8 core without UTF-16 round trips.
    static ITEM_RECORD ReencipherRecord(const Statement& row, const std::string& oldKey, const std::string& newKey);

    // Why the last Renew failed, whatever the step.
    const std::string& LastError() const { return lastError_; }

    const std::vector<ITEM_RECORD>& Records() const { return records_; }
    const std::vector<ITEM_RECORD>& History() const { return history_; }
    const std::vector<ITEM_RECORD_HEADER>& Headers() const { return headers_; }
    // (uuid, title) of every tag.
    const std::vector<std::pair<std::string, std::string>>& Tags() const { return tags_; }

private:
    bool LoadRecords(const std::string& oldKey, const std::string& newKey);
    bool LoadRecordBackups(const std::string& oldKey, const std::string& newKey);
    bool LoadRecordHeaders(const std::string& oldKey, const std::string& newKey);
    bool LoadTags(const std::string& oldKey, const std::string& newKey);
    void Tick();
    void NoteFailure(const char* where, const std::string& what);

    SqliteConnection& connection_;
    ProgressSink* progress_;
    std::size_t done_ = 0;
    std::size_t total_ = 0;
    std::vector<ITEM_RECORD> records_;
    std::vector<ITEM_RECORD> history_;
    std::vector<ITEM_RECORD_HEADER> headers_;
    std::vector<std::pair<std::string, std::string>> tags_;
    std::string lastError_;
};

}  // namespace qv
