// Re-enciphering a whole collection under a new record key. Everything is loaded and re-enciphered
// in memory first, then written back in one transaction, so a failure leaves the collection as it was.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "codec/Text.h"

namespace qv {

class SqliteConnection;
class Statement;

// Texts as they will be written (UTF-8): under the new key, or as stored for the long fields of a
// locked row.
struct ITEM_RECORD {
    std::string title;
    std::string password_tip;
    std::string url_account;
    std::string url_password;
    std::string doc;
    bool locked = false;  // the long fields stay under the record's own password
};

struct ITEM_RECORD_HEADER {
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
    explicit QvData(SqliteConnection& connection) : connection_(connection) {}

    // True when the whole collection, and the config rows, were written under the new key.
    bool Renew(const Text& oldKey, const Text& newKey, const ConfigRows& configRows = {});
    bool LoadAll(const Text& oldKey, const Text& newKey);
    bool WriteAll(const ConfigRows& configRows = {});

    // Columns of row: key, title, password_tip, password_mask, url_account, url_password, doc.
    static ITEM_RECORD ReencipherRecord(const Statement& row, const Text& oldKey, const Text& newKey);

    // The database error of a failed config write (the data were rolled back with it); empty otherwise.
    const std::string& ConfigError() const { return configError_; }

    const std::map<std::string, ITEM_RECORD>& Records() const { return records_; }
    const std::map<std::int64_t, ITEM_RECORD>& History() const { return history_; }
    const std::map<std::string, ITEM_RECORD_HEADER>& Headers() const { return headers_; }
    const std::map<std::string, std::string>& Tags() const { return tags_; }

private:
    bool LoadRecords(const Text& oldKey, const Text& newKey);
    bool LoadRecordBackups(const Text& oldKey, const Text& newKey);
    bool LoadRecordHeaders(const Text& oldKey, const Text& newKey);
    bool LoadTags(const Text& oldKey, const Text& newKey);

    SqliteConnection& connection_;
    std::map<std::string, ITEM_RECORD> records_;
    std::map<std::int64_t, ITEM_RECORD> history_;
    std::map<std::string, ITEM_RECORD_HEADER> headers_;
    std::map<std::string, std::string> tags_;
    std::string configError_;
};

}  // namespace qv
