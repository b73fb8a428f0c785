/*
 * Tests the store module's tag handling. TagsDifference is checked as a pure function over
 * comma-terminated lists, and UpdateRecordTag and ReloadTags are checked against a fresh
 * collection per test. The Tags fixture looks up a tag's row by its stored title, the tag run
 * through CryptShortField with the record key, so queries match the stored form and not the plain
 * text. The tests follow the record's tag list, each tag's counts and uuid, synced flags, the list
 * sink's items, and the deletes rows that appear only once syncedAt is set.
 */
#include "codec/CodecEntryPoints.h"
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

TEST(TagsDifference, Table) {
    // Each row is a, b and the expected result: the tags of b that a lacks, in b's order. Matching
    // is by exact case, so "A," leaves "a," in, and tags found only in a add nothing.
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        {u"", u"a,", u"a,,"},        {u"a,b,", u"a,b,c,", u"c,"}, {u"a,b,c,", u"a,b,", u""},
        {u"x,", u"", u""},           {u"A,", u"a,", u"a,"},      {u"a,", u"b,a,d,", u"b,d,"},
    };
    for (const auto& [a, b, expected] : cases) {
        // The inputs are streamed in UTF-8 so that a failure names its case.
        EXPECT_EQ(TDataModuleDb::TagsDifference(a, b), expected) << U8(a) << " / " << U8(b);
    }
}

class Tags : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        OpenNew();
    }
    // The flag true turns the plain tag into the title stored in the tags table. The
    // record_headers check below uses false to turn a stored value back into plain text.
    std::string Stored(const Text& tag) { return U8(CryptShortField(tag, db_.GetConfig().recordKey, true)); }
    std::string TagColumn(const Text& tag, const char* column) {
        Statement statement =
            db_.Connection().Prepare(std::string("SELECT ") + column + " FROM tags WHERE title = :title");
        statement.Bind(":title", Stored(tag));
        return statement.Step() ? statement.Text(0) : std::string("<none>");
    }
    bool Tag(const Text& uuid, const Text& tag, bool add, Text* list = nullptr) {
        Text out;
        // out receives the record's whole new tag list. The result says whether anything changed.
        const bool changed = db_.UpdateRecordTag(uuid, tag, out, add);
        if (list != nullptr) *list = out;
        return changed;
    }
};

TEST_F(Tags, AddAndRemoveKeepTheListAndTheCounts) {
    const Text r = Save(u"r");
    Text list;
    ASSERT_TRUE(Tag(r, u"home", true, &list));
    ASSERT_TRUE(Tag(r, u"work", true, &list));
    EXPECT_EQ(list, u"home,work,");
    // A tag used by one record counts 1, and neither the new tag nor the record counts as synced.
    EXPECT_EQ(TagColumn(u"work", "counts"), "1");
    EXPECT_EQ(TagColumn(u"work", "synced"), "0");
    EXPECT_EQ(Scalar("SELECT synced FROM record_headers WHERE uuid = :uuid", r), "0");

    // Adding a tag already there, removing one that is absent, and adding an empty tag each report
    // no change.
    EXPECT_FALSE(Tag(r, u"work", true)) << "already there";
    EXPECT_FALSE(Tag(r, u"none", false)) << "not there";
    EXPECT_FALSE(Tag(r, u"", true));
    // The tags column holds the list in stored form. Decoding it with the record key gives the
    // plain list.
    EXPECT_EQ(CryptShortField(Utf8ToUtf16(Scalar("SELECT tags FROM record_headers WHERE uuid = :uuid", r)),
                              db_.GetConfig().recordKey, false),
              u"home,work,");

    ASSERT_TRUE(Tag(r, u"home", false, &list));
    EXPECT_EQ(list, u"work,");
    ASSERT_TRUE(Tag(r, u"work", false, &list));
    EXPECT_EQ(list, u"");
    // Removing the last use of both tags deletes both rows and leaves the config's synced at zero.
    EXPECT_EQ(Count("SELECT count(*) FROM tags"), 0);
    EXPECT_EQ(db_.GetConfig().synced, 0);
}

TEST_F(Tags, CountsFollowTheSubstringMatch) {
    const Text one = Save(u"one");
    const Text two = Save(u"two");
    // "cab" on two and then "ab" on one give "ab" a count of 2, so counting goes by substring.
    // After one drops "ab", "cab" still keeps it at 1.
    ASSERT_TRUE(Tag(two, u"cab", true));
    ASSERT_TRUE(Tag(one, u"ab", true));
    EXPECT_EQ(TagColumn(u"ab", "counts"), "2");
    ASSERT_TRUE(Tag(one, u"ab", false));
    EXPECT_EQ(TagColumn(u"ab", "counts"), "1");
}

struct LastUseCase {
    const char* name;
    std::int32_t syncedAt;
    std::int64_t deletions;
};

class TagLastUse : public Tags, public ::testing::WithParamInterface<LastUseCase> {};

TEST_P(TagLastUse, DeletesTheRowAndNotesItOnlyAfterTheFirstSync) {
    const Text r = Save(u"r");
    ASSERT_TRUE(Tag(r, u"solo", true));
    const std::string tagUuid = TagColumn(u"solo", "uuid");
    // syncedAt 0 stands for never synced, so no deletes row is written. A nonzero value adds one
    // type 2 row holding the tag's uuid.
    db_.GetConfig().syncedAt = GetParam().syncedAt;
    ASSERT_TRUE(Tag(r, u"solo", false));
    EXPECT_EQ(TagColumn(u"solo", "uuid"), "<none>");
    EXPECT_EQ(Count("SELECT count(*) FROM deletes WHERE type = 2"), GetParam().deletions);
    if (GetParam().deletions > 0) {
        EXPECT_EQ(Scalar("SELECT uuid FROM deletes"), tagUuid);
    }
}

// The lambda turns each case's name into the test name, giving Table/TagLastUse.NeverSynced and
// .SyncedBefore.
INSTANTIATE_TEST_SUITE_P(Table, TagLastUse,
                         ::testing::Values(LastUseCase{"NeverSynced", 0, 0}, LastUseCase{"SyncedBefore", 1700000000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tags, IdentifierKeptWhileInUseAndNewAfterItsLastUseWent) {
    const Text a = Save(u"a");
    const Text b = Save(u"b");
    ASSERT_TRUE(Tag(a, u"t", true));
    const std::string first = TagColumn(u"t", "uuid");
    ASSERT_TRUE(Tag(b, u"t", true));
    // A second record reuses the existing row and uuid, and removal from one of two records keeps
    // it.
    EXPECT_EQ(TagColumn(u"t", "uuid"), first);
    ASSERT_TRUE(Tag(a, u"t", false));
    EXPECT_EQ(TagColumn(u"t", "uuid"), first);
    ASSERT_TRUE(Tag(b, u"t", false));
    ASSERT_TRUE(Tag(a, u"t", true));
    // Once the last use went, the row was deleted, so adding the tag again makes a new
    // 22-character uuid.
    EXPECT_NE(TagColumn(u"t", "uuid"), first);
    EXPECT_EQ(TagColumn(u"t", "uuid").size(), 22u);
}

TEST_F(Tags, RemovingATagWhoseRowIsGoneStillWorksAfterASync) {
    const Text r = Save(u"r");
    ASSERT_TRUE(Tag(r, u"orphan", true));
    // With every tags row gone, removal still succeeds and clears the list. Even after a sync it
    // writes no deletes row, as no tag row is left to take a uuid from.
    Exec("DELETE FROM tags");
    db_.GetConfig().syncedAt = 1700000000;
    // list starts non-empty to show that the returned list overwrites it.
    Text list = u"x";
    EXPECT_TRUE(Tag(r, u"orphan", false, &list));
    EXPECT_EQ(list, u"");
    EXPECT_EQ(Count("SELECT count(*) FROM deletes"), 0);
}

TEST_F(Tags, TagsListStartsWithTheNoTagsItem) {
    const Text r = Save(u"r");
    for (const char16_t* tag : {u"x", u"y", u"\u4e2d\u6587"}) ASSERT_TRUE(Tag(r, tag, true));
    db_.ReloadTags();
    // Three tags give four items, the NoTags entry first, while filled counts only the three tags.
    ASSERT_EQ(tags_.items.size(), 4u);
    // textIsKey marks this text as a key and not a tag name, and its button text is empty.
    EXPECT_EQ(tags_.items[0].text, u"NoTags");
    EXPECT_TRUE(tags_.items[0].textIsKey);
    EXPECT_EQ(tags_.items[0].image, kImageNote);
    EXPECT_TRUE(tags_.items[0].buttonText.empty());
    EXPECT_EQ(tags_.items[1].text, u"x");
    EXPECT_EQ(tags_.items[1].image, kImageTag);
    EXPECT_EQ(tags_.items[1].buttonText.size(), 22u);
    EXPECT_EQ(tags_.items[3].text, u"\u4e2d\u6587");
    EXPECT_EQ(tags_.filled.back(), 3u);
    EXPECT_EQ(db_.AllTagsText(), u"x,y,\u4e2d\u6587,");
}

}  // namespace
}  // namespace qv::test
