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
    for (const ListItem& item : items) uuids.push_back(item.empty ? Text() : item.buttonText.substr(0, 22));
    return uuids;
}

std::string TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quivra-store-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
}

std::string U8(const Text& text) { return Utf16ToUtf8(text); }

void StoreTest::SetUp() {
    folder_ = TempFolder();
    db_.SetSinks({&prompt_, &records_, &history_, &tags_});
    SetLastErrorCode(0);
}

void StoreTest::TearDown() {
    db_.Connection().Close();
    std::filesystem::remove_all(folder_);
}

void StoreTest::OpenNew(const std::string& name) {
    ASSERT_TRUE(db_.CreateDatabase(PathOf(name)));
    ASSERT_TRUE(db_.OpenDatabase(PathOf(name), u""));
    prompt_.prompts.clear();
}

Text StoreTest::Save(const Text& doc, const Text& url, const Text& login, const Text& password) {
    QvRecordEdit edit{u"", u"", doc, url, login, password};
    EXPECT_TRUE(db_.SaveRecord(edit));
    EXPECT_EQ(edit.uuid.size(), 22u);
    return edit.uuid;
}

std::string StoreTest::Scalar(const std::string& sql, const Text& uuid) {
    Statement statement = db_.Connection().Prepare(sql);
    statement.Bind(":uuid", U8(uuid));
    return statement.Step() ? statement.Text(0) : std::string("<no row>");
}

std::int64_t StoreTest::Count(const std::string& sql, const Text& uuid) { return std::stoll(Scalar(sql, uuid)); }

void StoreTest::Exec(const std::string& sql) { db_.Connection().ExecuteScript(sql); }

}  // namespace qv::test
