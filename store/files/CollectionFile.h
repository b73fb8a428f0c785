// The collection's file and its journal where the store touches them beside the engine. What a file's
// bytes say before any engine opens it: a file that cannot be a collection (shorter than a page, a plain
// database, zeros, text such as a CSV file, a folder or a FIFO) is told apart from a collection under
// another password by reading it only, so it is refused without a password question and left byte for
// byte as it was.
// One unit of the store's file access: callers include store/files/FileAccess.h, which says of each
// entry point what it follows, what it refuses and whether it may touch the open collection's file.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

// The page size of the stored format (CipherFormat): no collection is shorter.
inline constexpr std::size_t kCollectionPageSize = 1024;

enum class FileVerdict {
    kMayBeCollection,  // an enciphered file as far as its bytes tell, or one only the engine can judge
    kNoCollection,
};

// Reads the file's first page, never waiting on a FIFO or a device. A file the engine must first
// mend (a journal left beside it by a crash) and one that cannot be read are left to the engine.
FileVerdict InspectCollectionFile(const std::string& path);

// Whether the journal the engine would write beside the collection (beside the path, or beside the file a
// link at the path names) is a link, dangling or not: the engine would follow it and write where it leads.
bool JournalIsLink(const std::string& path);

// Whether path names a regular file shorter than a page, asked without opening it.
bool IsShorterThanAPage(const std::string& path);

// Empties the journal where it lies: a link there is never followed to another file, and anything but a
// regular file is left alone.
void TruncateJournal(const std::string& journal);

}  // namespace qv
