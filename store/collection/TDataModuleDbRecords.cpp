/*
 * Saves, loads and lists single records. SaveRecord enciphers the short fields (title, url) under
 * the record key and the long fields (doc, login, password) under either the record key or the
 * record's password. It then inserts or updates the body and header rows, and on an update it also
 * keeps a copy in record_backups and trims the history. LoadRecord notes a visit, deciphers the
 * row with the matching key, and lets BringHistoryUnderLock align the versions. ShowChangedRow and
 * UpdateListRow hand a single changed row to the records sink, falling back to FillRecordList when
 * the sink cannot place it.
 */
#include <exception>
#include <string>
#include <vector>

#include "codec/CodecEntryPoints.h"
#include "codec/FieldCiphers.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"

namespace qv {

namespace {

constexpr char kInsertRecordSql[] =
    "INSERT INTO records (uuid, doc, url_account, url_password, record_md5, title, doc_size) "
    "VALUES (:uuid, :doc, :url_account, :url_password, :record_md5, :title, :doc_size)";
constexpr char kInsertHeaderSql[] =
    "INSERT INTO record_headers (uuid, title, titleex, url, urlex) VALUES (:uuid, :title, :titleex, :url, :urlex)";
constexpr char kUpdateHeaderSql[] =
    "UPDATE record_headers SET synced = 0, url = :url, urlex = :urlex, title = :title, titleex = :titleex "
    "WHERE uuid = :uuid";
constexpr char kUpdateRecordSql[] =
    "UPDATE records SET synced = 0, doc_size = :doc_size, title = :title, record_md5 = :record_md5, doc = :doc, "
    "url_account = :url_account, url_password = :url_password WHERE uuid = :uuid";
// Copies the record as it stands after the update, so the newest version always equals the saved
// record.
constexpr char kAddVersionSql[] =
    "INSERT INTO record_backups (uuid, doc_size, doc_compressed, record_md5, password_mask, title, password_tip, "
    "url_account, url_password, doc) SELECT uuid, doc_size, doc_compressed, record_md5, password_mask, title, "
    "password_tip, url_account, url_password, doc FROM records WHERE uuid = :uuid";
// Ties on the time fall back to insertion order, so the newest save is always kept.
constexpr char kTrimHistorySql[] =
    "DELETE FROM record_backups WHERE id NOT IN "
    "(SELECT id FROM record_backups ORDER BY created_at DESC, id DESC LIMIT 6)";
// visited_at holds whole seconds, so two openings within one second tie, and the rowid order then
// decides their place.
constexpr char kNoteVisitSql[] =
    "INSERT OR REPLACE INTO visits (uuid, visited_at) VALUES (:uuid, strftime('%s','now'))";
// Keeps the 100 most recent visits, with ties on time again decided by rowid.
constexpr char kTrimVisitsSql[] =
    "DELETE FROM visits WHERE rowid NOT IN "
    "(SELECT rowid FROM visits ORDER BY visited_at DESC, rowid DESC LIMIT 100)";
// LoadRecord and SetRecordPassword read these by index: 0 mask, 1 tip, 2 tags, 3 url, 4 login, 5
// password, 6 doc.
constexpr char kSelectRecordSql[] =
    "SELECT r.password_mask, r.password_tip, h.tags, h.url, r.url_account, r.url_password, r.doc "
    "FROM records r LEFT JOIN record_headers h ON h.uuid = r.uuid WHERE r.uuid = :uuid";

// Enciphers a short field and converts it to UTF-8 for storage.
std::string Short(const Text& plain, const Text& key) { return Utf16ToUtf8(CryptShortField(plain, key, true)); }

}  // namespace

// The 6 kept versions are counted across the whole table, not per record.
void TDataModuleDb::TrimHistory() { connection_.Prepare(kTrimHistorySql).Run(); }

// Example: an empty record.uuid takes the insert path, and the fresh uuid is written back to the
// edit on success. A nonempty uuid updates that record and adds a version.
bool TDataModuleDb::SaveRecord(QvRecordEdit& record) {
    if (!IsOpened() || RefusedDuringBulkWork()) return false;
    if (record.doc.empty()) {
        ShowError(ErrorKeyOf(kErrEmptyDocField));
        return false;
    }
    const Text& recordKey = config_.recordKey;
    const Text title = DeriveTitle(record.doc);
    const bool isNew = record.uuid.empty();
    const Text uuid = isNew ? NewRecordUuid() : record.uuid;

    SqlParams params = {
        {":record_md5", Utf16ToUtf8(MakeRecordDigest(record.doc, record.login, record.password))},
        {":doc_size", static_cast<std::int64_t>(record.doc.size())},
        {":title", Short(title, recordKey)},
        {":url", Short(record.url, recordKey)},
        {":titleex", Utf16ToUtf8(EncodeTitleForSearch(title, recordKey))},
        {":urlex", Utf16ToUtf8(EncodeUrlForSearch(record.url, recordKey))},
        {":uuid", Utf16ToUtf8(uuid)},
    };
    // The long fields are bound last because, on the update path, their key is known only after
    // the stored lock has been read.
    const auto bindLongFields = [&](const Text& longKey) {
        params.push_back({":doc", Utf16ToUtf8(CryptLongField(record.doc, longKey, true, true))});
        params.push_back({":url_account", Utf16ToUtf8(CryptLongField(record.login, longKey, true, false))});
        params.push_back({":url_password", Utf16ToUtf8(CryptLongField(record.password, longKey, true, false))});
    };
    try {
        // All rows of the save or none of them.
        TransactionGuard transaction(connection_);
        if (isNew) {
            bindLongFields(recordKey);
            connection_.Prepare(kInsertRecordSql).BindAll(params).Run();
            connection_.Prepare(kInsertHeaderSql).BindAll(params).Run();
        } else {
            // The key follows the lock as stored now, not as it was when the editor loaded the record: a sync
            // may have changed or removed the password meanwhile.
            Statement lock = connection_.Prepare("SELECT password_mask FROM records WHERE uuid = :uuid");
            lock.Bind(":uuid", Utf16ToUtf8(uuid));
            if (!lock.Step()) {
                ShowError(Text(kMsgRecordGone));
                return false;
            }
            const Text mask = Utf8ToUtf16(lock.TextView(0));
            lock = Statement();
            // An unlocked record gives kPwdCheckNoPassword here and is saved under the record key,
            // whatever password came in.
            if (CheckRecordPassword(record.recordPassword, mask) == kPwdCheckWrong) {
                SetLastErrorCode(kErrInvalidRecordPwd);
                ShowError(ErrorKeyOf(kErrInvalidRecordPwd));
                return false;
            }
            bindLongFields(mask.empty() ? recordKey : record.recordPassword);
            connection_.Prepare(kUpdateHeaderSql).BindAll(params).Run();
            connection_.Prepare(kUpdateRecordSql).BindAll(params).Run();
            // Changes reports the rows touched by the records update just above; zero means the
            // uuid matched no row.
            if (connection_.Changes() == 0) {
                // The record is gone: a success would let the caller drop the edit it still holds.
                ShowError(Text(kMsgRecordGone));
                return false;
            }
            connection_.Prepare(kAddVersionSql).BindAll(params).Run();
            TrimHistory();
        }
        MarkUnsynced();
        transaction.Commit();
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
    // The uuid and the synced flag change only after the commit, so after a failed save the edit
    // still counts as new.
    if (isNew) record.uuid = uuid;
    config_.synced = 0;
    try {
        // The one row that changed, where the list can take it; the whole list otherwise.
        if (!UpdateListRow(Utf16ToUtf8(uuid))) FillRecordList();
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
    return true;
}

// A malformed uuid and a query error both answer false.
bool TDataModuleDb::HasRecord(const Text& uuid) {
    if (!IsOpened() || !IsUuid(uuid)) return false;
    try {
        Statement row = connection_.Prepare("SELECT 1 FROM records WHERE uuid = :uuid");
        row.Bind(":uuid", Utf16ToUtf8(uuid));
        return row.Step();
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
}

// Commits the visit and the trim in a short transaction of their own, then prepares the select and
// leaves stepping it to the caller.
void TDataModuleDb::NoteVisitAndSelect(const std::string& uuid, Statement& select) {
    {
        TransactionGuard transaction(connection_);
        connection_.Prepare(kNoteVisitSql).Bind(":uuid", uuid).Run();
        connection_.Prepare(kTrimVisitsSql).Run();
        transaction.Commit();
    }
    select = connection_.Prepare(kSelectRecordSql);
    select.Bind(":uuid", uuid);
}

// On a wrong password this returns false with kErrInvalidRecordPwd and shows no message. The hint
// has already been filled by then, so the caller can still show it.
bool TDataModuleDb::LoadRecord(QvRecord& record, const Text& recordPassword) {
    if (!IsOpened()) return false;
    if (!IsUuid(record.uuid)) {
        ShowError(ErrorKeyOf(kErrInvalidUuid));
        return false;
    }
    try {
        Statement row;
        NoteVisitAndSelect(Utf16ToUtf8(record.uuid), row);
        if (!row.Step()) return false;
        const Text& recordKey = config_.recordKey;
        const Text mask = Utf8ToUtf16(row.TextView(0));
        record.password_tip = CryptShortField(Utf8ToUtf16(row.TextView(1)), recordKey, false);
        if (CheckRecordPassword(recordPassword, mask) == kPwdCheckWrong) {
            SetLastErrorCode(kErrInvalidRecordPwd);
            return false;
        }
        record.tags = CryptShortField(Utf8ToUtf16(row.TextView(2)), recordKey, false);
        record.url = CryptShortField(Utf8ToUtf16(row.TextView(3)), recordKey, false);
        // The long fields of a locked record are under its password; the short fields are always
        // under the record key.
        const Text& longKey = mask.empty() ? recordKey : recordPassword;
        record.url_account = CryptLongField(Utf8ToUtf16(row.TextView(4)), longKey, false, false);
        record.url_password = CryptLongField(Utf8ToUtf16(row.TextView(5)), longKey, false, false);
        record.doc = CryptLongField(Utf8ToUtf16(row.TextView(6)), longKey, false, true);
        const std::string storedHint = row.Text(1);
        row = Statement();
        // The read statement is closed first, because BringHistoryUnderLock writes to the
        // database.
        BringHistoryUnderLock(Utf16ToUtf8(record.uuid), recordPassword, mask, storedHint);
        return true;
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
}

// A visit whose record was deleted comes back from the LEFT JOIN with no uuid and becomes an empty
// item.
ListItem RecordListItem(const RecordRow& row) {
    ListItem item;
    if (row.uuid.empty()) {
        item.empty = true;  // a visit whose record is gone
        return item;
    }
    item.text = Utf8ToUtf16(row.title);
    item.detail = FormatRecordTime(static_cast<std::int32_t>(row.createdAt));
    // buttonText packs the uuid immediately followed by the tags text.
    item.buttonText = Utf8ToUtf16(row.uuid) + Utf8ToUtf16(row.tags);
    item.tagString = Utf8ToUtf16(row.url);
    item.tag = row.tag;
    // The image index is offset by the flag bits, so each combination of link, favorite and lock
    // picks its own image.
    item.image = kImageRecord + row.tag;
    return item;
}

namespace {

// The deciphered texts a record row points into.
struct RecordRowTexts {
    // The texts object must outlive the RecordRow whose fields point into it.
    std::string title, tags, url;
};

// Columns: uuid, created_at, title, url, favorited, locked, tags. Deciphered on UTF-8 directly: no
// UTF-16 round trip per field.
RecordRow ReadRecordRow(const Statement& row, const std::string& key, RecordRowTexts& texts) {
    RecordRow record;
    record.uuid = row.TextView(0);
    // An empty uuid marks the visited view's row for a record that is gone; nothing else is filled
    // in.
    if (record.uuid.empty()) return record;
    const std::string_view storedUrl = row.TextView(3);
    texts.title = ShortFieldCipher(row.TextView(2), key, false);
    texts.tags = ShortFieldCipher(row.TextView(6), key, false);
    texts.url = ShortFieldCipher(storedUrl, key, false);
    record.title = texts.title;
    record.tags = texts.tags;
    record.url = texts.url;
    record.createdAt = row.Int64(1);
    int tag = 0;
    // Flag bits: link comes from a nonempty stored url, while favorite and locked come from any
    // column value of at least 1.
    if (!storedUrl.empty()) tag |= kItemHasLink;
    if (row.Int64(4) >= 1) tag |= kItemFavorite;
    if (row.Int64(5) >= 1) tag |= kItemLocked;
    record.tag = tag;
    return record;
}

}  // namespace

// The RecordRow points into texts and into the statement's current row, and both last only for
// this call.
void TDataModuleDb::AddRecordItem(Statement& row, const std::string& key) {
    RecordRowTexts texts;
    sinks_.records->AddRecordRow(ReadRecordRow(row, key, texts));
}

// Errors are shown here instead of being thrown to the caller.
void TDataModuleDb::ShowChangedRow(const std::string& uuid) {
    try {
        if (!UpdateListRow(uuid)) FillRecordList();
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
    }
}

// Returns false when there is no view query yet, which makes the caller refill the whole list.
bool TDataModuleDb::UpdateListRow(const std::string& uuid) {
    if (listQuery_.empty()) return false;
    RecordListOrder order;
    // Every view except the visited one ends with this order, so only the visited view hands the
    // sink the full uuid order for placing the row.
    order.byCreation = std::string_view(listQuery_).ends_with("ORDER BY created_at DESC");
    std::vector<std::string> uuids;
    if (!order.byCreation) {
        // The visited view: opening the record moved it, so the row's place is the query's to say.
        Statement all = connection_.Prepare(listQuery_);
        if (all.HasParameter(":tag")) all.Bind(":tag", listTag_);
        while (all.Step()) uuids.emplace_back(all.TextView(0));
        order.uuids = uuids;
    }
    // The current query for this one record: whether the view lists it, and as what.
    Statement one = connection_.Prepare("SELECT * FROM (" + listQuery_ + ") WHERE uuid = :uuid");
    if (one.HasParameter(":tag")) one.Bind(":tag", listTag_);
    one.Bind(":uuid", uuid);
    if (!one.Step()) return sinks_.records->ChangeRecordRow(uuid, nullptr, order);
    RecordRowTexts texts;
    const RecordRow row = ReadRecordRow(one, SecretUtf8Of(config_.recordKey), texts);
    return sinks_.records->ChangeRecordRow(uuid, &row, order);
}

}  // namespace qv
