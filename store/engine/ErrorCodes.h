// Error codes, their message keys, and the one process-wide last error code through which
// the store tells the workbench why an open or a record load failed.
#pragma once

#include <exception>

#include "codec/Text.h"

namespace qv {

enum ErrorCode : int {
    kErrUnknown = 0,
    kErrFileNotExisted = 1,
    kErrFileExisted = 2,
    kErrInvalidDbPassword = 3,
    kErrInvalidDb = 4,
    kErrInvalidRecordPwd = 5,
    kErrInvalidUuid = 6,
    kErrDifferentPwd = 7,
    kErrEmptyDocField = 8,
    kErrDbVersionTooLow = 9,
    kErrNetworkIsBusy = 10,
    kErrNoDatabaseOpened = 11,
    kErrNoLogins = 12,
    kErrNoSelectedNotebook = 13,
    kErrInvalidPassword = 14,
    kErrOk = 6666,
};

// The message key of the code; the empty text for a code without one.
Text ErrorKeyOf(int code);

// Shown when another process holds the collection under its lock; translated by the workbench.
inline constexpr char16_t kMsgDatabaseInUse[] = u"msgDatabaseInUse";

// What the user is shown for a failure: a message key where one says it better than the engine's
// text (a collection held by another process), else the failure's own text.
Text ErrorTextOf(const std::exception& error);
int GetLastErrorCode();
void SetLastErrorCode(int code);

}  // namespace qv
