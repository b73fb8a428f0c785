/*
 * Gives each test a fresh temporary folder with an opened collection in it. Records, backups and
 * tags are written straight into the tables, enciphered with the collection's record key, and read
 * back through the same field ciphers so tests compare plain values. Encipher and Decipher are the
 * two halves of that path: titles and tips use the record key, while login, password and document
 * use kLockPassword when the record is locked. Dump, Scalar, TextScalar and Exec give raw SQL
 * access, mostly to prove that a collection did not change. SetUp must run before any helper that
 * uses dir_ or db_, and TearDown closes the collection before it removes the folder.
 */
#include "tests/bulk/BulkFixture.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qv::test {

// Prints every field, with UTF-16 texts turned into UTF-8, so a failed comparison of PlainRecord
// values shows which field differs.
std::ostream& operator<<(std::ostream& out, const PlainRecord& r) {
    return out << "{" << r.created << " title=" << Utf16ToUtf8(r.title) << " url=" << Utf16ToUtf8(r.url)
               << " fav=" << r.favorite << " locked=" << r.locked << " tip=" << Utf16ToUtf8(r.tip)
               << " login=" << Utf16ToUtf8(r.login) << " password=" << Utf16ToUtf8(r.password)
               << " doc=" << Utf16ToUtf8(r.doc) << " tags=" << Utf16ToUtf8(r.tags) << "}";
}

// Prints the key, then each argument in brackets, e.g. key [a] [b]. Assertions on whole message
// lists use this output.
std::ostream& operator<<(std::ostream& out, const KeyedMessage& message) {
    out << Utf16ToUtf8(message.key);
    for (const Text& arg : message.args) out << " [" << Utf16ToUtf8(arg) << "]";
    return out;
}

void BulkFixture::SetUp() {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created folder's name
    // once the call returns. A null result fails the set-up before dir_ is set.
    std::string pattern = (std::filesystem::temp_directory_path() / "quivra-bulk-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The fixture's own prompt_ receives the collection's prompts and messages, which tests later
    // compare against expected lists.
    db_ = NewCollection("main.qvdbx", &prompt_);
    ASSERT_TRUE(db_ && db_->IsOpened());
}

void BulkFixture::TearDown() {
    // The collection is closed before its folder is removed. Errors from remove_all go into
    // ignored, so a folder that is only partly removed does not fail the test.
    db_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Joins name onto the test's folder and converts the path to the UTF-16 Text the store takes.
Text BulkFixture::PathOf(const std::string& name) const { return Utf8ToUtf16((dir_ / name).string()); }

// Creates the file, then opens it. Either step failing gives nullptr, which callers check before
// they use the collection.
std::unique_ptr<TDataModuleDb> BulkFixture::NewCollection(const std::string& name, RecordingPrompt* prompt) {
    auto db = std::make_unique<TDataModuleDb>(StoreSinks{prompt, nullptr, nullptr, nullptr});
    if (!db->CreateDatabase(PathOf(name)) || !db->OpenDatabase(PathOf(name), u"")) {
        return nullptr;
    }
    return db;
}

// Opens a file that already exists without creating it, e.g. a collection that a test closed
// before a forked child reopens it.
std::unique_ptr<TDataModuleDb> BulkFixture::Reopen(const std::string& name, RecordingPrompt* prompt) {
    auto db = std::make_unique<TDataModuleDb>(StoreSinks{prompt, nullptr, nullptr, nullptr});
    if (!db->OpenDatabase(PathOf(name), u"")) {
        return nullptr;
    }
    return db;
}

namespace {

std::string U8(const Text& t) { return Utf16ToUtf8(t); }

struct Stored {
    // The enciphered columns as UTF-8 strings, ready to bind. mask stays empty for an unlocked
    // record, which is how Decipher later tells locked rows apart.
    std::string title, tip, login, password, doc, mask, digest;
};

// Title and tip always use the record key; login, password and document switch to kLockPassword
// for a locked record. The digest is made from the plain document, login and password, so it does
// not depend on either key.
Stored Encipher(TDataModuleDb& db, const PlainRecord& r) {
    const Text& key = db.GetConfig().recordKey;
    const Text& longKey = r.locked ? kLockPassword : key;
    Stored s;
    s.title = U8(CryptShortField(r.title, key, true));
    s.tip = U8(CryptShortField(r.tip, key, true));
    s.login = U8(CryptLongField(r.login, longKey, true, false));
    s.password = U8(CryptLongField(r.password, longKey, true, false));
    s.doc = U8(CryptLongField(r.doc, longKey, true, true));
    s.mask = r.locked ? U8(MakePasswordMask(kLockPassword)) : "";
    s.digest = U8(MakeRecordDigest(r.doc, r.login, r.password));
    return s;
}

// The column order must match the SELECTs in ReadRecords and ReadBackups. A non-empty
// password_mask in column 3 marks the record as locked, and that choice picks kLockPassword for
// columns 4 to 6, mirroring Encipher.
PlainRecord Decipher(TDataModuleDb& db, Statement& row) {
    // columns: created_at, title, password_tip, password_mask, url_account, url_password, doc, url, favorited, tags
    const Text& key = db.GetConfig().recordKey;
    PlainRecord r;
    r.created = row.Int64(0);
    r.title = CryptShortField(Utf8ToUtf16(row.Text(1)), key, false);
    r.tip = CryptShortField(Utf8ToUtf16(row.Text(2)), key, false);
    r.locked = !row.Text(3).empty();
    const Text& longKey = r.locked ? kLockPassword : key;
    r.login = CryptLongField(Utf8ToUtf16(row.Text(4)), longKey, false, false);
    r.password = CryptLongField(Utf8ToUtf16(row.Text(5)), longKey, false, false);
    r.doc = CryptLongField(Utf8ToUtf16(row.Text(6)), longKey, false, true);
    r.url = CryptShortField(Utf8ToUtf16(row.Text(7)), key, false);
    r.favorite = row.Int(8);
    r.tags = CryptShortField(Utf8ToUtf16(row.Text(9)), key, false);
    return r;
}

// Every row of the query (columns as Decipher reads them), deciphered and sorted.
std::vector<PlainRecord> ReadPlainRecords(TDataModuleDb& db, const char* sql) {
    std::vector<PlainRecord> out;
    Statement row = db.Connection().Prepare(sql);
    while (row.Step()) {
        out.push_back(Decipher(db, row));
    }
    // Sorting by PlainRecord's field order makes the result independent of the order rows sit in
    // the tables, so two collections can be compared with ==.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Writes a records row and a record_headers row under one new uuid. The enciphered title goes into
// both rows, and record_headers also gets tags, url and the two search encodings. doc_size is the
// document's length in UTF-16 code units, e.g. 2000 for a document of 2000 characters.
std::string BulkFixture::AddRecord(TDataModuleDb& db, const PlainRecord& r, int synced) {
    const Text& key = db.GetConfig().recordKey;
    const std::string uuid = U8(NewRecordUuid());
    const Stored s = Encipher(db, r);
    auto& c = db.Connection();
    c.Prepare(
         "INSERT INTO records (uuid, created_at, doc_size, synced, record_md5, password_mask, title, "
         "password_tip, url_account, url_password, doc) VALUES (:uuid, :created, :size, :synced, :md5, :mask, "
         ":title, :tip, :login, :password, :doc)")
        .Bind(":uuid", uuid)
        .Bind(":created", r.created)
        .Bind(":size", static_cast<std::int64_t>(r.doc.size()))
        .Bind(":synced", synced)
        .Bind(":md5", s.digest)
        .Bind(":mask", s.mask)
        .Bind(":title", s.title)
        .Bind(":tip", s.tip)
        .Bind(":login", s.login)
        .Bind(":password", s.password)
        .Bind(":doc", s.doc)
        .Run();
    c.Prepare(
         "INSERT INTO record_headers (uuid, created_at, synced, locked, favorited, tags, title, titleex, url, "
         "urlex) VALUES (:uuid, :created, :synced, :locked, :fav, :tags, :title, :titleex, :url, :urlex)")
        .Bind(":uuid", uuid)
        .Bind(":created", r.created)
        .Bind(":synced", synced)
        .Bind(":locked", r.locked ? 1 : 0)
        .Bind(":fav", r.favorite)
        .Bind(":tags", U8(CryptShortField(r.tags, key, true)))
        .Bind(":title", s.title)
        .Bind(":titleex", U8(EncodeTitleForSearch(r.title, key)))
        .Bind(":url", U8(CryptShortField(r.url, key, true)))
        .Bind(":urlex", U8(EncodeUrlForSearch(r.url, key)))
        .Run();
    // The returned uuid ties the two rows together and is what AddBackup needs to attach versions
    // to this record.
    return uuid;
}

// Stores a version under an existing record's uuid, enciphered the same way as AddRecord does. No
// synced value is bound here, unlike in AddRecord.
void BulkFixture::AddBackup(TDataModuleDb& db, const std::string& uuid, const PlainRecord& r) {
    const Stored s = Encipher(db, r);
    db.Connection()
        .Prepare(
            "INSERT INTO record_backups (uuid, created_at, doc_size, record_md5, password_mask, title, "
            "password_tip, url_account, url_password, doc) VALUES (:uuid, :created, :size, :md5, :mask, "
            ":title, :tip, :login, :password, :doc)")
        .Bind(":uuid", uuid)
        .Bind(":created", r.created)
        .Bind(":size", static_cast<std::int64_t>(r.doc.size()))
        .Bind(":md5", s.digest)
        .Bind(":mask", s.mask)
        .Bind(":title", s.title)
        .Bind(":tip", s.tip)
        .Bind(":login", s.login)
        .Bind(":password", s.password)
        .Bind(":doc", s.doc)
        .Run();
}

// counts and synced are stored exactly as given; only the title is enciphered, with the record
// key.
std::string BulkFixture::AddTag(TDataModuleDb& db, const Text& title, int counts, int synced) {
    const std::string uuid = U8(NewRecordUuid());
    db.Connection()
        .Prepare("INSERT INTO tags (uuid, synced, counts, title) VALUES (:uuid, :synced, :counts, :title)")
        .Bind(":uuid", uuid)
        .Bind(":synced", synced)
        .Bind(":counts", counts)
        .Bind(":title", U8(CryptShortField(title, db.GetConfig().recordKey, true)))
        .Run();
    return uuid;
}

// The LEFT JOIN keeps a records row even when its header row is missing, so such a row still shows
// up in the comparison.
std::vector<PlainRecord> BulkFixture::ReadRecords(TDataModuleDb& db) {
    return ReadPlainRecords(
        db,
        "SELECT records.created_at, records.title, password_tip, password_mask, url_account, url_password, doc, "
        "record_headers.url, record_headers.favorited, record_headers.tags FROM records "
        "LEFT JOIN record_headers ON records.uuid = record_headers.uuid");
}

// Backups carry no url, favorite or tags in this query, so the constants '', 0 and '' fill columns
// 7 to 9 and keep Decipher's column order.
std::vector<PlainRecord> BulkFixture::ReadBackups(TDataModuleDb& db) {
    return ReadPlainRecords(db,
                            "SELECT created_at, title, password_tip, password_mask, url_account, url_password, doc, "
                            "'', 0, '' FROM record_backups");
}

// Deciphered with the record key and sorted, so the order in which tags were inserted does not
// matter.
std::vector<Text> BulkFixture::ReadTagTitles(TDataModuleDb& db) {
    std::vector<Text> out;
    Statement row = db.Connection().Prepare("SELECT title FROM tags");
    while (row.Step()) {
        out.push_back(CryptShortField(Utf8ToUtf16(row.Text(0)), db.GetConfig().recordKey, false));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string BulkFixture::Dump(TDataModuleDb& db) {
    std::ostringstream out;
    // The tables come in a fixed order and each is sorted by its first column, so two dumps of the
    // same content compare equal as strings.
    for (const char* table : {"config", "deletes", "visits", "records", "record_backups", "tags", "record_headers"}) {
        Statement row = db.Connection().Prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1");
        out << "[" << table << "]\n";
        while (row.Step()) {
            for (int i = 0; i < row.ColumnCount(); ++i) {
                // NULL prints as <null>, which keeps it apart from an empty text. Every field ends
                // in |, so the field boundaries stay visible.
                out << (row.IsNull(i) ? std::string("<null>") : row.Text(i)) << "|";
            }
            out << "\n";
        }
    }
    return out.str();
}

std::int64_t BulkFixture::Scalar(TDataModuleDb& db, const std::string& sql) {
    Statement row = db.Connection().Prepare(sql);
    // Gives -1 when the query returns no row, so a missing row is not mistaken for a count of 0.
    return row.Step() ? row.Int64(0) : -1;
}

std::string BulkFixture::TextScalar(TDataModuleDb& db, const std::string& sql) {
    Statement row = db.Connection().Prepare(sql);
    return row.Step() ? row.Text(0) : "<none>";
}

void BulkFixture::Exec(TDataModuleDb& db, const std::string& sql) { db.Connection().ExecuteScript(sql); }

std::string ReadFile(const Text& path) {
    // Binary mode keeps line endings and bytes exactly as they are on disk. A file that cannot be
    // opened reads as an empty string.
    std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const Text& path, const std::string& bytes) {
    // trunc replaces any earlier content, so a test can rewrite the same input file between cases.
    std::ofstream out(Utf16ToUtf8(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace qv::test
