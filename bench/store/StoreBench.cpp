// The record list and single-record work at 1 000, 10 000 and 100 000 records, each iteration timed
// against its floor on a copy of the same collection: SQLCipher's C API on a tuned connection of its
// own (RawDb) plus the codec work the rows need, called on UTF-8 directly. The run ends with the
// table of ratios and growth.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchCollection.h"
#include "GrowthReporter.h"
#include "RawDb.h"
#include "codec/CodecEntryPoints.h"
#include "codec/FieldCiphers.h"
#include "codec/Identifiers.h"
#include "codec/SearchForms.h"
#include "codec/TitleDerivation.h"
#include "store/collection/TDataModuleDb.h"
#include "store/support/StoreSinks.h"

namespace qvbench {
namespace {

// The benchmark's list, as the workbench's takes rows: the query's texts copied once per row, and a
// change of one row taken in place (found by its identifier, as the workbench's model finds the current row).
struct CountingList : qv::ListSink {
    // Each text is copied into an owned string, the per-row cost that the list is meant to carry.
    struct Row {
        std::string uuid, title, tags, url;
        std::int64_t createdAt = 0;
        int tag = 0;
    };
    std::vector<Row> rows;
    // Maps a uuid to its index in rows. On a duplicate uuid, emplace keeps the first index while
    // the row is still appended.
    std::unordered_map<std::string, std::size_t> at;
    // Counts Clear calls, so BM_SaveRecord can tell a refill from an in-place change.
    std::size_t fills = 0;
    void Clear() override {
        rows.clear();
        at.clear();
        ++fills;
    }
    // Items other than record rows are ignored; only record rows are kept.
    void AddItem(const qv::ListItem&) override {}
    void AddRecordRow(const qv::RecordRow& row) override {
        at.emplace(std::string(row.uuid), rows.size());
        rows.push_back({std::string(row.uuid), std::string(row.title), std::string(row.tags), std::string(row.url),
                        row.createdAt, row.tag});
    }
    bool ChangeRecordRow(std::string_view uuid, const qv::RecordRow* row, const qv::RecordListOrder&) override {
        const auto found = at.find(std::string(uuid));
        // An unknown uuid or a null row returns false and changes nothing. The order argument is
        // ignored, so the row keeps its index.
        if (found == at.end() || row == nullptr) return false;
        rows[found->second] = {std::string(row->uuid), std::string(row->title), std::string(row->tags),
                               std::string(row->url),  row->createdAt,          row->tag};
        return true;
    }
    void InsertItem(std::size_t, const qv::ListItem&) override {}
    void FilledList(std::size_t) override {}
};

// The columns the floor scans; only column 2, the title, is deciphered.
constexpr char kListSql[] =
    "SELECT uuid, created_at, title, url, favorited, locked, tags FROM record_headers ORDER BY created_at DESC";

// Reads the record key through the store before timing starts, so the lookup never counts against
// either side. It aborts because no benchmark state exists yet to report an error to.
std::string RecordKeyOf(const std::string& path) {
    qv::TDataModuleDb db;
    if (!db.OpenDatabase(qv::Utf8ToUtf16(path), u"")) std::abort();
    return qv::Utf16ToUtf8(db.GetConfig().recordKey);
}

// Open a collection and fill the record list; the floor opens, reads the config and scans the list
// query's columns, deciphering each title.
void BM_OpenAndFillList(benchmark::State& state) {
    const SourceCollection& source = Source(static_cast<int>(state.range(0)));
    const std::string storePath = CopyOf(source, "list-store.qvdbx");
    // Separate copies mean the two sides never open the same file.
    const std::string floorPath = CopyOf(source, "list-floor.qvdbx");
    const std::string key = RecordKeyOf(floorPath);
    CountingList list;
    PairTimer timer(state);
    for (auto _ : state) {
        double storeSeconds = 0;
        {
            // A new store is built and opened on every iteration, filling the list again each
            // time.
            qv::TDataModuleDb db({nullptr, &list, nullptr, nullptr});
            const auto start = Clock::now();
            if (!db.OpenDatabase(qv::Utf8ToUtf16(storePath), u"")) state.SkipWithError("open failed");
            // The store's time stops before its destructor runs at the closing brace. The floor's
            // time below runs until after RawDb's scope ends.
            storeSeconds = SecondsSince(start);
        }
        const auto start = Clock::now();
        std::size_t titles = 0;
        {
            RawDb raw(floorPath);
            raw.SizeCacheForWork();
            RawStatement config(raw.Handle(), "SELECT type, name, value FROM config");
            // Config rows are stepped and discarded, matching the store's config read without
            // using the values.
            while (config.Step()) {
            }
            RawStatement rows(raw.Handle(), kListSql);
            while (rows.Step()) titles += qv::ShortFieldCipher(rows.Column(2), key, false).size();
        }
        // Each iteration reports the store's time and the floor's time as one pair.
        timer.Add(storeSeconds, SecondsSince(start));
        // Keeps the deciphered sizes in use, so the decipher calls are not optimised away.
        benchmark::DoNotOptimize(titles);
    }
    // Shows the row count of the last fill.
    state.counters["items"] = static_cast<double>(list.rows.size());
}

// One SaveRecord update in a full collection; the floor enciphers the same fields and runs the
// update, the history copy and trim and the unsynced mark in one transaction.
void BM_SaveRecord(benchmark::State& state) {
    const SourceCollection& source = Source(static_cast<int>(state.range(0)));
    CountingList list;
    qv::TDataModuleDb db({nullptr, &list, nullptr, nullptr});
    if (!db.OpenDatabase(qv::Utf8ToUtf16(CopyOf(source, "save-store.qvdbx")), u"")) std::abort();
    const std::string floorPath = CopyOf(source, "save-floor.qvdbx");
    const std::string key = qv::Utf16ToUtf8(db.GetConfig().recordKey);
    RawDb raw(floorPath);
    qv::QvRecordEdit edit{qv::Utf8ToUtf16(source.someRecord), u"", u"", u"https://x.example/a", u"login", u"pw"};
    PairTimer timer(state);
    // Taken after the open, so the fill that opening performs is not counted against the saves.
    const std::size_t fillsAtOpen = list.fills;
    int round = 0;
    for (auto _ : state) {
        // The counter makes every document differ, so each save writes new content.
        const std::string doc = "Saved title\nbody " + std::to_string(++round);
        edit.doc = qv::Utf8ToUtf16(doc);
        auto start = Clock::now();
        if (!db.SaveRecord(edit)) state.SkipWithError("save failed");
        const double storeSeconds = SecondsSince(start);

        start = Clock::now();
        const std::string url = "https://x.example/a";
        // The floor derives and enciphers the same fields the save does: the title from the
        // document, the search forms, the document itself, the login and password, and the digest.
        const std::string title = qv::TitleFromDocument(doc);
        const std::string storedTitle = qv::ShortFieldCipher(title, key, true);
        const std::string titleex = qv::SearchForm(title, key);
        const std::string storedUrl = qv::ShortFieldCipher(url, key, true);
        const std::string urlex = qv::UrlSearchForm(url, key);
        const std::string storedDoc = qv::LongFieldCipher(doc, key, true, true);
        const std::string login = qv::LongFieldCipher("login", key, true, false);
        const std::string password = qv::LongFieldCipher("pw", key, true, false);
        const std::string digest = qv::RecordDigest(doc, "login", "pw");
        // Opens the transaction that the COMMIT at the end of the trim statement closes, so every
        // write below lands in one commit.
        raw.Exec("BEGIN");
        RawStatement header(raw.Handle(),
                            "UPDATE record_headers SET synced = 0, url = ?1, urlex = ?2, title = ?3, titleex = ?4 "
                            "WHERE uuid = ?5");
        header.Text(1, storedUrl).Text(2, urlex).Text(3, storedTitle).Text(4, titleex).Text(5, source.someRecord).Run();
        RawStatement record(raw.Handle(),
                            "UPDATE records SET synced = 0, doc_size = ?1, title = ?2, record_md5 = ?3, doc = ?4, "
                            "url_account = ?5, url_password = ?6 WHERE uuid = ?7");
        record.Int(1, static_cast<std::int64_t>(doc.size())).Text(2, storedTitle).Text(3, digest).Text(4, storedDoc);
        record.Text(5, login).Text(6, password).Text(7, source.someRecord).Run();
        // Runs after the update, so the copied backup row holds the new version.
        RawStatement version(raw.Handle(),
                             "INSERT INTO record_backups (uuid, doc_size, doc_compressed, record_md5, password_mask, "
                             "title, password_tip, url_account, url_password, doc) SELECT uuid, doc_size, "
                             "doc_compressed, record_md5, password_mask, title, password_tip, url_account, "
                             "url_password, doc FROM records WHERE uuid = ?1");
        version.Text(1, source.someRecord).Run();
        // The trim keeps the six newest backups of the whole table, by created_at and then id. It
        // then clears the synced flag in config and commits.
        raw.Exec(
            "DELETE FROM record_backups WHERE id NOT IN (SELECT id FROM record_backups ORDER BY created_at "
            "DESC, id DESC LIMIT 6); UPDATE config SET value = '0' WHERE name = 'synced'; COMMIT");
        timer.Add(storeSeconds, SecondsSince(start));
    }
    // A save takes its one row, never a refill.
    if (list.fills != fillsAtOpen) state.SkipWithError("a save refilled the list");
}

// LoadRecord of a 100 KB document; the floor notes the visit, selects the row and deciphers it
// (Base64, AES, zstd through the codec's long-field cipher).
void BM_LoadBigRecord(benchmark::State& state) {
    const SourceCollection& source = Source(static_cast<int>(state.range(0)));
    qv::TDataModuleDb db;
    if (!db.OpenDatabase(qv::Utf8ToUtf16(CopyOf(source, "load-store.qvdbx")), u"")) std::abort();
    const std::string key = qv::Utf16ToUtf8(db.GetConfig().recordKey);
    RawDb raw(CopyOf(source, "load-floor.qvdbx"));
    PairTimer timer(state);
    for (auto _ : state) {
        // A fresh record each iteration means the load fills it from empty.
        qv::QvRecord record;
        record.uuid = qv::Utf8ToUtf16(source.bigRecord);
        auto start = Clock::now();
        // The size check confirms that the big document, and not some other row, came back.
        if (!db.LoadRecord(record, u"") || record.doc.size() < 100000) state.SkipWithError("load failed");
        const double storeSeconds = SecondsSince(start);

        start = Clock::now();
        // The visit is written and trimmed to the 100 newest in its own transaction, before the
        // select reads the record.
        raw.Exec("BEGIN");
        RawStatement visit(raw.Handle(),
                           "INSERT OR REPLACE INTO visits (uuid, visited_at) VALUES (?1, strftime('%s','now'))");
        visit.Text(1, source.bigRecord).Run();
        raw.Exec(
            "DELETE FROM visits WHERE rowid NOT IN (SELECT rowid FROM visits ORDER BY visited_at DESC, rowid "
            "DESC LIMIT 100); COMMIT");
        RawStatement select(raw.Handle(),
                            "SELECT r.password_mask, r.password_tip, h.tags, h.url, r.url_account, r.url_password, "
                            "r.doc FROM records r LEFT JOIN record_headers h ON h.uuid = r.uuid WHERE r.uuid = ?1");
        select.Text(1, source.bigRecord);
        std::size_t bytes = 0;
        // Column 0, the password mask, is selected but not deciphered. Columns 1 to 3 are short
        // fields, and 4 to 6 are long ones, with the document in column 6 taking the last flag as
        // true.
        if (select.Step()) {
            bytes += qv::ShortFieldCipher(select.Column(1), key, false).size();
            bytes += qv::ShortFieldCipher(select.Column(2), key, false).size();
            bytes += qv::ShortFieldCipher(select.Column(3), key, false).size();
            bytes += qv::LongFieldCipher(select.Column(4), key, false, false).size();
            bytes += qv::LongFieldCipher(select.Column(5), key, false, false).size();
            bytes += qv::LongFieldCipher(select.Column(6), key, false, true).size();
        }
        timer.Add(storeSeconds, SecondsSince(start));
        // A missing row leaves bytes at 0 and is caught here.
        if (bytes < 100000) state.SkipWithError("raw load failed");
    }
}

// The fixed iteration counts are listed from few to many but applied from the largest collection
// to the smallest. For example, BM_OpenAndFillList runs 5 times at 1 000 records, 3 at 10 000 and
// 2 at 100 000. Manual time makes the reported figure the time each iteration sets.
#define QV_AT_EVERY_SIZE(fn, few, some, many)                                                    \
    BENCHMARK(fn)->Arg(1000)->Iterations(many)->UseManualTime()->Unit(benchmark::kMillisecond);  \
    BENCHMARK(fn)->Arg(10000)->Iterations(some)->UseManualTime()->Unit(benchmark::kMillisecond); \
    BENCHMARK(fn)->Arg(100000)->Iterations(few)->UseManualTime()->Unit(benchmark::kMillisecond)

QV_AT_EVERY_SIZE(BM_OpenAndFillList, 2, 3, 5);
QV_AT_EVERY_SIZE(BM_SaveRecord, 5, 10, 20);
QV_AT_EVERY_SIZE(BM_LoadBigRecord, 20, 20, 20);

}  // namespace
}  // namespace qvbench

int main(int argc, char** argv) { return qvbench::RunWithGrowthTable(argc, argv); }
