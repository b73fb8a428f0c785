#include "store/collection/TDataModuleDb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "BuildSettings.h"
#include "codec/CodecEntryPoints.h"
#include "codec/KeyCaches.h"
#include "store/engine/ErrorCodes.h"
#include "store/engine/StoreSchema.h"
#include "store/files/FileAccess.h"
#include "store/support/DebugLog.h"

namespace qv {

namespace {

bool PathExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The upgrade script, which runs at every open, and the clean-up of what killed work left in the folder.
void Upgrade(SqliteConnection& connection) {
    connection.ExecuteScript(kUpdateDbScript);
    connection.RemoveLeftovers();
}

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

void TDataModuleDb::SetSinks(StoreSinks sinks) {
    sinks_ = sinks;
    if (sinks_.prompt == nullptr) sinks_.prompt = &nullPrompt_;
    if (sinks_.records == nullptr) sinks_.records = &nullList_;
    if (sinks_.history == nullptr) sinks_.history = &nullList_;
    if (sinks_.tags == nullptr) sinks_.tags = &nullList_;
    if (sinks_.progress == nullptr) sinks_.progress = &nullProgress_;
}

void TDataModuleDb::ShowError(const Text& text) { sinks_.prompt->ShowError(text); }

void TDataModuleDb::ShowMessage(const Text& key, const std::vector<Text>& args) {
    sinks_.prompt->ShowMessage(key, args);
}

bool TDataModuleDb::RefusedDuringBulkWork() {
    if (bulkDepth_ == 0) return false;
    ShowError(Text(kMsgStoreBusy));
    return true;
}

SecretBytes TDataModuleDb::DatabaseKeyBytes(const Text& password) {
    if (!password.empty()) return SecretUtf8Of(password);
    return SecretBytes(std::string_view(settings::kDefaultDatabaseKey));
}

bool TDataModuleDb::RefusedAsTemporaryName(const Text& path, const std::string& file) {
    // Such a name is what killed work leaves, and what the user is told to remove: nothing kept is made or
    // opened under it, whoever made the file there.
    if (!IsTemporaryName(NameOf(file)) && !IsTemporaryName(NameOf(RealFileOf(file)))) return false;
    ShowMessage(kMsgTemporaryName, {path});
    return true;
}

bool TDataModuleDb::CreateDatabase(const Text& path) {
    const std::string file = Utf16ToUtf8(path);
    if (RefusedAsTemporaryName(path, file)) return false;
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
                creating.ExecuteScript(kCreateDbScript, {{":db_ver", std::int64_t{kCurrentDbVersion}},
                                                         {":qvsession", Utf16ToUtf8(session)}});
            });
        if (!created) ShowError(ErrorKeyOf(kErrFileExisted));
        return created;
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
}

bool TDataModuleDb::HoldsFile(const Text& path) const { return IsOpened() && connection_.HoldsFile(Utf16ToUtf8(path)); }

bool TDataModuleDb::OpenDatabase(const Text& path, const Text& password) {
    SetLastErrorCode(kErrUnknown);
    if (RefusedDuringBulkWork()) return false;
    const std::string file = Utf16ToUtf8(path);
    if (!PathExists(file)) {
        ShowError(ErrorKeyOf(kErrFileNotExisted));
        return false;
    }
    // The file open now is held under its exclusive lock: a connection of its own could not read it.
    if (connection_.HoldsFile(file)) return OpenAgain(file, password);
    if (RefusedAsTemporaryName(path, file)) return false;
    if (InspectCollectionFile(file) == FileVerdict::kNoCollection) return RefuseAsNoCollection();
    if (JournalIsLink(file)) {
        ShowError(Text(kMsgJournalIsLink));
        return false;
    }
    // The file is tried on a connection of its own: until it proves a collection, the one open stays open.
    SqliteConnection trial;
    QvDbConfig loaded;
    try {
        const std::string answer = trial.OpenChecked(file, DatabaseKeyBytes(password));
        if (answer == kUnencryptedAnswer) return RefuseAsNoCollection();
        if (answer == kEncryptedAnswer) {
            SetLastErrorCode(kErrInvalidDbPassword);
            return false;
        }
        // Everything that can refuse the file reads it only; the writes come after.
        if (!HasConfigTable(trial)) return RefuseAsNoCollection();
        if (!ReadConfig(trial, loaded)) return false;
        trial.Hold();
        Upgrade(trial);
    } catch (const std::exception& error) {
        trial.Rollback();
        ShowError(ErrorTextOf(error));
        return false;
    }
    SwitchTo(std::move(trial), std::move(loaded));
    return true;
}

bool TDataModuleDb::OpenAgain(const std::string& file, const Text& password) {
    if (!connection_.HasKey(DatabaseKeyBytes(password))) {
        SetLastErrorCode(kErrInvalidDbPassword);
        return false;
    }
    QvDbConfig loaded;
    if (!ReadConfig(connection_, loaded)) return false;
    try {
        Upgrade(connection_);
    } catch (const std::exception& error) {
        connection_.Rollback();
        ShowError(ErrorTextOf(error));
        return false;
    }
    config_ = std::move(loaded);
    sinks_.records->Clear();
    if (!sinks_.views || !sinks_.views->SelectFirstView()) ChangeView(kViewAll, Text());
    return true;
}

void TDataModuleDb::SwitchTo(SqliteConnection&& connection, QvDbConfig&& config) {
    connection_ = std::move(connection);
    // The closed collection's keys go with it.
    WipeKeyCaches();
    config_ = std::move(config);
    sinks_.records->Clear();
    if (!sinks_.views || !sinks_.views->SelectFirstView()) ChangeView(kViewAll, Text());
}

bool TDataModuleDb::RefuseAsNoCollection() {
    SetLastErrorCode(kErrInvalidDb);
    ShowError(ErrorKeyOf(kErrInvalidDb));
    return false;
}

bool TDataModuleDb::ChangeDatabasePassword(const Text& oldPassword, const Text& newPassword) {
    if (!IsOpened() || RefusedDuringBulkWork()) return false;
    // The key the file is open under is the one key that opens it: no need to let go of the lock to check.
    if (!connection_.HasKey(DatabaseKeyBytes(oldPassword))) {
        SetLastErrorCode(kErrInvalidDbPassword);
        ShowError(ErrorKeyOf(kErrInvalidDbPassword));
        return false;
    }
    // Nothing else may reach the connection while the new file is written under the progress.
    const BulkWorkScope bulk(bulkDepth_);
    try {
        connection_.ChangeKey(DatabaseKeyBytes(newPassword), sinks_.progress);
        return true;
    } catch (const FileOwnerNotKeptError& error) {
        DebugLog(std::string("The password was not changed: ") + error.what());
        ShowError(Text(kMsgOwnerNotKept));
        return false;
    } catch (const KeyChangedNotReopenedError& error) {
        // Never "the change failed": the file is under the new password, only the open is missing.
        DebugLog(std::string("The collection could not be opened after its password changed: ") + error.what());
        ShowError(Text(kMsgPasswordChangedNotReopened));
        config_.opened = false;
        return false;
    } catch (const std::exception& error) {
        // Everything that fails before the new file takes the old one's place leaves the old file as it was.
        ShowMessage(kMsgPasswordNotChanged, {Utf8ToUtf16(error.what())});
        if (!connection_.IsOpen()) config_.opened = false;
        return false;
    }
}

bool TDataModuleDb::RunInTransaction(const std::function<void()>& work) {
    if (RefusedDuringBulkWork()) return false;
    try {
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
    connection_.Prepare("UPDATE config SET value = '0' WHERE name = 'synced'").Run();
    config_.synced = 0;
}

}  // namespace qv
