// The parts of a path, where its links lead, and why a file operation failed. A link the user's files are
// reached through is followed only where the kernel's protected-link rule would follow it.
// One unit of the store's file access: callers include store/files/FileAccess.h, which says of each
// entry point what it follows, what it refuses and whether it may touch the open collection's file.
#pragma once

#include <string>

namespace qv {

enum class FileRefusal {
    kNone,
    kForeignLink,  // a link in a folder that is sticky and writable by all, owned by neither the user nor the folder's
                   // owner
    kNotAFile,     // a folder, a FIFO, a device, a socket
    kReadOnly,     // a file the user may not write
    kForeignFile,  // a file of another user, which a replacement would take from them
    kAppeared,     // a file that took the name while it was written, where there was none before
    kSystem,       // the system refused: error holds errno
};

// Why a file operation failed: the kind for the user's message, errno, and a text for the debug log.
struct FileFailure {
    FileRefusal kind = FileRefusal::kNone;
    int error = 0;
    std::string text;
};

// Sets failure (when given) and errno; always false.
bool FailFile(FileFailure* failure, FileRefusal kind, int error, const std::string& text);

std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The file a path names, every link followed as the kernel follows it; the path itself when it cannot be
// resolved. For the collection's own path, which the engine opens through its links anyway.
std::string RealFileOf(const std::string& path);

// Where path leads once the links of its last part are followed, hop by hop, each only where the
// protected-link rule lets it be followed: the folder holding the link is not sticky and writable by all,
// or the link belongs to the user or to that folder's owner. Links in the folder part of a path are left
// to the kernel, which applies the same rule when it opens the folder. target is the path itself when it
// is no link, or where the last link points (which may not exist). False with kForeignLink, or kSystem.
bool FollowLinks(const std::string& path, std::string& target, FileFailure* failure = nullptr);

}  // namespace qv
