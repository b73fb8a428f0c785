#include "store/support/AvailableMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

namespace qv {

namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
// Version 1 says "no limit" with a page-rounded 2^63 - 1; nothing real comes near 2^62.
constexpr std::uint64_t kNoV1Limit = std::uint64_t{1} << 62;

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

// The value of a "name value" line of a memory.stat; kUnknown when it has none.
std::uint64_t StatValue(const std::string& folder, const std::string& name) {
    std::ifstream stat(folder + "/memory.stat");
    for (std::string line; std::getline(stat, line);) {
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ' ') {
            return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
        }
    }
    return kUnknown;
}

std::uint64_t Known(std::uint64_t value) { return value == kUnknown ? 0 : value; }

// The file pages a group holds: the kernel gives them back before it runs out. Version 1 counts a
// group's own pages apart from those of the whole subtree, which its usage includes.
std::uint64_t ReclaimableBytes(const std::string& folder, bool version1) {
    if (version1 && StatValue(folder, "total_active_file") != kUnknown) {
        return Known(StatValue(folder, "total_active_file")) + Known(StatValue(folder, "total_inactive_file"));
    }
    return Known(StatValue(folder, "active_file")) + Known(StatValue(folder, "inactive_file"));
}

std::uint64_t Left(std::uint64_t limit, std::uint64_t used) { return limit > used ? limit - used : 0; }

// What one group allows, kUnknown when it sets no limit.
std::uint64_t GroupAllowance(const std::string& folder, bool version1) {
    std::uint64_t limit = ReadNumber(folder + (version1 ? "/memory.limit_in_bytes" : "/memory.max"));
    if (version1 && limit >= kNoV1Limit) limit = kUnknown;
    // The limits of parents that this mount does not show (a container's group is its mount's top).
    const std::uint64_t parents = version1 ? StatValue(folder, "hierarchical_memory_limit") : kUnknown;
    if (parents < kNoV1Limit) limit = std::min(limit, parents);
    if (limit == kUnknown) return kUnknown;
    const std::uint64_t current = ReadNumber(folder + (version1 ? "/memory.usage_in_bytes" : "/memory.current"));
    if (current == kUnknown) return limit;
    // What the group counts includes the file cache of everything it read or wrote, a build's for one.
    const std::uint64_t reclaimable = ReclaimableBytes(folder, version1);
    return Left(limit, current > reclaimable ? current - reclaimable : 0);
}

// A mount point as /proc/self/mountinfo writes it: blanks and backslashes as octal escapes.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool octal =
            text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + i + 1, text.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; });
        if (octal) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct CgroupMount {
    std::string root;   // the group the mount shows at its top
    std::string point;  // where it is mounted
};

bool HasOption(const std::string& options, const std::string& name) {
    std::istringstream list(options);
    for (std::string option; std::getline(list, option, ',');) {
        if (option == name) return true;
    }
    return false;
}

// The mounts of the version 2 hierarchy and of version 1's memory controller.
void FindMounts(const std::string& root, std::vector<CgroupMount>& v2, std::vector<CgroupMount>& v1) {
    std::ifstream mountinfo(root + "/proc/self/mountinfo");
    for (std::string line; std::getline(mountinfo, line);) {
        std::istringstream fields(line);
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
        const auto dash = std::find(field.begin(), field.end(), "-");
        if (field.size() < 5 || std::distance(dash, field.end()) < 4) continue;
        const CgroupMount mount{Unescaped(field[3]), root + Unescaped(field[4])};
        if (dash[1] == "cgroup2") v2.push_back(mount);
        if (dash[1] == "cgroup" && HasOption(dash[3], "memory")) v1.push_back(mount);
    }
}

// The least that the group at path of the mount's hierarchy and its parents up to the mount's top allow.
std::uint64_t PathAllowance(const CgroupMount& mount, const std::string& path, bool version1) {
    // A group outside what the mount shows (another cgroup namespace) is read from the mount's top.
    std::string inside;
    if (mount.root == "/") {
        inside = path;
    } else if (path.compare(0, mount.root.size(), mount.root) == 0 &&
               (path.size() == mount.root.size() || path[mount.root.size()] == '/')) {
        inside = path.substr(mount.root.size());
    }
    if (inside.find("/..") != std::string::npos) inside.clear();
    while (!inside.empty() && inside.back() == '/') inside.pop_back();
    std::uint64_t least = kUnknown;
    while (true) {
        least = std::min(least, GroupAllowance(mount.point + inside, version1));
        if (inside.empty()) return least;
        inside.erase(inside.rfind('/'));
    }
}

// What the address-space (ulimit -v) or data (ulimit -d) limit leaves above what the process has now:
// VmSize or VmData of /proc/self/status.
std::uint64_t LimitLeft(int resource, const char* counted) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
    std::ifstream status("/proc/self/status");
    const std::string name = std::string(counted) + ": %llu kB";
    for (std::string line; std::getline(status, line);) {
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str(), name.c_str(), &kib) == 1) return Left(limit.rlim_cur, kib * 1024);
    }
    return limit.rlim_cur;
}

}  // namespace

std::uint64_t CgroupAllowance(const std::string& root) {
    std::vector<CgroupMount> v2, v1;
    FindMounts(root, v2, v1);
    if (v2.empty() && v1.empty()) {
        v2.push_back({"/", root + "/sys/fs/cgroup"});
        v1.push_back({"/", root + "/sys/fs/cgroup/memory"});
    }
    std::uint64_t least = kUnknown;
    std::ifstream groups(root + "/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // "0::/path" under version 2, "4:memory:/path" (controllers joined by commas) under version 1.
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        const bool version2 = line.compare(0, first, "0") == 0 && controllers.empty();
        if (!version2 && !HasOption(controllers, "memory")) continue;
        for (const CgroupMount& mount : version2 ? v2 : v1) {
            least = std::min(least, PathAllowance(mount, path, !version2));
        }
    }
    return least;
}

std::uint64_t AvailableMemoryBytes() {
    const std::uint64_t least = std::min(
        {KernelEstimate(), CgroupAllowance(""), LimitLeft(RLIMIT_AS, "VmSize"), LimitLeft(RLIMIT_DATA, "VmData")});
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
