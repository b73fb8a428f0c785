/*
 * Decides and carries out lock changes on single records, and keeps their saved versions under the
 * same lock. RecordPasswordAction compares the old and new passwords with the stored mask and
 * returns lock, unlock, change, nothing or wrong-old. SetRecordPassword re-enciphers the long
 * fields from the old key to the new one and, in the same transaction, calls RelockHistory on the
 * versions. BringHistoryUnderLock is a lighter pass run after a load or a restore: it rewrites
 * versions only when at least one of them lags behind the record's mask.
 */
#include <exception>
#include <vector>

#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/DebugLog.h"

namespace qv {

// Examples: with a mask set, an old password that matches and an empty new one gives
// kPwdActionUnlock; with no mask, an empty old and a new "x" gives kPwdActionLock; with no mask,
// any nonempty old password gives kPwdActionWrongOld, since there is no mask for it to match.
int TDataModuleDb::RecordPasswordAction(const Text& oldPassword, const Text& newPassword, const Text& mask) {
    if (!mask.empty()) {
        if (!MatchPasswordMask(oldPassword, mask)) return kPwdActionWrongOld;
        if (!oldPassword.empty()) return newPassword.empty() ? kPwdActionUnlock : kPwdActionChange;
        return newPassword.empty() ? kPwdActionNothing : kPwdActionLock;
    }
    if (!oldPassword.empty()) return kPwdActionWrongOld;
    return newPassword.empty() ? kPwdActionNothing : kPwdActionLock;
}

// Three outcomes: the record has no lock, the password fits the mask, or it does not.
int TDataModuleDb::CheckRecordPassword(const Text& password, const Text& mask) {
    if (mask.empty()) return kPwdCheckNoPassword;
    return MatchPasswordMask(password, mask) ? kPwdCheckFits : kPwdCheckWrong;
}

bool TDataModuleDb::SetRecordPassword(const Text& uuid, const Text& oldPassword, const Text& newPassword,
                                      const Text& hint) {
    if (!IsOpened() || RefusedDuringBulkWork()) return false;
    if (!IsUuid(uuid)) {
        ShowError(ErrorKeyOf(kErrInvalidUuid));
        return false;
    }
    try {
        const std::string id = Utf16ToUtf8(uuid);
        Statement row;
        // Opening a record to change its lock counts as a visit, so the visit is noted before the
        // select runs.
        NoteVisitAndSelect(id, row);
        if (!row.Step()) return false;
        const Text mask = Utf8ToUtf16(row.TextView(0));
        const Text storedLogin = Utf8ToUtf16(row.TextView(4));
        const Text storedPassword = Utf8ToUtf16(row.TextView(5));
        const Text storedDoc = Utf8ToUtf16(row.TextView(6));
        // Releases the read statement before the writes in the transaction below.
        row = Statement();

        const int action = RecordPasswordAction(oldPassword, newPassword, mask);
        // No change and a wrong old password are both reported to the user as an invalid record
        // password.
        if (action == kPwdActionNothing || action == kPwdActionWrongOld) {
            ShowError(ErrorKeyOf(kErrInvalidRecordPwd));
            return false;
        }
        const Text& recordKey = config_.recordKey;
        Text newMask = MakePasswordMask(newPassword);
        // Locking reads from the record key and writes under the new password. Unlocking reads
        // with the old password and writes under the record key with an empty mask. Changing reads
        // with the old password and writes under the new one.
        const Text& fromKey = action == kPwdActionLock ? recordKey : oldPassword;
        const Text& toKey = action == kPwdActionUnlock ? recordKey : newPassword;
        if (action == kPwdActionUnlock) newMask.clear();

        const Text doc = CryptLongField(storedDoc, fromKey, false, true);
        const Text login = CryptLongField(storedLogin, fromKey, false, false);
        const Text password = CryptLongField(storedPassword, fromKey, false, false);

        // The hint is always stored under the record key, so it stays readable without the
        // password; LoadRecord deciphers it before checking the password.
        const std::string storedHint = Utf16ToUtf8(CryptShortField(hint, recordKey, true));
        const SqlParams params = {
            {":uuid", id},
            {":doc", Utf16ToUtf8(CryptLongField(doc, toKey, true, true))},
            {":url_account", Utf16ToUtf8(CryptLongField(login, toKey, true, false))},
            {":url_password", Utf16ToUtf8(CryptLongField(password, toKey, true, false))},
            {":password_tip", storedHint},
            {":password_mask", Utf16ToUtf8(newMask)},
            {":locked", std::int64_t{newMask.empty() ? 0 : 1}},
        };
        const bool done = RunInTransaction([&] {
            connection_
                .Prepare(
                    "UPDATE records SET synced = 0, doc = :doc, url_account = :url_account, "
                    "url_password = :url_password, password_tip = :password_tip, password_mask = :password_mask "
                    "WHERE uuid = :uuid")
                .BindAll(params)
                .Run();
            connection_.Prepare("UPDATE record_headers SET synced = 0, locked = :locked WHERE uuid = :uuid")
                .BindAll(params)
                .Run();
            // The lock covers the record's history too: a version left under another key would open, or
            // come back, without the password.
            std::vector<Text> passwords;
            // Both passwords are offered to RelockHistory, so versions under either of them are
            // read and moved to toKey.
            if (!oldPassword.empty()) passwords.push_back(oldPassword);
            if (!newPassword.empty()) passwords.push_back(newPassword);
            RelockHistory(id, passwords, toKey, newMask, storedHint);
            MarkUnsynced();
        });
        // The lock flag, and in the visited view the place: the change counts as an opening.
        if (done) ShowChangedRow(id);
        return done;
    } catch (const std::exception& error) {
        ShowError(std::string(error.what()));
        return false;
    }
}

// Reads every qualifying version first and writes afterwards, so no update runs while the select
// is open on the connection. A version with an empty mask is read with the record key; a masked
// one is read with the first candidate whose mask matches. Versions that match no candidate are
// skipped.
void TDataModuleDb::RelockHistory(const std::string& uuid, const std::vector<Text>& passwords, const Text& toKey,
                                  const Text& mask, const std::string& storedHint) {
    struct Version {
        std::int64_t id = 0;
        Text doc, login, password;
    };
    std::vector<Version> versions;
    {
        Statement rows = connection_.Prepare(
            "SELECT id, password_mask, url_account, url_password, doc FROM record_backups WHERE uuid = :uuid");
        rows.Bind(":uuid", uuid);
        while (rows.Step()) {
            const Text versionMask = Utf8ToUtf16(rows.TextView(1));
            const Text* fromKey = versionMask.empty() ? &config_.recordKey.str() : nullptr;
            for (const Text& candidate : passwords) {
                if (fromKey == nullptr && MatchPasswordMask(candidate, versionMask)) fromKey = &candidate;
            }
            // Under a password given neither now nor since: only that password reads it, so it stays.
            if (fromKey == nullptr) continue;
            Version& version = versions.emplace_back();
            version.id = rows.Int64(0);
            version.login = CryptLongField(Utf8ToUtf16(rows.TextView(2)), *fromKey, false, false);
            version.password = CryptLongField(Utf8ToUtf16(rows.TextView(3)), *fromKey, false, false);
            version.doc = CryptLongField(Utf8ToUtf16(rows.TextView(4)), *fromKey, false, true);
        }
    }
    Statement update = connection_.Prepare(
        "UPDATE record_backups SET doc = :doc, url_account = :url_account, url_password = :url_password, "
        "password_mask = :password_mask, password_tip = :password_tip WHERE id = :id");
    const std::string storedMask = Utf16ToUtf8(mask);
    for (const Version& version : versions) {
        // Reset before each bind so the one prepared statement can run again for every version.
        update.Reset();
        update.Bind(":id", version.id)
            .Bind(":doc", Utf16ToUtf8(CryptLongField(version.doc, toKey, true, true)))
            .Bind(":url_account", Utf16ToUtf8(CryptLongField(version.login, toKey, true, false)))
            .Bind(":url_password", Utf16ToUtf8(CryptLongField(version.password, toKey, true, false)))
            .Bind(":password_mask", storedMask)
            .Bind(":password_tip", storedHint)
            .Run();
    }
}

// Runs in its own transaction rather than a caller's, and failures reach only the debug log.
void TDataModuleDb::BringHistoryUnderLock(const std::string& uuid, const Text& password, const Text& mask,
                                          const std::string& storedHint) {
    // Unlocked records and calls made during bulk work are skipped.
    if (mask.empty() || InBulkWork()) return;
    try {
        TransactionGuard transaction(connection_);
        bool behind = false;
        {
            Statement rows = connection_.Prepare("SELECT password_mask FROM record_backups WHERE uuid = :uuid");
            rows.Bind(":uuid", uuid);
            while (!behind && rows.Step()) {
                const Text versionMask = Utf8ToUtf16(rows.TextView(0));
                // A version lags when its mask differs from the record's and it is either under
                // the record key or readable with this password; the scan stops at the first such
                // version. Example: record mask M with versions masked M and "" gives behind =
                // true on the second.
                behind = versionMask != mask && (versionMask.empty() || MatchPasswordMask(password, versionMask));
            }
        }
        // Nothing to write on every opening of a record whose history follows its lock already.
        if (!behind) return;
        // Moves each version readable with the record key or this password onto this password,
        // with the record's mask and hint.
        RelockHistory(uuid, {password}, password, mask, storedHint);
        transaction.Commit();
    } catch (const std::exception& error) {
        // The record itself is read; its history waits for the next time the password is given.
        DebugLog(std::string("The history of a locked record could not be brought under its lock: ") + error.what());
    }
}

}  // namespace qv
