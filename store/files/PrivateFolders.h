// Folders that hold user data or settings: made so that only their owner may list or enter them.
// One unit of the store's file access: callers include store/files/FileAccess.h, which says of each
// entry point what it follows, what it refuses and whether it may touch the open collection's file.
#pragma once

#include <string>

namespace qv {

// Makes path and every missing folder above it, each new one 0700 whatever the umask and synced into its
// parent before the next level is made. Folders that exist already are left as they are (a wider one the
// user chose stays so). False with errno set when a level cannot be made or synced, or something that is
// not a folder stands in the way.
bool MakePrivateFolders(const std::string& path);

}  // namespace qv
