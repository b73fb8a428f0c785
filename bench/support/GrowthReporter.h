// Paired timing of a store operation and its floor, and the console reporter that ends a run with
// one table: time at each size, the floor, the ratio to the floor and the growth 10 000 -> 100 000.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace qvbench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two sides of each iteration of one benchmark. Each iteration's manual time is the store's; at the
// end the counters store_ms and floor_ms hold the fastest iteration of each side (the one least
// disturbed by the other work on a shared machine) and ratio their quotient.
class PairTimer {
public:
    explicit PairTimer(benchmark::State& state) : state_(state) {}
    void Add(double storeSeconds, double floorSeconds) {
        store_ = count_ == 0 ? storeSeconds : std::min(store_, storeSeconds);
        floor_ = count_ == 0 ? floorSeconds : std::min(floor_, floorSeconds);
        ++count_;
        state_.SetIterationTime(storeSeconds);
    }
    ~PairTimer();

private:
    benchmark::State& state_;
    double store_ = 0;
    double floor_ = 0;
    int count_ = 0;
};

class GrowthReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Cell {
        double storeMs = 0;
        double floorMs = 0;
    };
    std::vector<std::string> order_;
    std::map<std::string, std::map<long, Cell>> cells_;
};

// Runs the registered benchmarks with the growth table at the end.
int RunWithGrowthTable(int argc, char** argv);

}  // namespace qvbench
