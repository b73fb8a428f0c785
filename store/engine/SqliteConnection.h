// The one connection of the store over SQLCipher. Keys reach the engine only through
// sqlite3_key / sqlite3_rekey; every value of a statement is a bound parameter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "store/engine/SecretBytes.h"
#include "store/support/StoreSinks.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

// A failure of the database layer; what() is the engine's own message text.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// A key change that put the file under the new key, after which the file could not be opened
// again: the old key no longer opens it.
class KeyChangedNotReopenedError : public SqliteError {
public:
    using SqliteError::SqliteError;
};

// A key change refused before anything was written: the new file could not be given the owner or the
// permission bits of the old one, so its owner would no longer reach it.
class FileOwnerNotKeptError : public SqliteError {
public:
    using SqliteError::SqliteError;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
// Named parameters, names with their ':' prefix (":uuid").
using SqlParams = std::vector<std::pair<std::string, SqlValue>>;

// Answers of CheckEncryption besides the cipher's name.
inline constexpr char kUnencryptedAnswer[] = "<unencrypted>";
inline constexpr char kEncryptedAnswer[] = "<encrypted>";

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    Statement(sqlite3* db, sqlite3_stmt* adopted);  // takes ownership
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binding a name the statement does not use is ignored, so one parameter set can serve a script.
    Statement& Bind(std::string_view name, std::int64_t value);
    Statement& Bind(std::string_view name, std::string_view utf8);
    Statement& Bind(std::string_view name, const char* utf8) { return Bind(name, std::string_view(utf8)); }
    Statement& Bind(std::string_view name, const std::string& utf8) { return Bind(name, std::string_view(utf8)); }
    Statement& Bind(std::string_view name, int value) { return Bind(name, static_cast<std::int64_t>(value)); }
    Statement& Bind(std::string_view name, const SqlValue& value);
    // The engine reads the key where it lies, making no copy of its own: key must outlive the statement.
    Statement& BindSecret(std::string_view name, const SecretBytes& key);
    Statement& BindNull(std::string_view name);
    Statement& BindAll(const SqlParams& params);
    bool HasParameter(std::string_view name) const;

    // True while a row is available; false when the statement is done.
    bool Step();
    // Runs to completion, ignoring rows.
    void Run();
    void Reset();  // keeps the bindings
    void ClearBindings();

    int ColumnCount() const;
    bool IsNull(int column) const;
    std::string Text(int column) const;           // NULL gives the empty text
    std::string_view TextView(int column) const;  // valid until the next Step/Reset
    std::int64_t Int64(int column) const;
    int Int(int column) const { return static_cast<int>(Int64(column)); }

    sqlite3_stmt* Handle() const { return stmt_; }

private:
    void Check(int rc) const;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    // Closes what this connection had open and takes over other's file, key and lock.
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;

    // Opens an existing file under the key; the key is derived once here and the
    // exclusive lock is taken and held until Close. An empty key opens without cipher.
    void Open(const std::string& path, const SecretBytes& key);
    // Open that answers like CheckEncryption: the cipher's name when the key opens the file
    // (the connection then stays open, only read so far, holding no lock: Hold comes next), else
    // "<encrypted>" / "<unencrypted>" (closed). A file shorter than a page is no encrypted
    // database: "<unencrypted>". Nothing is written to the file.
    std::string OpenChecked(const std::string& path, const SecretBytes& key);
    // The session settings and the exclusive lock, held until Close: the first step of an open that
    // may write to the file.
    void Hold();
    // Opens the same file again under the key it was last opened or re-keyed with.
    void Reopen();
    // Whether the file at path is the one this connection has open, wherever that file has moved since.
    bool HoldsFile(const std::string& path) const;
    // Whether key is the key the open file was opened or re-keyed with, which alone opens it.
    bool HasKey(const SecretBytes& key) const { return IsOpen() && key_ == key; }
    // Makes a new file that is encrypted from its first page on: build runs on a connection to a
    // private temporary file beside path, which is then synced and given the name path, unless
    // something has that name by then. False in that case, with nothing created; a crash at any
    // moment leaves either no file at path or a complete one.
    static bool Create(const std::string& path, const SecretBytes& key,
                       const std::function<void(SqliteConnection&)>& build);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }

    // "<unencrypted>", "<encrypted>" (the key does not open it) or the cipher's name.
    // Opens a connection of its own; the file must not be held by another open connection.
    static std::string CheckEncryption(const std::string& path, const SecretBytes& key);
    // Puts the open file under a new key: the whole database is exported into a new file with a
    // fresh salt, synced, renamed over the file and opened. No page under the old key stays in the
    // file, its journal or a temporary; a crash leaves the old file under the old key or the new
    // one under the new key. An empty key is refused (never plain). When the new file cannot be
    // opened even after a few tries, KeyChangedNotReopenedError: the connection is then closed.
    // The new file gets the owner and the permission bits of the old one before it takes its name;
    // where that cannot be done, FileOwnerNotKeptError and the old file is left as it was. progress,
    // when given, hears how much of the file is written (and about the tries to open it again).
    void ChangeKey(const SecretBytes& newKey, ProgressSink* progress = nullptr);
    // What killed work left beside the open file (beside the path, and beside the file a link there names)
    // is removed: the stale temporaries of any write, creation or key change that bear our mark.
    void RemoveLeftovers();
    // The page cipher in use (PRAGMA cipher_version); empty for a plain engine.
    std::string CipherVersion();
    std::string CipherName();  // PRAGMA cipher, e.g. "AES-256-CBC"

    Statement Prepare(std::string_view sql);
    // One or more statements; each takes the parameters it names from the set.
    void ExecuteScript(std::string_view sql, const SqlParams& params = {});
    std::int64_t Changes() const;
    std::int64_t LastInsertRowId() const;
    bool InTransaction() const;

    void Begin();
    void Commit();
    void Rollback() noexcept;

    sqlite3* Handle() const { return db_; }

private:
    void OpenRaw(const std::string& path, const SecretBytes& key, int flags);
    sqlite3* db_ = nullptr;
    std::string path_;
    SecretBytes key_;  // kept for Reopen; wiped on Close
    // The open file's identity, taken as it was opened: its name may later lead elsewhere.
    std::uint64_t fileDevice_ = 0;
    std::uint64_t fileInode_ = 0;
};

// Rolls back unless committed; nested guards join the outer transaction.
class TransactionGuard {
public:
    explicit TransactionGuard(SqliteConnection& connection);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    void Commit();

private:
    SqliteConnection& connection_;
    bool owner_ = false;
    bool done_ = false;
};

}  // namespace qv
