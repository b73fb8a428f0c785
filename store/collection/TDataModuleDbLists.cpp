/*
 * Builds the record and history lists from SQL queries and brings back an older version of a
 * record. ChangeView picks one of the fixed view queries and stores it in listQuery_, with the
 * enciphered tag in listTag_. ReloadRecords runs that query through FillRecordList, which
 * deciphers each row with the record key and hands it to the records sink. LoadHistory lists the
 * saved versions of one record. RestoreHistory copies one version back into records, re-enciphers
 * its long fields under the lock's password when needed, then refreshes the header row and brings
 * the rest of the history under the lock.
 */
#include <exception>
#include <optional>

#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"

namespace qv {

namespace {

// ReadRecordRow reads these columns by index: 0 uuid, 1 created_at, 2 title, 3 url, 4 favorited, 5
// locked, 6 tags. The visited query spells out the same columns in the same order.
#define QV_HEADER_COLUMNS "uuid, created_at, title, url, favorited, locked, tags"

constexpr char kViewAllSql[] = "SELECT " QV_HEADER_COLUMNS " FROM record_headers ORDER BY created_at DESC";
// Equal visit times fall back to the latest replace, so a repeated opening moves to the top.
constexpr char kViewVisitedSql[] =
    "SELECT h.uuid, h.created_at, h.title, h.url, h.favorited, h.locked, h.tags "
    "FROM visits v LEFT JOIN record_headers h ON h.uuid = v.uuid ORDER BY v.visited_at DESC, v.rowid DESC";
// Notes are rows whose stored url is empty; any nonempty url sorts above '' and makes the row a
// link instead.
constexpr char kViewNotesSql[] =
    "SELECT " QV_HEADER_COLUMNS " FROM record_headers WHERE url = '' ORDER BY created_at DESC";
constexpr char kViewLinksSql[] =
    "SELECT " QV_HEADER_COLUMNS " FROM record_headers WHERE url > '' ORDER BY created_at DESC";
constexpr char kViewFavoritesSql[] =
    "SELECT " QV_HEADER_COLUMNS " FROM record_headers WHERE favorited = 1 ORDER BY created_at DESC";
constexpr char kViewUntaggedSql[] =
    "SELECT " QV_HEADER_COLUMNS " FROM record_headers WHERE tags = '' ORDER BY created_at DESC";
// The :tag value is bound from listTag_, which ChangeView fills with the tag name passed through
// CryptShortField under the record key; the match is a substring match on the stored tags text.
constexpr char kViewTagSql[] =
    "SELECT " QV_HEADER_COLUMNS " FROM record_headers WHERE tags LIKE '%' || :tag || '%' ORDER BY created_at DESC";

}  // namespace

// An unknown view id, such as the tags page, returns before listTag_ or listQuery_ changes, so the
// current list stays as it is.
void TDataModuleDb::ChangeView(int view, const Text& tagName) {
    const char* sql = nullptr;
    switch (view) {
        case kViewAll:
            sql = kViewAllSql;
            break;
        case kViewVisited:
            sql = kViewVisitedSql;
            break;
        case kViewNotes:
            sql = kViewNotesSql;
            break;
        case kViewLinks:
            sql = kViewLinksSql;
            break;
        case kViewFavorites:
            sql = kViewFavoritesSql;
            break;
        case kViewOneTag:
            // Under kViewOneTag, an empty tag name lists the records that have no tags.
            sql = tagName.empty() ? kViewUntaggedSql : kViewTagSql;
            break;
        default:
            return;  // the tags page has no record query
    }
    // Cleared for every other view so that no stale tag is kept; FillRecordList and UpdateListRow
    // bind it only when the query has a :tag parameter.
    listTag_ = view == kViewOneTag && !tagName.empty() ? Utf16ToUtf8(CryptShortField(tagName, config_.recordKey, true))
                                                       : std::string();
    ReloadRecords(sql);
}

void TDataModuleDb::ReloadRecords(const std::string& queryText) {
    // An empty text keeps the current query, so ReloadRecords with "" reruns the view in place.
    if (!queryText.empty()) listQuery_ = queryText;
    try {
        FillRecordList();
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
    }
}

void TDataModuleDb::FillRecordList() {
    ListSink& sink = *sinks_.records;
    sink.Clear();
    // Falls back to all records, newest first, when no view has been chosen yet.
    if (listQuery_.empty()) listQuery_ = kViewAllSql;
    std::size_t count = 0;
    try {
        Statement rows = connection_.Prepare(listQuery_);
        if (rows.HasParameter(":tag")) rows.Bind(":tag", listTag_);
        const SecretBytes key = SecretUtf8Of(config_.recordKey);
        while (rows.Step()) {
            AddRecordItem(rows, key);
            ++count;
        }
    } catch (...) {
        sink.FilledList(count);
        throw;
    }
    sink.FilledList(count);
}

// Lists the saved versions of one record, newest first; a tie on created_at goes to the higher id,
// which is the later insert.
void TDataModuleDb::LoadHistory(const Text& uuid) {
    ListSink& sink = *sinks_.history;
    sink.Clear();
    std::size_t count = 0;
    try {
        Statement rows = connection_.Prepare(
            "SELECT id, title, created_at FROM record_backups WHERE uuid = :uuid ORDER BY created_at DESC, id DESC");
        rows.Bind(":uuid", Utf16ToUtf8(uuid));
        while (rows.Step()) {
            ListItem item;
            const std::int64_t id = rows.Int64(0);
            // A row without a positive id becomes an empty placeholder item. On error a message is
            // shown, and the count of rows read so far still reaches the sink.
            if (id > 0) {
                item.text = u"Saved at " + FormatRecordTime(static_cast<std::int32_t>(rows.Int64(2)));
                item.tag = id;
                item.style = kHistoryItemStyle;
                item.moreAccessory = true;
            } else {
                item.empty = true;
            }
            sink.AddItem(item);
            ++count;
        }
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
    }
    sink.FilledList(count);
}

// Returns false at once while RefusedDuringBulkWork reports bulk work.
bool TDataModuleDb::RestoreHistory(const Text& uuid, std::int64_t version, const Text& recordPassword) {
    if (RefusedDuringBulkWork()) return false;
    const std::string id = Utf16ToUtf8(uuid);
    // The long fields of the version brought back under the locked record's password, when they are not.
    std::optional<SqlParams> relocked;
    Text lockMask;
    std::string storedHint;
    try {
        Statement pair = connection_.Prepare(
            "SELECT r.password_mask, r.password_tip, b.password_mask, b.url_account, b.url_password, b.doc "
            "FROM records r JOIN record_backups b ON b.uuid = r.uuid WHERE b.id = :id AND r.uuid = :uuid");
        pair.Bind(":id", version).Bind(":uuid", id);
        // Only a locked record, one with a nonempty mask, needs the password. An unlocked record,
        // or a version id that does not belong to this uuid, takes the plain copy below with
        // relocked left empty.
        if (pair.Step() && !pair.TextView(0).empty()) {
            const Text mask = Utf8ToUtf16(pair.TextView(0));
            // Bringing back a version is reaching the record's text: not without its password.
            if (CheckRecordPassword(recordPassword, mask) != kPwdCheckFits) {
                SetLastErrorCode(kErrInvalidRecordPwd);
                ShowError(ErrorKeyOf(kErrInvalidRecordPwd));
                return false;
            }
            // A version that an older collection kept from before the lock is under the record key. One under
            // an earlier password would move the whole record back to that password: refused.
            const Text versionMask = Utf8ToUtf16(pair.TextView(2));
            if (!versionMask.empty() && !MatchPasswordMask(recordPassword, versionMask)) {
                SetLastErrorCode(kErrInvalidRecordPwd);
                ShowError(ErrorKeyOf(kErrInvalidRecordPwd));
                return false;
            }
            lockMask = mask;
            storedHint = pair.Text(1);
            // An empty version mask means the version was stored under the record key; otherwise
            // the check just above has shown that recordPassword opens it.
            const Text& fromKey = versionMask.empty() ? config_.recordKey.str() : recordPassword;
            const Text login = CryptLongField(Utf8ToUtf16(pair.TextView(3)), fromKey, false, false);
            const Text password = CryptLongField(Utf8ToUtf16(pair.TextView(4)), fromKey, false, false);
            const Text doc = CryptLongField(Utf8ToUtf16(pair.TextView(5)), fromKey, false, true);
            relocked = SqlParams{
                {":uuid", id},
                {":password_mask", pair.Text(0)},
                {":password_tip", pair.Text(1)},
                {":url_account", Utf16ToUtf8(CryptLongField(login, recordPassword, true, false))},
                {":url_password", Utf16ToUtf8(CryptLongField(password, recordPassword, true, false))},
                {":doc", Utf16ToUtf8(CryptLongField(doc, recordPassword, true, true))},
            };
        }
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
    // First copies the chosen version over the record row, keeping the record's own created_at and
    // uuid; synced = 0 lets the next sync pick it up.
    const bool done = RunInTransaction([&] {
        connection_
            .Prepare(
                "INSERT OR REPLACE INTO records (synced, created_at, uuid, doc_size, doc_compressed, record_md5, "
                "password_mask, title, password_tip, url_account, url_password, doc) "
                "SELECT 0, r.created_at, r.uuid, b.doc_size, b.doc_compressed, b.record_md5, b.password_mask, b.title, "
                "b.password_tip, b.url_account, b.url_password, b.doc "
                "FROM record_backups b JOIN records r ON r.uuid = b.uuid WHERE b.id = :id AND b.uuid = :uuid")
            .Bind(":id", version)
            .Bind(":uuid", id)
            .Run();
        // Puts back the record's current mask and tip, with the long fields re-enciphered under
        // recordPassword, over what the version carried, so the restore never changes the record's
        // lock.
        if (relocked) {
            connection_
                .Prepare(
                    "UPDATE records SET password_mask = :password_mask, password_tip = :password_tip, "
                    "url_account = :url_account, url_password = :url_password, doc = :doc WHERE uuid = :uuid")
                .BindAll(*relocked)
                .Run();
        }
        // The list row follows the version brought back: its title (kept with the version, enciphered under
        // the record key even for a locked record), the title's search form and the lock state. The link is
        // not versioned, so its forms stay.
        Statement restored = connection_.Prepare(
            "SELECT b.title, r.password_mask FROM record_backups b JOIN records r ON r.uuid = b.uuid "
            "WHERE b.id = :id AND b.uuid = :uuid");
        restored.Bind(":id", version).Bind(":uuid", id);
        if (restored.Step()) {
            const std::string storedTitle = restored.Text(0);
            const bool locked = !restored.TextView(1).empty();
            // The read statement is released before the header update runs on the same connection.
            restored = Statement();
            const Text title = CryptShortField(Utf8ToUtf16(storedTitle), config_.recordKey, false);
            connection_
                .Prepare(
                    "UPDATE record_headers SET title = :title, titleex = :titleex, locked = :locked WHERE uuid = :uuid")
                .Bind(":title", storedTitle)
                .Bind(":titleex", Utf16ToUtf8(EncodeTitleForSearch(title, config_.recordKey)))
                .Bind(":locked", std::int64_t{locked ? 1 : 0})
                .Bind(":uuid", id)
                .Run();
        }
        // Runs even when no version row was found, so the header is flagged for sync either way.
        connection_.Prepare("UPDATE record_headers SET synced = 0 WHERE uuid = :uuid").Bind(":uuid", id).Run();
        MarkUnsynced();
    });
    if (!done) return false;
    // Runs after the commit. lockMask stays empty for an unlocked record, and
    // BringHistoryUnderLock then returns at once.
    BringHistoryUnderLock(id, recordPassword, lockMask, storedHint);
    ShowChangedRow(id);
    return true;
}

}  // namespace qv
