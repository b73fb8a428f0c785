/*
 * Writes a collection of fixed records through the store module, and later reopens and checks it,
 * so that two builds can compare what they store. WriteKnownCollection saves the records, saves
 * and deletes one more to leave freed pages, then closes and reopens the file and digests every
 * row. CheckKnownCollection opens the file under a given password, digests it, then loads each
 * record and compares its fields with the known ones. ChangeKnownPassword re-keys the file and
 * requires the digest to stay the same. Each entry point gathers problems as text in
 * KnownCheck.differences instead of stopping, and it turns any std::exception into one more
 * difference.
 */
#include "tests/store/KnownCollection.h"

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <map>

#include "codec/CodecEntryPoints.h"
#include "codec/RecordCipher.h"
#include "store/collection/TDataModuleDb.h"
#include "store/engine/ErrorCodes.h"

namespace qv::test {

namespace {

// Written with designated initialisers that name only the fields that matter.
struct KnownRecord {
    Text doc{};
    Text url{};
    Text login{};
    Text password{};
    std::vector<Text> tags{};
    // A non-empty recordPassword locks the record after it is saved, with hint as its hint.
    // CompareRecords also tries these passwords to open locked rows.
    Text recordPassword{};
    Text hint{};
    bool favourite = false;
    std::vector<Text> earlierDocs{};  // saved first, in this order, so the record has a history
};

// Letters drawn the same way by every build, so a document fills pages the same way everywhere.
Text Letters(std::uint32_t seed, std::size_t count) {
    // The alphabet mixes ASCII with CJK and accented letters, so the text also covers multi-byte
    // UTF-8.
    static const char16_t kAlphabet[] = u"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789\u4e2d\u6587\u00e9\u00fc";
    // The array length counts the literal's terminating zero, so subtracting one leaves only the
    // letters: 51 of them.
    constexpr std::size_t kSize = sizeof(kAlphabet) / sizeof(kAlphabet[0]) - 1;
    Text text;
    for (std::size_t i = 0; i < count; ++i) {
        // This is a linear congruential step in 32-bit unsigned arithmetic, which wraps modulo
        // 2^32 identically on every compiler. The upper bits pick the letter. Example: seed 7
        // becomes 3429651764, whose upper 16 bits give 52332, and 52332 % 51 = 6 selects 'g'.
        seed = seed * 1103515245u + 12345u;
        text.push_back(kAlphabet[(seed >> 16) % kSize]);
    }
    return text;
}

Text Number(int n) { return Utf8ToUtf16(std::to_string(n)); }

// Rebuilt on every call, so the writer and CompareRecords work from the same list; the list's
// order is the order of saving.
std::vector<KnownRecord> KnownRecords() {
    std::vector<KnownRecord> records = {
        {.doc = u"Shopping list\nmilk, bread, tea", .tags = {u"home"}},
        {.doc = u"Bank\nthe account at the bank",
         .url = u"https://bank.example/login",
         .login = u"me@example.org",
         .password = u"s3cret-Pa55 'quoted' \"too\"",
         .tags = {u"money", u"web"},
         .favourite = true},
        {.doc = u"\u65e5\u8bb0\n\u4eca\u5929\u5f88\u597d \U0001F327 and \U0001D11E",
         .url = u"https://\u4f8b\u5b50.example/\u8def\u5f84?q=1&r=2",
         .login = u"\u7528\u6237",
         .password = u"\u5bc6\u7801\U0001F511",
         .tags = {u"\u4e2d\u6587"}},
        {.doc = u"Locked note\nonly with its own password",
         .password = u"inner",
         .recordPassword = u"record-pw \u00e9",
         .hint = u"the usual one"},
        {.doc = u"Edited twice\nthe final text", .earlierDocs = {u"Edited twice\nfirst", u"Edited twice\nsecond"}},
        // Larger than a page many times over, and not compressible: a chain of overflow pages.
        {.doc = u"Long document\n" + Letters(7, 30000), .url = u"https://long.example", .tags = {u"web"}},
    };
    // Enough rows for the tables' trees to need more than one level of pages.
    for (int i = 0; i < 60; ++i) records.push_back({.doc = u"Filler " + Number(i) + u"\n" + Letters(100 + i, 200)});
    return records;
}

// Saved and deleted again: its pages go back to the file's free list.
constexpr char16_t kDeletedDoc[] = u"Deleted record\nnothing of it stays";

// Each prompt is appended as " [text]", so several prompts from one failing call are kept in order
// as one suffix.
struct CollectingPrompt : PromptSink {
    std::string said;
    void ShowPrompt(const Text& text) override { said += " [" + Utf16ToUtf8(text) + "]"; }
};

// A store module whose messages end up in the differences.
struct Store {
    CollectingPrompt prompt;
    TDataModuleDb db;
    // The sinks are set before any call on db, so prompts raised while creating or opening the
    // collection are also collected.
    Store() { db.SetSinks(StoreSinks{.prompt = &prompt}); }
    // The difference carries the prompts since the last failure and the last error code. Clearing
    // the prompts afterwards keeps them from leaking into the next difference.
    void Fail(KnownCheck& check, const std::string& what) {
        check.differences.push_back(what + prompt.said + " (last error code " + std::to_string(GetLastErrorCode()) +
                                    ")");
        prompt.said.clear();
    }
};

// Every row of every table, the schema and the sequences included, in stored form; not the visits,
// which each reading of a record adds to.
std::string RowsDigest(SqliteConnection& connection) {
    // sqlite_master comes first so that the schema is digested. The other tables follow in name
    // order, so creation order does not matter.
    std::vector<std::string> tables = {"sqlite_master"};
    {
        Statement names = connection.Prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'visits' ORDER BY name");
        while (names.Step()) tables.push_back(names.Text(0));
    }
    std::string all;
    std::int64_t rows = 0;
    for (const std::string& table : tables) {
        all += "table " + table + "\n";
        // The table name is quoted in case it is a keyword. Rows are read in rowid order so the
        // digest is repeatable.
        Statement select = connection.Prepare("SELECT * FROM \"" + table + "\" ORDER BY rowid");
        while (select.Step()) {
            ++rows;
            for (int column = 0; column < select.ColumnCount(); ++column) {
                const std::string_view value = select.TextView(column);
                // Each value is written as type code, length and text. The length prefix keeps
                // neighbouring values from running together: "ab" then "c" differs from "a" then
                // "bc".
                all += std::to_string(sqlite3_column_type(select.Handle(), column)) + ":" +
                       std::to_string(value.size()) + ":";
                all += value;
            }
            all += "\n";
        }
    }
    // The table and row counts stay readable in front of the MD5, so a count mismatch shows
    // without decoding anything.
    return std::to_string(tables.size()) + "-tables-" + std::to_string(rows) + "-rows-" + Md5Base64Url(all);
}

// On failure the difference is recorded here, so callers only need to return the check.
bool Open(Store& store, KnownCheck& check, const std::string& path, const Text& password) {
    if (store.db.OpenDatabase(Utf8ToUtf16(path), password)) return true;
    store.Fail(check, "the collection does not open under password '" + Utf16ToUtf8(password) + "'");
    return false;
}

// Every earlier document is saved first and the final one last, all through the same edit. The
// first save creates the record and sets edit.uuid, and each later save writes over that record. A
// failed save abandons the record; failed tagging, favouriting or locking is recorded and the
// remaining steps still run.
void WriteRecord(Store& store, KnownCheck& check, const KnownRecord& known) {
    std::vector<Text> docs = known.earlierDocs;
    docs.push_back(known.doc);
    QvRecordEdit edit{u"", u"", u"", known.url, known.login, known.password};
    for (const Text& doc : docs) {
        edit.doc = doc;
        if (!store.db.SaveRecord(edit)) return store.Fail(check, "cannot save " + Utf16ToUtf8(doc.substr(0, 20)));
    }
    Text list;
    for (const Text& tag : known.tags) {
        if (!store.db.UpdateRecordTag(edit.uuid, tag, list, true)) store.Fail(check, "cannot tag");
    }
    if (known.favourite && !store.db.SetFavorite(edit.uuid, true)) store.Fail(check, "cannot mark a favourite");
    // Locking comes last, with an empty old password, because the record was open until now.
    if (!known.recordPassword.empty() &&
        !store.db.SetRecordPassword(edit.uuid, u"", known.recordPassword, known.hint)) {
        store.Fail(check, "cannot lock a record");
    }
}

// Puts a comma after each tag, the form a loaded record's tags are compared in: {"money", "web"}
// gives "money,web," and no tags give empty text.
Text TagList(const std::vector<Text>& tags) {
    Text list;
    for (const Text& tag : tags) list += tag + u",";
    return list;
}

// Both sides are cut to 60 UTF-16 units only in the message; the comparison uses the whole texts.
void Compare(KnownCheck& check, const std::string& what, const Text& found, const Text& known) {
    if (found != known) {
        check.differences.push_back(what + ": '" + Utf16ToUtf8(found.substr(0, 60)) + "' instead of '" +
                                    Utf16ToUtf8(known.substr(0, 60)) + "'");
    }
}

// The locked and favourite flags are read straight from record_headers, and the other fields come
// from loading each record. A loaded record is paired with a known one by its document, and the
// pair is removed from byDoc. So a known record that never loads is reported as missing at the
// end, and a document met twice is reported as unknown the second time.
void CompareRecords(Store& store, KnownCheck& check) {
    const std::vector<KnownRecord> known = KnownRecords();
    std::map<Text, const KnownRecord*> byDoc;
    // The known documents all differ, so the document serves as the key.
    for (const KnownRecord& record : known) byDoc[record.doc] = &record;
    struct Header {
        Text uuid;
        bool locked;
        bool favourite;
    };
    std::vector<Header> headers;
    {
        Statement select =
            store.db.Connection().Prepare("SELECT uuid, locked, favorited FROM record_headers ORDER BY rowid");
        while (select.Step())
            headers.push_back({Utf8ToUtf16(select.TextView(0)), select.Int(1) != 0, select.Int(2) != 0});
    }
    // A count mismatch is noted, but the rows that are there are still compared.
    if (headers.size() != known.size()) {
        check.differences.push_back(std::to_string(headers.size()) + " records instead of " +
                                    std::to_string(known.size()));
    }
    for (const Header& header : headers) {
        QvRecord record;
        record.uuid = header.uuid;
        // Open records load with the empty password. For a locked one, each known record password
        // is tried in turn until one loads, since the header does not say which known record it
        // is.
        bool loaded = store.db.LoadRecord(record, u"");
        for (const KnownRecord& candidate : known) {
            if (loaded || !header.locked) break;
            if (!candidate.recordPassword.empty()) loaded = store.db.LoadRecord(record, candidate.recordPassword);
        }
        const std::string name = "record " + Utf16ToUtf8(header.uuid);
        if (!loaded) {
            store.Fail(check, name + " does not load");
            continue;
        }
        const auto found = byDoc.find(record.doc);
        if (found == byDoc.end()) {
            // An unknown document is reported against placeholder text, so the message shows what
            // was found.
            Compare(check, name + " document", record.doc, u"(a known one)");
            continue;
        }
        const KnownRecord& expected = *found->second;
        byDoc.erase(found);
        Compare(check, name + " link", record.url, expected.url);
        Compare(check, name + " login", record.url_account, expected.login);
        Compare(check, name + " password", record.url_password, expected.password);
        Compare(check, name + " hint", record.password_tip, expected.hint);
        Compare(check, name + " tags", record.tags, TagList(expected.tags));
        // The record must be locked exactly when its known record has a record password.
        Compare(check, name + " locked", header.locked ? u"yes" : u"no",
                expected.recordPassword.empty() ? u"no" : u"yes");
        Compare(check, name + " favourite", header.favourite ? u"yes" : u"no", expected.favourite ? u"yes" : u"no");
    }
    // Any entry left here was never matched by a stored record.
    for (const auto& [doc, record] : byDoc) Compare(check, "missing record", u"", doc);
}

}  // namespace

KnownCheck WriteKnownCollection(const std::string& path) {
    KnownCheck check;
    try {
        Store store;
        if (!store.db.CreateDatabase(Utf8ToUtf16(path))) {
            store.Fail(check, "cannot create " + path);
            return check;
        }
        if (!Open(store, check, path, u"")) return check;
        for (const KnownRecord& known : KnownRecords()) WriteRecord(store, check, known);
        // One more record is saved and deleted, so the file holds freed pages while the record
        // count stays at the known count.
        QvRecordEdit deleted{u"", u"", kDeletedDoc, u"", u"", u""};
        if (!store.db.SaveRecord(deleted) || !store.db.DeleteItem(deleted.uuid, true)) {
            store.Fail(check, "cannot delete a record");
        }
        // After closing and reopening, the digest comes from what the file holds rather than from
        // the open session.
        store.db.Connection().Close();
        if (!Open(store, check, path, u"")) return check;
        check.digest = RowsDigest(store.db.Connection());
    } catch (const std::exception& error) {
        check.differences.push_back(std::string("failure: ") + error.what());
    }
    return check;
}

KnownCheck CheckKnownCollection(const std::string& path, const Text& password) {
    KnownCheck check;
    try {
        Store store;
        if (!Open(store, check, path, password)) return check;
        check.digest = RowsDigest(store.db.Connection());
        // Differences from the open and from the comparison accumulate in the same check.
        CompareRecords(store, check);
    } catch (const std::exception& error) {
        check.differences.push_back(std::string("failure: ") + error.what());
    }
    return check;
}

KnownCheck ChangeKnownPassword(const std::string& path, const Text& oldPassword, const Text& newPassword) {
    KnownCheck check;
    try {
        Store store;
        if (!Open(store, check, path, oldPassword)) return check;
        // The digest before the change is the reference: a re-key must leave every stored row as
        // it was.
        const std::string before = RowsDigest(store.db.Connection());
        if (!store.db.ChangeDatabasePassword(oldPassword, newPassword)) {
            store.Fail(check, "the password change failed");
            return check;
        }
        check.digest = RowsDigest(store.db.Connection());
        // check.digest holds the later digest, so the earlier one is kept in the difference text
        // for comparison.
        if (check.digest != before) check.differences.push_back("rows before the change: " + before);
    } catch (const std::exception& error) {
        check.differences.push_back(std::string("failure: ") + error.what());
    }
    return check;
}

}  // namespace qv::test
