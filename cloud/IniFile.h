// The few keys of quivra.ini that the cloud code reads and writes (sections Notify and Update).
// UTF-8; every other line of the file is kept as it was. Writes come from the main thread and
// from the device answer's worker, so all of them go through IniFileMutex(); the workbench
// takes the same mutex around its own writes of the file.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv {

std::mutex& IniFileMutex();

// The value of section/key (names compared ignoring ASCII case); fallback when missing.
std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& fallback = {});
int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int fallback);

// Sets each key of the section in order, in one rewrite of the file. False when the file cannot
// be written.
bool IniWriteStrings(const std::string& path, const std::string& section,
                     const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace qv
