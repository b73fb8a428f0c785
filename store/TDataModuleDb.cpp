/*
 * Creates, opens and re-keys the collection file, and runs writes inside transactions, with errors
 * reported through the prompt sink. A non-zero bulkDepth_ makes opening, password changes and
 * transactions back out with a busy message. Opening closes the current collection and wipes its
 * key caches first. It then opens the new file under the database key, refuses a wrong key or a
 * database without a config table, runs the upgrade script and cleans up leftovers. Finally it
 * loads the config and resets the record list and view.
 */
#include "store/TDataModuleDb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "BuildSettings.h"
#include "codec/CodecEntryPoints.h"
#include "codec/KeyCaches.h"
#include "store/DebugLog.h"
#include "store/ErrorCodes.h"
#include "store/PrivateFiles.h"
#include "store/StoreSchema.h"

namespace qv {

namespace {

// A failing stat, for whatever reason, counts as nothing being there.
bool PathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Callers treat either answer as a file that did not open under the given key.
bool IsCheckMarker(const std::string& answer) { return answer == kUnencryptedAnswer || answer == kEncryptedAnswer; }

// Reads sqlite_master only, so a file can be refused before anything writes to it.
bool HasConfigTable(SqliteConnection& connection) {
    Statement query = connection.Prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'config'");
    return query.Step() && query.Int64(0) > 0;
}

}  // namespace

TDataModuleDb::TDataModuleDb(StoreSinks sinks) { SetSinks(sinks); }

TDataModuleDb::~TDataModuleDb() {
    connection_.Close();
    WipeKeyCaches();
}

// Each missing sink becomes a member null object, so later calls go through sinks_ without null
// checks. views is not defaulted, and OpenDatabase tests it before use.
void TDataModuleDb::SetSinks(StoreSinks sinks) {
    sinks_ = sinks;
    if (sinks_.prompt == nullptr) sinks_.prompt = &nullPrompt_;
    if (sinks_.records == nullptr) sinks_.records = &nullList_;
    if (sinks_.history == nullptr) sinks_.history = &nullList_;
    if (sinks_.tags == nullptr) sinks_.tags = &nullList_;
    if (sinks_.progress == nullptr) sinks_.progress = &nullProgress_;
}

void TDataModuleDb::ShowError(const Text& text) { sinks_.prompt->ShowError(text); }

// bulkDepth_ is raised by BulkWorkScope during export and import.
bool TDataModuleDb::RefusedDuringBulkWork() {
    if (bulkDepth_ == 0) return false;
    ShowError(Text(kMsgStoreBusy));
    return true;
}

// An empty password falls back to the build's default key, so a collection without a user password
// still has a key.
Text TDataModuleDb::DatabaseKey(const Text& password) {
    if (!password.empty()) return password;
    return Utf8ToUtf16(settings::kDefaultDatabaseKey);
}

SecretBytes TDataModuleDb::DatabaseKeyBytes(const Text& password) {
    if (!password.empty()) return SecretUtf8Of(password);
    return SecretBytes(std::string_view(settings::kDefaultDatabaseKey));
}

bool TDataModuleDb::CreateDatabase(const Text& path) {
    const std::string file = Utf16ToUtf8(path);
    // An existing path is refused, so creation never overwrites a file.
    if (PathExists(file)) {
        ShowError(ErrorKeyOf(kErrFileExisted));
        return false;
    }
    // Without a collection key every field of the collection would be stored in plain text.
    const Text session = makeSessionKey_ != nullptr ? makeSessionKey_() : MakeSessionKey();
    if (session.empty()) {
        ShowError(Text(kMsgNoCollectionKey));
        return false;
    }
    try {
        // A connection of its own: the open collection, if any, stays open and usable.
        const bool created =
            SqliteConnection::Create(file, DatabaseKeyBytes(Text()), [&](SqliteConnection& creating) {
                // The creation script receives the schema version and the new session key as bound
                // parameters.
                creating.ExecuteScript(kCreateDbScript, {{":db_ver", std::int64_t{kCurrentDbVersion}},
                                                         {":qvsession", Utf16ToUtf8(session)}});
            });
        // A false result from Create is reported as the file already existing.
        if (!created) ShowError(ErrorKeyOf(kErrFileExisted));
        return created;
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
}

bool TDataModuleDb::OpenDatabase(const Text& path, const Text& password) {
    // Reset at the start; the wrong-password path sets its own code.
    SetLastErrorCode(kErrUnknown);
    if (RefusedDuringBulkWork()) return false;
    const std::string file = Utf16ToUtf8(path);
    if (!PathExists(file)) {
        ShowError(ErrorKeyOf(kErrFileNotExisted));
        return false;
    }
    // The current collection is dropped before the new file is tried, so on any failure below
    // nothing stays open from before.
    config_.Clear();
    connection_.Close();
    // The closed collection's keys go with it.
    WipeKeyCaches();
    try {
        const std::string answer = connection_.OpenChecked(file, DatabaseKeyBytes(password));
        if (IsCheckMarker(answer)) {
            // Only the error code is set, with no message shown, so the caller can ask for the
            // password again.
            SetLastErrorCode(kErrInvalidDbPassword);
            return false;
        }
        // The upgrade script writes; a database that is no collection is left as it is.
        if (!HasConfigTable(connection_)) {
            connection_.Close();
            ShowError(ErrorKeyOf(kErrInvalidDb));
            return false;
        }
        connection_.ExecuteScript(kUpdateDbScript);
        connection_.RemoveKeyChangeLeftover();
        // What a killed creation left beside the collection holds nothing anybody can use.
        RemoveStaleTemporaries(file);
    } catch (const std::exception& error) {
        // Rollback undoes whatever part of the upgrade script had run before closing.
        connection_.Rollback();
        connection_.Close();
        ShowError(ErrorTextOf(error));
        return false;
    }
    // A collection whose config cannot be loaded is not left open.
    if (!LoadConfig()) {
        connection_.Close();
        return false;
    }
    sinks_.records->Clear();
    // Falls back to the all-records view when there is no views sink or it selects none.
    if (!sinks_.views || !sinks_.views->SelectFirstView()) ChangeView(kViewAll, Text());
    return true;
}

bool TDataModuleDb::ChangeDatabasePassword(const Text& oldPassword, const Text& newPassword) {
    if (!IsOpened() || RefusedDuringBulkWork()) return false;
    try {
        // Reopening under the old key checks it; a wrong key returns false with no message.
        const std::string answer = connection_.ReopenChecked(DatabaseKeyBytes(oldPassword));
        if (IsCheckMarker(answer)) return false;
        connection_.ChangeKey(DatabaseKeyBytes(newPassword));
        return true;
    } catch (const KeyChangedNotReopenedError& error) {
        // Never "the change failed": the file is under the new password, only the open is missing.
        DebugLog(std::string("The collection could not be opened after its password changed: ") + error.what());
        ShowError(Text(kMsgPasswordChangedNotReopened));
        config_.opened = false;
        return false;
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        // config_ is marked closed only when the failure actually closed the connection.
        if (!connection_.IsOpen()) config_.opened = false;
        return false;
    }
}

bool TDataModuleDb::RunInTransaction(const std::function<void()>& work) {
    if (RefusedDuringBulkWork()) return false;
    try {
        // Commit runs only after work returns, so an exception from work skips it and is shown as
        // an error.
        TransactionGuard transaction(connection_);
        work();
        transaction.Commit();
        return true;
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
}

void TDataModuleDb::MarkUnsynced() {
    // Called inside RunInTransaction work, so this row commits with the change it marks.
    connection_.Prepare("UPDATE config SET value = '0' WHERE name = 'synced'").Run();
    config_.synced = 0;
}

}  // namespace qv
