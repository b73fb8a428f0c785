// What the memory control groups and the process's limits still allow an import, read from a folder laid
// out like /proc and /sys/fs/cgroup: every limit up the group's path, in either version of the groups, less
// what the kernel cannot get back, so that the file cache a build or a backup left in a group does not
// make a small file look too large.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include "store/support/AvailableMemory.h"
#include "tests/support/TempFolder.h"

namespace qv::test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// The value expected when nothing limits memory.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// What version 1 writes for a group without a limit.
const std::string kV1Unlimited = "9223372036854771712";

using Tree = std::map<std::string, std::string>;  // path under the root -> content

// Writes a count of MiB as a decimal byte count, the unit every group file uses.
std::string Mib(std::uint64_t mib) { return std::to_string(mib * kMiB); }

// A version 2 group's files; cache is the file pages it holds.
Tree V2Group(const std::string& folder, const std::string& max, std::uint64_t currentMib, std::uint64_t cacheMib) {
    // active_file and inactive_file split the cache so that they sum to cacheMib even when it is
    // odd, since cacheMib / 2 rounds down.
    return {{folder + "/memory.max", max + "\n"},
            {folder + "/memory.current", Mib(currentMib) + "\n"},
            {folder + "/memory.stat", "anon 12345\nfile " + Mib(cacheMib) + "\nactive_file " + Mib(cacheMib / 2) +
                                          "\ninactive_file " + Mib(cacheMib - cacheMib / 2) + "\nshmem 7\n"}};
}

// A version 1 group's files: its own cache apart from its subtree's, and the least limit of its parents.
Tree V1Group(const std::string& folder, const std::string& limit, std::uint64_t usageMib, std::uint64_t cacheMib,
             const std::string& hierarchical) {
    // The plain and total_ cache lines both carry cacheMib. hierarchical is written as
    // hierarchical_memory_limit, so a case can set it apart from the group's own limit.
    return {{folder + "/memory.limit_in_bytes", limit + "\n"},
            {folder + "/memory.usage_in_bytes", Mib(usageMib) + "\n"},
            {folder + "/memory.stat", "cache " + Mib(cacheMib) + "\nrss 1\nactive_file 0\ninactive_file 0\n" +
                                          "hierarchical_memory_limit " + hierarchical + "\ntotal_cache " +
                                          Mib(cacheMib) + "\ntotal_rss 1\ntotal_active_file " + Mib(cacheMib / 2) +
                                          "\ntotal_inactive_file " + Mib(cacheMib - cacheMib / 2) + "\n"}};
}

// std::map::insert keeps the first entry for a path, so a later part never replaces a file an
// earlier part wrote.
Tree Join(std::initializer_list<Tree> parts) {
    Tree all;
    for (const Tree& part : parts) all.insert(part.begin(), part.end());
    return all;
}

// The mounts of a host with version 2 alone, and of one with version 1's controllers beside it.
const std::string kV2Mounts =
    "22 1 0:21 / /proc rw - proc proc rw\n"
    "30 22 0:27 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
const std::string kHybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// The leading slash is stripped so that each path joins under root instead of replacing it.
// CgroupAllowance then reads that folder as the root, and the folder is removed afterwards.
std::uint64_t AllowanceOf(const Tree& tree) {
    const std::filesystem::path root = MakeTempFolder("quivra-cgroup");
    for (const auto& [path, content] : tree) {
        const std::filesystem::path file = root / path.substr(1);
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is flushed and closed at the end of the statement, before
        // CgroupAllowance reads the file.
        std::ofstream(file) << content;
    }
    const std::uint64_t allowance = CgroupAllowance(root.string());
    std::filesystem::remove_all(root);
    return allowance;
}

TEST(CgroupAllowance, CountsTheFileCacheAsFree) {
    struct Case {
        const char* name;
        const char* max;
        std::uint64_t currentMib, cacheMib;
        std::uint64_t allowance;
    } cases[] = {
        {"no limit", "max", 900, 0, kNoLimit},
        {"a full group of cache", "1073741824", 1020, 1000, 1004 * kMiB},
        {"a group of program memory", "1073741824", 1000, 0, 24 * kMiB},
        {"over its limit", "1073741824", 1100, 20, 0},
    };
    // With a 1024 MiB limit, 1020 used including 1000 of cache leaves 1024 - 1020 + 1000 = 1004,
    // and 1000 used with no cache leaves 24. Using 1100 gives 1024 - 1100 + 20 below zero, which
    // must come out as 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "0::" line names the version 2 group, and it is looked up under the cgroup2 mount
        // that mountinfo lists.
        const Tree tree = Join({{{"/proc/self/cgroup", "0::/app\n"}, {"/proc/self/mountinfo", kV2Mounts}},
                                V2Group("/sys/fs/cgroup/app", c.max, c.currentMib, c.cacheMib)});
        EXPECT_EQ(AllowanceOf(tree), c.allowance);
    }
}

TEST(CgroupAllowance, ReadsEveryLimitUpTheGroupsPathInEitherVersion) {
    const std::string v1Group = "/sys/fs/cgroup/memory/process_api/485d";
    // The memory line gives the version 1 group, and the "0::" line gives the version 2 one.
    const Tree hybridSelf = {{"/proc/self/mountinfo", kHybridMounts},
                             {"/proc/self/cgroup", "9:name=systemd:/\n4:memory:/process_api/485d\n1:cpu:/\n0::/\n"}};
    // Each allowance is the least, over the groups on the path, of limit - usage + cache. An
    // unlimited group under a parent gives 1024 - 900 + 100 = 224, and a limited group gives
    // min(120 - 30 + 10, 1024 - 100) = 100. In version 1 the parent gives 100 - 90 = 10. In the
    // container, whose parent the mount hides, the hierarchical limit gives 120 - 20 = 100. On a
    // hybrid host the answer is min(120 - 30, 64 - 14) = 50.
    struct Case {
        const char* name;
        Tree tree;
        std::uint64_t allowance;
    } cases[] = {
        {"version 2: a parent's limit over a group without one",
         Join({{{"/proc/self/cgroup", "0::/user.slice/app.scope\n"}, {"/proc/self/mountinfo", kV2Mounts}},
               V2Group("/sys/fs/cgroup/user.slice/app.scope", "max", 300, 0),
               V2Group("/sys/fs/cgroup/user.slice", Mib(1024), 900, 100)}),
         224 * kMiB},
        {"version 2: the group's own limit below its parent's",
         Join({{{"/proc/self/cgroup", "0::/user.slice/app.scope\n"}, {"/proc/self/mountinfo", kV2Mounts}},
               V2Group("/sys/fs/cgroup/user.slice/app.scope", Mib(120), 30, 10),
               V2Group("/sys/fs/cgroup/user.slice", Mib(1024), 100, 0)}),
         100 * kMiB},
        {"version 2: no group limits",
         Join({{{"/proc/self/cgroup", "0::/a/b\n"}, {"/proc/self/mountinfo", kV2Mounts}},
               V2Group("/sys/fs/cgroup/a/b", "max", 30, 0),
               V2Group("/sys/fs/cgroup/a", "max", 30, 0)}),
         kNoLimit},
        {"version 1 on a hybrid host: the group's limit less its usage, its cache free",
         Join({hybridSelf, V1Group(v1Group, Mib(120), 30, 10, Mib(120)),
               V1Group("/sys/fs/cgroup/memory/process_api", kV1Unlimited, 30, 10, kV1Unlimited),
               V1Group("/sys/fs/cgroup/memory", kV1Unlimited, 500, 100, kV1Unlimited)}),
         100 * kMiB},
        {"version 1: a parent's limit over a group without one",
         Join({hybridSelf, V1Group(v1Group, kV1Unlimited, 30, 0, Mib(100)),
               V1Group("/sys/fs/cgroup/memory/process_api", Mib(100), 90, 0, Mib(100))}),
         10 * kMiB},
        {"version 1 in a container: a parent the mount does not show",
         Join({{{"/proc/self/cgroup", "12:memory,hugetlb:/docker/4f2a\n0::/\n"},
                {"/proc/self/mountinfo",
                 "35 31 0:32 /docker/4f2a /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,hugetlb,memory\n"}},
               V1Group("/sys/fs/cgroup/memory", kV1Unlimited, 20, 0, Mib(120))}),
         100 * kMiB},
        {"version 1: no group limits",
         Join({hybridSelf, V1Group(v1Group, kV1Unlimited, 30, 0, kV1Unlimited),
               V1Group("/sys/fs/cgroup/memory/process_api", kV1Unlimited, 30, 0, kV1Unlimited)}),
         kNoLimit},
        {"hybrid: a version 2 limit counts beside the version 1 one",
         Join({{{"/proc/self/mountinfo", kHybridMounts},
                {"/proc/self/cgroup", "4:memory:/process_api/485d\n0::/session\n"}},
               V1Group(v1Group, Mib(120), 30, 0, Mib(120)),
               V2Group("/sys/fs/cgroup/unified/session", Mib(64), 14, 0)}),
         50 * kMiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AllowanceOf(c.tree), c.allowance);
    }
}

// ulimit -v and ulimit -d: a child sets each limit a little above what it has mapped, and what it may
// still take is no more than that.
TEST(AvailableMemory, TheAddressSpaceAndTheDataLimitsCount) {
    struct Case {
        int resource;
        const char* counted;
    } cases[] = {{RLIMIT_AS, "VmSize"}, {RLIMIT_DATA, "VmData"}};
    constexpr std::uint64_t kRoom = 64 * kMiB;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counted);
        // A child process sets the limit, because setrlimit would otherwise limit the rest of the
        // test run.
        int answer[2];
        ASSERT_EQ(::pipe(answer), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child reads its current size in kB, sets the soft limit 64 MiB above it and leaves
        // the hard limit unlimited; exit 2 means the field was missing or the limit was refused.
        if (child == 0) {
            std::uint64_t kib = 0;
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);) {
                if (line.rfind(std::string(c.counted) + ":", 0) == 0)
                    kib = std::stoull(line.substr(line.find(':') + 1));
            }
            const rlimit limit{kib * 1024 + kRoom, RLIM_INFINITY};
            if (kib == 0 || ::setrlimit(c.resource, &limit) != 0) ::_exit(2);
            const std::uint64_t available = AvailableMemoryBytes();
            ::_exit(::write(answer[1], &available, sizeof available) == sizeof available ? 0 : 1);
        }
        ::close(answer[1]);
        std::uint64_t available = 0;
        const bool read = ::read(answer[0], &available, sizeof available) == sizeof available;
        ::close(answer[0]);
        int status = 0;
        // The wait is retried when a signal interrupts it, so the child is reaped before the next
        // case forks.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(read) << "child status " << status;
        EXPECT_LE(available, kRoom);
        // The limit sits 64 MiB above the size read, so the answer must also subtract whatever the
        // child mapped after reading it.
        EXPECT_GT(available, kRoom / 2);  // what the child mapped on the way is small
    }
}

TEST(SizeText, SaysTheSizeInUnitsOfAThousand) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"},
                 {999, "999 bytes"},
                 {1000, "1.0 KB"},
                 {999949, "999.9 KB"},
                 {999950, "1.0 MB"},
                 {214748364800, "214.7 GB"},
                 {1000000000000000000, "1.0 EB"}};
    // Units step by 1000 and one decimal is rounded: 999949 shows as 999.9 KB, while 999950 would
    // round to 1000.0 KB and is shown as 1.0 MB instead.
    for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace qv::test
