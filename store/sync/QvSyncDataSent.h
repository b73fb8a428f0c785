// What one sync request carried. Each version of a record or tag sent is kept as a digest of the columns the
// body sends, so the answer to that request can tell a row still as it was sent from one changed while the
// request was out.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class Statement;
struct SyncRowKind;

// The version of the row the statement stands on, read with the kind's selectSql (text as sent, NULL as "").
std::string SyncDigest(const Statement& row, const SyncRowKind& kind);

// Identifier -> digest of the version sent.
using SyncDigests = std::unordered_map<std::string, std::string>;

struct QvSyncSent {
    // The collection the body was built from: its file, its wrapped key (which tells another collection
    // put at the same path) and its notebook.
    std::string collection;
    std::u16string session;
    std::u16string notebook;
    SyncDigests records;
    SyncDigests tags;
    std::vector<std::string> deletes;  // identifiers of the deletes rows sent
};

}  // namespace qv
