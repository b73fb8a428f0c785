// The floor of each bulk operation: the same rows and bytes through SQLCipher's C API on a tuned
// connection of its own (RawDb), plus the codec work those rows need, called on UTF-8 directly.
// Each function returns the seconds of the work alone; opening a file is never timed.
#pragma once

#include <cstdint>
#include <string>

namespace qvbench {

class RawDb;

// Every keyed field read, deciphered under oldKey, enciphered under newKey and written back in one
// transaction with the new session and version, as the re-keying does.
double FloorRenew(const std::string& path, const std::string& oldKey, const std::string& newKey,
                  const std::string& session);

// The export's query, deciphering and CSV text, written to csvPath. The connection stays open across
// iterations, as the store's does.
double FloorExport(RawDb& db, const std::string& key, const std::string& csvPath);

// The sync body's queries and JSON text, kept in body.
double FloorSyncBody(RawDb& db, const std::string& checksum, std::uint32_t syncedAt, std::string& body);

// The file read, its quoted rows split, each row enciphered and inserted in one transaction.
double FloorImport(const std::string& path, const std::string& key, const std::string& csvPath);

// The answer parsed and its records written in one transaction, with the sync state.
double FloorApply(const std::string& path, const std::string& answer);

}  // namespace qvbench
