/*
 * Reads the collection's config table into a QvDbConfig and writes login and sign-out values back
 * to that table. ReadConfig clears the target first, then reads every row by its name, turning the
 * number rows into integers through a strict parser that throws, and deriving the record key from
 * the session as soon as the session is read. Any exception, or a version below kLowestDbVersion,
 * clears the config again and gives false, so opened is set only at the end of a complete read.
 * ConfigLogin and ConfigSignOut change the config in memory first. Then, only when a connection is
 * open, they write the same values in one RunInTransaction call, and the values in memory stay
 * changed whatever that call returns.
 */
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>

#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"
#include "store/support/DebugLog.h"

namespace qv {

namespace {

// Accepts only an optional sign followed by digits. For example, "-42" gives -42, while "", "+", "
// 7" and "12a" throw. A value outside int32 such as "2147483648" also throws, and ReadConfig's
// catch turns that into a refused read.
std::int32_t ToInt32(std::string_view text) {
    std::string value(text);
    bool digits = !value.empty();
    for (std::size_t i = (value.size() > 1 && (value[0] == '-' || value[0] == '+')) ? 1 : 0; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') digits = false;
    }
    // errno is reset so that ERANGE can come only from this strtoll call, as when a value is too
    // long even for a long long.
    errno = 0;
    const long long number = digits ? std::strtoll(value.c_str(), nullptr, 10) : 0;
    if (!digits || errno == ERANGE || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        throw std::runtime_error("'" + value + "' is not a valid integer value");
    }
    return static_cast<std::int32_t>(number);
}

// Changes an existing row only: a name that has no row in config is left without one.
void WriteConfigValue(SqliteConnection& connection, const char* name, const Text& value) {
    connection.Prepare("UPDATE config SET value = :value WHERE name = :name")
        .Bind(":value", Utf16ToUtf8(value))
        .Bind(":name", name)
        .Run();
}

}  // namespace

bool TDataModuleDb::ReadConfig(SqliteConnection& connection, QvDbConfig& config) {
    config.Clear();
    try {
        Statement rows = connection.Prepare("SELECT type, name, value FROM config");
        while (rows.Step()) {
            const std::string_view name = rows.TextView(1);
            const std::string_view value = rows.TextView(2);
            if (name == "server") {
                config.server = Utf8ToUtf16(value);
            } else if (name == "qvtoken") {
                config.token = Utf8ToUtf16(value);
            } else if (name == "notebook_uuid") {
                config.notebookUuid = Utf8ToUtf16(value);
            } else if (name == "notebook_title") {
                config.notebookTitle = Utf8ToUtf16(value);
            } else if (name == "nickname") {
                config.nickname = Utf8ToUtf16(value);
            } else if (name == "qvsession") {
                config.session = Utf8ToUtf16(value);
                // The record key is derived here from the session just read, so the two stay
                // paired in the config.
                config.recordKey = DeriveRecordKey(config.session);
            } else if (name == "created_at") {
                config.createdAt = ToInt32(value);
            } else if (name == "db_ver") {
                config.dbVer = ToInt32(value);
            } else if (name == "synced") {
                config.synced = ToInt32(value);
            } else if (name == "synced_at") {
                config.syncedAt = ToInt32(value);
            } else {
                // An unknown name is logged and skipped; it does not refuse the read.
                DebugLog("The unknown field : " + std::string(name));
            }
        }
    } catch (const std::exception& error) {
        // Cleared so that a throw partway through leaves no mix of read values and defaults.
        config.Clear();
        ShowError(std::string(error.what()));
        return false;
    }
    // The version is checked only after every row has been read. For example, a stored version of
    // 17 against a lowest of 18 is refused with kErrDbVersionTooLow, which is recorded as the last
    // error code and also shown.
    if (config.dbVer < kLowestDbVersion) {
        config.Clear();
        SetLastErrorCode(kErrDbVersionTooLow);
        ShowError(ErrorKeyOf(kErrDbVersionTooLow));
        return false;
    }
    config.opened = true;
    return true;
}

void TDataModuleDb::ConfigLogin(const Text& token, const Text& nickname) {
    config_.token = token;
    config_.nickname = nickname;
    // With no connection open, only the config in memory changes.
    if (!connection_.IsOpen()) return;
    RunInTransaction([&] {
        WriteConfigValue(connection_, "qvtoken", token);
        WriteConfigValue(connection_, "nickname", nickname);
    });
}

void TDataModuleDb::ConfigSignOut() {
    config_.token.clear();
    config_.server.clear();
    if (!connection_.IsOpen()) return;
    RunInTransaction([&] {
        WriteConfigValue(connection_, "qvtoken", Text());
        WriteConfigValue(connection_, "server", Text());
    });
}

}  // namespace qv
