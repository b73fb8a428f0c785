// What one sync request carried. The record and tag rows travel in the body's column order; each version sent
// is kept as a digest, so the answer to that request can tell a row still as it was sent from one changed
// while the request was out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

class Statement;

// A member of a record object, in body order (= the column order of kSyncRecordColumnsSql).
struct SyncRecordMember {
    const char* name;
    bool integer;
};
inline constexpr std::size_t kSyncRecordMemberCount = 19;
extern const SyncRecordMember kSyncRecordMembers[kSyncRecordMemberCount];

// The record columns of the body over records joined with record_headers; a WHERE clause follows.
extern const char kSyncRecordColumnsSql[];
// The tag columns of the body: uuid, title, counts; a WHERE clause follows.
extern const char kSyncTagColumnsSql[];

// The version of the row the statement stands on, from the columns the body sends (text as sent, NULL as "").
std::string SyncRecordDigest(const Statement& row);
std::string SyncTagDigest(const Statement& row);

struct QvSyncSent {
    // The collection the body was built from: its file, its wrapped key (which tells another collection
    // put at the same path) and its notebook.
    std::string collection;
    std::u16string session;
    std::u16string notebook;
    std::unordered_map<std::string, std::string> records;  // identifier -> digest of the version sent
    std::unordered_map<std::string, std::string> tags;
    std::vector<std::string> deletes;  // identifiers of the deletes rows sent
};

}  // namespace qv
