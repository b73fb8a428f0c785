// SQLCipher's C API on a connection of the benchmark's own, tuned for the work: the floors that the
// store's operations are measured against.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qvbench {

class RawStatement {
public:
    RawStatement(sqlite3* db, const char* sql);
    ~RawStatement();
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    RawStatement& Text(int index, std::string_view text);  // indexes from 1; the text must outlive the step
    RawStatement& Int(int index, std::int64_t value);
    bool Step();  // true while a row is available; aborts on an error
    void Run();   // steps to the end and resets
    void Reset() { sqlite3_reset(stmt_); }

    std::string_view Column(int column) const;
    std::int64_t ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }
    int ColumnCount() const { return sqlite3_column_count(stmt_); }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Opens a collection under the built-in database key with the store's session settings and the
// engine's default page cache; SizeCacheForWork() then sizes the cache as a tuned bulk operation would.
class RawDb {
public:
    explicit RawDb(const std::string& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    sqlite3* Handle() const { return db_; }
    std::uintmax_t FileBytes() const { return fileBytes_; }  // when it was opened
    void Exec(const char* sql);
    // Reads what the store's open reads (the config and the record list), so both sides start with
    // the same pages in their caches.
    void ScanLikeTheStoreOpen();
    // A page cache that holds the whole file (or workBytes, when the work adds more), so that no page
    // is read or deciphered twice.
    void SizeCacheForWork(std::uintmax_t workBytes = 0);

private:
    sqlite3* db_ = nullptr;
    std::uintmax_t fileBytes_ = 0;
};

}  // namespace qvbench
