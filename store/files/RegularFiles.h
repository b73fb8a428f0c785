// Files the program reads from places anybody could have put something else: they are opened only when
// they are regular files, so a FIFO or a device never holds the program in open() or read().
#pragma once

#include <string>

namespace qv {

// A descriptor open for reading (close-on-exec) of a file only this user keeps, such as the settings, or
// -1 with errno set: ENOENT when nothing is there, EISDIR for a folder, EINVAL for anything else that is
// not a regular file, ELOOP for a link (never followed), EPERM for a file of another user.
int OpenOwnRegularFile(const std::string& path);

// Whether path names a regular file this process may read, links followed, asked without opening it;
// errno says why not, EISDIR and EINVAL as above.
bool IsReadableRegularFile(const std::string& path);

}  // namespace qv
