// The page-cipher settings are part of the collection file's format. Every collection is written and
// read with the settings the existing files have (1 KiB pages, PBKDF2-HMAC-SHA1 at 64 000 iterations,
// HMAC-SHA1 on each page), never with the engine's defaults, which differ between SQLCipher 3 and 4.
#pragma once

#include <string>

struct sqlite3;

namespace qv {

// Sets the stored format on one schema of a connection ("main", or the name of an attached file),
// right after its key and before its first page is read, then reads each setting back. An engine
// that does not take one, or whose version is not known to write the format, is refused with a
// SqliteError: a collection is never read or written in another format.
void ApplyCipherFormat(sqlite3* db, const std::string& schema = "main");

// The major version in an answer of PRAGMA cipher_version ("4.5.5 community" gives 4); 0 when the
// answer starts with no number (a plain engine answers nothing).
int CipherMajorVersion(const std::string& cipherVersion);

}  // namespace qv
