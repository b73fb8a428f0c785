// Store operations against raw SQLCipher doing the same SQL work on the same enciphered file.
// Each pair reports "ratio" = store time / raw time, measured in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "BuildSettings.h"
#include "codec/CodecEntryPoints.h"
#include "store/StoreSinks.h"
#include "store/TDataModuleDb.h"

namespace {

using qv::Text;

// The benchmark's list: a plain struct that keeps only what a view would need to count.
struct CountingList : qv::ListSink {
    std::size_t items = 0;
    std::size_t bytes = 0;
    void Clear() override { items = bytes = 0; }
    void AddItem(const qv::ListItem& item) override {
        ++items;
        bytes += item.text.size() + item.buttonText.size();
    }
    void InsertItem(std::size_t, const qv::ListItem&) override {}
    void FilledList(std::size_t) override {}
};

std::string Words(std::mt19937& random, std::size_t bytes) {
    static const char* const kWords[] = {"alpha", "ledger", "account", "river", "secret", "note", "garden",
                                         "mirror", "token", "window", "paper", "signal", "copper", "orbit"};
    std::string text;
    while (text.size() < bytes) {
        text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
        text += (random() % 9 == 0) ? '\n' : ' ';
    }
    return text;
}

struct Collection {
    std::string path;
    Text bigRecord;  // holds a 100 KB document
    Text someRecord;
};

// One file per size, filled once: rows carry the stored forms SaveRecord writes.
const Collection& CollectionOf(int records) {
    static std::map<int, Collection> made;
    auto found = made.find(records);
    if (found != made.end()) return found->second;
    static const std::string folder = [] {
        static std::string pattern = (std::filesystem::temp_directory_path() / "quivra-bench-XXXXXX").string();
        ::mkdtemp(pattern.data());
        std::atexit([] { std::filesystem::remove_all(pattern); });
        return pattern;
    }();
    Collection c;
    c.path = folder + "/c" + std::to_string(records) + ".qvdbx";
    qv::TDataModuleDb db;
    db.CreateDatabase(qv::Utf8ToUtf16(c.path));
    db.OpenDatabase(qv::Utf8ToUtf16(c.path), u"");
    const Text& key = db.GetConfig().recordKey;
    std::mt19937 random(42);
    struct Variant {
        std::string title, titleex, url, urlex, doc, login, password, md5;
        std::int64_t size;
    };
    std::vector<Variant> variants;
    for (int v = 0; v < 32; ++v) {
        const Text doc = qv::Utf8ToUtf16("Record " + std::to_string(v) + " " + Words(random, 40) + "\n" +
                                         Words(random, 300));
        const Text url = v % 2 ? qv::Utf8ToUtf16("https://site" + std::to_string(v) + ".example/login") : Text();
        const Text title = qv::DeriveTitle(doc);
        variants.push_back({qv::Utf16ToUtf8(qv::CryptShortField(title, key, true)),
                            qv::Utf16ToUtf8(qv::EncodeTitleForSearch(title, key)),
                            qv::Utf16ToUtf8(qv::CryptShortField(url, key, true)),
                            qv::Utf16ToUtf8(qv::EncodeUrlForSearch(url, key)),
                            qv::Utf16ToUtf8(qv::CryptLongField(doc, key, true, true)),
                            qv::Utf16ToUtf8(qv::CryptLongField(u"user@example.org", key, true, false)),
                            qv::Utf16ToUtf8(qv::CryptLongField(u"pa55word", key, true, false)),
                            qv::Utf16ToUtf8(qv::MakeRecordDigest(doc, u"user@example.org", u"pa55word")),
                            static_cast<std::int64_t>(doc.size())});
    }
    qv::SqliteConnection& connection = db.Connection();
    {
        qv::TransactionGuard transaction(connection);
        qv::Statement record = connection.Prepare(
            "INSERT INTO records (uuid, created_at, doc, url_account, url_password, record_md5, title, doc_size) "
            "VALUES (:uuid, :created, :doc, :login, :password, :md5, :title, :size)");
        qv::Statement header = connection.Prepare(
            "INSERT INTO record_headers (uuid, created_at, title, titleex, url, urlex) "
            "VALUES (:uuid, :created, :title, :titleex, :url, :urlex)");
        for (int i = 0; i < records; ++i) {
            const Variant& v = variants[static_cast<std::size_t>(i) % variants.size()];
            const std::string uuid = qv::Utf16ToUtf8(qv::NewRecordUuid());
            const std::int64_t created = 1600000000 + i * 60;
            record.Bind(":uuid", uuid).Bind(":created", created).Bind(":doc", v.doc).Bind(":login", v.login);
            record.Bind(":password", v.password).Bind(":md5", v.md5).Bind(":title", v.title).Bind(":size", v.size);
            record.Run();
            record.Reset();
            header.Bind(":uuid", uuid).Bind(":created", created).Bind(":title", v.title).Bind(":titleex", v.titleex);
            header.Bind(":url", v.url).Bind(":urlex", v.urlex);
            header.Run();
            header.Reset();
            if (i == 0) c.someRecord = qv::Utf8ToUtf16(uuid);
        }
        transaction.Commit();
    }
    qv::QvRecordEdit big{u"", u"", qv::Utf8ToUtf16("Big document\n" + Words(random, 100 * 1024)), u"", u"l", u"p"};
    db.SaveRecord(big);
    c.bigRecord = big.uuid;
    connection.Close();
    return made.emplace(records, c).first->second;
}

sqlite3* RawOpen(const std::string& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::string key = qv::settings::kDefaultDatabaseKey;
    sqlite3_key(raw, key.data(), static_cast<int>(key.size()));
    sqlite3_exec(raw,
                 "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = OFF; PRAGMA journal_mode = DELETE;"
                 "PRAGMA foreign_keys = ON; SELECT count(*) FROM sqlite_master",
                 nullptr, nullptr, nullptr);
    return raw;
}

std::size_t RawStepAll(sqlite3* raw, const char* sql, const std::string& bind = {}) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
    if (!bind.empty()) sqlite3_bind_text(statement, 1, bind.data(), static_cast<int>(bind.size()), SQLITE_TRANSIENT);
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
        }
    }
    sqlite3_finalize(statement);
    return bytes;
}

constexpr char kListSql[] =
    "SELECT uuid, created_at, title, url, favorited, locked, tags FROM record_headers ORDER BY created_at DESC";

// Times `store` and `raw` alternately and reports the ratio of their means.
template <class Store, class Raw>
void Pair(benchmark::State& state, Store&& store, Raw&& raw) {
    double storeSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        store();
        auto t1 = std::chrono::steady_clock::now();
        raw();
        auto t2 = std::chrono::steady_clock::now();
        storeSeconds += std::chrono::duration<double>(t1 - t0).count();
        rawSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["store_ms"] = storeSeconds / n * 1e3;
    state.counters["raw_ms"] = rawSeconds / n * 1e3;
    state.counters["ratio"] = storeSeconds / rawSeconds;
}

// (a) open a collection and fill the record list.
void BM_OpenAndFillList(benchmark::State& state) {
    const Collection& c = CollectionOf(static_cast<int>(state.range(0)));
    CountingList list;
    qv::TDataModuleDb db({nullptr, &list, nullptr, nullptr});
    Pair(
        state,
        [&] {
            db.OpenDatabase(qv::Utf8ToUtf16(c.path), u"");
            db.Connection().Close();  // release the file for the raw side
            benchmark::DoNotOptimize(list.items);
        },
        [&] {
            sqlite3* raw = RawOpen(c.path);
            sqlite3_exec(raw, "SELECT type, name, value FROM config", nullptr, nullptr, nullptr);
            benchmark::DoNotOptimize(RawStepAll(raw, kListSql));
            sqlite3_close(raw);
        });
}

// (b) one SaveRecord update, with its history copy, trim and list refill, in a full collection.
void BM_SaveUpdate(benchmark::State& state) {
    const Collection& c = CollectionOf(static_cast<int>(state.range(0)));
    CountingList list;
    qv::TDataModuleDb db({nullptr, &list, nullptr, nullptr});
    db.OpenDatabase(qv::Utf8ToUtf16(c.path), u"");
    const Text key = db.GetConfig().recordKey;
    qv::QvRecordEdit edit{c.someRecord, u"", u"Saved title\nbody one", u"https://x.example", u"login", u"pw"};
    // The raw side writes the same enciphered bytes through a second connection's statements on the
    // same open file: the module's own connection, so no second key derivation happens on either side.
    const std::string uuid = qv::Utf16ToUtf8(c.someRecord);
    const std::string title = qv::Utf16ToUtf8(qv::CryptShortField(u"Saved title", key, true));
    const std::string doc = qv::Utf16ToUtf8(qv::CryptLongField(edit.doc, key, true, true));
    sqlite3* raw = db.Connection().Handle();
    int round = 0;
    Pair(
        state,
        [&] {
            edit.doc = (++round % 2) ? u"Saved title\nbody one" : u"Saved title\nbody two";
            db.SaveRecord(edit);
        },
        [&] {
            sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
            const char* statements[] = {
                "UPDATE record_headers SET synced = 0, url = ?1, urlex = ?1, title = ?2, titleex = ?2 WHERE uuid = ?3",
                "UPDATE records SET synced = 0, doc_size = 20, title = ?2, record_md5 = ?2, doc = ?1, "
                "url_account = ?1, url_password = ?1 WHERE uuid = ?3",
                "INSERT INTO record_backups (uuid, doc_size, doc_compressed, record_md5, password_mask, title, "
                "password_tip, url_account, url_password, doc) SELECT uuid, doc_size, doc_compressed, record_md5, "
                "password_mask, title, password_tip, url_account, url_password, doc FROM records WHERE uuid = ?3",
                "DELETE FROM record_backups WHERE id NOT IN "
                "(SELECT id FROM record_backups ORDER BY created_at DESC, id DESC LIMIT 6)",
                "UPDATE config SET value = '0' WHERE name = 'synced'"};
            for (const char* sql : statements) {
                sqlite3_stmt* statement = nullptr;
                sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
                if (sqlite3_bind_parameter_count(statement) >= 3) {
                    sqlite3_bind_text(statement, 1, doc.data(), static_cast<int>(doc.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(statement, 2, title.data(), static_cast<int>(title.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_text(statement, 3, uuid.data(), static_cast<int>(uuid.size()), SQLITE_TRANSIENT);
                }
                sqlite3_step(statement);
                sqlite3_finalize(statement);
            }
            sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
            benchmark::DoNotOptimize(RawStepAll(raw, kListSql));
        });
}

// (c) LoadRecord of a 100 KB document: visit, select, decipher and decompress.
void BM_LoadBigRecord(benchmark::State& state) {
    const Collection& c = CollectionOf(static_cast<int>(state.range(0)));
    qv::TDataModuleDb db;
    db.OpenDatabase(qv::Utf8ToUtf16(c.path), u"");
    sqlite3* raw = db.Connection().Handle();
    const std::string uuid = qv::Utf16ToUtf8(c.bigRecord);
    Pair(
        state,
        [&] {
            qv::QvRecord record;
            record.uuid = c.bigRecord;
            db.LoadRecord(record, u"");
            benchmark::DoNotOptimize(record.doc.size());
        },
        [&] {
            sqlite3_stmt* visit = nullptr;
            sqlite3_prepare_v2(raw, "INSERT OR REPLACE INTO visits (uuid, visited_at) VALUES (?1, strftime('%s','now'))",
                               -1, &visit, nullptr);
            sqlite3_bind_text(visit, 1, uuid.data(), static_cast<int>(uuid.size()), SQLITE_TRANSIENT);
            sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_step(visit);
            sqlite3_finalize(visit);
            sqlite3_exec(raw,
                         "DELETE FROM visits WHERE rowid NOT IN (SELECT rowid FROM visits ORDER BY visited_at DESC, "
                         "rowid DESC LIMIT 100); COMMIT",
                         nullptr, nullptr, nullptr);
            benchmark::DoNotOptimize(RawStepAll(raw,
                                                "SELECT r.password_mask, r.password_tip, h.tags, h.url, r.url_account, "
                                                "r.url_password, r.doc FROM records r LEFT JOIN record_headers h ON "
                                                "h.uuid = r.uuid WHERE r.uuid = ?1",
                                                uuid));
        });
}

BENCHMARK(BM_OpenAndFillList)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveUpdate)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBigRecord)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
