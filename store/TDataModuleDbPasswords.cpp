/*
 * Decides what a record password change means, checks a password against a stored mask, and
 * applies the change. The record's stored long fields are deciphered under the old key and
 * enciphered under the new one. Both tables are then written in one transaction that also marks
 * the collection unsynced. The row is shown again only when the transaction commits.
 */
#include <exception>

#include "codec/CodecEntryPoints.h"
#include "store/ErrorCodes.h"
#include "store/TDataModuleDb.h"

namespace qv {

// With a mask, the old password must match it: a non-empty old password means unlock when the new
// one is empty, and change otherwise. An empty old password that matches means nothing or lock.
// Without a mask, any old password is wrong. Example: no mask, old "", new "x" gives
// kPwdActionLock.
int TDataModuleDb::RecordPasswordAction(const Text& oldPassword, const Text& newPassword, const Text& mask) {
    if (!mask.empty()) {
        if (!MatchPasswordMask(oldPassword, mask)) return kPwdActionWrongOld;
        if (!oldPassword.empty()) return newPassword.empty() ? kPwdActionUnlock : kPwdActionChange;
        return newPassword.empty() ? kPwdActionNothing : kPwdActionLock;
    }
    if (!oldPassword.empty()) return kPwdActionWrongOld;
    return newPassword.empty() ? kPwdActionNothing : kPwdActionLock;
}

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
        // The select's columns used here are 0 mask, 4 login, 5 password and 6 doc.
        NoteVisitAndSelect(id, row);
        if (!row.Step()) return false;
        const Text mask = Utf8ToUtf16(row.TextView(0));
        const Text storedLogin = Utf8ToUtf16(row.TextView(4));
        const Text storedPassword = Utf8ToUtf16(row.TextView(5));
        const Text storedDoc = Utf8ToUtf16(row.TextView(6));
        // Releases the select before the writes below.
        row = Statement();

        const int action = RecordPasswordAction(oldPassword, newPassword, mask);
        if (action == kPwdActionNothing || action == kPwdActionWrongOld) {
            ShowError(ErrorKeyOf(kErrInvalidRecordPwd));
            return false;
        }
        const Text& recordKey = config_.recordKey;
        Text newMask = MakePasswordMask(newPassword);
        // A lock goes from the record key to the new password, an unlock from the old password
        // back to the record key, and a change from the old password to the new one.
        const Text& fromKey = action == kPwdActionLock ? recordKey : oldPassword;
        const Text& toKey = action == kPwdActionUnlock ? recordKey : newPassword;
        // With the mask emptied, :locked below becomes 0.
        if (action == kPwdActionUnlock) newMask.clear();

        const Text doc = CryptLongField(storedDoc, fromKey, false, true);
        const Text login = CryptLongField(storedLogin, fromKey, false, false);
        const Text password = CryptLongField(storedPassword, fromKey, false, false);

        const SqlParams params = {
            {":uuid", id},
            {":doc", Utf16ToUtf8(CryptLongField(doc, toKey, true, true))},
            {":url_account", Utf16ToUtf8(CryptLongField(login, toKey, true, false))},
            {":url_password", Utf16ToUtf8(CryptLongField(password, toKey, true, false))},
            {":password_tip", Utf16ToUtf8(CryptShortField(hint, recordKey, true))},
            {":password_mask", Utf16ToUtf8(newMask)},
            {":locked", std::int64_t{newMask.empty() ? 0 : 1}},
        };
        // Both updates and the synced flag commit together or not at all.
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

}  // namespace qv
