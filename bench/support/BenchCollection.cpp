/*
 * Builds the benchmark collections. Source(n) creates an empty collection file in a private
 * temporary folder and opens it through the store. Fill then writes n records, their headers, 20
 * tags and six history rows in one transaction, ciphering each field as the store would. Each size
 * is built once per process and kept by n, and CopyOf gives every benchmark its own copy of that
 * file. The generator has a fixed seed, so document text, passwords and lengths repeat from run to
 * run.
 */
#include "BenchCollection.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "codec/FieldCiphers.h"
#include "codec/Identifiers.h"
#include "codec/SearchForms.h"
#include "codec/TitleDerivation.h"
#include "store/collection/TDataModuleDb.h"

namespace qvbench {

namespace fs = std::filesystem;

namespace {

// Every document draws from these words, so ciphers and search forms also meet quotes, a comma,
// CR-LF and a non-ASCII entry.
const char* const kWords[] = {"account", "bank",   "note",   "server", "\u5BC6\u7801", "meeting", "key",
                              "backup",  "quote",  "\"x\"",  "list",   "travel",       "a,b",     "line\r\n",
                              "garden",  "ledger", "mirror", "paper",  "signal",       "orbit",   "copper"};

// Appends a word and a number below 100000, each followed by a space, until the text holds at
// least bytes; the last step may overrun, so asking for 1024 gives a little more.
std::string Words(std::mt19937& random, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        text += kWords[random() % std::size(kWords)];
        text += ' ';
        text += std::to_string(random() % 100000);
        text += ' ';
    }
    return text;
}

// Aborts the process when the store cannot open the file, so the returned pointer is never null.
std::unique_ptr<qv::TDataModuleDb> OpenStore(const std::string& path) {
    auto db = std::make_unique<qv::TDataModuleDb>();
    if (!db->OpenDatabase(qv::Utf8ToUtf16(path), u"")) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::abort();
    }
    return db;
}

// The identifiers Fill hands back: the record at index 1 and the big record at index n / 2.
struct Filled {
    std::string someRecord, bigRecord;
};

// Writes straight through the opened store's connection, ciphering with the record key from its
// config, so the file reads back as if the store had written every row.
Filled Fill(qv::TDataModuleDb& db, int n) {
    const std::string key = qv::Utf16ToUtf8(db.GetConfig().recordKey);
    qv::SqliteConnection& c = db.Connection();
    std::mt19937 random(42);
    Filled filled;
    std::vector<std::string> storedTags;
    qv::TransactionGuard transaction(c);
    qv::Statement tag = c.Prepare("INSERT INTO tags (uuid, title, counts) VALUES (:uuid, :title, :counts)");
    // Each of the 20 tags is stored with the count n / 80, for example 12 for n = 1000.
    for (int t = 0; t < 20; ++t) {
        storedTags.push_back(qv::ShortFieldCipher("tag" + std::to_string(t), key, true));
        // Reset before binding again, so the one prepared statement serves all 20 inserts.
        tag.Reset();
        tag.Bind(":uuid", qv::RecordIdFromGuid(qv::NewGuidDigits()))
            .Bind(":title", storedTags.back())
            .Bind(":counts", n / 80)
            .Run();
    }
    qv::Statement record = c.Prepare(
        "INSERT INTO records (uuid, created_at, doc_size, record_md5, password_mask, title, password_tip, "
        "url_account, url_password, doc) VALUES (:uuid, :created, :size, :md5, :mask, :title, :tip, :login, "
        ":password, :doc)");
    qv::Statement header = c.Prepare(
        "INSERT INTO record_headers (uuid, created_at, locked, favorited, tags, title, titleex, url, urlex) "
        "VALUES (:uuid, :created, :locked, :favorited, :tags, :title, :titleex, :url, :urlex)");
    for (int i = 0; i < n; ++i) {
        const bool big = i == n / 2;
        const std::string doc = "Record " + std::to_string(i) + "\r\n" + Words(random, big ? 100 * 1024 : 1024);
        const std::string title = qv::TitleFromDocument(doc);
        // Odd indexes get a link; i % 500 caps the distinct sites at 500, so i = 7 and i = 507
        // share one.
        const std::string url = i % 2 ? "https://site" + std::to_string(i % 500) + ".example/path" : std::string();
        const std::string login = "user" + std::to_string(i);
        const std::string password = "pw-" + std::to_string(random());
        // Indexes 7, 57, 107 and so on are locked, one in 50.
        const bool locked = !big && i % 50 == 7;
        const std::string recordPassword = "own-" + std::to_string(i);
        // A locked record's login, password and document are ciphered under its own password; its
        // title, tip, link and search forms still use the config key.
        const std::string& longKey = locked ? recordPassword : key;
        const std::string uuid = qv::RecordIdFromGuid(qv::NewGuidDigits());
        const std::string storedTitle = qv::ShortFieldCipher(title, key, true);
        std::string tags;
        // One record in four carries two ciphered tags joined together: i = 8 gives tag8 then
        // tag2, and i = 0 gives tag0 twice.
        if (i % 4 == 0) tags = storedTags[i % 20] + storedTags[(i / 4) % 20];
        // One minute apart from a fixed base, so created_at order is insertion order.
        const std::int64_t created = 1600000000 + i * 60;
        record.Reset();
        // The size counts UTF-16 code units of the document, not its UTF-8 bytes.
        record.Bind(":uuid", uuid)
            .Bind(":created", created)
            .Bind(":size", static_cast<std::int64_t>(qv::Utf8ToUtf16(doc).size()))
            .Bind(":md5", qv::RecordDigest(doc, login, password))
            .Bind(":mask", locked ? qv::NewPasswordMask(recordPassword) : std::string())
            .Bind(":title", storedTitle)
            .Bind(":tip", locked ? qv::ShortFieldCipher("hint " + std::to_string(i), key, true) : std::string())
            .Bind(":login", qv::LongFieldCipher(login, longKey, true, false))
            .Bind(":password", qv::LongFieldCipher(password, longKey, true, false))
            .Bind(":doc", qv::LongFieldCipher(doc, longKey, true, true))
            .Run();
        // The header repeats the record's uuid, creation time and ciphered title, so the list and
        // the record agree.
        header.Reset();
        header.Bind(":uuid", uuid)
            .Bind(":created", created)
            .Bind(":locked", locked ? 1 : 0)
            .Bind(":favorited", i % 10 == 3 ? 1 : 0)
            .Bind(":tags", tags)
            .Bind(":title", storedTitle)
            .Bind(":titleex", qv::SearchForm(title, key))
            .Bind(":url", qv::ShortFieldCipher(url, key, true))
            .Bind(":urlex", qv::UrlSearchForm(url, key))
            .Run();
        if (big) filled.bigRecord = uuid;
        if (i == 1) filled.someRecord = uuid;
    }
    // The history the store keeps: six versions in all.
    c.Prepare(
         "INSERT INTO record_backups (uuid, doc_size, doc_compressed, record_md5, password_mask, title, "
         "password_tip, url_account, url_password, doc) SELECT uuid, doc_size, doc_compressed, record_md5, "
         "password_mask, title, password_tip, url_account, url_password, doc FROM records LIMIT 6")
        .Run();
    // Committing last makes the tags, records, headers and history rows arrive together.
    transaction.Commit();
    return filled;
}

}  // namespace

// Made on first call with mkdtemp, which fills in the XXXXXX in place with a unique suffix; an
// atexit handler removes the folder and everything in it.
const std::string& Folder() {
    static const std::string folder = [] {
        // Static, so the lambda passed to atexit can reach it without a capture; it is built
        // before the handler is registered, so it is still alive when the handler runs.
        static std::string pattern = (fs::temp_directory_path() / "quivra-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(pattern, ignored);
        });
        return pattern;
    }();
    return folder;
}

std::string PathIn(const std::string& name) { return (fs::path(Folder()) / name).string(); }

// Removes any earlier file first so CreateDatabase starts from nothing; only the path outlives the
// local store object.
std::string EmptyCollection(const std::string& name) {
    const std::string path = PathIn(name);
    fs::remove(path);
    qv::TDataModuleDb db;
    if (!db.CreateDatabase(qv::Utf8ToUtf16(path))) std::abort();
    return path;
}

// Kept for the rest of the process: a second call with the same n returns the same object without
// touching the file, and std::map never moves its elements, so returned references stay valid.
const SourceCollection& Source(int n) {
    static std::map<int, SourceCollection> made;
    if (const auto found = made.find(n); found != made.end()) return found->second;
    SourceCollection source;
    source.path = EmptyCollection("source-" + std::to_string(n) + ".qvdbx");
    source.records = n;
    {
        // Opened in its own scope, so the store is released before the source is recorded and
        // later copied.
        auto db = OpenStore(source.path);
        const Filled filled = Fill(*db, n);
        source.someRecord = filled.someRecord;
        source.bigRecord = filled.bigRecord;
    }
    return made.emplace(n, source).first->second;
}

std::string CopyOf(const SourceCollection& source, const std::string& name) {
    const std::string path = PathIn(name);
    // overwrite_existing lets a name be reused, each time starting again from the untouched
    // source.
    fs::copy_file(source.path, path, fs::copy_options::overwrite_existing);
    return path;
}

}  // namespace qvbench
