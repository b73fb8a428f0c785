// The updater folder, file digests, and the ini keys that hand collected update files over to
// the separate updater program, plus the stored time of the last notice.
#pragma once

#include <string>

namespace qv {

// The system's temporary folder followed by "quivra_updater" (follows TMPDIR).
std::string UpdaterFolder();

// 32 lower-case hexadecimal digits; throws std::runtime_error when the file cannot be read.
std::string FileMd5Hex(const std::string& path);

// /proc/self/exe, or empty when it cannot be read.
std::string ExecutablePath();

// Section Update: "updater" = updater folder + executable's file name, "target" = executable's
// folder, "ready" = 1. False when the ini file cannot be written.
bool MarkUpdateReady(const std::string& iniPath, const std::string& executablePath);

// Section Notify, key LastMessageAt; 0 when missing or not a number.
int ReadLastMessageAt(const std::string& iniPath);
bool WriteLastMessageAt(const std::string& iniPath, int time);

}  // namespace qv
