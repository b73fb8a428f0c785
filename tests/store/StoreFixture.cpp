/*
 * Gives each test its own folder made by mkdtemp, points the store module's prompt and list output
 * at recording sinks, and adds helpers that run raw SQL on the module's connection to check or
 * change what it stored. SetUp must run before OpenNew, which creates and opens a collection and
 * then drops the prompts that raised. TearDown closes the connection before it removes the folder.
 * StoredVersions and PutBack read history rows and write them back by id, so a test can alter them
 * in between.
 */
#include "tests/store/StoreFixture.h"

#include <cstdlib>
#include <filesystem>

namespace qv::test {

bool RecordingPrompt::Saw(const Text& text) const {
    for (const Text& prompt : prompts) {
        if (prompt == text) return true;
    }
    return false;
}

std::vector<Text> RecordingList::Uuids() const {
    std::vector<Text> uuids;
    // Empty items give an empty entry and others the first 22 characters of their button text, so
    // the result keeps one entry per item and its indices match items.
    for (const ListItem& item : items) uuids.push_back(item.empty ? Text() : item.buttonText.substr(0, 22));
    return uuids;
}

std::string TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quivra-store-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside the string's own buffer, so on success pattern already
    // holds the made path.
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
}

std::string U8(const Text& text) { return Utf16ToUtf8(text); }

void StoreTest::SetUp() {
    folder_ = TempFolder();
    db_.SetSinks({&prompt_, &records_, &history_, &tags_});
    // Each test starts with the error code at zero, whatever an earlier test left.
    SetLastErrorCode(0);
}

void StoreTest::TearDown() {
    // The connection is closed first so that the collection file is not open while the folder is
    // removed.
    db_.Connection().Close();
    std::filesystem::remove_all(folder_);
}

void StoreTest::OpenNew(const std::string& name) {
    ASSERT_TRUE(db_.CreateDatabase(PathOf(name)));
    ASSERT_TRUE(db_.OpenDatabase(PathOf(name), u""));
    // Prompts raised by creating and opening are cleared, so Saw finds only what the test itself
    // caused.
    prompt_.prompts.clear();
}

Text StoreTest::Save(const Text& doc, const Text& url, const Text& login, const Text& password) {
    QvRecordEdit edit{u"", u"", doc, url, login, password};
    // SaveRecord fills edit.uuid, which must come back as a 22-character identifier.
    EXPECT_TRUE(db_.SaveRecord(edit));
    EXPECT_EQ(edit.uuid.size(), 22u);
    return edit.uuid;
}

std::string StoreTest::Scalar(const std::string& sql, const Text& uuid) {
    Statement statement = db_.Connection().Prepare(sql);
    statement.Bind(":uuid", U8(uuid));
    // With no row the result is "<no row>", which Count's stoll rejects by throwing.
    return statement.Step() ? statement.Text(0) : std::string("<no row>");
}

std::int64_t StoreTest::Count(const std::string& sql, const Text& uuid) { return std::stoll(Scalar(sql, uuid)); }

void StoreTest::Exec(const std::string& sql) { db_.Connection().ExecuteScript(sql); }

std::vector<StoredVersion> StoreTest::StoredVersions(const Text& uuid) {
    Statement rows = db_.Connection().Prepare(
        "SELECT id, password_mask, password_tip, url_account, url_password, doc FROM record_backups "
        "WHERE uuid = :uuid ORDER BY id");
    rows.Bind(":uuid", U8(uuid));
    std::vector<StoredVersion> versions;
    while (rows.Step()) {
        versions.push_back({rows.Int64(0), rows.Text(1), rows.Text(2), rows.Text(3), rows.Text(4), rows.Text(5)});
    }
    return versions;
}

void StoreTest::PutBack(const std::vector<StoredVersion>& versions) {
    Statement update = db_.Connection().Prepare(
        "UPDATE record_backups SET password_mask = :mask, password_tip = :tip, url_account = :login, "
        "url_password = :password, doc = :doc WHERE id = :id");
    for (const StoredVersion& v : versions) {
        // One prepared statement serves every version: Reset clears the last run before the new
        // values are bound.
        update.Reset();
        update.Bind(":id", v.id)
            .Bind(":mask", v.mask)
            .Bind(":tip", v.tip)
            .Bind(":login", v.login)
            .Bind(":password", v.password)
            .Bind(":doc", v.doc)
            .Run();
    }
}

}  // namespace qv::test
