/*
 * Wraps SQLite's C API for the benchmark floors: RawDb opens a collection file with the built-in
 * key and the engine's cipher format, and RawStatement prepares, binds and steps statements on it.
 * Every failure prints SQLite's message and aborts, so callers never check results. The usual
 * order is to construct, optionally call ScanLikeTheStoreOpen and SizeCacheForWork, then run
 * statements.
 */
#include "RawDb.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "BuildSettings.h"
#include "store/engine/CipherFormat.h"

namespace qvbench {

namespace {

[[noreturn]] void Fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "raw %s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
}

}  // namespace

RawStatement::RawStatement(sqlite3* db, const char* sql) : db_(db) {
    // A length of -1 makes SQLite read the SQL up to its terminating null.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail(db, sql);
}

RawStatement::~RawStatement() { sqlite3_finalize(stmt_); }

RawStatement& RawStatement::Text(int index, std::string_view text) {
    // SQLITE_STATIC makes SQLite keep the pointer without copying.
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
}

RawStatement& RawStatement::Int(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

bool RawStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // SQLITE_DONE gives false; any other code aborts with the statement's own SQL as context.
    if (rc != SQLITE_DONE) Fail(db_, sqlite3_sql(stmt_));
    return false;
}

void RawStatement::Run() {
    while (Step()) {
    }
    // Resetting keeps the bindings, so Run can be called again after rebinding only what changes.
    sqlite3_reset(stmt_);
}

std::string_view RawStatement::Column(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // A NULL column gives an empty view; the byte count bounds the view, so it does not depend on
    // a terminating null.
    return text == nullptr ? std::string_view()
                           : std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

RawDb::RawDb(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail(db_, "open");
    const std::string key = qv::settings::kDefaultDatabaseKey;
    // The key has to be set before any page is read.
    sqlite3_key(db_, key.data(), static_cast<int>(key.size()));
    qv::ApplyCipherFormat(db_);
    // This first read makes SQLite decipher the schema, so a wrong key or format aborts here
    // rather than at a later statement.
    Exec("SELECT count(*) FROM sqlite_master");
    Exec(
        "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = FULL; PRAGMA journal_mode = TRUNCATE;"
        "PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY");
    fileBytes_ = std::filesystem::file_size(path);
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db_, sql);
}

void RawDb::SizeCacheForWork(std::uintmax_t workBytes) {
    // The whole file and a quarter more for the pages the work adds, in KiB.
    const std::uintmax_t bytes = std::max(fileBytes_, workBytes);
    // Worked number: an 8 MiB file is 8192 KiB, times 5 / 4 plus 2048 gives 12288; the minus sign
    // makes SQLite read the size as KiB instead of pages.
    const auto kib = static_cast<long long>(bytes / 1024 * 5 / 4 + 2048);
    Exec(("PRAGMA cache_size = -" + std::to_string(kib)).c_str());
}

void RawDb::ScanLikeTheStoreOpen() {
    for (const char* sql : {"SELECT type, name, value FROM config",
                            "SELECT uuid, created_at, title, url, favorited, locked, tags FROM record_headers "
                            "ORDER BY created_at DESC"}) {
        RawStatement scan(db_, sql);
        while (scan.Step()) {
        }
    }
}

}  // namespace qvbench
