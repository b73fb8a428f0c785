// Files that hold user data or settings: created 0600 whatever the umask, and written so that a crash
// at any moment leaves the old or the new content whole (a temporary beside the file, fsync, rename).
#pragma once

#include <string>
#include <string_view>

namespace qv {

// A new file that only its owner can read: O_EXCL, never through a link, mode 0600 whatever the
// umask. The open descriptor (read and write), or -1 with errno set (EEXIST when a name is there).
int CreatePrivateFile(const std::string& path);

// A new empty private file beside target, named "." + target's name + "." + six random characters.
// Its descriptor, or -1 with errno set; tempPath receives its path.
int CreatePrivateTempBeside(const std::string& target, std::string& tempPath);

// fsync of a file's content, and of the folder that holds path's name, so that a new name survives
// a crash of the machine as well as of the process.
bool SyncFile(const std::string& path);
bool SyncFolderOf(const std::string& path);

// Gives from's file the name to in one step, but only when nothing has that name: false with errno
// EEXIST otherwise, and from is left as it was. The folder is synced afterwards.
bool MoveIntoPlaceNoReplace(const std::string& from, const std::string& to);
// Gives from's file the name to in one step, replacing what was there; the folder is synced afterwards.
bool MoveIntoPlace(const std::string& from, const std::string& to);

// Makes bytes the whole new content of path: written to a private file beside it that has no name
// until its content is whole and synced (a private named temporary where the file system cannot do
// that), then renamed over it. A process killed meanwhile leaves no partial copy behind. An existing file keeps its
// mode or a narrower one (never more than 0600), and a link at path is written through, not replaced. False with a
// message in error on failure; path is then as it was.
bool WritePrivateFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace qv
