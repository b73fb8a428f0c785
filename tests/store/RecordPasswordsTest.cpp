/*
 * Tests record passwords in the store. Two tables check the decision functions
 * RecordPasswordAction and CheckRecordPassword. The RecordPasswords fixture drives
 * SetRecordPassword, LoadRecord, SaveRecord and RestoreHistory on a newly opened collection. Each
 * fixture test starts from one saved, tagged record whose rows and config are marked synced, so a
 * lock action shows up by clearing those flags. Stored versions are read back raw through
 * StoredVersions and decrypted with CryptLongField under either a password or the collection's
 * record key, to prove which key each is under. PutBack returns version rows to an earlier state,
 * and triggers that abort updates of record_backups force failures partway through.
 */
#include "codec/CodecEntryPoints.h"
#include "codec/KeyCaches.h"
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

// One row of the action table: the old password given, the new one asked for, whether the record
// holds a mask, and the action code expected.
struct ActionCase {
    const char16_t* oldPassword;
    const char16_t* newPassword;
    bool locked;  // mask made from "right"
    int action;
};

// With a mask, the right old password changes the lock, or unlocks when the new one is empty, and
// a wrong old password is wrong-old whatever the new one is. Without a mask, a non-empty old
// password is also wrong-old, an empty old with a new one locks, and two empties do nothing.
TEST(RecordPasswordAction, Table) {
    // The mask is built once from "right", so only that string fits it in either table.
    const Text mask = MakePasswordMask(u"right");
    const ActionCase cases[] = {
        {u"right", u"new", true, kPwdActionChange},   {u"right", u"", true, kPwdActionUnlock},
        {u"wrong", u"new", true, kPwdActionWrongOld}, {u"wrong", u"", true, kPwdActionWrongOld},
        {u"any", u"new", false, kPwdActionWrongOld},  {u"", u"new", false, kPwdActionLock},
        {u"", u"", false, kPwdActionNothing},
    };
    for (const ActionCase& c : cases) {
        // An empty Text stands for a record with no mask; the streamed passwords name the row that
        // failed.
        EXPECT_EQ(TDataModuleDb::RecordPasswordAction(c.oldPassword, c.newPassword, c.locked ? mask : Text()), c.action)
            << U8(c.oldPassword) << " -> " << U8(c.newPassword);
    }
}

// An empty mask answers no-password whatever is given; against a mask only the exact password
// fits, and an empty password counts as wrong rather than absent.
TEST(CheckRecordPassword, Table) {
    const Text mask = MakePasswordMask(u"right");
    EXPECT_EQ(TDataModuleDb::CheckRecordPassword(u"anything", u""), kPwdCheckNoPassword);
    EXPECT_EQ(TDataModuleDb::CheckRecordPassword(u"", u""), kPwdCheckNoPassword);
    EXPECT_EQ(TDataModuleDb::CheckRecordPassword(u"right", mask), kPwdCheckFits);
    EXPECT_EQ(TDataModuleDb::CheckRecordPassword(u"wrong", mask), kPwdCheckWrong);
    EXPECT_EQ(TDataModuleDb::CheckRecordPassword(u"", mask), kPwdCheckWrong);
}

// Each test gets one record with doc, link, login, password and the tag "tag1". Everything is
// marked synced, so ExpectUnsynced can see a lock action clear it.
class RecordPasswords : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        OpenNew();
        uuid_ = Save(u"The doc\nbody", u"https://l.example", u"user", u"pass");
        Text list;
        // UpdateRecordTag writes the record's new tag list back into list, which these tests do
        // not read.
        ASSERT_TRUE(db_.UpdateRecordTag(uuid_, u"tag1", list, true));
        Exec(
            "UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1;"
            "UPDATE config SET value = '1' WHERE name = 'synced'");
        // The in-memory config is set as well as the table row, because ExpectUnsynced checks
        // both.
        db_.GetConfig().synced = 1;
    }
    // Everything the record shows opens with this password; short fields stay under the record key.
    void ExpectOpensWith(const Text& password) {
        QvRecord record = RecordOf(uuid_);
        // The streamed password names the one that failed when the helper runs inside a loop.
        ASSERT_TRUE(db_.LoadRecord(record, password)) << U8(password);
        EXPECT_EQ(record.doc, u"The doc\nbody");
        EXPECT_EQ(record.url_account, u"user");
        EXPECT_EQ(record.url_password, u"pass");
        EXPECT_EQ(record.url, u"https://l.example");
        EXPECT_EQ(record.tags, u"tag1,");
        // The list title in record_headers is decrypted with the collection's record key, not the
        // password, so a lock leaves the first line "The doc" readable for the list.
        const Text key = db_.GetConfig().recordKey;
        EXPECT_EQ(CryptShortField(Utf8ToUtf16(Scalar("SELECT title FROM record_headers WHERE uuid = :uuid", uuid_)),
                                  key, false),
                  u"The doc");
    }
    // A lock action must take all four synced markers from the 1 set in SetUp back to 0: the
    // record, its header, the config row and the in-memory config.
    void ExpectUnsynced() {
        EXPECT_EQ(Scalar("SELECT synced FROM records WHERE uuid = :uuid", uuid_), "0");
        EXPECT_EQ(Scalar("SELECT synced FROM record_headers WHERE uuid = :uuid", uuid_), "0");
        EXPECT_EQ(Scalar("SELECT value FROM config WHERE name = 'synced'"), "0");
        EXPECT_EQ(db_.GetConfig().synced, 0);
    }
    // The header's locked column as text, "1" or "0".
    std::string Locked() { return Scalar("SELECT locked FROM record_headers WHERE uuid = :uuid", uuid_); }
    Text uuid_;
};

// One record goes through lock, change and unlock; each step is checked by which password opens
// it.
TEST_F(RecordPasswords, LockChangeUnlock) {
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"", u"first", u"the hint"));
    EXPECT_EQ(Locked(), "1");
    // A lock stores a mask of 22 characters in records.password_mask.
    EXPECT_EQ(Scalar("SELECT length(password_mask) FROM records WHERE uuid = :uuid", uuid_), "22");
    ExpectUnsynced();
    QvRecord noPassword = RecordOf(uuid_);
    // Without the password the load fails with kErrInvalidRecordPwd but still returns the hint, so
    // a caller can show it before asking again.
    EXPECT_FALSE(db_.LoadRecord(noPassword, u""));
    EXPECT_EQ(GetLastErrorCode(), kErrInvalidRecordPwd);
    EXPECT_EQ(noPassword.password_tip, u"the hint");
    ExpectOpensWith(u"first");

    // A change needs the current password; afterwards only the new one opens, and the first is
    // refused.
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"first", u"second", u"h2"));
    ExpectOpensWith(u"second");
    QvRecord old = RecordOf(uuid_);
    EXPECT_FALSE(db_.LoadRecord(old, u"first"));

    // Unlocking needs the old password and an empty new one: locked goes to "0", the mask to
    // empty, and the empty password then opens the record.
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"second", u"", u""));
    EXPECT_EQ(Locked(), "0");
    EXPECT_EQ(Scalar("SELECT password_mask FROM records WHERE uuid = :uuid", uuid_), "");
    ExpectOpensWith(u"");
}

// The codec caches keys per thread; this checks a record password leaves that cache when its
// collection closes, whether another collection is opened or the module is destroyed.
TEST_F(RecordPasswords, ClosingTheCollectionDropsTheCodecsKeys) {
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"", u"first", u"the hint"));
    ExpectOpensWith(u"first");
    QvRecord locked = RecordOf(uuid_);
    ASSERT_TRUE(db_.LoadRecord(locked, u"first"));
    // Loading with the password leaves it in this thread's cache.
    ASSERT_TRUE(ThreadHoldsCachedKey("first"));
    // Opening another collection closes this one: its record password goes (the new one's keys come).
    const std::string other = folder_ + "/other.qvdbx";
    ASSERT_TRUE(db_.CreateDatabase(Utf8ToUtf16(other)));
    ASSERT_TRUE(db_.OpenDatabase(Utf8ToUtf16(other), u""));
    EXPECT_FALSE(ThreadHoldsCachedKey("first"));
    {
        // A second module opens main.qvdbx; loading the same record with "first" puts the password
        // back in the cache.
        TDataModuleDb second;
        ASSERT_TRUE(second.OpenDatabase(PathOf("main.qvdbx"), u""));
        QvRecord record = RecordOf(uuid_);
        ASSERT_TRUE(second.LoadRecord(record, u"first"));
        ASSERT_TRUE(ThreadHoldsCachedKey("first"));
    }
    EXPECT_FALSE(ThreadHoldsCachedKey()) << "the module's end closes its collection";
}

TEST_F(RecordPasswords, RefusedRequestsChangeNothing) {
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"", u"pw", u""));
    // synced goes back to 1 after the lock, so a refused request that wrote anything would change
    // the snapshot below.
    Exec("UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1");
    // doc, mask and synced joined into one string make a single snapshot to compare against.
    const std::string before = Scalar("SELECT doc || password_mask || synced FROM records WHERE uuid = :uuid", uuid_);
    struct Case {
        const char16_t* oldPassword;
        const char16_t* newPassword;
    };
    // Against the "pw" lock, every one of these is refused as invalid-record-pwd: a wrong old
    // password with a new one, two empties, and a wrong old password with an empty new one.
    for (const Case& c : {Case{u"bad", u"x"}, Case{u"", u""}, Case{u"bad", u""}}) {
        prompt_.prompts.clear();
        EXPECT_FALSE(db_.SetRecordPassword(uuid_, c.oldPassword, c.newPassword, u"h"));
        EXPECT_TRUE(prompt_.Saw(u"invalid-record-pwd"));
    }
    EXPECT_EQ(Scalar("SELECT doc || password_mask || synced FROM records WHERE uuid = :uuid", uuid_), before);

    // A record that has no lock also refuses any non-empty old password.
    const Text other = Save(u"no password");
    prompt_.prompts.clear();
    EXPECT_FALSE(db_.SetRecordPassword(other, u"given", u"x", u""));
    EXPECT_TRUE(prompt_.Saw(u"invalid-record-pwd"));

    prompt_.prompts.clear();
    EXPECT_FALSE(db_.SetRecordPassword(u"tooshort", u"", u"x", u""));
    EXPECT_TRUE(prompt_.Saw(u"invalid-uuid"));
    prompt_.prompts.clear();
    EXPECT_FALSE(db_.SetRecordPassword(u"CCCCCCCCCCCCCCCCCCCCCC", u"", u"x", u""));
    EXPECT_TRUE(prompt_.prompts.empty());
}

// Each version of a locked record is under the record's password and mask, as the record is. The next lock
// action also takes in the versions that an older collection left under the collection key.
TEST_F(RecordPasswords, EveryVersionFollowsTheRecordsLock) {
    struct Step {
        const char16_t* oldPassword;
        const char16_t* newPassword;
        const char16_t* hint;
    };
    // Lock with "first", change to "second", then unlock, all on the same record.
    const Step steps[] = {{u"", u"first", u"h1"}, {u"first", u"second", u"h2"}, {u"second", u"", u""}};
    // The second pass puts the versions back under the record key after the lock, as an older
    // collection would leave them, so the next action must take them in.
    for (const bool olderCollection : {false, true}) {
        // Save creates the record; the two SaveRecord calls on it add two versions, holding the
        // first and second body.
        const Text uuid = Save(u"Plan\nfirst body", u"", u"user", u"pass");
        QvRecordEdit edit{uuid, u"", u"Plan\nfirst body", u"", u"user", u"pass"};
        ASSERT_TRUE(db_.SaveRecord(edit));
        edit.doc = u"Plan\nsecond body";
        ASSERT_TRUE(db_.SaveRecord(edit));
        // The raw versions under the record key, kept for PutBack in the older-collection pass.
        const std::vector<StoredVersion> unlocked = StoredVersions(uuid);
        ASSERT_EQ(unlocked.size(), 2u);
        for (const Step& step : steps) {
            const Text password = step.newPassword;
            SCOPED_TRACE(U8(password) + (olderCollection ? " in an older collection" : ""));
            ASSERT_TRUE(db_.SetRecordPassword(uuid, step.oldPassword, step.newPassword, step.hint));
            // In that pass the lock step is not checked: its versions are reset, and the checks
            // start with the change, which must take them in.
            if (olderCollection && Text(step.oldPassword).empty()) {
                PutBack(unlocked);  // it locked the record alone
                continue;
            }
            const Text& recordKey = db_.GetConfig().recordKey;
            // The expected key is the new password, or the record key once the unlock has run.
            const Text key = password.empty() ? recordKey : password;
            const std::string mask = Scalar("SELECT password_mask FROM records WHERE uuid = :uuid", uuid);
            const std::string tip = Scalar("SELECT password_tip FROM records WHERE uuid = :uuid", uuid);
            std::vector<Text> docs;
            // Every version must carry the record's current mask and tip, and decrypt under the
            // expected key to "user", "pass" and its doc.
            for (const StoredVersion& version : StoredVersions(uuid)) {
                EXPECT_EQ(version.mask, mask);
                EXPECT_EQ(version.tip, tip);
                EXPECT_EQ(CryptLongField(Utf8ToUtf16(version.login), key, false, false), u"user");
                EXPECT_EQ(CryptLongField(Utf8ToUtf16(version.password), key, false, false), u"pass");
                docs.push_back(CryptLongField(Utf8ToUtf16(version.doc), key, false, true));
                if (!password.empty()) {
                    // While the record is locked, the record key must not yield the same doc, so
                    // the version is not readable without the password.
                    EXPECT_NE(CryptLongField(Utf8ToUtf16(version.doc), recordKey, false, true), docs.back());
                }
            }
            EXPECT_EQ(docs, (std::vector<Text>{u"Plan\nfirst body", u"Plan\nsecond body"})) << "no version is lost";
        }
    }
}

// Only its own password reads a version that an older collection left under an earlier password: it stays
// as it is, through every lock action, and does not come back over the record's current lock.
TEST_F(RecordPasswords, AVersionUnderAnEarlierPasswordIsKeptAsItIs) {
    // Lock with "zero", then a save with that password adds one version under it.
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"", u"zero", u""));
    QvRecordEdit edit{uuid_, u"zero", u"The doc\nbody", u"https://l.example", u"user", u"pass"};
    ASSERT_TRUE(db_.SaveRecord(edit));
    const std::vector<StoredVersion> underZero = StoredVersions(uuid_);
    ASSERT_EQ(underZero.size(), 1u);
    // PutBack after the change leaves that version under "zero" while the record moves to "first".
    // The change to "second" must leave it byte for byte as it was.
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"zero", u"first", u""));
    PutBack(underZero);  // it changed the record's password alone
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"first", u"second", u""));
    EXPECT_EQ(StoredVersions(uuid_), underZero);

    // RestoreHistory checks the record's current password, so "zero" is refused.
    EXPECT_FALSE(db_.RestoreHistory(uuid_, underZero[0].id, u"zero")) << "the record's password is asked";

    // Bringing it back would move the whole record back to the earlier password.
    Exec("UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1");
    // Every column a restore could write in both tables, with the synced flags just reset to 1,
    // joined into one string.
    const std::string rowSql =
        "SELECT r.doc || r.url_account || r.password_mask || r.password_tip || r.synced || h.locked || h.synced "
        "FROM records r JOIN record_headers h ON h.uuid = r.uuid WHERE r.uuid = :uuid";
    const std::string row = Scalar(rowSql, uuid_);
    prompt_.prompts.clear();
    SetLastErrorCode(0);
    // Even the current password cannot bring the version back, since that would move the record
    // under "zero". The call fails with kErrInvalidRecordPwd and a prompt, and changes nothing.
    EXPECT_FALSE(db_.RestoreHistory(uuid_, underZero[0].id, u"second"));
    EXPECT_EQ(GetLastErrorCode(), kErrInvalidRecordPwd);
    EXPECT_TRUE(prompt_.Saw(u"invalid-record-pwd"));
    EXPECT_EQ(Scalar(rowSql, uuid_), row) << "nothing changed";
    EXPECT_EQ(StoredVersions(uuid_), underZero);
    ExpectOpensWith(u"second");
    QvRecord earlier = RecordOf(uuid_);
    // "zero" still does not open the record afterwards.
    EXPECT_FALSE(db_.LoadRecord(earlier, u"zero"));
}

// Versions a lock did not reach (an older build locked the row alone, or the sync put a peer's locked row
// over the local one) go under the record's lock once its password is given: by opening the record or by
// bringing back one of its versions. One under an earlier password stays as it is; none is lost.
TEST_F(RecordPasswords, GivingThePasswordBringsTheHistoryUnderTheLock) {
    const struct {
        const char* name;
        const char16_t* behindUnder;  // the key the versions left behind are under; empty: the record key
    } cases[] = {
        {"under the record key", u""},
        {"under the same password, an older mask", u"P"},
        {"under an earlier password", u"old"},
    };
    // Held once to show that the relocked versions no longer decrypt under the record key.
    const Text& recordKey = db_.GetConfig().recordKey;
    // The password is given either by LoadRecord or by RestoreHistory of the newest version; both
    // must relock the history.
    for (const bool byRestore : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (byRestore ? ", by a restore" : ", by an opening"));
            const Text behindUnder = c.behindUnder;
            const Text uuid = Save(u"Plan\nbody", u"", u"user", u"pass");
            QvRecordEdit edit{uuid, u"", u"Plan\nbody", u"", u"user", u"pass"};
            // For a non-empty behindUnder, the record is locked with that password and saved with
            // it twice, so both versions lie under it and that lock's mask.
            if (!behindUnder.empty()) {
                ASSERT_TRUE(db_.SetRecordPassword(uuid, u"", behindUnder, u"old hint"));
                edit.recordPassword = behindUnder;
            }
            ASSERT_TRUE(db_.SaveRecord(edit));
            ASSERT_TRUE(db_.SaveRecord(edit));
            const std::vector<StoredVersion> behind = StoredVersions(uuid);
            ASSERT_EQ(behind.size(), 2u);
            // Unlocking and then locking with "P" gives the "P" case the same password under a new
            // mask.
            if (!behindUnder.empty()) {
                ASSERT_TRUE(db_.SetRecordPassword(uuid, behindUnder, u"", u""));
            }
            ASSERT_TRUE(db_.SetRecordPassword(uuid, u"", u"P", u"the hint"));
            // PutBack returns both versions to their state before the relock, so the lock did not
            // reach them.
            PutBack(behind);
            const std::string mask = Scalar("SELECT password_mask FROM records WHERE uuid = :uuid", uuid);
            const std::string tip = Scalar("SELECT password_tip FROM records WHERE uuid = :uuid", uuid);

            if (byRestore) {
                // One under an earlier password is refused, and then nothing changes.
                EXPECT_EQ(db_.RestoreHistory(uuid, behind.back().id, u"P"), behindUnder != u"old");
                EXPECT_EQ(Scalar("SELECT password_mask FROM records WHERE uuid = :uuid", uuid), mask);
            } else {
                QvRecord record = RecordOf(uuid);
                ASSERT_TRUE(db_.LoadRecord(record, u"P"));
                EXPECT_EQ(record.doc, u"Plan\nbody");
            }
            const std::vector<StoredVersion> now = StoredVersions(uuid);
            ASSERT_EQ(now.size(), behind.size()) << "no version is lost";
            // Versions under "old" stay byte for byte; "P" cannot read them, so they are neither
            // relocked nor dropped.
            if (behindUnder == u"old") {
                EXPECT_EQ(now, behind) << "only its own password reads it";
                continue;
            }
            // Each other version now carries the record's mask and tip, decrypts under "P", and no
            // longer decrypts under the record key.
            for (const StoredVersion& version : now) {
                EXPECT_EQ(version.mask, mask);
                EXPECT_EQ(version.tip, tip);
                EXPECT_EQ(CryptLongField(Utf8ToUtf16(version.doc), u"P", false, true), u"Plan\nbody");
                EXPECT_EQ(CryptLongField(Utf8ToUtf16(version.login), u"P", false, false), u"user");
                EXPECT_EQ(CryptLongField(Utf8ToUtf16(version.password), u"P", false, false), u"pass");
                EXPECT_NE(CryptLongField(Utf8ToUtf16(version.doc), recordKey, false, true), u"Plan\nbody");
            }
            QvRecord record = RecordOf(uuid);
            ASSERT_TRUE(db_.LoadRecord(record, u"P"));
            EXPECT_EQ(record.doc, u"Plan\nbody");
        }
    }
}

// If relocking the history fails during an opening, the opening still succeeds. The versions stay
// behind and are relocked at a later opening.
TEST_F(RecordPasswords, AHistoryThatCannotBeRelockedStillLetsTheRecordOpen) {
    QvRecordEdit edit{uuid_, u"", u"The doc\nbody", u"https://l.example", u"user", u"pass"};
    ASSERT_TRUE(db_.SaveRecord(edit));
    const std::vector<StoredVersion> behind = StoredVersions(uuid_);
    ASSERT_TRUE(db_.SetRecordPassword(uuid_, u"", u"P", u""));
    PutBack(behind);
    // This trigger aborts every update of record_backups, so the relock fails while the record row
    // itself loads.
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON record_backups BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    prompt_.prompts.clear();
    ExpectOpensWith(u"P");
    EXPECT_TRUE(prompt_.prompts.empty()) << "the opening succeeded";
    // The failed relock leaves no transaction open.
    EXPECT_FALSE(db_.Connection().InTransaction());
    EXPECT_EQ(StoredVersions(uuid_), behind);
    Exec("DROP TRIGGER refuse");
    ExpectOpensWith(u"P");
    // With the trigger gone, the next opening relocks the one version, which now carries the
    // record's mask.
    ASSERT_EQ(StoredVersions(uuid_).size(), 1u);
    EXPECT_EQ(StoredVersions(uuid_)[0].mask, Scalar("SELECT password_mask FROM records WHERE uuid = :uuid", uuid_));
}

// When a lock cannot update the history, it is refused as a whole: a prompt, the snapshot, locked
// "0" and the versions unchanged, and the record still opens with no password.
TEST_F(RecordPasswords, ALockThatCannotReachTheHistoryChangesNothing) {
    QvRecordEdit edit{uuid_, u"", u"The doc\nbody", u"https://l.example", u"user", u"pass"};
    ASSERT_TRUE(db_.SaveRecord(edit));
    Exec("UPDATE records SET synced = 1; UPDATE record_headers SET synced = 1");
    const std::string before = Scalar("SELECT doc || password_mask || synced FROM records WHERE uuid = :uuid", uuid_);
    const std::vector<StoredVersion> versions = StoredVersions(uuid_);
    Exec("CREATE TRIGGER refuse BEFORE UPDATE ON record_backups BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    prompt_.prompts.clear();
    EXPECT_FALSE(db_.SetRecordPassword(uuid_, u"", u"pw", u""));
    EXPECT_FALSE(prompt_.prompts.empty());
    EXPECT_EQ(Scalar("SELECT doc || password_mask || synced FROM records WHERE uuid = :uuid", uuid_), before);
    EXPECT_EQ(Locked(), "0");
    EXPECT_EQ(StoredVersions(uuid_), versions);
    ExpectOpensWith(u"");
}

}  // namespace
}  // namespace qv::test
