#include "store/engine/SqliteConnection.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "store/engine/CipherFormat.h"
#include "store/files/FileAccess.h"
#include "store/support/DebugLog.h"

#ifndef SQLITE_HAS_CODEC
#error "The store needs SQLCipher's sqlite3_key/sqlite3_rekey: build with SQLITE_HAS_CODEC"
#endif

namespace qv {

namespace {

[[noreturn]] void Throw(sqlite3* db, int rc) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw SqliteError(rc, message != nullptr ? message : sqlite3_errstr(rc));
}

// The reopen after a key change: about a second in all before giving up, waited in short slices.
constexpr int kReopenAttempts = 6;
constexpr std::chrono::milliseconds kReopenPause{60};
constexpr std::chrono::milliseconds kReopenSlice{20};

// The new file of a key change gets the old one's owner and group (mode bits come after the export).
void KeepOwner(int fd, const struct stat& original, const std::string& path) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) throw SqliteError(SQLITE_IOERR, "cannot read the new file beside " + path);
    if (made.st_uid == original.st_uid && made.st_gid == original.st_gid) return;
    if (::fchown(fd, original.st_uid, original.st_gid) != 0)
        throw FileOwnerNotKeptError(SQLITE_PERM, "the new file cannot be given the owner of " + path);
}

// How far an export got, told while the engine writes: the size of the new file against the old one's.
class ExportProgress {
public:
    ExportProgress(sqlite3* db, int fd, std::size_t total, ProgressSink* sink)
        : db_(db), fd_(fd), total_(total), sink_(sink) {
        if (sink_ != nullptr) sqlite3_progress_handler(db_, kEveryOps, &ExportProgress::Tell, this);
    }
    ~ExportProgress() {
        if (sink_ != nullptr) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

private:
    static constexpr int kEveryOps = 4096;
    static int Tell(void* context) {
        const auto* self = static_cast<const ExportProgress*>(context);
        struct stat info {};
        if (::fstat(self->fd_, &info) == 0) {
            const auto written = static_cast<std::size_t>(info.st_size);
            self->sink_->Progress(std::min(written, self->total_ - 1), self->total_);
        }
        return 0;  // never interrupts the export
    }
    sqlite3* db_;
    int fd_;
    std::size_t total_;
    ProgressSink* sink_;
};

// Reading the schema is what proves that the key opens the file.
int ProbeSchema(sqlite3* db) {
    return sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- Statement

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) Throw(db, rc);
}

Statement::Statement(sqlite3* db, sqlite3_stmt* adopted) : db_(db), stmt_(adopted) {}

Statement::~Statement() {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_ != nullptr) sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

void Statement::Check(int rc) const {
    if (rc != SQLITE_OK) Throw(db_, rc);
}

static int ParameterIndex(sqlite3_stmt* stmt, std::string_view name) {
    char buffer[64];
    if (name.size() >= sizeof(buffer)) return 0;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = '\0';
    return sqlite3_bind_parameter_index(stmt, buffer);
}

bool Statement::HasParameter(std::string_view name) const { return ParameterIndex(stmt_, name) > 0; }

Statement& Statement::Bind(std::string_view name, std::int64_t value) {
    if (const int index = ParameterIndex(stmt_, name); index > 0) Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::Bind(std::string_view name, std::string_view utf8) {
    if (const int index = ParameterIndex(stmt_, name); index > 0) {
        Check(sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    return *this;
}

Statement& Statement::BindSecret(std::string_view name, const SecretBytes& key) {
    if (const int index = ParameterIndex(stmt_, name); index > 0) {
        Check(sqlite3_bind_text64(stmt_, index, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8));
    }
    return *this;
}

Statement& Statement::BindNull(std::string_view name) {
    if (const int index = ParameterIndex(stmt_, name); index > 0) Check(sqlite3_bind_null(stmt_, index));
    return *this;
}

Statement& Statement::Bind(std::string_view name, const SqlValue& value) {
    if (std::holds_alternative<std::int64_t>(value)) return Bind(name, std::get<std::int64_t>(value));
    if (std::holds_alternative<std::string>(value)) return Bind(name, std::string_view(std::get<std::string>(value)));
    return BindNull(name);
}

Statement& Statement::BindAll(const SqlParams& params) {
    for (const auto& [name, value] : params) Bind(name, value);
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Throw(db_, rc);
}

void Statement::Run() {
    while (Step()) {
    }
}

void Statement::Reset() { sqlite3_reset(stmt_); }

void Statement::ClearBindings() { sqlite3_clear_bindings(stmt_); }

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string_view Statement::TextView(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string Statement::Text(int column) const { return std::string(TextView(column)); }

std::int64_t Statement::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }

// ---------------------------------------------------------------- SqliteConnection

SqliteConnection::~SqliteConnection() { Close(); }

void SqliteConnection::OpenRaw(const std::string& path, const SecretBytes& key, int flags) {
    Close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw SqliteError(rc, message);
    }
    sqlite3_extended_result_codes(db, 0);
    if (!key.empty()) {
        rc = sqlite3_key(db, key.data(), static_cast<int>(key.size()));
        if (rc != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw SqliteError(rc, message);
        }
        try {
            ApplyCipherFormat(db);
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
    }
    db_ = db;
    path_ = path;
    key_ = key;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        fileDevice_ = info.st_dev;
        fileInode_ = info.st_ino;
    }
}

bool SqliteConnection::HoldsFile(const std::string& path) const {
    struct stat info {};
    return IsOpen() && fileInode_ != 0 && ::stat(path.c_str(), &info) == 0 && info.st_dev == fileDevice_ &&
           info.st_ino == fileInode_;
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
    if (this != &other) {
        Close();
        db_ = other.db_;
        other.db_ = nullptr;
        path_ = std::move(other.path_);
        key_ = std::move(other.key_);
        fileDevice_ = std::exchange(other.fileDevice_, 0);
        fileInode_ = std::exchange(other.fileInode_, 0);
    }
    return *this;
}

void SqliteConnection::Hold() {
    // Under the exclusive lock the engine deletes a DELETE-mode journal only at close and merely
    // blanks its header after each commit, keeping old pages on disk; TRUNCATE empties it each time.
    // FULL syncs the journal before the file is overwritten and the file before the journal goes, so
    // a power loss at any moment leaves the old or the new content (OFF could corrupt the whole file).
    ExecuteScript(
        "PRAGMA locking_mode = EXCLUSIVE;"
        "PRAGMA synchronous = FULL;"
        "PRAGMA journal_mode = TRUNCATE;"
        "PRAGMA foreign_keys = ON;");
    // Take the write lock now: in exclusive mode it is then held until Close,
    // so no other process reads or writes the file meanwhile.
    ExecuteScript("BEGIN EXCLUSIVE; COMMIT;");
}

void SqliteConnection::Open(const std::string& path, const SecretBytes& key) {
    OpenRaw(path, key, SQLITE_OPEN_READWRITE);
    try {
        const int rc = ProbeSchema(db_);
        if (rc != SQLITE_OK) Throw(db_, rc);
        Hold();
    } catch (...) {
        Close();
        throw;
    }
}

std::string SqliteConnection::OpenChecked(const std::string& path, const SecretBytes& key) {
    // The engine takes a file shorter than a page for a new database under any key, and would write into it.
    if (IsShorterThanAPage(path)) {
        Close();
        return kUnencryptedAnswer;
    }
    OpenRaw(path, key, SQLITE_OPEN_READWRITE);
    const int rc = ProbeSchema(db_);
    if (rc == SQLITE_OK) {
        try {
            return CipherName();
        } catch (...) {
            Close();
            throw;
        }
    }
    if (rc != SQLITE_NOTADB) {
        const std::string message = sqlite3_errmsg(db_);
        Close();
        throw SqliteError(rc, message);
    }
    Close();
    // The key failed: a file that reads without any key is a plain database.
    OpenRaw(path, SecretBytes(), SQLITE_OPEN_READONLY);
    const int plainRc = ProbeSchema(db_);
    Close();
    if (plainRc == SQLITE_OK) return kUnencryptedAnswer;
    if (plainRc == SQLITE_NOTADB) return kEncryptedAnswer;
    throw SqliteError(plainRc, sqlite3_errstr(plainRc));
}

std::string SqliteConnection::CheckEncryption(const std::string& path, const SecretBytes& key) {
    SqliteConnection probe;
    return probe.OpenChecked(path, key);
}

bool SqliteConnection::Create(const std::string& path, const SecretBytes& key,
                              const std::function<void(SqliteConnection&)>& build) {
    if (key.empty()) throw SqliteError(SQLITE_MISUSE, "a new database needs a key");
    // Built under a name of its own, so a crash never leaves half a collection at the path, and
    // a file that appears at the path meanwhile is never replaced.
    RemoveStaleTemporaries(FolderOf(path));
    std::string temp;
    // The descriptor holds the temporary's lock until the collection has its name: while it is held, no
    // clean-up takes the temporary for one that a killed creation left.
    const int fd = CreatePrivateTempBeside(path, temp);
    // Where no lock can be taken the temporary is gone again, and the reason is said.
    if (fd < 0) throw SqliteError(SQLITE_CANTOPEN, "cannot create a file beside " + path + ": " + std::strerror(errno));
    struct Lock {
        int fd;
        ~Lock() { ::close(fd); }
    } lock{fd};
    try {
        SqliteConnection building;
        // The key is set before the first page is written, so no plain page ever reaches the disk.
        building.OpenRaw(temp, key, SQLITE_OPEN_READWRITE);
        // A failed build is thrown away whole: no journal needed, none left beside the file.
        building.ExecuteScript(
            "PRAGMA locking_mode = EXCLUSIVE;"
            "PRAGMA synchronous = OFF;"
            "PRAGMA journal_mode = OFF;"
            "PRAGMA foreign_keys = ON;");
        build(building);
        building.Close();
        if (!SyncFile(temp)) throw SqliteError(SQLITE_IOERR, "cannot sync " + temp);
        if (!MoveIntoPlaceNoReplace(temp, path)) {
            if (errno != EEXIST) throw SqliteError(SQLITE_CANTOPEN, "cannot create " + path);
            ::unlink(temp.c_str());
            return false;
        }
        UnmarkTemporary(fd);
        return true;
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

void SqliteConnection::Reopen() {
    const std::string path = path_;
    const SecretBytes key = key_;
    Open(path, key);
}

void SqliteConnection::Close() {
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    key_.clear();
    fileDevice_ = 0;
    fileInode_ = 0;
}

void SqliteConnection::ChangeKey(const SecretBytes& newKey, ProgressSink* progress) {
    if (db_ == nullptr) throw SqliteError(SQLITE_MISUSE, "no database is open");
    if (newKey.empty()) throw SqliteError(SQLITE_MISUSE, "a database is never left unencrypted");
    if (InTransaction()) throw SqliteError(SQLITE_MISUSE, "a key change needs the database to itself");
    // Re-keying pages in place would journal every page under the old key and keep the old salt:
    // the export writes a new file instead.
    const std::string path = path_;
    // Through a link the file itself is replaced, never the link, so no old copy stays behind it.
    const std::string file = RealFileOf(path);
    struct stat original {};
    if (::stat(file.c_str(), &original) != 0) throw SqliteError(SQLITE_CANTOPEN, "cannot read " + path);
    RemoveStaleTemporaries(FolderOf(file));
    std::string temp;
    // Locked for as long as the descriptor stays open: until then no clean-up takes it for a leftover.
    const int fd = CreatePrivateTempBeside(file, temp);
    if (fd < 0) throw SqliteError(SQLITE_CANTOPEN, "cannot create a file beside " + path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    // The work is the file's bytes written once, and one more unit for the open under the new key.
    const auto total = static_cast<std::size_t>(original.st_size) + 1;
    bool attached = false;
    try {
        // Before anything is written: a file its owner could no longer open is no file to make.
        KeepOwner(fd, original, path);
        // The key is a bound value: it never becomes part of a statement's text.
        Prepare("ATTACH DATABASE :file AS rekeyed KEY :key").Bind(":file", temp).BindSecret(":key", newKey).Run();
        attached = true;
        // The attached file takes the engine's defaults, not the settings of the open one.
        ApplyCipherFormat(db_, "rekeyed");
        {
            const ExportProgress watch(db_, fd, total, progress);
            // A failed export is thrown away whole: the new file needs no journal.
            ExecuteScript("PRAGMA rekeyed.journal_mode = OFF; SELECT sqlcipher_export('rekeyed');");
        }
        ExecuteScript("DETACH DATABASE rekeyed;");
        attached = false;
        if (::fchmod(fd, original.st_mode & 07777) != 0)
            throw FileOwnerNotKeptError(SQLITE_PERM, "cannot give " + temp + " the permissions of " + path);
        if (!SyncFile(temp)) throw SqliteError(SQLITE_IOERR, "cannot sync " + temp);
        // Outside a transaction the journal holds nothing the file needs; a journal left by an
        // older build may still hold pages under the old key.
        TruncateJournal(file + "-journal");
        if (!MoveIntoPlace(temp, file)) {
            // Once the rename went through, the new password is in force whatever the folder's sync says.
            if (::access(temp.c_str(), F_OK) == 0) throw SqliteError(SQLITE_CANTOPEN, "cannot replace " + path);
            DebugLog("The folder of " + path + " could not be synced after the password change");
        }
        UnmarkTemporary(fd);
    } catch (...) {
        if (attached) sqlite3_exec(db_, "DETACH DATABASE rekeyed", nullptr, nullptr, nullptr);
        ::unlink(temp.c_str());
        throw;
    }
    // A process's locks on a file go when any descriptor of it closes: this one goes before the open below
    // takes the new file's lock.
    ::close(std::exchange(closer.fd, -1));
    // From here on only the new key opens the file, so a failed open is no failed change. Another
    // process may hold the new file's lock for a moment: try again a few times, telling the progress
    // between short waits so that a window showing it goes on painting.
    for (int attempt = 1;; ++attempt) {
        try {
            Open(path, newKey);
            if (progress != nullptr) progress->Progress(total, total);
            return;
        } catch (const std::exception& error) {
            if (attempt == kReopenAttempts) {
                const auto* database = dynamic_cast<const SqliteError*>(&error);
                throw KeyChangedNotReopenedError(database != nullptr ? database->Code() : SQLITE_CANTOPEN,
                                                 error.what());
            }
        }
        for (auto waited = std::chrono::milliseconds(0); waited < kReopenPause * attempt; waited += kReopenSlice) {
            if (progress != nullptr) progress->Progress(total - 1, total);
            std::this_thread::sleep_for(kReopenSlice);
        }
    }
}

void SqliteConnection::RemoveLeftovers() {
    if (db_ == nullptr) return;
    // An older build's key change left "-rekey" beside the file, without a mark: a name alone says nothing
    // of who made a file, so it stays for the user to judge.
    RemoveStaleTemporaries(FolderOf(path_));
    const std::string real = FolderOf(RealFileOf(path_));
    if (real != FolderOf(path_)) RemoveStaleTemporaries(real);
}

std::string SqliteConnection::CipherName() {
    Statement statement = Prepare("PRAGMA cipher");
    return statement.Step() ? statement.Text(0) : std::string();
}

std::string SqliteConnection::CipherVersion() {
    Statement statement = Prepare("PRAGMA cipher_version");
    return statement.Step() ? statement.Text(0) : std::string();
}

Statement SqliteConnection::Prepare(std::string_view sql) {
    if (db_ == nullptr) throw SqliteError(SQLITE_MISUSE, "no database is open");
    return Statement(db_, sql);
}

void SqliteConnection::ExecuteScript(std::string_view sql, const SqlParams& params) {
    if (db_ == nullptr) throw SqliteError(SQLITE_MISUSE, "no database is open");
    const char* cursor = sql.data();
    const char* end = sql.data() + sql.size();
    while (cursor < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_, cursor, static_cast<int>(end - cursor), &raw, &tail);
        if (rc != SQLITE_OK) Throw(db_, rc);
        cursor = tail;
        if (raw == nullptr) continue;  // blank or comment
        Statement statement(db_, raw);
        statement.BindAll(params);
        statement.Run();
    }
}

std::int64_t SqliteConnection::Changes() const { return db_ != nullptr ? sqlite3_changes(db_) : 0; }

std::int64_t SqliteConnection::LastInsertRowId() const { return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0; }

bool SqliteConnection::InTransaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

void SqliteConnection::Begin() { ExecuteScript("BEGIN"); }

void SqliteConnection::Commit() { ExecuteScript("COMMIT"); }

void SqliteConnection::Rollback() noexcept {
    if (InTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- TransactionGuard

TransactionGuard::TransactionGuard(SqliteConnection& connection) : connection_(connection) {
    if (!connection_.InTransaction()) {
        connection_.Begin();
        owner_ = true;
    }
}

TransactionGuard::~TransactionGuard() {
    if (owner_ && !done_) connection_.Rollback();
}

void TransactionGuard::Commit() {
    if (owner_ && !done_) connection_.Commit();
    done_ = true;
}

}  // namespace qv
