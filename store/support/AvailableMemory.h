// How much memory the process can still take, so that work which holds a whole file can refuse one it
// could never hold instead of ending the program halfway through.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The least of: the kernel's estimate of available memory, what the process's memory control groups
// still allow, and what its address-space and data limits leave. 0 when none of them can be read.
std::uint64_t AvailableMemoryBytes();

// What the memory control groups of the process still allow, read from the files under root ("" for
// this system; a folder laid out like it in tests): /proc/self/cgroup names the groups, /proc/self/mountinfo
// where their hierarchies are mounted. The least, from the group up to the top of its mount, of its limit
// less what it uses that the kernel cannot take back (the file cache it can): version 2 groups by
// memory.max and memory.current, version 1 groups by memory.limit_in_bytes and memory.usage_in_bytes, and
// the limit of hidden parents that memory.stat tells. Both versions are read on a host that mounts both.
// The largest number when no group limits the process.
std::uint64_t CgroupAllowance(const std::string& root);

// A size for people: "812 bytes", "14.2 KB", "3.1 GB" (powers of 1000, one decimal above bytes).
std::string SizeText(std::uint64_t bytes);

}  // namespace qv
