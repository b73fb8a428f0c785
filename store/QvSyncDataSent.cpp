/*
 * Lists the members of a sync record body in order, gives the SELECT prefixes that fetch those
 * record and tag columns, and turns the row a statement stands on into an MD5 digest in Base64url
 * form. SyncRecordDigest walks kSyncRecordMembers and reads column i as an integer or as text by
 * member i's flag, so the table and the SELECT must keep the same column order. SyncTagDigest
 * reads the three tag columns directly. Each value is framed by its kind and length before
 * hashing.
 */
#include "store/QvSyncDataSent.h"

#include "codec/RecordCipher.h"
#include "store/SqliteConnection.h"

namespace qv {

// The order and the integer flags must match the columns of kSyncRecordColumnsSql: member i
// decides how column i is read.
const SyncRecordMember kSyncRecordMembers[kSyncRecordMemberCount] = {
    {"uuid", false},         {"created_at", true},     {"title", false},        {"locked", true},
    {"favorited", true},     {"open_url_key", true},   {"paste_key", true},     {"browser", true},
    {"tags", false},         {"titleex", false},       {"url", false},          {"urlex", false},
    {"record_md5", false},   {"password_mask", false}, {"password_tip", false}, {"url_account", false},
    {"url_password", false}, {"doc", false},           {"doc_size", true},
};

// The trailing space lets a WHERE clause be appended directly.
const char kSyncRecordColumnsSql[] =
    "SELECT records.uuid, records.created_at, record_headers.title, record_headers.locked, record_headers.favorited, "
    "record_headers.open_url_key, record_headers.paste_key, record_headers.browser, record_headers.tags, "
    "record_headers.titleex, record_headers.url, record_headers.urlex, records.record_md5, records.password_mask, "
    "records.password_tip, records.url_account, records.url_password, records.doc, records.doc_size "
    "FROM records INNER JOIN record_headers ON records.uuid = record_headers.uuid ";

const char kSyncTagColumnsSql[] = "SELECT uuid, title, counts FROM tags ";

namespace {

// Each value with its kind and length, so no two different rows give the same bytes.
void AppendText(std::string& out, std::string_view text) {
    // Example: "ab" becomes "t2:ab", so the texts "a","bc" give "t1:at2:bc" and the texts "ab","c"
    // give "t2:abt1:c".
    out += 't';
    out += std::to_string(text.size());
    out += ':';
    out += text;
}

// Example: -5 becomes "i-5;". The ';' closes the digits, so two integers in a row cannot run
// together.
void AppendInteger(std::string& out, std::int64_t value) {
    out += 'i';
    out += std::to_string(value);
    out += ';';
}

}  // namespace

std::string SyncRecordDigest(const Statement& row) {
    std::string bytes;
    int column = 0;
    // column advances with each member, so it always equals the member's index.
    for (const SyncRecordMember& member : kSyncRecordMembers) {
        if (member.integer) {
            AppendInteger(bytes, row.Int64(column));
        } else {
            AppendText(bytes, row.TextView(column));
        }
        ++column;
    }
    return Md5Base64Url(bytes);
}

std::string SyncTagDigest(const Statement& row) {
    std::string bytes;
    // Columns 0, 1 and 2 are uuid, title and counts, as in kSyncTagColumnsSql.
    AppendText(bytes, row.TextView(0));
    AppendText(bytes, row.TextView(1));
    AppendInteger(bytes, row.Int64(2));
    return Md5Base64Url(bytes);
}

}  // namespace qv
