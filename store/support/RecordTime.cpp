/*
 * Turns Unix seconds into local-time text via localtime_r and snprintf; a time that localtime_r
 * refuses gives the empty text.
 */
#include "store/support/RecordTime.h"

#include <cstdio>
#include <ctime>

namespace qv {

Text FormatRecordTime(std::int32_t seconds) {
    // Going through uint32_t reads -1 as 4294967295, a time past 2038, not before 1970.
    const std::time_t when = static_cast<std::time_t>(static_cast<std::uint32_t>(seconds));
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return Text();
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return Text(buffer, buffer + (length > 0 ? length : 0));
}

}  // namespace qv
