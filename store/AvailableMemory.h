// How much memory the process can still take, so that work which holds a whole file can refuse one it
// could never hold instead of ending the program halfway through.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The least of: the kernel's estimate of available memory, what the process's memory control group still
// allows, and what its address-space limit leaves. 0 when none of them can be read.
std::uint64_t AvailableMemoryBytes();

// What a version 2 memory control group (its folder under /sys/fs/cgroup) still allows: its limit less what
// it uses that the kernel cannot take back (the file cache it can). The largest number when it has no limit.
std::uint64_t CgroupAllowance(const std::string& folder);

// A size for people: "812 bytes", "14.2 KB", "3.1 GB" (powers of 1000, one decimal above bytes).
std::string SizeText(std::uint64_t bytes);

}  // namespace qv
