/*
 * Removes records and tags and sets the favorite flag, running each change through
 * RunInTransaction and ending it with MarkUnsynced. If the collection has been synced before
 * (config_.syncedAt nonzero), each deletion also writes a row to deletes so the next sync can
 * carry it. DeleteItemDirect opens no transaction of its own, so DeleteMany wraps its whole loop
 * in one. SetFavorite refreshes its list row only after the transaction reports success.
 */
#include <exception>

#include "store/collection/TDataModuleDb.h"

namespace qv {

namespace {

// Records one deletion for the next sync; type is whatever the caller passes, kDeleteTypeRecord or
// kDeleteTypeTag in the shown callers.
void NoteDeletion(SqliteConnection& connection, const std::string& id, int type) {
    connection.Prepare("INSERT INTO deletes (uuid, type) VALUES (:uuid, :type)")
        .Bind(":uuid", id)
        .Bind(":type", type)
        .Run();
}

// Removes a record's list header, its body and all of its saved versions; visit rows are left to
// the caller.
void DeleteRecordRows(SqliteConnection& connection, const std::string& id) {
    connection.Prepare("DELETE FROM record_headers WHERE uuid = :uuid").Bind(":uuid", id).Run();
    connection.Prepare("DELETE FROM records WHERE uuid = :uuid").Bind(":uuid", id).Run();
    connection.Prepare("DELETE FROM record_backups WHERE uuid = :uuid").Bind(":uuid", id).Run();
}

}  // namespace

bool TDataModuleDb::SetFavorite(const Text& uuid, bool on) {
    const std::string id = Utf16ToUtf8(uuid);
    const bool done = RunInTransaction([&] {
        connection_.Prepare("UPDATE record_headers SET favorited = :on, synced = 0 WHERE uuid = :uuid")
            .Bind(":on", on ? 1 : 0)
            .Bind(":uuid", id)
            .Run();
        MarkUnsynced();
    });
    // The row is redrawn only after a successful commit, so a failed update leaves the list as it
    // was.
    if (done) ShowChangedRow(id);
    return done;
}

bool TDataModuleDb::DeleteItem(const Text& uuid, bool isRecord) {
    const std::string id = Utf16ToUtf8(uuid);
    // The deletion and its note for the next sync stand or fall together.
    return RunInTransaction([&] {
        if (isRecord) {
            DeleteRecordRows(connection_, id);
            connection_.Prepare("DELETE FROM visits WHERE uuid = :uuid").Bind(":uuid", id).Run();
        } else {
            connection_.Prepare("DELETE FROM tags WHERE uuid = :uuid").Bind(":uuid", id).Run();
        }
        MarkUnsynced();
        // A collection that has never synced has no server copy to delete, so no note is written.
        if (config_.syncedAt != 0) NoteDeletion(connection_, id, isRecord ? kDeleteTypeRecord : kDeleteTypeTag);
    });
}

// Opens no transaction and only clears config_.synced, so a caller that needs the steps to be
// atomic wraps this itself, as DeleteMany does. Any type other than kDeleteTypeTag is treated as a
// record.
void TDataModuleDb::DeleteItemDirect(const Text& uuid, int type) {
    const std::string id = Utf16ToUtf8(uuid);
    if (type == kDeleteTypeTag) {
        connection_.Prepare("DELETE FROM tags WHERE uuid = :uuid").Bind(":uuid", id).Run();
    } else {
        DeleteRecordRows(connection_, id);
    }
    config_.synced = 0;
    if (config_.syncedAt != 0) NoteDeletion(connection_, id, type);
}

bool TDataModuleDb::SetFavoriteMany(const std::vector<Text>& uuids, bool on) {
    if (!IsOpened() || uuids.empty()) return false;
    return RunInTransaction([&] {
        // Prepared once and reset after each run, so the same statement serves every uuid; a
        // closed collection or an empty list returns false before any transaction starts.
        Statement update = connection_.Prepare("UPDATE record_headers SET favorited = :on, synced = 0 WHERE uuid = :uuid");
        for (const Text& uuid : uuids) {
            update.Bind(":on", on ? 1 : 0).Bind(":uuid", Utf16ToUtf8(uuid));
            update.Run();
            update.Reset();
        }
        MarkUnsynced();
    });
}

bool TDataModuleDb::DeleteMany(const std::vector<Text>& uuids) {
    if (!IsOpened()) return false;
    return RunInTransaction([&] {
        // All of the deletions share this one transaction, because DeleteItemDirect opens none.
        for (const Text& uuid : uuids) DeleteItemDirect(uuid, kDeleteTypeRecord);
        MarkUnsynced();
    });
}

}  // namespace qv
