// A folder that belongs to one test alone: suites run as parallel processes, so a name from a
// sequence (an unseeded rand(), a counter) would be shared between them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qv::test {

// A new, empty folder "prefix-XXXXXX" inside base (the temporary folder by default), made with
// mkdtemp so that no other process can have it.
inline std::filesystem::path MakeTempFolder(
    const std::string& prefix, const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder in " + base.string());
    return pattern;
}

}  // namespace qv::test
