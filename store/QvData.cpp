/*
 * Re-keys the stored collection. Each Load method reads one table, deciphers every enciphered
 * field with the old key and enciphers it again with the new one, keeping the results in the
 * object's maps, keyed by each row's uuid or id. WriteAll then runs update statements from those
 * maps inside one transaction, followed by the config rows, and commits only after the last
 * statement succeeded. Renew runs the stages in the order they need: all four loads, then the
 * write, each stopping at the first false. Database errors arrive as exceptions, which each stage
 * catches, logs and turns into false.
 */
#include "store/QvData.h"

#include <exception>
#include <type_traits>

#include "codec/CodecEntryPoints.h"
#include "store/DebugLog.h"
#include "store/SqliteConnection.h"

namespace qv {

namespace {

// Deciphers with oldKey, then enciphers the plain text with newKey, going through UTF-16 because
// that is what the codec entry points take.
std::string ShortField(std::string_view stored, const Text& oldKey, const Text& newKey) {
    return Utf16ToUtf8(CryptShortField(CryptShortField(Utf8ToUtf16(stored), oldKey, false), newKey, true));
}

// The compressed flag is passed to both steps, so a compressed field stays compressed under the
// new key; only doc is called with true.
std::string LongField(std::string_view stored, const Text& oldKey, const Text& newKey, bool compressed) {
    const Text plain = CryptLongField(Utf8ToUtf16(stored), oldKey, false, compressed);
    return Utf16ToUtf8(CryptLongField(plain, newKey, true, compressed));
}

void LogFailure(const char* what, const std::exception& e) { DebugLog(std::string(what) + e.what()); }

constexpr char kUpdateRecord[] =
    "UPDATE records SET title = :title, password_tip = :password_tip, doc = :doc, url_account = :url_account, "
    "url_password = :url_password WHERE uuid = :key";
// The locked forms set only the short fields, so a locked row's long columns stay as they are in
// the database.
constexpr char kUpdateLockedRecord[] =
    "UPDATE records SET title = :title, password_tip = :password_tip WHERE uuid = :key";
constexpr char kUpdateBackup[] =
    "UPDATE record_backups SET title = :title, password_tip = :password_tip, doc = :doc, "
    "url_account = :url_account, url_password = :url_password WHERE id = :key";
constexpr char kUpdateLockedBackup[] =
    "UPDATE record_backups SET title = :title, password_tip = :password_tip WHERE id = :key";
constexpr char kUpdateHeader[] =
    "UPDATE record_headers SET title = :title, titleex = :titleex, url = :url, urlex = :urlex, tags = :tags "
    "WHERE uuid = :uuid";
constexpr char kUpdateTag[] = "UPDATE tags SET title = :title WHERE uuid = :uuid";
constexpr char kUpdateConfig[] = "UPDATE config SET value = :value WHERE name = :name";

// Both statements are prepared once and reused for every row. Each row picks one by its locked
// flag, and Reset clears the previous step before the new bindings.
template <typename Key>
void WriteRecords(SqliteConnection& connection, const std::map<Key, ITEM_RECORD>& items, const char* fullSql,
                  const char* lockedSql) {
    Statement full = connection.Prepare(fullSql);
    Statement locked = connection.Prepare(lockedSql);
    for (const auto& [key, item] : items) {
        Statement& update = item.locked ? locked : full;
        update.Reset();
        // history_ is keyed by the backup's integer id, bound here as a 64-bit integer; records_
        // is keyed by the uuid text.
        if constexpr (std::is_integral_v<Key>) {
            update.Bind(":key", static_cast<std::int64_t>(key));
        } else {
            update.Bind(":key", key);
        }
        update.Bind(":title", item.title).Bind(":password_tip", item.password_tip);
        // The locked statement has no :doc or url placeholders, so these are bound only on the
        // full statement.
        if (!item.locked) {
            update.Bind(":doc", item.doc)
                .Bind(":url_account", item.url_account)
                .Bind(":url_password", item.url_password);
        }
        update.Run();
    }
}

}  // namespace

ITEM_RECORD QvData::ReencipherRecord(const Statement& row, const Text& oldKey, const Text& newKey) {
    ITEM_RECORD item;
    item.title = ShortField(row.TextView(1), oldKey, newKey);
    item.password_tip = ShortField(row.TextView(2), oldKey, newKey);
    // A non-empty password_mask marks a locked row. Its long fields, enciphered under the record's
    // own password, are neither read nor changed here, and they stay empty in the item.
    item.locked = !row.TextView(3).empty();
    if (!item.locked) {
        item.url_account = LongField(row.TextView(4), oldKey, newKey, false);
        item.url_password = LongField(row.TextView(5), oldKey, newKey, false);
        item.doc = LongField(row.TextView(6), oldKey, newKey, true);
    }
    return item;
}

bool QvData::LoadRecords(const Text& oldKey, const Text& newKey) {
    try {
        Statement query = connection_.Prepare(
            "SELECT uuid, title, password_tip, password_mask, url_account, url_password, doc FROM records");
        while (query.Step()) {
            // A repeated uuid overwrites the earlier entry in the map.
            records_[query.Text(0)] = ReencipherRecord(query, oldKey, newKey);
        }
        return true;
    } catch (const std::exception& e) {
        LogFailure("QueryRecords: ", e);
        return false;
    }
}

bool QvData::LoadRecordBackups(const Text& oldKey, const Text& newKey) {
    try {
        Statement query = connection_.Prepare(
            "SELECT id, title, password_tip, password_mask, url_account, url_password, doc FROM record_backups");
        while (query.Step()) {
            history_[query.Int64(0)] = ReencipherRecord(query, oldKey, newKey);
        }
        return true;
    } catch (const std::exception& e) {
        LogFailure("QueryRecords: ", e);
        return false;
    }
}

bool QvData::LoadRecordHeaders(const Text& oldKey, const Text& newKey) {
    try {
        Statement query = connection_.Prepare("SELECT uuid, title, tags, url FROM record_headers");
        while (query.Step()) {
            // Each short field is deciphered once. The plain title and url feed both the
            // re-enciphered columns and the rebuilt search forms titleex and urlex, which are
            // never read from the table.
            const Text title = CryptShortField(Utf8ToUtf16(query.TextView(1)), oldKey, false);
            const Text tags = CryptShortField(Utf8ToUtf16(query.TextView(2)), oldKey, false);
            const Text url = CryptShortField(Utf8ToUtf16(query.TextView(3)), oldKey, false);
            ITEM_RECORD_HEADER& header = headers_[query.Text(0)];
            header.tags = Utf16ToUtf8(CryptShortField(tags, newKey, true));
            header.title = Utf16ToUtf8(CryptShortField(title, newKey, true));
            header.url = Utf16ToUtf8(CryptShortField(url, newKey, true));
            header.titleex = Utf16ToUtf8(EncodeTitleForSearch(title, newKey));
            header.urlex = Utf16ToUtf8(EncodeUrlForSearch(url, newKey));
        }
        return true;
    } catch (const std::exception& e) {
        LogFailure("QueryTags: ", e);
        return false;
    }
}

bool QvData::LoadTags(const Text& oldKey, const Text& newKey) {
    try {
        Statement query = connection_.Prepare("SELECT uuid, title FROM tags");
        while (query.Step()) {
            tags_[query.Text(0)] = ShortField(query.TextView(1), oldKey, newKey);
        }
        return true;
    } catch (const std::exception& e) {
        LogFailure("QueryTags: ", e);
        return false;
    }
}

bool QvData::LoadAll(const Text& oldKey, const Text& newKey) {
    // Evaluation stops at the first false, so the later tables are not read; nothing is written at
    // this stage, whatever the maps already hold.
    return LoadRecords(oldKey, newKey) && LoadRecordBackups(oldKey, newKey) && LoadRecordHeaders(oldKey, newKey) &&
           LoadTags(oldKey, newKey);
}

bool QvData::WriteAll(const ConfigRows& configRows) {
    // Cleared first, so that ConfigError reports only this call.
    configError_.clear();
    bool writingConfig = false;
    try {
        // Leaving this block by an exception before Commit leaves the transaction uncommitted, so
        // the data updates are rolled back together with the config rows.
        TransactionGuard transaction(connection_);
        WriteRecords(connection_, records_, kUpdateRecord, kUpdateLockedRecord);
        WriteRecords(connection_, history_, kUpdateBackup, kUpdateLockedBackup);
        Statement header = connection_.Prepare(kUpdateHeader);
        for (const auto& [uuid, item] : headers_) {
            header.Reset();
            header.Bind(":uuid", uuid)
                .Bind(":title", item.title)
                .Bind(":titleex", item.titleex)
                .Bind(":url", item.url)
                .Bind(":urlex", item.urlex)
                .Bind(":tags", item.tags)
                .Run();
        }
        Statement tag = connection_.Prepare(kUpdateTag);
        for (const auto& [uuid, title] : tags_) {
            tag.Reset();
            tag.Bind(":uuid", uuid).Bind(":title", title).Run();
        }
        // The new session goes in with the data: a session out of step with the data would make
        // every field unreadable at the next open.
        writingConfig = true;
        Statement config = connection_.Prepare(kUpdateConfig);
        for (const auto& [name, value] : configRows) {
            config.Reset();
            config.Bind(":name", name).Bind(":value", value).Run();
        }
        transaction.Commit();
        return true;
    } catch (const std::exception& e) {
        // Only an error raised once the config updates began is kept in configError_; a failure in
        // the data updates leaves it empty.
        if (writingConfig) {
            configError_ = e.what();
        }
        LogFailure("QueryRecords: ", e);
        return false;
    }
}

bool QvData::Renew(const Text& oldKey, const Text& newKey, const ConfigRows& configRows) {
    // An empty key would store every long field in plain text.
    if (newKey.empty()) {
        DebugLog(std::string_view("QueryRecords: no record key for the new session"));
        return false;
    }
    // The write runs only after all four loads succeeded, so a load failure leaves the database
    // untouched.
    return LoadAll(oldKey, newKey) && WriteAll(configRows);
}

}  // namespace qv
