/*
 * Collects the store_ms and floor_ms counters that PairTimer leaves on each benchmark and prints
 * them as one table after Google Benchmark's usual console output. ReportRuns files each run
 * without an error by function name and numeric argument, keeping the order in which jobs first
 * appear. Finalize prints one row per job for 1000, 10000 and 100000 records, with a missing size
 * shown as zeros.
 */
#include "GrowthReporter.h"

#include <algorithm>
#include <cstdio>

namespace qvbench {

// Counters are set only when Add ran at least once, so a benchmark that never timed a pair stays
// out of the table; ratio is 0 when the floor took no time.
PairTimer::~PairTimer() {
    if (count_ == 0) return;
    state_.counters["store_ms"] = store_ * 1e3;
    state_.counters["floor_ms"] = floor_ * 1e3;
    state_.counters["ratio"] = floor_ > 0 ? store_ / floor_ : 0;
}

void GrowthReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        const auto store = run.counters.find("store_ms");
        const auto floor = run.counters.find("floor_ms");
        if (store == run.counters.end() || floor == run.counters.end()) continue;
        const std::string job = run.run_name.function_name;
        // strtol takes the leading digits of the argument text, so a run at 10000 files under
        // 10000 and one without a numeric argument under 0, which no column shows.
        const long size = std::strtol(run.run_name.args.c_str(), nullptr, 10);
        if (std::find(order_.begin(), order_.end(), job) == order_.end()) order_.push_back(job);
        // A later run of the same job and size replaces the earlier cell.
        cells_[job][size] = {store->second.value, floor->second.value};
    }
}

void GrowthReporter::Finalize() {
    ConsoleReporter::Finalize();
    if (order_.empty()) return;
    std::printf("\n%-22s %10s %10s %10s | %10s %7s %7s %7s | %7s %7s\n", "job (ms)", "1 000", "10 000", "100 000",
                "floor 100k", "r 1k", "r 10k", "r 100k", "growth", "floor g");
    for (const std::string& job : order_) {
        const auto& sizes = cells_[job];
        auto cell = [&](long n) {
            const auto found = sizes.find(n);
            return found == sizes.end() ? Cell{} : found->second;
        };
        auto ratio = [](const Cell& c) { return c.floorMs > 0 ? c.storeMs / c.floorMs : 0.0; };
        const Cell a = cell(1000), b = cell(10000), c = cell(100000);
        // Growth divides the 100 000 time by the 10 000 time: 10 ms then 95 ms gives 9.5, close to
        // linear.
        std::printf("%-22s %10.1f %10.1f %10.1f | %10.1f %7.2f %7.2f %7.2f | %7.1f %7.1f\n", job.c_str(), a.storeMs,
                    b.storeMs, c.storeMs, c.floorMs, ratio(a), ratio(b), ratio(c),
                    b.storeMs > 0 ? c.storeMs / b.storeMs : 0.0, b.floorMs > 0 ? c.floorMs / b.floorMs : 0.0);
    }
    std::printf(
        "times: the fastest iteration of each side; r = store / floor in the same run; growth = time at "
        "100 000 / time at 10 000 (linear: 10)\n");
}

int RunWithGrowthTable(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace qvbench
