/*
 * Maps error codes to message keys, turns a failure into the text shown to the user, and keeps one
 * process-wide last error code in an atomic.
 */
#include "store/engine/ErrorCodes.h"

#include <sqlite3.h>

#include <atomic>

#include "store/engine/SqliteConnection.h"

namespace qv {

namespace {
std::atomic<int> g_lastErrorCode{0};
}  // namespace

Text ErrorKeyOf(int code) {
    // Indexed by code in the enum's order: code 3 gives "invalid-db-password".
    static const char16_t* const kKeys[] = {
        u"unknown-error",  u"file-not-existed",   u"file-existed",       u"invalid-db-password",
        u"invalid-db",     u"invalid-record-pwd", u"invalid-uuid",       u"different-pwd",
        u"empty-doc-field", u"db-version-too-low", u"network-is-busy",   u"no-database-opened",
        u"no-logins",      u"no-selected-notebook", u"invalid-password",
    };
    // kErrOk lies past the table, so it is answered before the range check.
    if (code == kErrOk) return u"ok";
    if (code < 0 || code >= static_cast<int>(sizeof(kKeys) / sizeof(kKeys[0]))) return {};
    return kKeys[code];
}

Text ErrorTextOf(const std::exception& error) {
    if (const auto* database = dynamic_cast<const SqliteError*>(&error)) {
        // The low byte is the primary code, so extended busy or locked codes count too.
        const int code = database->Code() & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return kMsgDatabaseInUse;
    }
    return Utf8ToUtf16(error.what());
}

int GetLastErrorCode() { return g_lastErrorCode.load(std::memory_order_relaxed); }

void SetLastErrorCode(int code) { g_lastErrorCode.store(code, std::memory_order_relaxed); }

}  // namespace qv
