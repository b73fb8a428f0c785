// The columns a sync carries, one table per kind of row: each column's member name (also the name of the
// column that stores it), its kind and the table the body reads it from. The body, the reading of an answer,
// the digest of what was sent and every statement over these columns are made from these tables, so a column
// added here is sent, read and stored alike.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace qv {

enum class SyncKind { kText, kInteger };
enum class SyncTable { kRecords, kHeaders, kTags };

// Where an answer stores a record column besides the table the body reads it from.
enum class SyncAlso {
    kNothing,
    // The other record table holds it too (the title).
    kOtherTable,
    // The other record table holds it too, and a record that exists already keeps its own value (the
    // creation time).
    kKeptLocal,
};

struct SyncColumn {
    const char* name;
    SyncKind kind;
    SyncTable table;
    SyncAlso also = SyncAlso::kNothing;
};

// One kind of row a sync carries: records (over records and record_headers) or tags.
struct SyncRowKind {
    const char* member;                   // the array of the body and of the answer: "records", "tags"
    std::span<const SyncColumn> columns;  // in body order; the first is the identifier
    std::vector<std::string> parameters;  // ":name" of each column, for the statements below
    // Every column in order, from the tables the body reads; a WHERE clause follows.
    std::string selectSql;
    std::string unsyncedWhere;  // the rows a body carries
    std::string byUuidWhere;    // one row, by :uuid
};

const SyncRowKind& SyncRecords();
const SyncRowKind& SyncTags();

// The statements an answer runs, one parameter per column (":uuid", ":title", ...), every row written
// with synced 1.
std::string SyncPutRecordSql();  // records: the columns it holds
std::string SyncPutHeaderSql();  // record_headers: the columns it holds; run after the records row
std::string SyncPutTagSql();
// A local version copied under :copy from :uuid, marked synced; the header's title gets :suffix.
std::string SyncCopyRecordSql();
std::string SyncCopyHeaderSql();

}  // namespace qv
