#include "store/engine/BulkCache.h"

#include <algorithm>
#include <exception>
#include <string>

#include "store/engine/SqliteConnection.h"

namespace qv {

namespace {

std::int64_t Pragma(SqliteConnection& connection, const char* name) {
    Statement statement = connection.Prepare(std::string("PRAGMA ") + name);
    return statement.Step() ? statement.Int64(0) : 0;
}

}  // namespace

BulkCache::BulkCache(SqliteConnection& connection, std::uintmax_t extraBytes) : connection_(connection) {
    // A cache that cannot be sized is only slower: the work goes on with the one it has.
    try {
        previous_ = Pragma(connection_, "cache_size");
        const std::int64_t pageSize = std::max<std::int64_t>(Pragma(connection_, "page_size"), 512);
        fileBytes_ =
            static_cast<std::uintmax_t>(Pragma(connection_, "page_count")) * static_cast<std::uintmax_t>(pageSize);
        const auto kib = static_cast<std::int64_t>((fileBytes_ + extraBytes) / 1024 * 5 / 4) + 2048;
        const std::int64_t limit = std::min(kib, kMaxKiB);
        // A negative size is in KiB; never shrink a limit that is larger already.
        const std::int64_t previousKiB = previous_ < 0 ? -previous_ : previous_ * pageSize / 1024;
        if (limit > previousKiB) {
            connection_.ExecuteScript("PRAGMA cache_size = -" + std::to_string(limit));
            changed_ = true;
        }
    } catch (const std::exception&) {
    }
}

BulkCache::~BulkCache() {
    if (!changed_) return;
    try {
        connection_.ExecuteScript("PRAGMA cache_size = " + std::to_string(previous_));
    } catch (const std::exception&) {
    }
}

}  // namespace qv
