/*
 * Raw floors for the store's bulk operations: each works on a RawDb with hand-written SQL and the
 * codec functions, and returns the seconds from its own clock start, so the benchmark can set them
 * beside the store's time. FloorRenew reads every enciphered column, deciphers it under the old
 * key and enciphers it under the new one, then writes everything in one transaction. FloorExport
 * writes a quoted CSV and FloorImport parses that same format back, enciphering under the new
 * collection's key. FloorSyncBody builds the ASCII JSON request body, and FloorApply inserts the
 * records of a JSON answer parsed with rapidjson. The helpers in the anonymous namespace
 * (re-ciphering, CSV quoting and reading, integer and member appending) are shared among them.
 */
#include "BulkFloors.h"

#include <rapidjson/document.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "BuildSettings.h"
#include "GrowthReporter.h"
#include "RawDb.h"
#include "codec/FieldCiphers.h"
#include "codec/Identifiers.h"
#include "codec/SearchForms.h"
#include "codec/TitleDerivation.h"
#include "store/files/FileAccess.h"
#include "store/sync/AsciiJson.h"
#include "store/sync/SyncColumns.h"

namespace qvbench {

namespace {

// A stored short field deciphered under the old key (false) and enciphered again under the new one
// (true), as the callers use the flag throughout this file.
std::string Short(std::string_view stored, const std::string& oldKey, const std::string& newKey) {
    return qv::ShortFieldCipher(qv::ShortFieldCipher(stored, oldKey, false), newKey, true);
}

// Same round trip for long fields; the compressed flag goes to both steps, and only the doc column
// passes true.
std::string Long(std::string_view stored, const std::string& oldKey, const std::string& newKey, bool compressed) {
    return qv::LongFieldCipher(qv::LongFieldCipher(stored, oldKey, false, compressed), newKey, true, compressed);
}

// One row of records or record_backups after re-keying. For a locked row only title and tip are
// filled; login, password and doc stay empty and are not written back.
struct RekeyedRecord {
    std::int64_t rowid;
    bool locked;
    std::string title, tip, login, password, doc;
};

// The SQL must select the row key, title, tip, mask, login, password and doc in that order, since
// the columns are read by index. All rows are collected in memory, and the writes happen later
// inside the caller's transaction.
std::vector<RekeyedRecord> RekeyRecords(RawDb& db, const char* sql, const std::string& oldKey,
                                        const std::string& newKey) {
    std::vector<RekeyedRecord> rows;
    RawStatement select(db.Handle(), sql);
    while (select.Step()) {
        RekeyedRecord r{select.ColumnInt(0),
                        !select.Column(3).empty(),
                        Short(select.Column(1), oldKey, newKey),
                        Short(select.Column(2), oldKey, newKey),
                        {},
                        {},
                        {}};
        // Locked records keep their login, password and doc as stored, so these are never
        // deciphered with the old key here.
        if (!r.locked) {
            r.login = Long(select.Column(4), oldKey, newKey, false);
            r.password = Long(select.Column(5), oldKey, newKey, false);
            r.doc = Long(select.Column(6), oldKey, newKey, true);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// The table name is spliced into the SQL, so one function serves records and record_backups. Two
// statements are prepared once and reused for every row.
void WriteRecords(RawDb& db, const std::vector<RekeyedRecord>& rows, const char* table) {
    const std::string t(table);
    RawStatement full(db.Handle(), ("UPDATE " + t +
                                    " SET title = ?1, password_tip = ?2, doc = ?3, url_account = ?4, "
                                    "url_password = ?5 WHERE rowid = ?6")
                                       .c_str());
    // The locked statement keeps parameter number ?6 for the row key, so the single binding line
    // below fills either statement.
    RawStatement locked(db.Handle(), ("UPDATE " + t + " SET title = ?1, password_tip = ?2 WHERE rowid = ?6").c_str());
    for (const RekeyedRecord& r : rows) {
        RawStatement& update = r.locked ? locked : full;
        update.Text(1, r.title).Text(2, r.tip).Int(6, r.rowid);
        if (!r.locked) update.Text(3, r.doc).Text(4, r.login).Text(5, r.password);
        update.Run();
    }
}

std::string Escaped(std::string_view text, bool guardBackslash) {
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        out.push_back(c);
        if (c == '"') out.push_back(c);
    }
    if (guardBackslash && !out.empty() && out.back() == '\\') out.push_back(' ');
    return out;
}

// 24 chars hold any int64: the longest, -9223372036854775808, is 20.
void AppendInt(std::string& out, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The name goes through the same ASCII JSON string writer as the values, then ':' follows it.
void Member(std::string& out, const char* name) {
    qv::AppendAsciiJsonString(out, name);
    out.push_back(':');
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One quoted field starting at pos (at its opening quote); pos ends after the closing quote.
std::string QuotedField(std::string_view text, std::size_t& pos) {
    std::string field;
    // Steps over the opening quote. A missing closing quote takes the rest of the text as the
    // field.
    ++pos;
    while (pos < text.size()) {
        const std::size_t close = text.find('"', pos);
        if (close == std::string_view::npos) {
            field.append(text.substr(pos));
            pos = text.size();
            break;
        }
        field.append(text.substr(pos, close - pos));
        pos = close + 1;
        // Two quotes in a row are one escaped quote, and the field goes on. Example: for "a""b",
        // starting at 0 the field is a"b and pos ends at 6, on the comma.
        if (pos < text.size() && text[pos] == '"') {
            field.push_back('"');
            ++pos;
        } else {
            break;
        }
    }
    return field;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// Continuation bytes (10xxxxxx) are skipped. A leading byte of 0xF0 or more starts a four-byte
// sequence, which takes a surrogate pair, so it counts 2. Example: "a计😀" gives 1 + 1 + 2 = 4.
std::int64_t Utf16Length(std::string_view utf8) {
    std::int64_t units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

}  // namespace

// The path is a private copy. The scan before the clock starts leaves the caches as the store's
// open would, so only the renew work is timed. All reading and re-ciphering happens before BEGIN,
// and all writes then go in one transaction.
double FloorRenew(const std::string& path, const std::string& oldKey, const std::string& newKey,
                  const std::string& session) {
    RawDb db(path);
    db.ScanLikeTheStoreOpen();
    const auto start = Clock::now();
    db.SizeCacheForWork();
    const auto records = RekeyRecords(
        db, "SELECT rowid, title, password_tip, password_mask, url_account, url_password, doc FROM records", oldKey,
        newKey);
    const auto history = RekeyRecords(
        db, "SELECT id, title, password_tip, password_mask, url_account, url_password, doc FROM record_backups", oldKey,
        newKey);
    struct Header {
        std::int64_t rowid;
        std::string title, titleex, url, urlex, tags;
    };
    std::vector<Header> headers;
    {
        // Title and url are deciphered once each. The plain text then feeds both the new
        // ciphertext and its search form (titleex, urlex) under the new key, while tags are
        // re-ciphered directly.
        RawStatement select(db.Handle(), "SELECT rowid, title, tags, url FROM record_headers");
        while (select.Step()) {
            const std::string title = qv::ShortFieldCipher(select.Column(1), oldKey, false);
            const std::string url = qv::ShortFieldCipher(select.Column(3), oldKey, false);
            headers.push_back({select.ColumnInt(0), qv::ShortFieldCipher(title, newKey, true),
                               qv::SearchForm(title, newKey), qv::ShortFieldCipher(url, newKey, true),
                               qv::UrlSearchForm(url, newKey), Short(select.Column(2), oldKey, newKey)});
        }
    }
    std::vector<std::pair<std::int64_t, std::string>> tags;
    {
        RawStatement select(db.Handle(), "SELECT rowid, title FROM tags");
        while (select.Step()) tags.emplace_back(select.ColumnInt(0), Short(select.Column(1), oldKey, newKey));
    }
    // Every update below sits between this BEGIN and the COMMIT.
    db.Exec("BEGIN");
    WriteRecords(db, records, "records");
    WriteRecords(db, history, "record_backups");
    {
        RawStatement update(db.Handle(),
                            "UPDATE record_headers SET title = ?1, titleex = ?2, url = ?3, urlex = ?4, tags = ?5 "
                            "WHERE rowid = ?6");
        for (const Header& h : headers) {
            update.Text(1, h.title).Text(2, h.titleex).Text(3, h.url).Text(4, h.urlex).Text(5, h.tags).Int(6, h.rowid);
            update.Run();
        }
    }
    {
        RawStatement update(db.Handle(), "UPDATE tags SET title = ?1 WHERE rowid = ?2");
        for (const auto& [rowid, title] : tags) update.Text(1, title).Int(2, rowid).Run();
    }
    {
        // One statement is rebound for both config rows: db_ver is set to "19" and qvsession to
        // the session passed in.
        RawStatement config(db.Handle(), "UPDATE config SET value = ?1 WHERE name = ?2");
        config.Text(1, "19").Text(2, "db_ver").Run();
        config.Text(1, session).Text(2, "qvsession").Run();
    }
    db.Exec("COMMIT");
    return SecondsSince(start);
}

// The caller has already scanned the database. The column order here is the CSV's column order,
// which must line up with the header text written below.
double FloorExport(RawDb& db, const std::string& key, const std::string& csvPath) {
    const auto start = Clock::now();
    db.SizeCacheForWork();
    RawStatement select(db.Handle(),
                        "SELECT records.created_at, records.title, record_headers.url, record_headers.favorited, "
                        "records.url_account, records.url_password, records.doc, records.password_mask, "
                        "records.password_tip FROM records LEFT JOIN record_headers ON records.uuid = "
                        "record_headers.uuid");
    std::string rows;
    std::size_t count = 0;
    while (select.Step()) {
        const std::string_view mask = select.Column(7);
        auto longField = [&](int column, bool compressed) {
            // With a non-empty mask the long field is copied as stored, still enciphered.
            // Otherwise it is deciphered under the key.
            return mask.empty() ? qv::LongFieldCipher(select.Column(column), key, false, compressed)
                                : std::string(select.Column(column));
        };
        rows += '"';
        AppendInt(rows, select.ColumnInt(0));
        rows += "\",\"";
        rows += Escaped(qv::ShortFieldCipher(select.Column(1), key, false), true);
        rows += "\",\"";
        rows += Escaped(qv::ShortFieldCipher(select.Column(2), key, false), true);
        rows += "\",\"";
        AppendInt(rows, select.ColumnInt(3));
        rows += "\",\"";
        rows += mask;
        rows += "\",\"";
        rows += Escaped(qv::ShortFieldCipher(select.Column(8), key, false), true);
        rows += "\",\"";
        rows += Escaped(longField(4, false), true);
        rows += "\",\"";
        // The password field alone is quoted without the trailing-backslash guard.
        rows += Escaped(longField(5, false), false);
        rows += "\",\"";
        rows += Escaped(longField(6, true), true);
        rows += "\"\r\n";
        ++count;
    }
    std::string head;
    // The header holds the row count, so it is built after the loop and inserted at the front.
    // Example: 2 records give "quivra,version:19, 2 items" plus the column line. An empty
    // collection writes an empty file.
    if (count > 0) {
        head = "quivra,version:19, " + std::to_string(count) +
               " items\r\ncreated time,title,url,favorited,mask,tip,login,password,content\r\n";
    }
    rows.insert(0, head);
    // Written as every file of user data must be: owner-only, through a temporary renamed into place.
    if (!qv::WritePrivateFile(csvPath, rows)) std::abort();
    return SecondsSince(start);
}

// The body is {"checksum", "synced_at", "records":[...], "tags":[...], "deleted_records",
// "deleted_tags"}. BulkBench passes the session as checksum. kMembers must list the names in the
// column order of SyncRecords().selectSql, because column i is written under kMembers[i]. The
// integer flag picks ColumnInt over the string column.
double FloorSyncBody(RawDb& db, const std::string& checksum, std::uint32_t syncedAt, std::string& body) {
    static constexpr struct {
        const char* name;
        bool integer;
    } kMembers[] = {
        {"uuid", false},         {"created_at", true},     {"title", false},        {"locked", true},
        {"favorited", true},     {"open_url_key", true},   {"paste_key", true},     {"browser", true},
        {"tags", false},         {"titleex", false},       {"url", false},          {"urlex", false},
        {"record_md5", false},   {"password_mask", false}, {"password_tip", false}, {"url_account", false},
        {"url_password", false}, {"doc", false},           {"doc_size", true},
    };
    const auto start = Clock::now();
    db.SizeCacheForWork();
    body.clear();
    body.reserve(db.FileBytes());  // as the store does: the body is smaller than the file
    body += '{';
    Member(body, "checksum");
    qv::AppendAsciiJsonString(body, checksum);
    body += ',';
    Member(body, "synced_at");
    AppendInt(body, syncedAt);
    body += ',';
    Member(body, "records");
    body += '[';
    {
        // The store's own records query: the planner walks the unsynced headers and looks each record
        // up by identifier, which suits the usual body of a few changed records.
        const std::string sql = qv::SyncRecords().selectSql + qv::SyncRecords().unsyncedWhere;
        RawStatement select(db.Handle(), sql.c_str());
        bool first = true;
        while (select.Step()) {
            // first is used so that a comma goes before every object except the first.
            body += first ? "{" : ",{";
            first = false;
            for (int column = 0; column < static_cast<int>(std::size(kMembers)); ++column) {
                if (column > 0) body += ',';
                Member(body, kMembers[column].name);
                if (kMembers[column].integer) {
                    AppendInt(body, select.ColumnInt(column));
                } else {
                    qv::AppendAsciiJsonString(body, select.Column(column));
                }
            }
            body += '}';
        }
    }
    body += "],";
    Member(body, "tags");
    body += '[';
    {
        // Only tags whose synced flag is 0 are sent.
        RawStatement select(db.Handle(), "SELECT uuid, title, counts FROM tags WHERE synced = 0");
        bool first = true;
        while (select.Step()) {
            body += first ? "{" : ",{";
            first = false;
            Member(body, "uuid");
            qv::AppendAsciiJsonString(body, select.Column(0));
            body += ',';
            Member(body, "title");
            qv::AppendAsciiJsonString(body, select.Column(1));
            body += ',';
            Member(body, "counts");
            AppendInt(body, select.ColumnInt(2));
            body += '}';
        }
    }
    body += "],";
    std::string records, tags;
    {
        RawStatement select(db.Handle(), "SELECT uuid, type FROM deletes");
        while (select.Step()) {
            // A non-zero type marks a deleted tag, zero a deleted record. Each uuid is followed by
            // ',' and a quote is wrapped around the whole list: uuids a and b give 'a','b',''
            // (with the final quote pair). An empty list stays an empty string.
            std::string& list = select.ColumnInt(1) != 0 ? tags : records;
            list.append(select.Column(0)).append("','");
        }
    }
    for (std::string* list : {&records, &tags}) {
        if (!list->empty()) *list = "'" + *list + "'";
    }
    Member(body, "deleted_records");
    qv::AppendAsciiJsonString(body, records);
    body += ',';
    Member(body, "deleted_tags");
    qv::AppendAsciiJsonString(body, tags);
    body += '}';
    return SecondsSince(start);
}

// The input is the CSV format that FloorExport writes. Each row must have nine quoted fields. The
// record gets a fresh uuid, and the title, tip and url are enciphered under the key given. The
// function returns the seconds from before the file is read to the COMMIT.
double FloorImport(const std::string& path, const std::string& key, const std::string& csvPath) {
    RawDb db(path);
    const auto start = Clock::now();
    // The cache is sized at twice the CSV's bytes, for the rows and their indexes.
    db.SizeCacheForWork(2 * std::filesystem::file_size(csvPath));  // rows and indexes: twice the text
    const std::string text = ReadFile(csvPath);
    // The first find ends the count line and the second the column-name line; pos lands on the
    // first data row.
    std::size_t pos = text.find('\n', text.find('\n') + 1) + 1;  // past the two header lines
    RawStatement record(db.Handle(),
                        "INSERT INTO records (uuid, title, doc, url_account, url_password, password_tip, "
                        "password_mask, record_md5, created_at, doc_size) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                        "?9, ?10)");
    RawStatement header(db.Handle(),
                        "INSERT INTO record_headers (uuid, created_at, locked, favorited, title, titleex, url, urlex) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    db.Exec("BEGIN");
    std::vector<std::string> fields;
    // Rows start with a quote; the first position that doesn't, such as the end of the text, stops
    // the loop.
    while (pos < text.size() && text[pos] == '"') {
        fields.clear();
        while (pos < text.size() && text[pos] == '"') {
            fields.push_back(QuotedField(text, pos));
            if (pos < text.size() && text[pos] == ',') ++pos;
        }
        // Every row ends in CR LF, so two bytes are skipped after its last field.
        pos += 2;  // CR LF
        // Rows of any other width are dropped, as are rows whose mask is neither empty nor 22
        // characters.
        if (fields.size() != 9) continue;
        const std::string& mask = fields[4];
        const bool locked = mask.size() == 22;
        if (!locked && !mask.empty()) continue;
        const std::string uuid = qv::RecordIdFromGuid(qv::NewGuidDigits());
        const std::string& url = fields[2];
        // A locked record's doc is kept exactly, being still enciphered. An unlocked doc is
        // trimmed, and an empty title is then derived from it.
        std::string doc(locked ? std::string_view(fields[8]) : Trimmed(fields[8]));
        std::string title = fields[1];
        if (!locked && title.empty()) title = qv::TitleFromDocument(doc);
        const std::string& login = fields[6];
        const std::string& password = fields[7];
        const std::int64_t created = std::strtoll(fields[0].c_str(), nullptr, 10);
        const std::int64_t favorite = std::strtoll(fields[3].c_str(), nullptr, 10) > 0 ? 1 : 0;
        const std::string digest = qv::RecordDigest(doc, login, password);
        const std::string storedTitle = qv::ShortFieldCipher(title, key, true);
        const std::string tip = qv::ShortFieldCipher(fields[5], key, true);
        const std::string storedLogin = locked ? login : qv::LongFieldCipher(login, key, true, false);
        const std::string storedPassword = locked ? password : qv::LongFieldCipher(password, key, true, false);
        const std::string storedDoc = locked ? doc : qv::LongFieldCipher(doc, key, true, true);
        const std::string storedUrl = qv::ShortFieldCipher(url, key, true);
        const std::string titleex = qv::SearchForm(title, key);
        const std::string urlex = qv::UrlSearchForm(url, key);
        record.Text(1, uuid).Text(2, storedTitle).Text(3, storedDoc).Text(4, storedLogin).Text(5, storedPassword);
        // doc_size is the doc's length in UTF-16 units, or 0 for a locked record.
        record.Text(6, tip).Text(7, mask).Text(8, digest).Int(9, created).Int(10, locked ? 0 : Utf16Length(doc));
        record.Run();
        header.Text(1, uuid).Int(2, created).Int(3, locked ? 1 : 0).Int(4, favorite).Text(5, storedTitle);
        header.Text(6, titleex).Text(7, storedUrl).Text(8, urlex);
        header.Run();
    }
    // After the loop every imported record counts as unsent, so the collection's synced flag is
    // cleared in the same transaction.
    db.Exec("UPDATE config SET value = '0' WHERE name = 'synced'; COMMIT");
    return SecondsSince(start);
}

// The answer is the JSON that BM_ApplySync builds: a synced_at and a records array whose fields
// are already in stored form, so no ciphering happens here. Each record is written with synced =
// 1. OR REPLACE lets a uuid already present be overwritten.
double FloorApply(const std::string& path, const std::string& answer) {
    RawDb db(path);
    const auto start = Clock::now();
    db.SizeCacheForWork(2 * answer.size());  // rows and indexes: twice the text
    rapidjson::Document document;
    document.Parse(answer.data(), answer.size());
    RawStatement record(db.Handle(),
                        "INSERT OR REPLACE INTO records (uuid, synced, title, record_md5, password_mask, "
                        "password_tip, url_account, url_password, doc, doc_size, created_at) VALUES (?1, 1, ?2, ?3, "
                        "?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    RawStatement header(db.Handle(),
                        "INSERT OR REPLACE INTO record_headers (uuid, synced, tags, title, titleex, url, urlex, "
                        "locked, favorited, open_url_key, paste_key, browser, created_at) VALUES (?1, 1, ?2, ?3, ?4, "
                        "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    // The view points into the parsed document, which outlives every bind. Its length comes from
    // GetStringLength rather than a terminator.
    auto text = [](const rapidjson::Value& o, const char* name) {
        const auto& v = o[name];
        return std::string_view(v.GetString(), v.GetStringLength());
    };
    auto integer = [](const rapidjson::Value& o, const char* name) { return o[name].GetInt64(); };
    db.Exec("BEGIN");
    for (const auto& r : document["records"].GetArray()) {
        // created_at is read once and written to both tables.
        const std::int64_t created = integer(r, "created_at");
        record.Text(1, text(r, "uuid")).Text(2, text(r, "title")).Text(3, text(r, "record_md5"));
        record.Text(4, text(r, "password_mask")).Text(5, text(r, "password_tip")).Text(6, text(r, "url_account"));
        record.Text(7, text(r, "url_password")).Text(8, text(r, "doc")).Int(9, integer(r, "doc_size"));
        record.Int(10, created).Run();
        header.Text(1, text(r, "uuid")).Text(2, text(r, "tags")).Text(3, text(r, "title")).Text(4, text(r, "titleex"));
        header.Text(5, text(r, "url")).Text(6, text(r, "urlex")).Int(7, integer(r, "locked"));
        header.Int(8, integer(r, "favorited")).Int(9, integer(r, "open_url_key")).Int(10, integer(r, "paste_key"));
        header.Int(11, integer(r, "browser")).Int(12, created).Run();
    }
    RawStatement config(db.Handle(), "UPDATE config SET value = ?1 WHERE name = ?2");
    // Read before the config writes. The pending deletes are cleared, and synced plus synced_at
    // are set inside the same transaction as the records.
    const std::string syncedAt = std::to_string(integer(document, "synced_at"));
    db.Exec("DELETE FROM deletes");
    config.Text(1, "1").Text(2, "synced").Run();
    config.Text(1, syncedAt).Text(2, "synced_at").Run();
    db.Exec("COMMIT");
    return SecondsSince(start);
}

}  // namespace qvbench
