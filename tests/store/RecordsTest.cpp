/*
 * Tests saving, listing, loading and refusing records through TDataModuleDb, plus the time format
 * the list uses. The StoreTest fixture supplies OpenNew for an empty collection and Save, which
 * adds a record and returns its uuid. records_ and prompt_ collect what the module sends to the
 * list and to the user. Encrypted columns are read raw with Scalar and decrypted with
 * CryptLongField or CryptShortField under the record key or a record password. Several tests mark
 * rows synced first, so a refused save can be shown to have written nothing.
 */
#include <cstdlib>
#include <ctime>

#include "codec/CodecEntryPoints.h"
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

using Records = StoreTest;

// A first save with an empty uuid is an insert and fills edit.uuid with 22 characters. A second
// save with that uuid updates the same rows and copies one version into record_backups.
TEST_F(Records, SaveInsertsThenUpdatesTheSameRowsWithAVersion) {
    OpenNew();
    QvRecordEdit edit{u"", u"", u"# Bank\nline", u"https://bank.example", u"me", u"pw"};
    ASSERT_TRUE(db_.SaveRecord(edit));
    ASSERT_EQ(edit.uuid.size(), 22u);
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 0) << "an insert adds no version";
    edit.doc = u"# Bank\nchanged";
    ASSERT_TRUE(db_.SaveRecord(edit));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM record_headers"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups WHERE uuid = :uuid", edit.uuid), 1);
    QvRecord loaded = RecordOf(edit.uuid);
    ASSERT_TRUE(db_.LoadRecord(loaded, u""));
    EXPECT_EQ(loaded.doc, u"# Bank\nchanged");
    EXPECT_EQ(loaded.url, u"https://bank.example");
    EXPECT_EQ(loaded.url_account, u"me");
    EXPECT_EQ(loaded.url_password, u"pw");
    ASSERT_EQ(records_.items.size(), 1u);
    // The list item text is the doc's first line, shown as "Bank" for the line "# Bank".
    EXPECT_EQ(records_.items[0].text, u"Bank");
    EXPECT_EQ(records_.filled.back(), 1u);
}

TEST_F(Records, DocSizeCountsUtf16CodeUnits) {
    OpenNew();
    const Text doc = u"a\U0001F600b";  // one character outside the basic plane counts 2
    const Text uuid = Save(doc);
    // 'a' counts 1, the surrogate pair 2 and 'b' 1, so doc_size is 4 for three characters.
    EXPECT_EQ(Count("SELECT doc_size FROM records WHERE uuid = :uuid", uuid), 4);
}

// The full record is a favorite, locked, tagged and linked; the plain one has none of these, so
// the two items show the flags set and clear.
TEST_F(Records, ListItemsCarryTitleLinkTagsAndFlagBits) {
    OpenNew();
    const Text plain = Save(u"Note only");
    const Text full = Save(u"Site\nbody", u"https://site.example", u"user", u"pass");
    ASSERT_TRUE(db_.SetFavorite(full, true));
    ASSERT_TRUE(db_.SetRecordPassword(full, u"", u"lock", u"hint"));
    Text list;
    ASSERT_TRUE(db_.UpdateRecordTag(full, u"web", list, true));
    // ReloadRecords refills records_ from the store after all the changes.
    db_.ReloadRecords();
    ASSERT_EQ(records_.items.size(), 2u);
    for (const ListItem& item : records_.items) {
        // buttonText starts with the record's 22-character uuid, so its first 22 units tell the
        // two items apart.
        if (item.buttonText.substr(0, 22) == full) {
            // With favorite, lock and link set the tag is 7, and the image is kImageRecord offset
            // by the same 7; the plain record has tag 0.
            EXPECT_EQ(item.tag, 7);
            EXPECT_EQ(item.image, kImageRecord + 7);
            EXPECT_EQ(item.text, u"Site");
            // The title and link stay in the list while the record is locked.
            EXPECT_EQ(item.tagString, u"https://site.example");
            // The tag list "web," follows the uuid in buttonText.
            EXPECT_EQ(item.buttonText, full + u"web,");
            // 19 units is the length of the "YYYY-MM-DD HH:MM:SS" form that FormatRecordTime
            // writes.
            EXPECT_EQ(item.detail.size(), 19u);
        } else {
            EXPECT_EQ(item.buttonText, plain);
            EXPECT_EQ(item.tag, 0);
            EXPECT_EQ(item.text, u"Note only");
        }
    }
}

TEST_F(Records, LockedRecordNeedsItsPasswordAndGivesOnlyTheHintWithout) {
    OpenNew();
    const Text uuid = Save(u"secret doc", u"https://x.example", u"login", u"pw");
    Text list;
    ASSERT_TRUE(db_.UpdateRecordTag(uuid, u"t", list, true));
    ASSERT_TRUE(db_.SetRecordPassword(uuid, u"", u"rp", u"my hint"));
    QvRecord record = RecordOf(uuid);
    EXPECT_FALSE(db_.LoadRecord(record, u""));
    EXPECT_EQ(GetLastErrorCode(), kErrInvalidRecordPwd);
    EXPECT_EQ(record.password_tip, u"my hint");
    // Without the password, doc, link and tags all stay empty; only the hint comes back.
    EXPECT_TRUE(record.doc.empty() && record.url.empty() && record.tags.empty());

    // A later failure that sets no code leaves 5 in place.
    QvRecord badId = RecordOf(u"short");
    // "short" is no valid uuid, so the load is refused with an invalid-uuid prompt.
    EXPECT_FALSE(db_.LoadRecord(badId, u""));
    EXPECT_TRUE(prompt_.Saw(u"invalid-uuid"));
    EXPECT_EQ(GetLastErrorCode(), kErrInvalidRecordPwd);

    QvRecord opened = RecordOf(uuid);
    ASSERT_TRUE(db_.LoadRecord(opened, u"rp"));
    EXPECT_EQ(opened.doc, u"secret doc");
    EXPECT_EQ(opened.url_account, u"login");
    EXPECT_EQ(opened.url_password, u"pw");
    EXPECT_EQ(opened.url, u"https://x.example");
    EXPECT_EQ(opened.tags, u"t,");
}

// A save of a locked record made with its password keeps it under the lock, while the list shows
// the new title line and the link.
TEST_F(Records, LockedRecordSavedWithItsPasswordStaysReadable) {
    OpenNew();
    QvRecordEdit edit{u"", u"", u"Title line\nv1", u"https://a.example", u"", u""};
    ASSERT_TRUE(db_.SaveRecord(edit));
    ASSERT_TRUE(db_.SetRecordPassword(edit.uuid, u"", u"rp", u""));
    edit.recordPassword = u"rp";
    edit.doc = u"Title line\nv2";
    ASSERT_TRUE(db_.SaveRecord(edit));
    QvRecord record = RecordOf(edit.uuid);
    ASSERT_TRUE(db_.LoadRecord(record, u"rp"));
    EXPECT_EQ(record.doc, u"Title line\nv2");
    ASSERT_EQ(records_.items.size(), 1u);
    EXPECT_EQ(records_.items[0].text, u"Title line");
    EXPECT_EQ(records_.items[0].tagString, u"https://a.example");
}

// The editor keeps the password it loaded the record with; a sync may change or remove the record's lock
// before the editor saves. The save follows the lock as stored, or writes nothing.
TEST_F(Records, SaveFollowsTheLockAsStoredNow) {
    OpenNew();
    const struct {
        const char* name;
        const char16_t* lockedWith;  // when the editor loaded it; empty: not locked
        const char16_t* lockNow;     // after the sync; empty: unlocked
        const char16_t* given;
        bool saved;
    } cases[] = {
        {"password changed elsewhere", u"P", u"P2", u"P", false},
        {"unlocked elsewhere", u"P", u"", u"P", true},
        {"locked elsewhere", u"", u"P2", u"", false},
        {"locked, no password given", u"P", u"P", u"", false},
        {"locked, a wrong password given", u"P", u"P", u"X", false},
        {"locked, its password given", u"P", u"P", u"P", true},
        {"never locked", u"", u"", u"", true},
    };
    // Held to find the key the newest version should be under when the record ends unlocked.
    const Text& recordKey = db_.GetConfig().recordKey;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Text uuid = Save(u"Plan\nfirst", u"https://a.example", u"user", u"pass");
        const Text lockedWith = c.lockedWith;
        const Text lockNow = c.lockNow;
        if (!lockedWith.empty()) {
            ASSERT_TRUE(db_.SetRecordPassword(uuid, u"", lockedWith, u"hint"));
        }
        // This second SetRecordPassword plays the sync changing or removing the lock after the
        // editor loaded the record.
        if (lockNow != lockedWith) {
            ASSERT_TRUE(db_.SetRecordPassword(uuid, lockedWith, lockNow, u"hint"));
        }
        Exec(
            "UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1;"
            "UPDATE config SET value = '1' WHERE name = 'synced'");
        db_.GetConfig().synced = 1;
        // Every column a save writes in both tables, joined into one string, to prove a refused
        // save wrote nothing.
        const std::string rowSql =
            "SELECT r.doc || r.url_account || r.url_password || r.password_mask || r.title || r.synced || h.title "
            "|| h.synced FROM records r JOIN record_headers h ON h.uuid = r.uuid WHERE r.uuid = :uuid";
        const std::string row = Scalar(rowSql, uuid);
        const std::vector<StoredVersion> history = StoredVersions(uuid);
        prompt_.prompts.clear();
        SetLastErrorCode(0);

        // The editor saves with the password it loaded the record with, whatever the lock is now.
        QvRecordEdit edit{uuid, c.given, u"Plan\nsecond", u"https://a.example", u"user2", u"pass2"};
        // A refused save sets kErrInvalidRecordPwd and prompts, leaves row, history and both
        // synced markers as they were, and closes its transaction.
        if (!c.saved) {
            EXPECT_FALSE(db_.SaveRecord(edit));
            EXPECT_EQ(GetLastErrorCode(), kErrInvalidRecordPwd);
            EXPECT_TRUE(prompt_.Saw(u"invalid-record-pwd"));
            EXPECT_EQ(Scalar(rowSql, uuid), row) << "nothing written";
            EXPECT_EQ(StoredVersions(uuid), history);
            EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'synced'"), "1");
            EXPECT_EQ(db_.GetConfig().synced, 1);
            EXPECT_FALSE(db_.Connection().InTransaction());
            continue;
        }
        ASSERT_TRUE(db_.SaveRecord(edit));
        QvRecord record = RecordOf(uuid);
        // The record must open with the lock as stored now, not the one the editor knew.
        ASSERT_TRUE(db_.LoadRecord(record, lockNow));
        EXPECT_EQ(record.doc, u"Plan\nsecond");
        EXPECT_EQ(record.url_account, u"user2");
        EXPECT_EQ(record.url_password, u"pass2");
        // The version is the row just written: under the same key and mask.
        const Text key = lockNow.empty() ? recordKey : lockNow;
        const std::vector<StoredVersion> versions = StoredVersions(uuid);
        ASSERT_FALSE(versions.empty());
        EXPECT_EQ(versions.back().mask, Scalar("SELECT password_mask FROM records WHERE uuid = :uuid", uuid));
        // The version carries a mask exactly when the record is locked now.
        EXPECT_EQ(versions.back().mask.empty(), lockNow.empty());
        EXPECT_EQ(CryptLongField(Utf8ToUtf16(versions.back().doc), key, false, true), u"Plan\nsecond");
        EXPECT_EQ(CryptLongField(Utf8ToUtf16(versions.back().login), key, false, false), u"user2");
        EXPECT_EQ(CryptLongField(Utf8ToUtf16(versions.back().password), key, false, false), u"pass2");
    }
}

// Locking re-encrypts the stored doc: the record key no longer yields the text, and "rp" does.
TEST_F(Records, LockedDocumentIsUnreadableUnderTheRecordKey) {
    OpenNew();
    const Text uuid = Save(u"very private text");
    ASSERT_TRUE(db_.SetRecordPassword(uuid, u"", u"rp", u""));
    const Text stored = Utf8ToUtf16(Scalar("SELECT doc FROM records WHERE uuid = :uuid", uuid));
    EXPECT_NE(CryptLongField(stored, db_.GetConfig().recordKey, false, true), u"very private text");
    EXPECT_EQ(CryptLongField(stored, u"rp", false, true), u"very private text");
}

TEST_F(Records, RefusalsTable) {
    OpenNew();
    // An empty doc is refused with empty-doc-field even when link, login and password are given,
    // and nothing is inserted.
    QvRecordEdit empty{u"", u"", u"", u"https://x", u"l", u"p"};
    EXPECT_FALSE(db_.SaveRecord(empty));
    EXPECT_TRUE(prompt_.Saw(u"empty-doc-field"));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 0);

    // A well-formed uuid of no record fails silently but is still noted in visits.
    QvRecord missing = RecordOf(u"AAAAAAAAAAAAAAAAAAAAAA");
    prompt_.prompts.clear();
    EXPECT_FALSE(db_.LoadRecord(missing, u""));
    EXPECT_TRUE(prompt_.prompts.empty());
    EXPECT_EQ(Count("SELECT count(*) FROM visits WHERE uuid = :uuid", missing.uuid), 1) << "visit noted";

    // An update of a vanished record writes nothing and says so: the caller still holds the edit.
    db_.GetConfig().synced = 1;
    Exec("UPDATE config SET value = '1' WHERE name = 'synced'");
    prompt_.prompts.clear();
    // An update with a uuid whose record is missing is refused with kMsgRecordGone. It leaves no
    // row, no version and no open transaction, and both synced markers stay 1.
    QvRecordEdit gone{u"BBBBBBBBBBBBBBBBBBBBBB", u"", u"doc", u"", u"", u""};
    EXPECT_FALSE(db_.SaveRecord(gone));
    EXPECT_TRUE(prompt_.Saw(kMsgRecordGone));
    EXPECT_EQ(Count("SELECT count(*) FROM records"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM record_backups"), 0);
    EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'synced'"), "1");
    EXPECT_EQ(db_.GetConfig().synced, 1);
    EXPECT_FALSE(db_.HasRecord(gone.uuid));
    EXPECT_FALSE(db_.Connection().InTransaction());
    // The module still saves normally after that refusal.
    EXPECT_TRUE(db_.HasRecord(Save(u"kept")));

    // A module with no open collection refuses both a save and a load.
    TDataModuleDb closed;
    QvRecordEdit edit{u"", u"", u"doc", u"", u"", u""};
    EXPECT_FALSE(closed.SaveRecord(edit));
    QvRecord record = RecordOf(u"AAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_FALSE(closed.LoadRecord(record, u""));
}

TEST_F(Records, FailedSaveLeavesTheRecordAsItWas) {
    OpenNew();
    QvRecordEdit edit{u"", u"", u"original", u"", u"", u""};
    ASSERT_TRUE(db_.SaveRecord(edit));
    Exec("DROP TABLE record_backups");  // the history copy will fail after the rows were updated
    edit.doc = u"replacement";
    // The failed save is rolled back as a whole: no open transaction, and both the doc and the
    // header title are still the original.
    EXPECT_FALSE(db_.SaveRecord(edit));
    EXPECT_FALSE(prompt_.prompts.empty());
    EXPECT_FALSE(db_.Connection().InTransaction());
    QvRecord record = RecordOf(edit.uuid);
    ASSERT_TRUE(db_.LoadRecord(record, u""));
    EXPECT_EQ(record.doc, u"original");
    // CryptShortField gives the same text each time, so matching it shows the header title was not
    // rewritten.
    EXPECT_EQ(Scalar("SELECT title FROM record_headers WHERE uuid = :uuid", edit.uuid),
              U8(CryptShortField(u"original", db_.GetConfig().recordKey, true)));
}

// Loading 101 records in order leaves 100 visits: the first record visited drops out and the last
// stays.
TEST_F(Records, VisitsKeepTheHundredMostRecent) {
    OpenNew();
    std::vector<Text> uuids;
    for (int i = 0; i < 101; ++i) uuids.push_back(Save(u"r" + Utf8ToUtf16(std::to_string(i))));
    for (const Text& uuid : uuids) {
        QvRecord record = RecordOf(uuid);
        ASSERT_TRUE(db_.LoadRecord(record, u""));
    }
    EXPECT_EQ(Count("SELECT count(*) FROM visits"), 100);
    EXPECT_EQ(Count("SELECT count(*) FROM visits WHERE uuid = :uuid", uuids.front()), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM visits WHERE uuid = :uuid", uuids.back()), 1);
}

TEST(FormatRecordTime, WritesLocalTime) {
    // The caller's TZ is saved so that forcing UTC here leaves later tests as they were.
    const char* old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(TDataModuleDb::FormatRecordTime(0), u"1970-01-01 00:00:00");
    EXPECT_EQ(TDataModuleDb::FormatRecordTime(1700000000), u"2023-11-14 22:13:20");
    // Read as unsigned: -1 is the last second of 2106-02-07.
    EXPECT_EQ(TDataModuleDb::FormatRecordTime(-1), u"2106-02-07 06:28:15");
    // TZ is put back, or removed if it was not set, and tzset applies it again.
    if (old != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace
}  // namespace qv::test
