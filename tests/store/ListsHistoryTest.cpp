/*
 * Tests how the store fills its record list and keeps record versions. It covers each view's
 * selection of rows, the order of recently opened records, the cap on versions across the whole
 * version table, and restoring a version, also for locked records and after a re-key. Each test
 * starts on a new, open collection. The fixture's Save, RecordOf, Count, Scalar and Exec set up
 * rows and read them back, while records_ and history_ hold what the store puts into its two
 * lists.
 */
#include <algorithm>
#include <functional>
#include <set>

#include "codec/CodecEntryPoints.h"
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

class Lists : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        OpenNew();
    }
    // The view change refills the list. The uuids are read from that list as a set, so the checks
    // do not depend on row order.
    std::set<Text> ViewSet(int view, const Text& tag = u"") {
        db_.ChangeView(view, tag);
        const std::vector<Text> uuids = records_.Uuids();
        return std::set<Text>(uuids.begin(), uuids.end());
    }
};

TEST_F(Lists, ViewsSelectTheirRows) {
    const Text note = Save(u"note");
    const Text link = Save(u"link", u"https://l.example");
    const Text ab = Save(u"ab");
    const Text cab = Save(u"cab", u"https://c.example");
    Text list;
    ASSERT_TRUE(db_.UpdateRecordTag(ab, u"ab", list, true));
    ASSERT_TRUE(db_.UpdateRecordTag(cab, u"cab", list, true));
    ASSERT_TRUE(db_.SetFavorite(link, true));

    EXPECT_EQ(ViewSet(kViewAll), (std::set<Text>{note, link, ab, cab}));
    EXPECT_EQ(ViewSet(kViewNotes), (std::set<Text>{note, ab}));
    // A record with a link is a link, whatever its tags; every other record is a note.
    EXPECT_EQ(ViewSet(kViewLinks), (std::set<Text>{link, cab}));
    EXPECT_EQ(ViewSet(kViewFavorites), (std::set<Text>{link}));
    // A tag view matches part of a tag: "ab" selects both the "ab" and the "cab" records, while
    // "cab" selects only its own.
    EXPECT_EQ(ViewSet(kViewOneTag, u"ab"), (std::set<Text>{ab, cab}));
    EXPECT_EQ(ViewSet(kViewOneTag, u"cab"), (std::set<Text>{cab}));
    // An empty tag selects the records that have no tag.
    EXPECT_EQ(ViewSet(kViewOneTag, u""), (std::set<Text>{note, link}));
    // The last refill reported the two untagged rows.
    EXPECT_EQ(records_.filled.back(), 2u);

    // View 5 and unknown numbers leave the list and its query alone.
    const std::string query = db_.RecordListQuery();
    const int clears = records_.clears;
    for (int view : {5, 7, -1}) db_.ChangeView(view, u"");
    EXPECT_EQ(records_.clears, clears);
    EXPECT_EQ(db_.RecordListQuery(), query);
    // A reload keeps the view, its bound tag included.
    Save(u"another");
    // The new record is untagged too, so the untagged view now has three rows: note, link and
    // another.
    EXPECT_EQ(ViewSet(kViewOneTag, u"").size(), 3u);
}

TEST_F(Lists, VisitedViewOrdersByLastOpeningAndShowsGoneRecordsEmpty) {
    const Text a = Save(u"a");
    const Text b = Save(u"b");
    const Text c = Save(u"c");
    // a is opened twice, the second time after c, so the visited order is a, c, b: the latest
    // opening first, each record once.
    for (const Text& uuid : {a, b, c, a}) {
        QvRecord record = RecordOf(uuid);
        ASSERT_TRUE(db_.LoadRecord(record, u""));
    }
    db_.ChangeView(kViewVisited, u"");
    EXPECT_EQ(records_.Uuids(), (std::vector<Text>{a, c, b}));
    ASSERT_TRUE(db_.DeleteMany({c}));  // keeps its visit
    db_.ChangeView(kViewVisited, u"");
    ASSERT_EQ(records_.items.size(), 3u);
    // c keeps its place through its visit, but its row is empty and shows no image because the
    // record is gone.
    EXPECT_TRUE(records_.items[1].empty);
    EXPECT_EQ(records_.items[1].image, kImageNone);
}

TEST_F(Lists, HistoryKeepsSixVersionsOverTheWholeTable) {
    QvRecordEdit first{u"", u"", u"v0", u"", u"", u""};
    ASSERT_TRUE(db_.SaveRecord(first));
    for (int i = 1; i <= 7; ++i) {
        first.doc = u"v" + Utf8ToUtf16(std::to_string(i));
        ASSERT_TRUE(db_.SaveRecord(first));
    }
    // The first save creates the record and each of the next seven adds a version; the eighth
    // version over six drops the oldest.
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups WHERE uuid = :uuid", first.uuid), 6);
    QvRecordEdit second{u"", u"", u"w0", u"", u"", u""};
    ASSERT_TRUE(db_.SaveRecord(second));
    second.doc = u"w1";
    ASSERT_TRUE(db_.SaveRecord(second));
    // The cap counts all records' versions together: the second record's one version pushes the
    // first record down to five.
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups WHERE uuid = :uuid", first.uuid), 5);
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups WHERE uuid = :uuid", second.uuid), 1);

    db_.LoadHistory(first.uuid);
    ASSERT_EQ(history_.items.size(), 5u);
    std::int64_t previous = INT64_MAX;
    for (const ListItem& item : history_.items) {
        EXPECT_EQ(item.text.substr(0, 9), u"Saved at ");
        EXPECT_EQ(item.text.size(), 9u + 19u);
        EXPECT_EQ(item.style, kHistoryItemStyle);
        EXPECT_TRUE(item.moreAccessory);
        // An item's tag is the version id, and ids fall down the list, so the newest comes first.
        EXPECT_LT(item.tag, previous) << "newest first";
        previous = item.tag;
    }
}

TEST_F(Lists, RestoreBringsBackAVersionAndMarksItForSync) {
    QvRecordEdit edit{u"", u"", u"Title\nold body", u"", u"old login", u"old pw"};
    ASSERT_TRUE(db_.SaveRecord(edit));
    edit.doc = u"Title\nsaved body";
    ASSERT_TRUE(db_.SaveRecord(edit));
    db_.LoadHistory(edit.uuid);
    ASSERT_EQ(history_.items.size(), 1u);
    const std::int64_t version = history_.items[0].tag;
    edit.doc = u"Other title\nnew body";
    edit.login = u"new login";
    ASSERT_TRUE(db_.SaveRecord(edit));
    // The lock and the synced flags are set after the version was taken, so the restore must both
    // respect the lock and clear the flags.
    ASSERT_TRUE(db_.SetRecordPassword(edit.uuid, u"", u"rp", u""));
    Exec("UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1");
    // created_at is kept to show that a restore leaves the record's creation time alone.
    const std::string created = Scalar("SELECT created_at FROM records WHERE uuid = :uuid", edit.uuid);

    EXPECT_FALSE(db_.RestoreHistory(edit.uuid, version)) << "not without the record's password";
    ASSERT_TRUE(db_.RestoreHistory(edit.uuid, version, u"rp"));
    QvRecord record = RecordOf(edit.uuid);
    EXPECT_FALSE(db_.LoadRecord(record, u"")) << "the version comes back under the record's lock";
    ASSERT_TRUE(db_.LoadRecord(record, u"rp"));
    EXPECT_EQ(record.doc, u"Title\nsaved body");
    EXPECT_EQ(record.url_account, u"old login");
    EXPECT_EQ(Scalar("SELECT synced FROM records WHERE uuid = :uuid", edit.uuid), "0");
    EXPECT_EQ(Scalar("SELECT synced FROM record_headers WHERE uuid = :uuid", edit.uuid), "0");
    EXPECT_EQ(Scalar("SELECT created_at FROM records WHERE uuid = :uuid", edit.uuid), created);
    db_.ReloadRecords();
    EXPECT_EQ(records_.items[0].text, u"Title") << "the list row shows the restored version's title";
    EXPECT_NE(records_.items[0].tag & kItemLocked, 0) << "and its lock state";
    // titleex is the title's search form under the record key; it must follow the restored title.
    EXPECT_EQ(Scalar("SELECT titleex FROM record_headers WHERE uuid = :uuid", edit.uuid),
              U8(EncodeTitleForSearch(u"Title", db_.GetConfig().recordKey)));
    // The two versions come from the second and third saves; locking and restoring add none.
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 2) << "a restore adds no version";
}

TEST_F(Lists, RestoringALockedVersionKeepsTheListRowLocked) {
    QvRecordEdit edit{u"", u"", u"Locked title\nbody", u"", u"", u""};
    ASSERT_TRUE(db_.SaveRecord(edit));
    ASSERT_TRUE(db_.SetRecordPassword(edit.uuid, u"", u"rp", u""));
    edit.recordPassword = u"rp";
    edit.doc = u"Locked title\nsaved while locked";
    ASSERT_TRUE(db_.SaveRecord(edit));
    // Only one version exists at this point, so the query returns its id.
    const std::int64_t version = Count("SELECT id FROM record_backups WHERE uuid = :uuid", edit.uuid);
    // These rows are the versions as stored under the lock, taken before the unlock so they can be
    // written back after it.
    const std::vector<StoredVersion> locked = StoredVersions(edit.uuid);
    ASSERT_TRUE(db_.SetRecordPassword(edit.uuid, u"rp", u"", u""));
    PutBack(locked);  // an older collection unlocked the record alone
    edit.recordPassword.clear();
    edit.doc = u"Open title\nunlocked";
    ASSERT_TRUE(db_.SaveRecord(edit));

    // No password is given because the record itself is now open; the restored list row must still
    // show the version's title and its lock.
    ASSERT_TRUE(db_.RestoreHistory(edit.uuid, version));
    db_.ReloadRecords();
    ASSERT_EQ(records_.items.size(), 1u);
    EXPECT_EQ(records_.items[0].text, u"Locked title");
    EXPECT_NE(records_.items[0].tag & kItemLocked, 0);
    QvRecord record = RecordOf(edit.uuid);
    ASSERT_TRUE(db_.LoadRecord(record, u"rp"));
    EXPECT_EQ(record.doc, u"Locked title\nsaved while locked");
}

// A version of a locked record comes back only with the record's password, under its lock and hint: one
// kept under the record's password, and one an older collection left under the collection key, also after
// the collection was re-keyed.
TEST_F(Lists, ALockedRecordsVersionComesBackOnlyWithItsPassword) {
    const struct {
        const char* name;
        bool olderCollection;
        bool reKeyed;
    } cases[] = {
        {"locked here", false, false},
        {"locked by an older collection", true, false},
        {"locked here, re-keyed", false, true},
        {"locked by an older collection, re-keyed", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvRecordEdit edit{u"", u"", u"Plan\nold body", u"", u"old login", u"old pw"};
        ASSERT_TRUE(db_.SaveRecord(edit));
        // Saving the same text again makes the version that will be restored; max(id) picks it
        // before the third save adds another.
        ASSERT_TRUE(db_.SaveRecord(edit));
        const std::int64_t version = Count("SELECT max(id) FROM record_backups WHERE uuid = :uuid", edit.uuid);
        edit.doc = u"Plan\nnew body";
        edit.login = u"new login";
        ASSERT_TRUE(db_.SaveRecord(edit));
        // The versions are taken while the record is still open, for the older-collection cases to
        // put back after locking.
        const std::vector<StoredVersion> unlocked = StoredVersions(edit.uuid);
        ASSERT_TRUE(db_.SetRecordPassword(edit.uuid, u"", u"rp", u"the hint"));
        if (c.olderCollection) PutBack(unlocked);
        if (c.reKeyed) {
            ASSERT_TRUE(db_.RenewKey(MakeSessionKey()));
        }
        Exec("UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1");
        // The mask and the concatenated row are taken after locking and re-keying, so the failed
        // restores below can be shown to change nothing.
        const std::string mask = Scalar("SELECT password_mask FROM records WHERE uuid = :uuid", edit.uuid);
        const std::string row = Scalar(
            "SELECT doc || url_account || password_mask || password_tip || synced FROM records WHERE uuid = :uuid",
            edit.uuid);
        const std::vector<StoredVersion> history = StoredVersions(edit.uuid);

        for (const char16_t* wrong : {u"", u"wrong"}) {
            prompt_.prompts.clear();
            // The error code is reset so the check sees only the code set by this restore.
            SetLastErrorCode(0);
            EXPECT_FALSE(db_.RestoreHistory(edit.uuid, version, wrong)) << U8(wrong);
            EXPECT_EQ(GetLastErrorCode(), kErrInvalidRecordPwd);
            EXPECT_TRUE(prompt_.Saw(u"invalid-record-pwd"));
            EXPECT_EQ(Scalar("SELECT doc || url_account || password_mask || password_tip || synced FROM records "
                             "WHERE uuid = :uuid",
                             edit.uuid),
                      row);
            EXPECT_EQ(Scalar("SELECT synced FROM record_headers WHERE uuid = :uuid", edit.uuid), "1");
        }

        ASSERT_TRUE(db_.RestoreHistory(edit.uuid, version, u"rp"));
        QvRecord record = RecordOf(edit.uuid);
        EXPECT_FALSE(db_.LoadRecord(record, u""));
        EXPECT_EQ(GetLastErrorCode(), kErrInvalidRecordPwd);
        // The hint is filled in even when the load fails for want of the password.
        EXPECT_EQ(record.password_tip, u"the hint");
        ASSERT_TRUE(db_.LoadRecord(record, u"rp"));
        EXPECT_EQ(record.doc, u"Plan\nold body");
        EXPECT_EQ(record.url_account, u"old login");
        EXPECT_EQ(record.url_password, u"old pw");
        EXPECT_EQ(Scalar("SELECT password_mask FROM records WHERE uuid = :uuid", edit.uuid), mask);
        EXPECT_EQ(Scalar("SELECT locked FROM record_headers WHERE uuid = :uuid", edit.uuid), "1");
        EXPECT_EQ(Scalar("SELECT synced FROM record_headers WHERE uuid = :uuid", edit.uuid), "0");
        // Versions left under the collection key came under the lock with the password; none was lost.
        const std::vector<StoredVersion> now = StoredVersions(edit.uuid);
        ASSERT_EQ(now.size(), history.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            EXPECT_EQ(now[i].id, history[i].id);
            EXPECT_EQ(now[i].mask, mask);
            // An empty mask in the earlier rows means the version was kept under the collection
            // key; otherwise it was under the record password.
            const Text wasUnder = history[i].mask.empty() ? db_.GetConfig().recordKey.str() : Text(u"rp");
            const Text doc = CryptLongField(Utf8ToUtf16(history[i].doc), wasUnder, false, true);
            EXPECT_TRUE(doc.starts_with(u"Plan\n")) << U8(doc);
            // After the restore, every version deciphers with the record password to the same text
            // as before.
            EXPECT_EQ(CryptLongField(Utf8ToUtf16(now[i].doc), u"rp", false, true), doc);
            if (!c.olderCollection) {
                // Versions that were already under the lock are left exactly as they were stored.
                EXPECT_EQ(now[i], history[i]) << "already under the lock";
            }
        }
    }
}

// A list that cannot change one row is refilled: each change to one record reaches it without a reload.
TEST_F(Lists, AChangeToOneRecordReachesTheRecordListAtOnce) {
    QvRecordEdit edit{u"", u"", u"Old title\nbody", u"", u"", u""};
    ASSERT_TRUE(db_.SaveRecord(edit));
    edit.doc = u"New title\nbody";
    ASSERT_TRUE(db_.SaveRecord(edit));
    edit.doc = u"Newest title\nbody";
    ASSERT_TRUE(db_.SaveRecord(edit));
    // The smaller id is the version from the second save, which holds "New title".
    const std::int64_t older = Count("SELECT min(id) FROM record_backups WHERE uuid = :uuid", edit.uuid);
    db_.ChangeView(kViewAll, u"");
    Text list;
    const struct {
        const char* change;
        std::function<bool()> make;
        std::function<bool(const ListItem&)> shown;
    } cases[] = {
        {"favourite", [&] { return db_.SetFavorite(edit.uuid, true); },
         [](const ListItem& row) { return (row.tag & kItemFavorite) != 0; }},
        {"lock", [&] { return db_.SetRecordPassword(edit.uuid, u"", u"rp", u""); },
         [](const ListItem& row) { return (row.tag & kItemLocked) != 0; }},
        {"tag", [&] { return db_.UpdateRecordTag(edit.uuid, u"work", list, true); },
         [](const ListItem& row) { return row.buttonText.ends_with(u"work,"); }},
        {"restore", [&] { return db_.RestoreHistory(edit.uuid, older, u"rp"); },
         [](const ListItem& row) { return row.text == u"New title" && (row.tag & kItemLocked) != 0; }},
    };
    for (const auto& c : cases) {
        const int clears = records_.clears;
        // Each change must clear and refill the list, and the single row must then show that
        // change. The restore runs after the lock, so it needs rp, and the row keeps the lock.
        ASSERT_TRUE(c.make()) << c.change;
        EXPECT_GT(records_.clears, clears) << c.change;
        ASSERT_EQ(records_.items.size(), 1u) << c.change;
        EXPECT_TRUE(c.shown(records_.items[0])) << c.change;
    }
}

TEST_F(Lists, RestoreOfAnotherRecordsVersionChangesNothing) {
    QvRecordEdit a{u"", u"", u"a1", u"", u"", u""};
    ASSERT_TRUE(db_.SaveRecord(a));
    a.doc = u"a2";
    ASSERT_TRUE(db_.SaveRecord(a));
    const Text b = Save(u"b1");
    // a has exactly one version, from its second save.
    const std::int64_t versionOfA = Count("SELECT id FROM record_backups WHERE uuid = :uuid", a.uuid);
    // A version of another record restores nothing into b, yet the call reports success; so does
    // an unknown uuid with an unknown version id.
    EXPECT_TRUE(db_.RestoreHistory(b, versionOfA));
    QvRecord record = RecordOf(b);
    ASSERT_TRUE(db_.LoadRecord(record, u""));
    EXPECT_EQ(record.doc, u"b1");
    EXPECT_TRUE(db_.RestoreHistory(u"DDDDDDDDDDDDDDDDDDDDDD", 999));
    // Neither restore added a record.
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 2);
}

}  // namespace
}  // namespace qv::test
