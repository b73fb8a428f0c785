// What a memory control group still allows an import: its limit less what it cannot get back, so that the
// file cache a build or a backup left in the group does not make a small file look too large.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

#include "store/AvailableMemory.h"
#include "tests/support/TempFolder.h"

namespace qv::test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(CgroupAllowance, CountsTheFileCacheAsFree) {
    struct Case {
        const char* name;
        const char* max;
        std::uint64_t current, activeFile, inactiveFile;
        std::uint64_t allowance;
    } cases[] = {
        {"no limit", "max", 900 * kMiB, 0, 0, std::numeric_limits<std::uint64_t>::max()},
        {"a full group of cache", "1073741824", 1020 * kMiB, 600 * kMiB, 400 * kMiB, 1004 * kMiB},
        {"a group of program memory", "1073741824", 1000 * kMiB, 0, 0, 24 * kMiB},
        {"over its limit", "1073741824", 1100 * kMiB, 10 * kMiB, 10 * kMiB, 0},
    };
    const std::filesystem::path folder = MakeTempFolder("quivra-cgroup");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder / "memory.max") << c.max << "\n";
        std::ofstream(folder / "memory.current") << c.current << "\n";
        std::ofstream(folder / "memory.stat") << "anon 12345\nfile " << c.activeFile + c.inactiveFile + 7
                                              << "\nactive_anon 1\ninactive_anon 2\nactive_file " << c.activeFile
                                              << "\ninactive_file " << c.inactiveFile << "\nshmem 7\n";
        EXPECT_EQ(CgroupAllowance(folder.string()), c.allowance);
    }
    std::filesystem::remove_all(folder);
}

TEST(SizeText, SaysTheSizeInUnitsOfAThousand) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"},          {999, "999 bytes"},        {1000, "1.0 KB"},
                 {999949, "999.9 KB"},    {999950, "1.0 MB"},        {214748364800, "214.7 GB"},
                 {1000000000000000000, "1.0 EB"}};
    for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace qv::test
