// Bulk operations against the raw SQLCipher work on the same enciphered rows, in one run. Each benchmark
// times the operation (manual time) and reports raw_ms (the raw insert or update of the same rows in one
// transaction, through the C API) and ratio = operation / raw.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/CodecEntryPoints.h"
#include "store/TDataModuleDb.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const fs::path& Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quivra-bench-bulk-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return fs::path(pattern);
    }();
    return folder;
}

Text PathOf(const std::string& name) { return Utf8ToUtf16((Folder() / name).string()); }

std::unique_ptr<TDataModuleDb> Fresh(const std::string& name) {
    fs::remove(Folder() / name);
    auto db = std::make_unique<TDataModuleDb>();
    if (!db->CreateDatabase(PathOf(name)) || !db->OpenDatabase(PathOf(name), u"")) {
        std::abort();
    }
    return db;
}

std::unique_ptr<TDataModuleDb> Open(const std::string& name) {
    auto db = std::make_unique<TDataModuleDb>();
    if (!db->OpenDatabase(PathOf(name), u"")) {
        std::abort();
    }
    return db;
}

// About 1 KB of words, different for every record, so compression works on realistic text.
Text Document(int i, std::mt19937& random) {
    static const char* words[] = {"account", "bank",  "note",  "server", "\u5BC6\u7801", "meeting", "key",
                                  "backup",  "quote", "\"x\"", "list",   "travel",       "a,b",     "line\r\n"};
    std::string doc = "Record " + std::to_string(i) + "\r\n";
    while (doc.size() < 1024) {
        doc += words[random() % std::size(words)];
        doc += ' ';
        doc += std::to_string(random() % 100000);
        doc += ' ';
    }
    return Utf8ToUtf16(doc);
}

// A collection of n unsynced records, written once per size and copied for each use.
std::string Source(int n) {
    const std::string name = "source-" + std::to_string(n) + ".qvdbx";
    if (fs::exists(Folder() / name)) {
        return name;
    }
    auto db = Fresh(name);
    const Text key = db->GetConfig().recordKey;
    auto& c = db->Connection();
    std::mt19937 random(42);
    c.Begin();
    Statement record = c.Prepare(
        "INSERT INTO records (uuid, created_at, doc_size, record_md5, title, password_tip, url_account, url_password, "
        "doc) VALUES (:uuid, :created, :size, :md5, :title, :tip, :login, :password, :doc)");
    Statement header = c.Prepare(
        "INSERT INTO record_headers (uuid, created_at, title, titleex, url, urlex) "
        "VALUES (:uuid, :created, :title, :titleex, :url, :urlex)");
    for (int i = 0; i < n; ++i) {
        const Text doc = Document(i, random);
        const Text title = DeriveTitle(doc);
        const Text url = Utf8ToUtf16("https://site" + std::to_string(i % 500) + ".example/path");
        const Text login = Utf8ToUtf16("user" + std::to_string(i));
        const Text password = Utf8ToUtf16("pw-" + std::to_string(random()));
        const std::string uuid = Utf16ToUtf8(NewRecordUuid());
        const std::string storedTitle = Utf16ToUtf8(CryptShortField(title, key, true));
        record.Reset();
        record.Bind(":uuid", uuid)
            .Bind(":created", 1700000000 + i)
            .Bind(":size", static_cast<std::int64_t>(doc.size()))
            .Bind(":md5", Utf16ToUtf8(MakeRecordDigest(doc, login, password)))
            .Bind(":title", storedTitle)
            .Bind(":tip", "")
            .Bind(":login", Utf16ToUtf8(CryptLongField(login, key, true, false)))
            .Bind(":password", Utf16ToUtf8(CryptLongField(password, key, true, false)))
            .Bind(":doc", Utf16ToUtf8(CryptLongField(doc, key, true, true)))
            .Run();
        header.Reset();
        header.Bind(":uuid", uuid)
            .Bind(":created", 1700000000 + i)
            .Bind(":title", storedTitle)
            .Bind(":titleex", Utf16ToUtf8(EncodeTitleForSearch(title, key)))
            .Bind(":url", Utf16ToUtf8(CryptShortField(url, key, true)))
            .Bind(":urlex", Utf16ToUtf8(EncodeUrlForSearch(url, key)))
            .Run();
    }
    c.Commit();
    return name;
}

std::string CopyOf(const std::string& source, const std::string& name) {
    fs::copy_file(Folder() / source, Folder() / name, fs::copy_options::overwrite_existing);
    return name;
}

// The stored rows of a collection: 12 record texts/integers and 8 header values per record.
struct StoredRows {
    std::vector<std::vector<std::string>> records;  // uuid, created, size, md5, title, tip, login, password, doc
    std::vector<std::vector<std::string>> headers;  // uuid, created, title, titleex, url, urlex
};

std::vector<std::vector<std::string>> ReadTable(TDataModuleDb& db, const char* sql) {
    std::vector<std::vector<std::string>> table;
    Statement r = db.Connection().Prepare(sql);
    while (r.Step()) {
        std::vector<std::string> row;
        for (int i = 0; i < r.ColumnCount(); ++i) {
            row.push_back(r.Text(i));
        }
        table.push_back(std::move(row));
    }
    return table;
}

StoredRows ReadRows(TDataModuleDb& db) {
    StoredRows rows;
    rows.records = ReadTable(db,
                             "SELECT uuid, created_at, doc_size, record_md5, title, password_tip, url_account, "
                             "url_password, doc FROM records ORDER BY uuid");
    rows.headers =
        ReadTable(db, "SELECT uuid, created_at, title, titleex, url, urlex FROM record_headers ORDER BY uuid");
    return rows;
}

void RunRaw(sqlite3* db, const char* sql, const std::vector<std::vector<std::string>>& rows) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        std::abort();
    }
    for (const auto& row : rows) {
        sqlite3_reset(stmt);
        for (size_t i = 0; i < row.size(); ++i) {
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), row[i].data(), static_cast<int>(row[i].size()),
                              SQLITE_STATIC);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            std::abort();
        }
    }
    sqlite3_finalize(stmt);
}

// The raw work: the same enciphered rows inserted (or updated) in one transaction.
double RawSeconds(const StoredRows& rows, bool update, const std::string& into) {
    auto db = update ? Open(into) : Fresh(into);
    sqlite3* handle = db->Connection().Handle();
    const auto start = Clock::now();
    sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
    if (update) {
        std::vector<std::vector<std::string>> records, headers;
        for (const auto& r : rows.records) {
            records.push_back({r[4], r[5], r[8], r[6], r[7], r[0]});
        }
        for (const auto& h : rows.headers) {
            headers.push_back({h[2], h[3], h[4], h[5], "", h[0]});
        }
        RunRaw(handle,
               "UPDATE records SET title = ?1, password_tip = ?2, doc = ?3, url_account = ?4, url_password = ?5 "
               "WHERE uuid = ?6",
               records);
        RunRaw(handle,
               "UPDATE record_headers SET title = ?1, titleex = ?2, url = ?3, urlex = ?4, tags = ?5 "
               "WHERE uuid = ?6",
               headers);
    } else {
        RunRaw(handle,
               "INSERT OR REPLACE INTO records (uuid, created_at, doc_size, record_md5, title, password_tip, "
               "url_account, url_password, doc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
               rows.records);
        RunRaw(handle,
               "INSERT OR REPLACE INTO record_headers (uuid, created_at, title, titleex, url, urlex) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
               rows.headers);
    }
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    return Seconds(start);
}

void Report(benchmark::State& state, double op, double raw) {
    state.SetIterationTime(op);
    state.counters["raw_ms"] = raw * 1000;
    state.counters["ratio"] = op / raw;
}

void BM_ExportCsv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto db = Open(CopyOf(Source(n), "export.qvdbx"));
    const StoredRows rows = ReadRows(*db);
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!db->ExportRecords(PathOf("export.csv"))) {
            state.SkipWithError("export failed");
        }
        const double op = Seconds(start);
        Report(state, op, RawSeconds(rows, false, "raw-export.qvdbx"));
    }
}

void BM_ImportCsv(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    StoredRows rows;
    {
        auto db = Open(CopyOf(Source(n), "import-source.qvdbx"));
        db->ExportRecords(PathOf("import.csv"));
        rows = ReadRows(*db);
    }
    for (auto _ : state) {
        auto db = Fresh("import.qvdbx");
        const auto start = Clock::now();
        if (!db->ImportRecords(PathOf("import.csv"))) {
            state.SkipWithError("import failed");
        }
        const double op = Seconds(start);
        db.reset();
        Report(state, op, RawSeconds(rows, false, "raw-import.qvdbx"));
    }
}

void BM_RenewKey(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto db = Open(CopyOf(Source(n), "renew.qvdbx"));
        const Text session = MakeSessionKey();
        const auto start = Clock::now();
        if (!db->RenewKey(session)) {
            state.SkipWithError("renew failed");
        }
        const double op = Seconds(start);
        const StoredRows rows = ReadRows(*db);
        db.reset();
        Report(state, op, RawSeconds(rows, true, CopyOf(Source(n), "raw-renew.qvdbx")));
    }
}

void BM_MakeSyncRequest(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto db = Open(CopyOf(Source(n), "body.qvdbx"));
    const StoredRows rows = ReadRows(*db);
    size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        bytes = db->MakeSyncRequest().size();
        const double op = Seconds(start);
        Report(state, op, RawSeconds(rows, false, "raw-body.qvdbx"));
    }
    state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_ApplySync(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string answer;
    StoredRows rows;
    {
        auto db = Open(CopyOf(Source(n), "answer.qvdbx"));
        const std::string body = db->MakeSyncRequest();
        const auto begin = body.find("\"records\":");
        const auto end = body.rfind(",\"tags\":[");
        answer = "{\"synced_at\":1700000999," + body.substr(begin, end - begin) + "}";
        rows = ReadRows(*db);
    }
    for (auto _ : state) {
        auto db = Fresh("apply.qvdbx");
        const auto start = Clock::now();
        if (!db->ApplySync(answer)) {
            state.SkipWithError("apply failed");
        }
        const double op = Seconds(start);
        db.reset();
        Report(state, op, RawSeconds(rows, false, "raw-apply.qvdbx"));
    }
}

BENCHMARK(BM_ExportCsv)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsv)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenewKey)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeSyncRequest)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplySync)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(qv::Folder(), ignored);
    return 0;
}
