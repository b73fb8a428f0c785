// A page cache sized for one bulk operation. The engine's default (2 MB) holds a few hundred pages,
// so a pass over a collection of 100 000 records read, deciphered and wrote most pages many times;
// with the whole file in the cache every page is deciphered once and written once at commit.
#pragma once

#include <cstdint>

namespace qv {

class SqliteConnection;

class BulkCache {
public:
    // The limit: the file, plus extraBytes that the work adds (an import's rows), plus room to grow.
    explicit BulkCache(SqliteConnection& connection, std::uintmax_t extraBytes = 0);
    // Back to the limit the connection had; the engine frees the pages above it.
    ~BulkCache();
    BulkCache(const BulkCache&) = delete;
    BulkCache& operator=(const BulkCache&) = delete;

    // The size of the collection's file when the cache was sized; 0 when it could not be read.
    std::uintmax_t FileBytes() const { return fileBytes_; }

    static constexpr std::int64_t kMaxKiB = 1024 * 1024;  // never more than 1 GiB

private:
    SqliteConnection& connection_;
    std::uintmax_t fileBytes_ = 0;
    std::int64_t previous_ = 0;
    bool changed_ = false;
};

}  // namespace qv
