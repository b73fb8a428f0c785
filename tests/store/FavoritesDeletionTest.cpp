/*
 * Checks how the store's favourite and delete calls change the record tables, the deletes notes
 * and the synced flag. Each test starts from a freshly opened collection made by the Deletion
 * fixture. DeleteNotes runs its two tests once per row of a table. Each row sets the config's
 * syncedAt before deleting and gives how many type 0 notes each deleted record must leave. The
 * bulk calls are checked to be all or nothing: a forced failure part way leaves every row, every
 * note and the connection's transaction state as they were.
 */
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

class Deletion : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        OpenNew();
    }
    // Sums the rows bearing the identifier in the three record tables, so 0 means the record is
    // gone from all of them; after one Save the bulk failure test expects 2.
    std::int64_t RowsOf(const Text& uuid) {
        return Count("SELECT (SELECT count(*) FROM records WHERE uuid = :uuid) + "
                     "(SELECT count(*) FROM record_headers WHERE uuid = :uuid) + "
                     "(SELECT count(*) FROM record_backups WHERE uuid = :uuid)",
                     uuid);
    }
    // Saves a new record, then saves it again with "!" appended so a second version exists, and
    // loads it once so a visit is left behind. The first SaveRecord fills edit.uuid, which starts
    // empty.
    Text SaveWithHistoryAndVisit(const Text& doc) {
        QvRecordEdit edit{u"", u"", doc, u"", u"", u""};
        EXPECT_TRUE(db_.SaveRecord(edit));
        edit.doc += u"!";
        EXPECT_TRUE(db_.SaveRecord(edit));
        QvRecord record = RecordOf(edit.uuid);
        EXPECT_TRUE(db_.LoadRecord(record, u""));
        return edit.uuid;
    }
};

TEST_F(Deletion, FavouriteOnAndOffLeavesZeroAndUnsynced) {
    const Text r = Save(u"r");
    // Marks the record and the collection as synced, both in the tables and in the config held in
    // memory, so the test can see un-favouriting clear all of them.
    Exec("UPDATE record_headers SET synced = 1; UPDATE config SET value = '1' WHERE name = 'synced'");
    db_.GetConfig().synced = 1;
    ASSERT_TRUE(db_.SetFavorite(r, true));
    EXPECT_EQ(Scalar("SELECT favorited FROM record_headers WHERE uuid = :uuid", r), "1");
    ASSERT_TRUE(db_.SetFavorite(r, false));
    // Joining the two columns checks both in one query: "00" means neither favourite nor synced.
    EXPECT_EQ(Scalar("SELECT favorited || synced FROM record_headers WHERE uuid = :uuid", r), "00");
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'synced'"), "0");
    EXPECT_EQ(db_.GetConfig().synced, 0);
}

// One row of the deletion table: syncedAt is written to the config before deleting, and notes is
// the count of type 0 rows expected in deletes for each deleted record.
struct DeleteCase {
    const char* name;
    std::int32_t syncedAt;
    std::int64_t notes;
};

class DeleteNotes : public Deletion, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteNotes, DeleteItemRemovesEverythingOfTheRecord) {
    const Text r = SaveWithHistoryAndVisit(u"r");
    Text list;
    ASSERT_TRUE(db_.UpdateRecordTag(r, u"keep", list, true));
    db_.GetConfig().syncedAt = GetParam().syncedAt;
    ASSERT_TRUE(db_.DeleteItem(r, true));
    EXPECT_EQ(RowsOf(r), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM visits WHERE uuid = :uuid", r), 0);
    // Count reads the single tag row's counts column here, so the expected 1 is a stored count,
    // not a number of rows.
    EXPECT_EQ(Count("SELECT counts FROM tags"), 1) << "tags keep their rows and counts";
    EXPECT_EQ(Count("SELECT count(*) FROM deletes WHERE type = 0 AND uuid = :uuid", r), GetParam().notes);
}

TEST_P(DeleteNotes, DeleteManyRemovesRecordsButKeepsTheirVisits) {
    const Text a = SaveWithHistoryAndVisit(u"a");
    const Text b = SaveWithHistoryAndVisit(u"b");
    db_.GetConfig().syncedAt = GetParam().syncedAt;
    ASSERT_TRUE(db_.DeleteMany({a, b}));
    EXPECT_EQ(RowsOf(a) + RowsOf(b), 0);
    // Each record was visited once by SaveWithHistoryAndVisit, so 2 means DeleteMany left both
    // visits, unlike DeleteItem above.
    EXPECT_EQ(Count("SELECT count(*) FROM visits"), 2);
    EXPECT_EQ(Count("SELECT count(*) FROM deletes WHERE type = 0"), 2 * GetParam().notes);
}

// The lambda names each instance after its case, so the runs show up as NeverSynced and
// SyncedBefore.
INSTANTIATE_TEST_SUITE_P(Table, DeleteNotes,
                         ::testing::Values(DeleteCase{"NeverSynced", 0, 0}, DeleteCase{"SyncedBefore", 1700000000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Deletion, DeleteOfATagNotesTypeTwo) {
    const Text r = Save(u"r");
    Text list;
    ASSERT_TRUE(db_.UpdateRecordTag(r, u"t", list, true));
    // The tag's identifier is read from the only tags row and turned into the store's text type.
    const Text tagUuid = Utf8ToUtf16(Scalar("SELECT uuid FROM tags"));
    db_.GetConfig().syncedAt = 5;
    ASSERT_TRUE(db_.DeleteItem(tagUuid, false));
    EXPECT_EQ(Count("SELECT count(*) FROM tags"), 0);
    // Count reads the type column here, so the expected 2 is the note's type, not a row count.
    EXPECT_EQ(Count("SELECT type FROM deletes WHERE uuid = :uuid", tagUuid), 2);
}

TEST_F(Deletion, BulkFailureOnTheThirdIdentifierRollsEverythingBack) {
    const Text a = Save(u"a");
    const Text b = Save(u"b");
    const Text c = Save(u"c");
    db_.GetConfig().syncedAt = 5;
    // With syncedAt set, each deletion writes a note. The note already planted for c is what the
    // test expects to make the third one fail, after a and b have been handled.
    db_.Connection().Prepare("INSERT INTO deletes (uuid, type) VALUES (:uuid, 0)").Bind(":uuid", U8(c)).Run();
    EXPECT_FALSE(db_.DeleteMany({a, b, c}));
    // The fixture's prompt recorder shows that the failure was reported.
    EXPECT_FALSE(prompt_.prompts.empty());
    EXPECT_EQ(RowsOf(a), 2);
    EXPECT_EQ(RowsOf(b), 2);
    // Only the planted note remains: the notes for a and b were rolled back with their rows.
    EXPECT_EQ(Count("SELECT count(*) FROM deletes"), 1);
    EXPECT_FALSE(db_.Connection().InTransaction());

    // The single delete: the record and its note stand or fall together.
    EXPECT_FALSE(db_.DeleteItem(c, true));
    EXPECT_EQ(RowsOf(c), 2);
}

TEST_F(Deletion, FavouriteManyIsAllOrNothing) {
    const Text a = Save(u"a");
    const Text b = Save(u"b");
    ASSERT_TRUE(db_.SetFavoriteMany({a, b}, true));
    EXPECT_EQ(Count("SELECT count(*) FROM record_headers WHERE favorited = 1"), 2);
    Exec("UPDATE config SET value = '1' WHERE name = 'synced'");
    db_.GetConfig().synced = 1;
    // An empty list is refused and changes nothing, not even the synced flag set just above.
    EXPECT_FALSE(db_.SetFavoriteMany({}, false));
    EXPECT_EQ(Count("SELECT count(*) FROM record_headers WHERE favorited = 1"), 2);
    EXPECT_EQ(db_.GetConfig().synced, 1);

    // An empty delete list, by contrast, succeeds and still clears the synced flag both in memory
    // and in the config table.
    EXPECT_TRUE(db_.DeleteMany({}));
    EXPECT_EQ(db_.GetConfig().synced, 0);
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'synced'"), "0");

    // A store that was never opened refuses both bulk calls.
    TDataModuleDb closed;
    EXPECT_FALSE(closed.SetFavoriteMany({a}, true));
    EXPECT_FALSE(closed.DeleteMany({a}));
}

}  // namespace
}  // namespace qv::test
