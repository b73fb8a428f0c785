// Folders that hold user data or settings: made so that only their owner may list or enter them.
// One unit of the store's file access: callers include store/files/FileAccess.h, which says of each
// entry point what it follows, what it refuses and whether it may touch the open collection's file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace qv {

// Makes path and every missing folder above it, each new one 0700 whatever the umask and synced into its
// parent before the next level is made. Folders that exist already are left as they are (a wider one the
// user chose stays so). False with errno set when a level cannot be made or synced, or something that is
// not a folder stands in the way.
bool MakePrivateFolders(const std::string& path);

// Whether info (of an lstat or fstat) is a folder of this user that nobody else may list, enter or write.
bool IsPrivateFolderOfMine(const struct stat& info);

// Whether info is a folder of this user that nobody else may write: nobody else can put a name of theirs
// in it or take one of the user's away.
bool IsFolderOnlyMineToWrite(const struct stat& info);

// The folder name under atFd (an open folder or AT_FDCWD), opened read-only when it is a private folder of
// this user; -1 otherwise, with errno EACCES for a folder that is not such. flags: further open flags.
int OpenPrivateFolder(int atFd, const char* name, int flags);

// What stands there as ls -l shows it (type and mode letters, then the owner's name or number): the same
// words in every language.
std::string AsListed(const struct stat& info);

}  // namespace qv
