/*
 * Re-enciphers the whole collection from an old record key to a new one, in two phases. Renew
 * refuses an empty new key, holds a BulkCache and, when a progress sink is given, counts rows.
 * LoadAll then reads records, backups, headers and tags, deciphering each field under the old key
 * and enciphering it under the new. The results go into member vectors. WriteAll writes those
 * vectors and the config rows back in one transaction. Tick advances done_ once per row loaded and
 * once per row written, and reports to the sink against total_.
 */
#include "store/collection/QvData.h"

#include <algorithm>
#include <exception>

#include "codec/FieldCiphers.h"
#include "codec/SearchForms.h"
#include "store/engine/BulkCache.h"
#include "store/engine/SecretBytes.h"
#include "store/engine/SqliteConnection.h"
#include "store/support/DebugLog.h"
#include "store/support/StoreSinks.h"

namespace qv {

namespace {

// Deciphers under the old key, then enciphers the plain text under the new key.
std::string ShortField(std::string_view stored, const std::string& oldKey, const std::string& newKey) {
    return ShortFieldCipher(ShortFieldCipher(stored, oldKey, false), newKey, true);
}

// The same as ShortField for long fields; compressed is true only for doc.
std::string LongField(std::string_view stored, const std::string& oldKey, const std::string& newKey, bool compressed) {
    return LongFieldCipher(LongFieldCipher(stored, oldKey, false, compressed), newKey, true, compressed);
}

// The identifier check keeps the old meaning of every update: a row that is no longer the one loaded
// is not touched.
constexpr char kUpdateRecord[] =
    "UPDATE records SET title = :title, password_tip = :password_tip, doc = :doc, url_account = :url_account, "
    "url_password = :url_password WHERE rowid = :rowid AND uuid = :key";
// A locked row keeps its long fields as stored, since they are under the record's own password.
constexpr char kUpdateLockedRecord[] =
    "UPDATE records SET title = :title, password_tip = :password_tip WHERE rowid = :rowid AND uuid = :key";
constexpr char kUpdateBackup[] =
    "UPDATE record_backups SET title = :title, password_tip = :password_tip, doc = :doc, "
    "url_account = :url_account, url_password = :url_password WHERE id = :rowid";
constexpr char kUpdateLockedBackup[] =
    "UPDATE record_backups SET title = :title, password_tip = :password_tip WHERE id = :rowid";
// Header rows are matched by rowid and uuid, like records.
constexpr char kUpdateHeader[] =
    "UPDATE record_headers SET title = :title, titleex = :titleex, url = :url, urlex = :urlex, tags = :tags "
    "WHERE rowid = :rowid AND uuid = :uuid";
constexpr char kUpdateTag[] = "UPDATE tags SET title = :title WHERE uuid = :uuid";
constexpr char kUpdateConfig[] = "UPDATE config SET value = :value WHERE name = :name";

// Both statements are prepared once and reused; each item picks one by its locked flag and is
// reset and rebound before running.
template <typename Tick>
void WriteRecords(SqliteConnection& connection, const std::vector<ITEM_RECORD>& items, const char* fullSql,
                  const char* lockedSql, Tick tick) {
    Statement full = connection.Prepare(fullSql);
    Statement locked = connection.Prepare(lockedSql);
    for (const ITEM_RECORD& item : items) {
        Statement& update = item.locked ? locked : full;
        update.Reset();
        update.Bind(":rowid", item.rowid).Bind(":key", item.key);
        update.Bind(":title", item.title).Bind(":password_tip", item.password_tip);
        if (!item.locked) {
            update.Bind(":doc", item.doc)
                .Bind(":url_account", item.url_account)
                .Bind(":url_password", item.url_password);
        }
        update.Run();
        tick();
    }
}

}  // namespace

ITEM_RECORD QvData::ReencipherRecord(const Statement& row, const std::string& oldKey, const std::string& newKey) {
    ITEM_RECORD item;
    item.key = row.Text(0);
    // For backups, column 7 is id again, so rowid and key hold the same id.
    item.rowid = row.Int64(7);
    item.title = ShortField(row.TextView(1), oldKey, newKey);
    item.password_tip = ShortField(row.TextView(2), oldKey, newKey);
    // A non-empty password_mask means the record is locked.
    item.locked = !row.TextView(3).empty();
    // Locked items leave the long fields empty, and the locked UPDATE does not set them.
    if (!item.locked) {
        item.url_account = LongField(row.TextView(4), oldKey, newKey, false);
        item.url_password = LongField(row.TextView(5), oldKey, newKey, false);
        item.doc = LongField(row.TextView(6), oldKey, newKey, true);
    }
    return item;
}

bool QvData::LoadRecords(const std::string& oldKey, const std::string& newKey) {
    try {
        Statement query = connection_.Prepare(
            "SELECT uuid, title, password_tip, password_mask, url_account, url_password, doc, rowid FROM records "
            "ORDER BY rowid");
        while (query.Step()) {
            records_.push_back(ReencipherRecord(query, oldKey, newKey));
            Tick();
        }
        return true;
    } catch (const std::exception& e) {
        NoteFailure("QueryRecords: ", e.what());
        return false;
    }
}

bool QvData::LoadRecordBackups(const std::string& oldKey, const std::string& newKey) {
    try {
        // id is selected twice: column 0 becomes the key text and column 7 the rowid.
        Statement query = connection_.Prepare(
            "SELECT id, title, password_tip, password_mask, url_account, url_password, doc, id FROM record_backups "
            "ORDER BY id");
        while (query.Step()) {
            history_.push_back(ReencipherRecord(query, oldKey, newKey));
            Tick();
        }
        return true;
    } catch (const std::exception& e) {
        NoteFailure("QueryRecords: ", e.what());
        return false;
    }
}

bool QvData::LoadRecordHeaders(const std::string& oldKey, const std::string& newKey) {
    try {
        Statement query =
            connection_.Prepare("SELECT uuid, title, tags, url, rowid FROM record_headers ORDER BY rowid");
        while (query.Step()) {
            // Title and url are deciphered once, and the plain text feeds both the new cipher and
            // the search forms. titleex and urlex are rebuilt under the new key, not
            // re-enciphered.
            const std::string title = ShortFieldCipher(query.TextView(1), oldKey, false);
            const std::string url = ShortFieldCipher(query.TextView(3), oldKey, false);
            ITEM_RECORD_HEADER& header = headers_.emplace_back();
            header.rowid = query.Int64(4);
            header.uuid = query.Text(0);
            header.tags = ShortField(query.TextView(2), oldKey, newKey);
            header.title = ShortFieldCipher(title, newKey, true);
            header.url = ShortFieldCipher(url, newKey, true);
            header.titleex = SearchForm(title, newKey);
            header.urlex = UrlSearchForm(url, newKey);
            Tick();
        }
        return true;
    } catch (const std::exception& e) {
        NoteFailure("QueryTags: ", e.what());
        return false;
    }
}

bool QvData::LoadTags(const std::string& oldKey, const std::string& newKey) {
    try {
        // Tags have no ORDER BY; they are written back by uuid.
        Statement query = connection_.Prepare("SELECT uuid, title FROM tags");
        while (query.Step()) {
            tags_.emplace_back(query.Text(0), ShortField(query.TextView(1), oldKey, newKey));
            Tick();
        }
        return true;
    } catch (const std::exception& e) {
        NoteFailure("QueryTags: ", e.what());
        return false;
    }
}

bool QvData::LoadAll(const Text& oldKey, const Text& newKey) {
    // Keys are converted to UTF-8 once for all four tables.
    const SecretBytes oldKey8 = SecretUtf8Of(oldKey);
    const SecretBytes newKey8 = SecretUtf8Of(newKey);
    // && stops at the first failing table, leaving the later vectors unloaded, and Renew then
    // skips WriteAll.
    return LoadRecords(oldKey8, newKey8) && LoadRecordBackups(oldKey8, newKey8) &&
           LoadRecordHeaders(oldKey8, newKey8) && LoadTags(oldKey8, newKey8);
}

bool QvData::WriteAll(const ConfigRows& configRows) {
    try {
        TransactionGuard transaction(connection_);
        // The lambda lets the template report progress through the member Tick.
        WriteRecords(connection_, records_, kUpdateRecord, kUpdateLockedRecord, [this] { Tick(); });
        WriteRecords(connection_, history_, kUpdateBackup, kUpdateLockedBackup, [this] { Tick(); });
        Statement header = connection_.Prepare(kUpdateHeader);
        for (const ITEM_RECORD_HEADER& item : headers_) {
            header.Reset();
            header.Bind(":rowid", item.rowid)
                .Bind(":uuid", item.uuid)
                .Bind(":title", item.title)
                .Bind(":titleex", item.titleex)
                .Bind(":url", item.url)
                .Bind(":urlex", item.urlex)
                .Bind(":tags", item.tags)
                .Run();
            Tick();
        }
        Statement tag = connection_.Prepare(kUpdateTag);
        for (const auto& [uuid, title] : tags_) {
            tag.Reset();
            tag.Bind(":uuid", uuid).Bind(":title", title).Run();
            Tick();
        }
        // The new session goes in with the data: a session out of step with the data would make
        // every field unreadable at the next open.
        Statement config = connection_.Prepare(kUpdateConfig);
        // Config rows do not tick, since they are not counted in total_.
        for (const auto& [name, value] : configRows) {
            config.Reset();
            config.Bind(":name", name).Bind(":value", value).Run();
        }
        // Everything before this commit is skipped by an exception, which goes to the catch below.
        transaction.Commit();
        if (progress_ != nullptr) {
            // A final report of total_ over total_, because Tick reports only every kProgressEvery
            // rows.
            progress_->Progress(total_, total_);
        }
        return true;
    } catch (const std::exception& e) {
        NoteFailure("QueryRecords: ", e.what());
        return false;
    }
}

bool QvData::Renew(const Text& oldKey, const Text& newKey, const ConfigRows& configRows) {
    // An empty key would store every long field in plain text.
    if (newKey.empty()) {
        NoteFailure("QueryRecords: ", "no record key for the new session");
        return false;
    }
    // Every page is read once in the loading and written once at the commit.
    BulkCache cache(connection_);
    // Reset so each Renew counts from zero.
    done_ = total_ = 0;
    if (progress_ != nullptr) {
        try {
            Statement count = connection_.Prepare(
                "SELECT (SELECT count(*) FROM records) + (SELECT count(*) FROM record_backups) + "
                "(SELECT count(*) FROM record_headers) + (SELECT count(*) FROM tags)");
            // Each row ticks once when loaded and once when written. Example: 300 rows across the
            // four tables give a total_ of 600. Without a progress sink, total_ stays 0.
            total_ = count.Step() ? 2 * static_cast<std::size_t>(count.Int64(0)) : 0;
        } catch (const std::exception& e) {
            NoteFailure("QueryRecords: ", e.what());
            return false;
        }
    }
    return LoadAll(oldKey, newKey) && WriteAll(configRows);
}

void QvData::NoteFailure(const char* where, const std::string& what) {
    // Only the latest failure is kept; the log line is prefixed with where.
    lastError_ = what;
    DebugLog(where + what);
}

void QvData::Tick() {
    if (progress_ != nullptr && ++done_ % kProgressEvery == 0) {
        // min keeps the report from passing total_ if more rows tick than were counted beforehand.
        progress_->Progress(std::min(done_, total_), total_);
    }
}

}  // namespace qv
