// What a collection leaves on disk, seen from outside the store: file contents, modes, and whether
// any file still holds pages that a key deciphers.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace qv::test {

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
// A file as a writer killed after writing it leaves it: bytes under path, bearing the temporaries' mark of
// the name given (path's own name when empty).
void WriteStaleTemporary(const std::string& path, const std::string& bytes, const std::string& markedAs = {});
// The value of the temporaries' mark on path; empty when there is none.
std::string MarkOf(const std::string& path);
mode_t ModeOf(const std::string& path);  // permission bits; 0 when missing

// Every entry of the folder with its kind, mode and the digest of its content.
std::map<std::string, std::string> FolderState(const std::string& folder);

// True when the file's bytes, read as a database or as the page records of a rollback journal
// (rebuilt into a database), hold a schema that the key deciphers. Works on copies in a scratch
// folder of its own, so nothing is created beside the file.
bool HoldsPagesUnder(const std::string& path, const std::string& key);
// The same, reading the file as a database only.
bool ReadsAsDatabaseUnder(const std::string& path, const std::string& key);

// Sets the umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

}  // namespace qv::test
