// Files the program reads from places anybody could have put something else: they are opened only when
// they are regular files, so a FIFO or a device never holds the program in open() or read().
#pragma once

#include <string>

namespace qv {

// A descriptor open for reading (close-on-exec), or -1 with errno set: ENOENT when nothing is there,
// EISDIR for a folder, EINVAL for anything else that is not a regular file. Links are followed.
int OpenRegularFile(const std::string& path);

// The same for a file only this user keeps, such as the settings: a link is not followed (ELOOP), and a
// file of another user is refused (EPERM).
int OpenOwnRegularFile(const std::string& path);

// Whether path names something OpenRegularFile opens, asked without opening it; errno says why not.
bool IsReadableRegularFile(const std::string& path);

}  // namespace qv
