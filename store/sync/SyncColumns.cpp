/*
 * Builds, from two constant column tables, the row kinds a sync reads and the SQL statements an
 * answer runs. MakeRowKind turns a table into a SELECT list, its parameters and its WHERE clauses.
 * PutSql and CopySql walk the same tables and use StoredIn and the SyncAlso mark to decide which
 * record table gets each column. SyncRecords and SyncTags build their kind once, on the first
 * call, and return that same object on every later call.
 */
#include "store/sync/SyncColumns.h"

#include <string_view>

namespace qv {

namespace {

using K = SyncKind;
using T = SyncTable;
using A = SyncAlso;

// The order here is body order. uuid must stay first, because byUuidWhere takes its table from the
// first entry and CopySql puts :copy in its place. A column marked kOtherTable or kKeptLocal is
// written to both records and record_headers.
constexpr SyncColumn kRecordColumns[] = {
    {"uuid", K::kText, T::kRecords, A::kOtherTable},
    {"created_at", K::kInteger, T::kRecords, A::kKeptLocal},
    {"title", K::kText, T::kHeaders, A::kOtherTable},
    {"locked", K::kInteger, T::kHeaders},
    {"favorited", K::kInteger, T::kHeaders},
    {"open_url_key", K::kInteger, T::kHeaders},
    {"paste_key", K::kInteger, T::kHeaders},
    {"browser", K::kInteger, T::kHeaders},
    {"tags", K::kText, T::kHeaders},
    {"titleex", K::kText, T::kHeaders},
    {"url", K::kText, T::kHeaders},
    {"urlex", K::kText, T::kHeaders},
    {"record_md5", K::kText, T::kRecords},
    {"password_mask", K::kText, T::kRecords},
    {"password_tip", K::kText, T::kRecords},
    {"url_account", K::kText, T::kRecords},
    {"url_password", K::kText, T::kRecords},
    {"doc", K::kText, T::kRecords},
    {"doc_size", K::kInteger, T::kRecords},
};

constexpr SyncColumn kTagColumns[] = {
    {"uuid", K::kText, T::kTags},
    {"title", K::kText, T::kTags},
    {"counts", K::kInteger, T::kTags},
};

// The conflict copy's header title is the local title followed by the enciphered suffix.
constexpr std::string_view kSuffixedColumn = "title";

// kTags breaks out to the return after the switch, and that return also covers any value outside
// the enumerators.
const char* TableName(SyncTable table) {
    switch (table) {
        case T::kRecords:
            return "records";
        case T::kHeaders:
            return "record_headers";
        case T::kTags:
            break;
    }
    return "tags";
}

// kTags maps to kRecords. StoredIn never asks this for a tag column, since each tag column has
// kNothing and the && stops first.
SyncTable OtherRecordTable(SyncTable table) { return table == T::kRecords ? T::kHeaders : T::kRecords; }

// For example, "title" (kHeaders, kOtherTable) is stored in record_headers and in records, while
// "locked" is stored only in record_headers.
bool StoredIn(const SyncColumn& column, SyncTable table) {
    return column.table == table || (column.also != A::kNothing && OtherRecordTable(column.table) == table);
}

SyncRowKind MakeRowKind(const char* member, std::span<const SyncColumn> columns, const char* from,
                        const char* syncedColumn) {
    // For records, the synced flag of record_headers decides which joined rows are sent.
    // byUuidWhere qualifies uuid with the first column's table because both joined tables have a
    // uuid column.
    SyncRowKind kind{member, columns, {}, "SELECT ", std::string("WHERE ") + syncedColumn + " = 0",
                     std::string("WHERE ") + TableName(columns.front().table) + ".uuid = :uuid"};
    for (const SyncColumn& column : columns) {
        // parameters is empty only before the first column, so it also serves as the test for the
        // separator.
        if (!kind.parameters.empty()) kind.selectSql += ", ";
        kind.selectSql += std::string(TableName(column.table)) + "." + column.name;
        kind.parameters.push_back(std::string(":") + column.name);
    }
    kind.selectSql += std::string(" FROM ") + from + " ";
    return kind;
}

// One statement's column list and the matching value list.
struct Lists {
    std::string names, values;
    void Add(std::string_view name, std::string_view value) {
        if (!names.empty()) {
            names += ", ";
            values += ", ";
        }
        names += name;
        values += value;
    }
};

// The server's row: every column the table holds, from the answer, marked synced.
std::string PutSql(std::span<const SyncColumn> columns, SyncTable into) {
    Lists lists;
    for (const SyncColumn& column : columns) {
        if (!StoredIn(column, into)) continue;
        const std::string parameter = std::string(":") + column.name;
        std::string value = parameter;
        // For created_at into records this gives COALESCE((SELECT created_at FROM records WHERE
        // uuid = :uuid), :created_at), so an existing row keeps its own time and a new row takes
        // the answer's. Into record_headers it is only the subquery on records, so the header
        // statement must run after the records row is put.
        if (column.also == A::kKeptLocal) {
            const std::string local =
                std::string("(SELECT ") + column.name + " FROM " + TableName(column.table) + " WHERE uuid = :uuid)";
            // Its own table keeps the value it has; the other takes what its own table holds by then.
            value = column.table == into ? "COALESCE(" + local + ", " + parameter + ")" : local;
        }
        lists.Add(column.name, value);
    }
    lists.Add("synced", "1");
    return std::string("INSERT OR REPLACE INTO ") + TableName(into) + " (" + lists.names + ") VALUES (" +
           lists.values + ")";
}

// The local row under the copy's identifier, marked synced. The records row takes only the columns the
// body reads from it (its title stays at its default); the header takes every column it holds.
std::string CopySql(SyncTable into) {
    Lists lists;
    const std::span<const SyncColumn> columns = kRecordColumns;
    for (const SyncColumn& column : columns) {
        // Into records, only columns the body reads from records are copied, so title is left out.
        // Into record_headers, StoredIn also brings in uuid and created_at.
        const bool copied = into == T::kRecords ? column.table == into : StoredIn(column, into);
        if (!copied) continue;
        // The address test matches the uuid entry itself, which takes :copy. Every other value is
        // read from the row found by :uuid, so if that row is missing, nothing is inserted.
        if (&column == &columns.front()) {
            lists.Add(column.name, ":copy");
        } else if (into == T::kHeaders && column.name == kSuffixedColumn) {
            lists.Add(column.name, std::string(column.name) + " || :suffix");
        } else {
            lists.Add(column.name, column.name);
        }
    }
    lists.Add("synced", "1");
    return std::string("INSERT INTO ") + TableName(into) + " (" + lists.names + ") SELECT " + lists.values +
           " FROM " + TableName(into) + " WHERE uuid = :uuid";
}

}  // namespace

const SyncRowKind& SyncRecords() {
    static const SyncRowKind kind =
        MakeRowKind("records", kRecordColumns, "records INNER JOIN record_headers ON records.uuid = record_headers.uuid",
                    "record_headers.synced");
    return kind;
}

const SyncRowKind& SyncTags() {
    static const SyncRowKind kind = MakeRowKind("tags", kTagColumns, "tags", "tags.synced");
    return kind;
}

std::string SyncPutRecordSql() { return PutSql(kRecordColumns, T::kRecords); }
std::string SyncPutHeaderSql() { return PutSql(kRecordColumns, T::kHeaders); }
std::string SyncPutTagSql() { return PutSql(kTagColumns, T::kTags); }
std::string SyncCopyRecordSql() { return CopySql(T::kRecords); }
std::string SyncCopyHeaderSql() { return CopySql(T::kHeaders); }

}  // namespace qv
