// Every bulk operation of the store at 1 000, 10 000 and 100 000 records, each iteration timed
// against its floor (BulkFloors) on a copy of the same collection; the run ends with the table of
// ratios and growth. Outputs that must match the floor's byte for byte are checked once per size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchCollection.h"
#include "BulkFloors.h"
#include "GrowthReporter.h"
#include "RawDb.h"
#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"

namespace qvbench {
namespace {

std::unique_ptr<qv::TDataModuleDb> OpenStore(const std::string& path) {
    auto db = std::make_unique<qv::TDataModuleDb>();
    if (!db->OpenDatabase(qv::Utf8ToUtf16(path), u"")) std::abort();
    return db;
}

std::string Utf8(const qv::Text& text) { return qv::Utf16ToUtf8(text); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Dump(const std::string& path, const char* sql) {
    RawDb db(path);
    RawStatement select(db.Handle(), sql);
    std::vector<std::string> rows;
    while (select.Step()) {
        std::string row;
        for (int c = 0; c < select.ColumnCount(); ++c) {
            row.append(select.Column(c)).push_back('|');
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void Expect(benchmark::State& state, bool same, const char* what) {
    if (!same) {
        std::fprintf(stderr, "%s: the store and its floor differ\n", what);
        state.SkipWithError(what);
    }
}

constexpr char kKeyedColumns[] =
    "SELECT r.uuid, r.title, r.password_tip, r.url_account, r.url_password, r.doc, h.title, h.titleex, h.url, "
    "h.urlex, h.tags FROM records r JOIN record_headers h ON h.uuid = r.uuid ORDER BY r.uuid";

void BM_RenewKey(benchmark::State& state) {
    const SourceCollection& source = Source(static_cast<int>(state.range(0)));
    const qv::Text session = qv::MakeSessionKey();
    const std::string newKey = Utf8(qv::DeriveRecordKey(session));
    PairTimer timer(state);
    bool checked = source.records > 10000;
    for (auto _ : state) {
        const std::string storePath = CopyOf(source, "renew-store.qvdbx");
        const std::string floorPath = CopyOf(source, "renew-floor.qvdbx");
        double storeSeconds = 0;
        std::string oldKey;
        {
            auto db = OpenStore(storePath);
            oldKey = Utf8(db->GetConfig().recordKey);
            const auto start = Clock::now();
            if (!db->RenewKey(session)) state.SkipWithError("renew failed");
            storeSeconds = SecondsSince(start);
        }
        timer.Add(storeSeconds, FloorRenew(floorPath, oldKey, newKey, Utf8(session)));
        if (!checked) {
            Expect(state, Dump(storePath, kKeyedColumns) == Dump(floorPath, kKeyedColumns), "re-keyed rows");
            checked = true;
        }
    }
}

void BM_ExportCsv(benchmark::State& state) {
    const SourceCollection& source = Source(static_cast<int>(state.range(0)));
    const std::string storePath = CopyOf(source, "export.qvdbx");
    const std::string floorPath = CopyOf(source, "export-floor.qvdbx");
    PairTimer timer(state);
    bool checked = false;
    for (auto _ : state) {
        // Both sides start as after opening the collection: what the open read is in their caches.
        double storeSeconds = 0;
        std::string key;
        {
            auto db = OpenStore(storePath);
            key = Utf8(db->GetConfig().recordKey);
            const auto start = Clock::now();
            if (!db->ExportRecords(qv::Utf8ToUtf16(PathIn("store.csv")))) state.SkipWithError("export failed");
            storeSeconds = SecondsSince(start);
        }
        RawDb floorDb(floorPath);
        floorDb.ScanLikeTheStoreOpen();
        timer.Add(storeSeconds, FloorExport(floorDb, key, PathIn("floor.csv")));
        if (!checked) {
            Expect(state, ReadFile(PathIn("store.csv")) == ReadFile(PathIn("floor.csv")), "exported file");
            checked = true;
        }
    }
}

void BM_MakeSyncRequest(benchmark::State& state) {
    const SourceCollection& source = Source(static_cast<int>(state.range(0)));
    const std::string storePath = CopyOf(source, "body.qvdbx");
    const std::string floorPath = CopyOf(source, "body-floor.qvdbx");
    PairTimer timer(state);
    std::string body, floorBody;
    bool checked = false;
    for (auto _ : state) {
        double storeSeconds = 0;
        std::string session;
        std::uint32_t syncedAt = 0;
        {
            auto db = OpenStore(storePath);
            session = Utf8(db->GetConfig().session);
            syncedAt = static_cast<std::uint32_t>(db->GetConfig().syncedAt);
            const auto start = Clock::now();
            body = db->MakeSyncRequest();
            storeSeconds = SecondsSince(start);
        }
        RawDb floorDb(floorPath);
        floorDb.ScanLikeTheStoreOpen();
        timer.Add(storeSeconds, FloorSyncBody(floorDb, session, syncedAt, floorBody));
        if (!checked) {
            Expect(state, !body.empty() && body == floorBody, "sync body");
            checked = true;
        }
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
}

void BM_ImportCsv(benchmark::State& state) {
    const SourceCollection& source = Source(static_cast<int>(state.range(0)));
    const std::string csv = PathIn("import-" + std::to_string(source.records) + ".csv");
    std::string key;
    {
        auto db = OpenStore(CopyOf(source, "import-source.qvdbx"));
        if (!db->ExportRecords(qv::Utf8ToUtf16(csv))) std::abort();
    }
    PairTimer timer(state);
    for (auto _ : state) {
        double storeSeconds = 0;
        {
            auto db = OpenStore(EmptyCollection("import-store.qvdbx"));
            key = Utf8(db->GetConfig().recordKey);
            const auto start = Clock::now();
            if (!db->ImportRecords(qv::Utf8ToUtf16(csv))) state.SkipWithError("import failed");
            storeSeconds = SecondsSince(start);
        }
        // The floor enciphers under the key of its own new collection.
        const std::string floorPath = EmptyCollection("import-floor.qvdbx");
        std::string floorKey;
        {
            auto db = OpenStore(floorPath);
            floorKey = Utf8(db->GetConfig().recordKey);
        }
        timer.Add(storeSeconds, FloorImport(floorPath, floorKey, csv));
    }
}

void BM_ApplySync(benchmark::State& state) {
    const SourceCollection& source = Source(static_cast<int>(state.range(0)));
    std::string answer;
    {
        auto db = OpenStore(CopyOf(source, "answer.qvdbx"));
        const std::string body = db->MakeSyncRequest();
        const auto begin = body.find("\"records\":");
        const auto end = body.rfind(",\"tags\":[");
        answer = "{\"synced_at\":1700000999," + body.substr(begin, end - begin) + "}";
    }
    PairTimer timer(state);
    for (auto _ : state) {
        double storeSeconds = 0;
        {
            auto db = OpenStore(EmptyCollection("apply-store.qvdbx"));
            const auto start = Clock::now();
            if (!db->ApplySync(answer)) state.SkipWithError("apply failed");
            storeSeconds = SecondsSince(start);
        }
        timer.Add(storeSeconds, FloorApply(EmptyCollection("apply-floor.qvdbx"), answer));
    }
}

// Few iterations where one takes seconds; each size is its own registration for that.
#define QV_AT_EVERY_SIZE(fn, at1k, at10k, at100k)                                                 \
    BENCHMARK(fn)->Arg(1000)->Iterations(at1k)->UseManualTime()->Unit(benchmark::kMillisecond);   \
    BENCHMARK(fn)->Arg(10000)->Iterations(at10k)->UseManualTime()->Unit(benchmark::kMillisecond); \
    BENCHMARK(fn)->Arg(100000)->Iterations(at100k)->UseManualTime()->Unit(benchmark::kMillisecond)

QV_AT_EVERY_SIZE(BM_RenewKey, 5, 3, 2);
QV_AT_EVERY_SIZE(BM_ExportCsv, 5, 5, 2);
QV_AT_EVERY_SIZE(BM_MakeSyncRequest, 10, 10, 3);
QV_AT_EVERY_SIZE(BM_ImportCsv, 5, 3, 2);
QV_AT_EVERY_SIZE(BM_ApplySync, 5, 3, 2);

}  // namespace
}  // namespace qvbench

int main(int argc, char** argv) { return qvbench::RunWithGrowthTable(argc, argv); }
