#include "store/AvailableMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <iterator>

namespace qv {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// "MemAvailable:  123456 kB" of /proc/meminfo.
std::uint64_t KernelEstimate() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu kB", &kib) == 1) return kib * 1024;
    }
    return kUnknown;
}

std::uint64_t ReadNumber(const std::string& path) {
    std::ifstream file(path);
    unsigned long long value = 0;
    return file >> value ? value : kUnknown;  // "max" reads as no number: no limit
}

// What the limit of the process's cgroup (version 2) leaves above what the group uses now.
std::uint64_t GroupAllowance() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        if (!line.starts_with("0::")) continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const std::uint64_t limit = ReadNumber(folder + "/memory.max");
        if (limit == kUnknown) return kUnknown;
        const std::uint64_t used = ReadNumber(folder + "/memory.current");
        return used == kUnknown ? limit : limit > used ? limit - used : 0;
    }
    return kUnknown;
}

// What an address-space limit (ulimit -v) leaves above what the process maps now.
std::uint64_t AddressSpaceLeft() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    if (!(statm >> pages)) return kUnknown;
    const std::uint64_t mapped = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

}  // namespace

std::uint64_t AvailableMemoryBytes() {
    const std::uint64_t least = std::min({KernelEstimate(), GroupAllowance(), AddressSpaceLeft()});
    return least == kUnknown ? 0 : least;
}

std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

}  // namespace qv
