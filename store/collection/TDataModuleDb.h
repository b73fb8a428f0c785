// The record store's module: the open collection's connection, its configuration and every
// store operation. No Qt here: messages go to the prompt sink, lists to the list sinks.
//
// Where each method lives:
//   TDataModuleDb.cpp          construction, CreateDatabase, OpenDatabase, DatabaseKeyBytes, IsOpened,
//                              ChangeDatabasePassword, ShowError, ShowMessage, RunInTransaction, MarkUnsynced
//   TDataModuleDbConfig.cpp    ReadConfig, GetConfig, ConfigLogin, ConfigSignOut
//   TDataModuleDbRecords.cpp   SaveRecord, LoadRecord, FormatRecordTime, the record-list item and filled handlers
//   TDataModuleDbPasswords.cpp SetRecordPassword, RecordPasswordAction, CheckRecordPassword
//   TDataModuleDbTags.cpp      UpdateRecordTag, AllTagsText, TagsDifference, ReloadTags
//   TDataModuleDbLists.cpp     ChangeView, ReloadRecords, LoadHistory, RestoreHistory
//   TDataModuleDbDelete.cpp    SetFavorite, DeleteItem, SetFavoriteMany, DeleteMany, DeleteItemDirect
//   StoreSchema.cpp            the creation and upgrade scripts
//   Bulk files (TDataModuleDbBulk.cpp or TDataModuleDbRenew/Csv/Sync*.cpp, with QvData, QvImportData,
//   QvSyncData): RenewKey, SelectNotebook, ExportRecords, ImportRecords, MakeSyncRequest, ApplySync
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/Identifiers.h"
#include "codec/Text.h"
#include "store/collection/QvDbConfig.h"
#include "store/collection/QvRecord.h"
#include "store/csv/QvImportData.h"
#include "store/engine/SqliteConnection.h"
#include "store/support/RecordTime.h"
#include "store/support/StoreSinks.h"
#include "store/sync/QvSyncDataSent.h"

namespace qv {

// Results of RecordPasswordAction.
enum RecordPasswordActionCode : int {
    kPwdActionNothing = 0,
    kPwdActionWrongOld = 1,
    kPwdActionLock = 2,
    kPwdActionChange = 3,
    kPwdActionUnlock = 4,
};

// Results of CheckRecordPassword.
enum RecordPasswordCheck : int {
    kPwdCheckNoPassword = 0,
    kPwdCheckFits = 1,
    kPwdCheckWrong = 2,
};

// Views of the record list (the view selector's items; 6 is reached from the tags page).
enum RecordView : int {
    kViewAll = 0,
    kViewVisited = 1,
    kViewNotes = 2,
    kViewLinks = 3,
    kViewFavorites = 4,
    kViewTagsPage = 5,
    kViewOneTag = 6,
};

// deletes.type
inline constexpr int kDeleteTypeRecord = 0;
inline constexpr int kDeleteTypeTag = 2;

inline constexpr int kCurrentDbVersion = 19;
inline constexpr int kLowestDbVersion = 18;
inline constexpr int kHistoryLimit = 6;
inline constexpr int kVisitsLimit = 100;

// Shown when no collection key can be made for a new collection (the random source failed).
inline constexpr char16_t kMsgNoCollectionKey[] = u"msgNoCollectionKey";
// Shown when a password change went through but the collection could not be opened again after it.
inline constexpr char16_t kMsgPasswordChangedNotReopened[] = u"msgPasswordChangedNotReopened";
// Shown when a password change is refused because the new file could not keep the owner or the
// permission bits of the collection's file: the file is left as it was.
inline constexpr char16_t kMsgOwnerNotKept[] = u"msgOwnerNotKept";
// Shown when an open is refused because the journal beside the collection is a link: the engine would
// write wherever it leads.
inline constexpr char16_t kMsgJournalIsLink[] = u"msgJournalIsLink";
// Shown when a save meets a record that no longer exists (deleted by a sync, for one): nothing was written.
inline constexpr char16_t kMsgRecordGone[] = u"msgRecordGone";
// Shown when a write arrives while bulk work holds the store's transaction open.
inline constexpr char16_t kMsgStoreBusy[] = u"msgStoreBusy";
// Shown when a sync answer is refused: not readable as an answer, or without a sync time. Nothing was changed.
inline constexpr char16_t kMsgSyncAnswerRefused[] = u"msgSyncAnswerRefused";
// Shown when a sync answer could not be written (an engine failure): nothing was changed.
inline constexpr char16_t kMsgSyncNotStored[] = u"msgSyncNotStored";
// Shown when the disk filled up while a sync answer was written: nothing was changed.
inline constexpr char16_t kMsgSyncDiskFull[] = u"msgSyncDiskFull";
// Shown when a sync answer arrives for a collection that is no longer the one open: it is not applied.
inline constexpr char16_t kMsgSyncOtherCollection[] = u"msgSyncOtherCollection";
// Shown when the sync body cannot be read whole from the collection: nothing is sent.
inline constexpr char16_t kMsgSyncBodyFailed[] = u"msgSyncBodyFailed";
// Why an import stored nothing: the file (path, the system's reason), what is not a regular file (path),
// a file of neither layout (path), a quote that does not close (line), a column without a whole number
// (line, column), a row the engine refused (line, its reason) and a failure at the end (the reason).
inline constexpr char16_t kMsgImportUnreadable[] = u"msgImportUnreadable";
inline constexpr char16_t kMsgImportNotAFile[] = u"msgImportNotAFile";
inline constexpr char16_t kMsgImportTooLarge[] = u"msgImportTooLarge";
inline constexpr char16_t kMsgImportUnknownLayout[] = u"msgImportUnknownLayout";
inline constexpr char16_t kMsgImportOpenQuote[] = u"msgImportOpenQuote";
inline constexpr char16_t kMsgImportBadNumber[] = u"msgImportBadNumber";
inline constexpr char16_t kMsgImportRowFailed[] = u"msgImportRowFailed";
inline constexpr char16_t kMsgImportFailed[] = u"msgImportFailed";
// Why an export wrote no file: a link in a shared folder planted by another user, a path that is no file,
// a file the user made read-only (each with the path), and any other failure (the path and the reason).
inline constexpr char16_t kMsgExportLinkRefused[] = u"msgExportLinkRefused";
inline constexpr char16_t kMsgExportNotAFile[] = u"msgExportNotAFile";
inline constexpr char16_t kMsgExportReadOnly[] = u"msgExportReadOnly";
inline constexpr char16_t kMsgExportForeignFile[] = u"msgExportForeignFile";
inline constexpr char16_t kMsgExportAppeared[] = u"msgExportAppeared";
inline constexpr char16_t kMsgTemporaryName[] = u"msgTemporaryName";
inline constexpr char16_t kMsgExportFailed[] = u"msgExportFailed";
// The file named for an import or an export is the open collection itself (the path): refused unopened.
inline constexpr char16_t kMsgImportIsCollection[] = u"msgImportIsCollection";
inline constexpr char16_t kMsgExportIsCollection[] = u"msgExportIsCollection";
// Re-keying under a notebook's session failed (the reason); the collection is as it was.
inline constexpr char16_t kMsgRekeyFailed[] = u"msgRekeyFailed";
inline constexpr char16_t kMsgPasswordNotChanged[] = u"msgPasswordNotChanged";

class TDataModuleDb {
public:
    // Sinks left null are replaced by sinks that drop everything.
    explicit TDataModuleDb(StoreSinks sinks = {});
    ~TDataModuleDb();
    TDataModuleDb(const TDataModuleDb&) = delete;
    TDataModuleDb& operator=(const TDataModuleDb&) = delete;

    void SetSinks(StoreSinks sinks);

    // --- Database file
    bool CreateDatabase(const Text& path);
    bool OpenDatabase(const Text& path, const Text& password);
    // The engine's key for a password (the default key for none), in bytes that are wiped when they go.
    static SecretBytes DatabaseKeyBytes(const Text& password);
    bool IsOpened() const { return config_.opened; }
    // Whether path names the file of the open collection (the same device and inode), asked of the name
    // alone: a descriptor of the file of its own, once closed, would take away the lock it is held under.
    bool HoldsFile(const Text& path) const;
    bool ChangeDatabasePassword(const Text& oldPassword, const Text& newPassword);
    void ShowError(const Text& text);
    void ShowError(const std::string& utf8) { ShowError(Utf8ToUtf16(utf8)); }
    // A failure through a message key and the texts it takes.
    void ShowMessage(const Text& key, const std::vector<Text>& args);

    // --- Configuration
    // The configuration of the collection open on connection, read only; false, with the reason
    // shown, when it cannot serve as one (a value that is no number, a version too low).
    bool ReadConfig(SqliteConnection& connection, QvDbConfig& config);
    QvDbConfig& GetConfig() { return config_; }
    const QvDbConfig& GetConfig() const { return config_; }
    void ConfigLogin(const Text& token, const Text& nickname);
    void ConfigSignOut();

    // --- Records
    bool SaveRecord(QvRecordEdit& record);
    bool LoadRecord(QvRecord& record, const Text& recordPassword);
    // Whether the collection holds the record; notes no visit.
    bool HasRecord(const Text& uuid);
    static Text FormatRecordTime(std::int32_t seconds) { return qv::FormatRecordTime(seconds); }

    // --- Record passwords
    bool SetRecordPassword(const Text& uuid, const Text& oldPassword, const Text& newPassword, const Text& hint);
    static int RecordPasswordAction(const Text& oldPassword, const Text& newPassword, const Text& mask);
    static int CheckRecordPassword(const Text& password, const Text& mask);

    // --- Tags
    bool UpdateRecordTag(const Text& uuid, const Text& tag, Text& newList, bool add);
    Text AllTagsText();
    static Text TagsDifference(const Text& a, const Text& b);
    void ReloadTags();

    // --- Record lists, views and history
    void ChangeView(int view, const Text& tagName);
    // An empty text re-runs the current record-list query (with its bound tag, in view 6).
    void ReloadRecords(const std::string& queryText = {});
    void LoadHistory(const Text& uuid);
    // A locked record's version comes back only with the record's password (else "invalid-record-pwd",
    // nothing changed) and under the record's lock, unless it is under a password of its own.
    bool RestoreHistory(const Text& uuid, std::int64_t version, const Text& recordPassword = Text());

    // --- Favourites and deletion
    bool SetFavorite(const Text& uuid, bool on);
    bool DeleteItem(const Text& uuid, bool isRecord);
    bool SetFavoriteMany(const std::vector<Text>& uuids, bool on);
    bool DeleteMany(const std::vector<Text>& uuids);
    // Throws SqliteError; the caller owns the transaction and the reporting.
    void DeleteItemDirect(const Text& uuid, int type);

    // --- Bulk operations (defined in the bulk files)
    bool RenewKey(const Text& session);
    bool SelectNotebook(const Text& token, const Text& server, const Text& session, const Text& notebookUuid,
                        const Text& notebookTitle);
    // A failure is shown with the path and what went wrong.
    bool ExportRecords(const Text& path);
    // counts, when given, receives how many rows were imported, skipped and cut. A failure is shown with
    // what failed and where, except one where every row was skipped: the counts say that.
    bool ImportRecords(const Text& path, CsvImportCounts* counts = nullptr);
    // The compact JSON body of the sync request (UTF-8, ASCII only); empty when any part of it cannot be read
    // (nothing is then kept as sent). What it carries is kept for the answer.
    std::string MakeSyncRequest();
    // Applies the answer to the last request built; an answer that reaches another collection than the one
    // the request came from is refused. False: nothing changed (neither the file nor the config in memory),
    // and the reason is shown.
    bool ApplySync(const std::string& answer);
    // Records, tags or deletions wait for the next sync, as read from the collection (true when it cannot
    // be read: the mark is never cleared on a guess).
    bool HasUnsyncedChanges();

    // --- For the bulk operations and tests
    SqliteConnection& Connection() { return connection_; }
    QvDbConfig& Config() { return config_; }
    PromptSink& Prompt() { return *sinks_.prompt; }
    ListSink& RecordList() { return *sinks_.records; }
    ProgressSink& Progress() { return *sinks_.progress; }
    // Runs work in one transaction (joining an open one); a failure rolls back, is shown
    // through ShowError and gives false. Refused, as every write is, while bulk work runs.
    bool RunInTransaction(const std::function<void()>& work);
    // Row "synced" of config and QvDbConfig synced := 0. Throws SqliteError.
    void MarkUnsynced();
    // True while re-keying, a CSV import or export, or the applying of a sync answer holds the store's
    // transaction open; every other operation that writes is refused meanwhile.
    bool InBulkWork() const { return bulkDepth_ > 0; }
    // The current record-list query (for tests).
    const std::string& RecordListQuery() const { return listQuery_; }
    // For tests: stands in for MakeSessionKey when a collection is created; null restores it.
    void SetSessionKeyMaker(Text (*make)()) { makeSessionKey_ = make; }

private:
    // Marks the bulk work under way for as long as it lives.
    class BulkWorkScope {
    public:
        explicit BulkWorkScope(int& depth) : depth_(depth) { ++depth_; }
        ~BulkWorkScope() { --depth_; }
        BulkWorkScope(const BulkWorkScope&) = delete;
        BulkWorkScope& operator=(const BulkWorkScope&) = delete;

    private:
        int& depth_;
    };

    static bool IsUuid(const Text& uuid) { return uuid.size() == kIdLength; }
    // The open of the file the connection holds already: the password is checked against its key.
    bool OpenAgain(const std::string& file, const Text& password);
    // The new collection and its configuration become the open ones.
    void SwitchTo(SqliteConnection&& connection, QvDbConfig&& config);
    // Refused as no collection: "invalid-db", and the last error code says so.
    bool RefuseAsNoCollection();
    // Says so and is true when the file's name, or the name of the file a link there names, is a temporary's.
    bool RefusedAsTemporaryName(const Text& path, const std::string& file);
    // True, with the message shown, while bulk work runs: a write now would join its transaction and
    // be committed or rolled back with it, under whichever key the work has reached.
    bool RefusedDuringBulkWork();
    // True, with the reason shown, when a CSV file cannot be read or written now; `isCollection`
    // is the message for a path that names the open collection itself.
    bool CsvFileRefused(const Text& path, const Text& isCollection);
    void FillRecordList();
    void AddRecordItem(Statement& row, const std::string& key);
    // Tells the record list of the record's row after a change to it alone; false when the list
    // must be refilled instead.
    bool UpdateListRow(const std::string& uuid);
    // After a change to one record that is stored already: its row as the list query gives it now, or the
    // whole list; a failure of that is shown, the change stays.
    void ShowChangedRow(const std::string& uuid);
    void NoteVisitAndSelect(const std::string& uuid, Statement& select);
    void ShowImportFailure(const Text& path, const CsvImportFailure& failure);
    void TrimHistory();
    // Every history version of the record goes under toKey with mask and the stored hint: those under the
    // record key and those under one of the passwords. A version under another password stays as it is.
    // Throws SqliteError; the caller owns the transaction.
    void RelockHistory(const std::string& uuid, const std::vector<Text>& passwords, const Text& toKey, const Text& mask,
                       const std::string& storedHint);
    // After the password of a locked record (mask) proved right: its versions under the record key or under
    // that password go under its lock, in a transaction of their own. A failure is logged only; nothing is
    // done while bulk work runs.
    void BringHistoryUnderLock(const std::string& uuid, const Text& password, const Text& mask,
                               const std::string& storedHint);

    SqliteConnection connection_;
    QvDbConfig config_;
    StoreSinks sinks_;
    NullPromptSink nullPrompt_;
    NullListSink nullList_;
    NullProgressSink nullProgress_;
    std::string listQuery_;
    std::string listTag_;  // stored form of the tag of view 6
    Text (*makeSessionKey_)() = nullptr;
    std::optional<QvSyncSent> syncSent_;  // what the sync request under way carried
    int bulkDepth_ = 0;
};

}  // namespace qv
