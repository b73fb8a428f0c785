// The updater folder, file digests, and the ini keys that hand collected update files over to
// the separate updater program, plus the stored time of the last notice.
#pragma once

#include <string>

namespace qv {

// The folder the update files are collected in: a hidden folder inside dataFolder, the folder of the
// settings file. Never a fixed name in a folder shared with other users, where anybody could make it first
// or swap a file in it after its digest was checked.
std::string UpdaterFolder(const std::string& dataFolder);

// Makes UpdaterFolder(dataFolder) 0700 whatever the umask, or takes the one there only when it is a folder
// of the user's own that nobody else reaches, and only in a data folder that nobody but the user may write.
// False with refusal saying what was found where.
bool PrepareUpdaterFolder(const std::string& dataFolder, std::string* refusal);

// 32 lower-case hexadecimal digits; throws std::runtime_error when the file cannot be read.
std::string FileMd5Hex(const std::string& path);

// /proc/self/exe, or empty when it cannot be read.
std::string ExecutablePath();

// Section Update: "updater" = the updater folder of the ini file's folder + executable's file name,
// "target" = executable's folder, "ready" = 1. False when the ini file cannot be written.
bool MarkUpdateReady(const std::string& iniPath, const std::string& executablePath);

// Section Notify, key LastMessageAt; 0 when missing or not a number.
int ReadLastMessageAt(const std::string& iniPath);
bool WriteLastMessageAt(const std::string& iniPath, int time);

}  // namespace qv
