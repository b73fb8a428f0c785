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

// The bytes of the file pages the group holds: the kernel gives them back before it runs out.
std::uint64_t ReclaimableBytes(const std::string& folder) {
    std::ifstream stat(folder + "/memory.stat");
    std::uint64_t bytes = 0;
    for (std::string line; std::getline(stat, line);) {
        unsigned long long value = 0;
        if (std::sscanf(line.c_str(), "active_file %llu", &value) == 1 ||
            std::sscanf(line.c_str(), "inactive_file %llu", &value) == 1)
            bytes += value;
    }
    return bytes;
}

std::uint64_t GroupAllowance() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        if (line.starts_with("0::")) return CgroupAllowance("/sys/fs/cgroup" + line.substr(3));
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

std::uint64_t CgroupAllowance(const std::string& folder) {
    const std::uint64_t limit = ReadNumber(folder + "/memory.max");
    if (limit == kUnknown) return kUnknown;
    const std::uint64_t current = ReadNumber(folder + "/memory.current");
    if (current == kUnknown) return limit;
    // What the group counts includes the file cache of everything it read or wrote, a build's for one.
    const std::uint64_t reclaimable = ReclaimableBytes(folder);
    const std::uint64_t used = current > reclaimable ? current - reclaimable : 0;
    return limit > used ? limit - used : 0;
}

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
