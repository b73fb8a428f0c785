// Reading named files. They are opened only when they are regular files, so a FIFO or a device put where
// a file was expected never holds the program in open() or read().
// One unit of the store's file access: callers include store/files/FileAccess.h, which says of each
// entry point what it follows, what it refuses and whether it may touch the open collection's file.
#pragma once

#include <string>

#include "store/files/SafePaths.h"

namespace qv {

// A descriptor of the regular file at path, opened for reading without waiting on a FIFO or a device:
// anything but a regular file is refused at once (kNotAFile). -1 on failure.
int OpenRegularFile(const std::string& path, FileFailure* failure = nullptr);

// A descriptor open for reading (close-on-exec) of a file only this user keeps, such as the settings, or
// -1 with errno set: ENOENT when nothing is there, EISDIR for a folder, EINVAL for anything else that is
// not a regular file, ELOOP for a link (never followed), EPERM for a file of another user.
int OpenOwnRegularFile(const std::string& path);

// Whether path names a regular file this process may read, links followed, asked without opening it;
// errno says why not, EISDIR and EINVAL as above.
bool IsReadableRegularFile(const std::string& path);

}  // namespace qv
