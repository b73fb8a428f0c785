// The import's peak memory for each byte of the file it reads, on the layouts that cost it the most: many
// short rows, whose stored records are many times their text, and long rows for comparison, at 1 000,
// 10 000 and 100 000 records, and the short rows at 1 000 000 too, where the fixed part of the rise no longer
// counts. The import's memory check takes its factor from these figures.
//
// Each import runs in a child of its own, so that what one left in the allocator does not hide what the
// next takes: the child resets its resident high-water mark, imports, and reports how far its resident
// and its mapped size rose above where they stood before the import (what the check weighs against the
// memory left). The counters are those rises divided by the file's size.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchCollection.h"
#include "codec/CodecEntryPoints.h"
#include "store/collection/TDataModuleDb.h"

namespace qvbench {
namespace {

enum Layout { kShortestRows, kShortRows, kLongRows };

// A nine-column file of n rows, written as it goes.
std::string WriteCsv(Layout layout, int n) {
    const std::string path = PathIn("memory-" + std::to_string(layout) + "-" + std::to_string(n) + ".csv");
    std::ofstream out(path, std::ios::binary);
    out << "quivra,version:19," << n << " items\r\n"
        << "created time,title,url,favorited,mask,tip,login,password,content\r\n";
    const std::string longText(1000, 'x');
    for (int i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        switch (layout) {
            case kShortestRows:  // what the reader takes at the least: unquoted, one letter of document
                out << "1,,,0,,,,,d\r\n";
                break;
            case kShortRows:  // the export's own form of a short note
                out << "\"1700000000\",\"t" << id << "\",\"\",\"0\",\"\",\"\",\"\",\"\",\"d" << id << "\"\r\n";
                break;
            case kLongRows:
                out << "\"1700000000\",\"title " << id << "\",\"https://example.com/" << id
                    << "\",\"0\",\"\",\"\",\"me\",\"pw" << id << "\",\"" << id << longText << "\"\r\n";
                break;
        }
    }
    return path;
}

// kB of a line of /proc/self/status ("VmHWM", "VmSize").
long long StatusKiB(const char* name) {
    std::ifstream status("/proc/self/status");
    const std::string format = std::string(name) + ": %lld kB";
    for (std::string line; std::getline(status, line);) {
        long long kib = 0;
        if (std::sscanf(line.c_str(), format.c_str(), &kib) == 1) return kib;
    }
    return -1;
}

struct Rise {
    long long residentKiB = -1, mappedKiB = -1;
};

Rise ImportInChild(const std::string& csv, const std::string& collection) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        Rise rise;
        {
            qv::TDataModuleDb db;
            if (db.OpenDatabase(qv::Utf8ToUtf16(collection), u"")) {
                std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark from here on
                const long long resident = StatusKiB("VmRSS");
                const long long mapped = StatusKiB("VmSize");
                long long peakMapped = mapped;
                if (db.ImportRecords(qv::Utf8ToUtf16(csv))) {
                    rise.residentKiB = StatusKiB("VmHWM") - resident;
                    // VmPeak starts at the parent's peak; the benchmark process itself stays small.
                    peakMapped = StatusKiB("VmPeak");
                    rise.mappedKiB = peakMapped - mapped;
                }
            }
        }
        const bool sent = ::write(pipe[1], &rise, sizeof rise) == static_cast<ssize_t>(sizeof rise);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe[1]);
    Rise rise;
    if (child < 0 || ::read(pipe[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = {};
    ::close(pipe[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return rise;
}

void BM_ImportPeakPerFileByte(benchmark::State& state) {
    const auto layout = static_cast<Layout>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    const std::string csv = WriteCsv(layout, n);
    const double fileBytes = static_cast<double>(std::ifstream(csv, std::ios::binary | std::ios::ate).tellg());
    double resident = 0, mapped = 0;
    for (auto _ : state) {
        const Rise rise = ImportInChild(csv, EmptyCollection("memory.qvdbx"));
        if (rise.residentKiB < 0) {
            state.SkipWithError("import failed");
            break;
        }
        resident = std::max(resident, static_cast<double>(rise.residentKiB) * 1024);
        mapped = std::max(mapped, static_cast<double>(rise.mappedKiB) * 1024);
    }
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["rss_MB"] = resident / 1e6;
    state.counters["rss_per_byte"] = resident / fileBytes;
    state.counters["vm_per_byte"] = mapped / fileBytes;
    state.SetLabel(layout == kShortestRows ? "shortest rows" : layout == kShortRows ? "short rows" : "long rows");
}

BENCHMARK(BM_ImportPeakPerFileByte)
    ->ArgsProduct({{kShortestRows, kShortRows, kLongRows}, {1000, 10000, 100000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Where the fixed part no longer counts: the rise per byte that a file of tens of MB meets.
BENCHMARK(BM_ImportPeakPerFileByte)
    ->Args({kShortestRows, 1000000})
    ->Args({kShortRows, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qvbench

BENCHMARK_MAIN();
