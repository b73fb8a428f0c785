// Re-keying: everything reads under the new key after reopening, locked fields stay byte for byte,
// and a failure at any row leaves the data and the config under the old key.
#include "store/collection/QvData.h"
#include "tests/bulk/BulkFixture.h"

namespace qv::test {
namespace {

class RenewTest : public BulkFixture {
protected:
    // Adds a plain record, a locked record and one with a non-ASCII title, backups for the first
    // two, and two tags. Re-keying then has records, headers, backups and tags to rewrite.
    void Fill() {
        uuid_ = AddRecord(*db_, PlainRecord{.title = u"Bank",
                                            .url = u"https://bank.example",
                                            .tip = u"hint",
                                            .login = u"me",
                                            .password = u"pw",
                                            .doc = u"Bank\nnotes",
                                            .tags = u"money,"});
        locked_ = AddRecord(*db_,
                            PlainRecord{.title = u"Secret",
                                        .url = u"https://s.example",
                                        .locked = true,
                                        .tip = u"h",
                                        .login = u"l",
                                        .password = u"p",
                                        .doc = u"hidden",
                                        .tags = u"x,"},
                            1);
        AddRecord(*db_, PlainRecord{.title = u"\u4E2D\u6587", .doc = u"\u5185\u5BB9"});
        AddBackup(*db_, uuid_, PlainRecord{.title = u"Bank v1", .login = u"old", .doc = u"old notes"});
        AddBackup(*db_, locked_, PlainRecord{.title = u"Secret v1", .locked = true, .doc = u"old hidden"});
        AddTag(*db_, u"money");
        AddTag(*db_, u"x");
    }

    // Reads the stored columns of the locked record, and of the backups with a nonempty
    // password_mask, as they sit in the table. Comparing the string before and after checks that
    // re-keying leaves these fields byte for byte. The '|' separators make any shift of content
    // between fields change the result.
    std::string LockedLongFields(TDataModuleDb& db) {
        return TextScalar(db, "SELECT doc || '|' || url_account || '|' || url_password FROM records WHERE uuid = '" +
                                  locked_ + "'") +
               TextScalar(db,
                          "SELECT group_concat(doc || url_account || url_password) FROM record_backups "
                          "WHERE password_mask <> ''");
    }

    std::string uuid_, locked_;
};

TEST_F(RenewTest, SelectNotebookReenciphersEverythingUnderTheNewSession) {
    Fill();
    const auto records = ReadRecords(*db_);
    const auto backups = ReadBackups(*db_);
    const auto tags = ReadTagTitles(*db_);
    const std::string lockedBefore = LockedLongFields(*db_);
    // Takes a snapshot of the synced values of headers and records, which must come through
    // re-keying unchanged.
    const std::string syncedBefore = TextScalar(*db_,
                                                "SELECT group_concat(synced) FROM (SELECT synced FROM "
                                                "record_headers UNION ALL SELECT synced FROM records)");
    // Lowers db_ver in the table only. After SelectNotebook and a reopen it must still read 18,
    // unlike RenewKey below, which writes 19.
    Exec(*db_, "UPDATE config SET value = '18' WHERE name = 'db_ver'");
    const Text oldKey = db_->GetConfig().recordKey;
    const Text session = MakeSessionKey();

    ASSERT_TRUE(db_->SelectNotebook(u"token", u"data.example", session, u"nb-uuid", u"Notebook"));
    EXPECT_EQ(db_->GetConfig().recordKey, DeriveRecordKey(session));
    EXPECT_NE(db_->GetConfig().recordKey, oldKey);
    EXPECT_EQ(db_->GetConfig().notebookTitle, u"Notebook");
    // Closing the store here means the reopened one sees only what reached the file.
    db_.reset();

    auto db = Reopen("main.qvdbx");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->GetConfig().session, session);
    EXPECT_EQ(db->GetConfig().token, u"token");
    EXPECT_EQ(db->GetConfig().server, u"data.example");
    EXPECT_EQ(db->GetConfig().notebookUuid, u"nb-uuid");
    EXPECT_EQ(db->GetConfig().dbVer, 18);
    EXPECT_EQ(ReadRecords(*db), records);
    EXPECT_EQ(ReadBackups(*db), backups);
    EXPECT_EQ(ReadTagTitles(*db), tags);
    EXPECT_EQ(LockedLongFields(*db), lockedBefore);
    EXPECT_EQ(TextScalar(*db,
                         "SELECT group_concat(synced) FROM (SELECT synced FROM record_headers UNION ALL "
                         "SELECT synced FROM records)"),
              syncedBefore);
    // The search columns titleex and urlex must be recomputed with the new record key, not copied
    // from the old one.
    const Text& key = db->GetConfig().recordKey;
    EXPECT_EQ(TextScalar(*db, "SELECT titleex FROM record_headers WHERE uuid = '" + uuid_ + "'"),
              Utf16ToUtf8(EncodeTitleForSearch(u"Bank", key)));
    EXPECT_EQ(TextScalar(*db, "SELECT urlex FROM record_headers WHERE uuid = '" + uuid_ + "'"),
              Utf16ToUtf8(EncodeUrlForSearch(u"https://bank.example", key)));
}

TEST_F(RenewTest, RenewKeyWritesTheSessionAndSchemaVersion) {
    Fill();
    const auto records = ReadRecords(*db_);
    Exec(*db_, "UPDATE config SET value = '18' WHERE name = 'db_ver'");
    // The in-memory value is lowered too, so the rise to 19 can only come from RenewKey.
    db_->GetConfig().dbVer = 18;
    const Text session = MakeSessionKey();
    ASSERT_TRUE(db_->RenewKey(session));
    EXPECT_EQ(db_->GetConfig().dbVer, 19);
    EXPECT_EQ(db_->GetConfig().session, session);
    EXPECT_EQ(ReadRecords(*db_), records);
    db_.reset();
    auto db = Reopen("main.qvdbx");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->GetConfig().dbVer, 19);
    EXPECT_EQ(db->GetConfig().session, session);
    EXPECT_EQ(ReadRecords(*db), records);
}

// A collection with no records still has a tag to re-encipher.
TEST_F(RenewTest, ACollectionWithOnlyTagsReKeysItsTags) {
    AddTag(*db_, u"alone");
    ASSERT_TRUE(db_->RenewKey(MakeSessionKey()));
    EXPECT_EQ(ReadTagTitles(*db_), std::vector<Text>{u"alone"});
}

TEST_F(RenewTest, AFailureAtAnyRowLeavesEverythingUnderTheOldKey) {
    Fill();
    const QvDbConfig config = db_->GetConfig();
    // Each case installs a trigger that aborts an update on a different target: tags, backups, or
    // the qvsession config row. The reason field holds the text the failure message must carry.
    struct Case {
        const char* trigger;
        const char16_t* reason;
    } cases[] = {
        {"CREATE TRIGGER refuse BEFORE UPDATE ON tags BEGIN SELECT RAISE(ABORT, 'refused'); END;", u"refused"},
        {"CREATE TRIGGER refuse BEFORE UPDATE ON record_backups BEGIN SELECT RAISE(ABORT, 'refused'); END;",
         u"refused"},
        {"CREATE TRIGGER refuse BEFORE UPDATE ON config WHEN NEW.name = 'qvsession' "
         "BEGIN SELECT RAISE(ABORT, 'config refused'); END;",
         u"config refused"},
    };
    // Both ways of re-keying say that it failed and why.
    for (const auto& c : cases) {
        Exec(*db_, c.trigger);
        const std::string before = Dump(*db_);
        prompt_.messages.clear();
        // RenewKey and then SelectNotebook must both fail, leaving the dump and the in-memory
        // session, record key and token as they were.
        EXPECT_FALSE(db_->RenewKey(MakeSessionKey())) << c.trigger;
        EXPECT_EQ(Dump(*db_), before);
        EXPECT_EQ(db_->GetConfig().session, config.session);
        EXPECT_EQ(db_->GetConfig().recordKey, config.recordKey);
        EXPECT_FALSE(db_->SelectNotebook(u"t", u"s", MakeSessionKey(), u"n", u"T"));
        EXPECT_EQ(Dump(*db_), before);
        EXPECT_EQ(db_->GetConfig().token, config.token);
        const KeyedMessage failed{kMsgRekeyFailed, {c.reason}};
        // Each of the two calls reports kMsgRekeyFailed with the trigger's text, giving exactly
        // two messages.
        EXPECT_EQ(prompt_.messages, (std::vector<KeyedMessage>{failed, failed})) << c.trigger;
        // The trigger is dropped so the next case meets only its own.
        Exec(*db_, "DROP TRIGGER refuse");
    }
    // A failed load leaves everything too, and an unusable session is refused before anything is written.
    const std::string before = Dump(*db_);
    prompt_.messages.clear();
    // The unusable session produces the first message and leaves the dump untouched.
    EXPECT_FALSE(db_->RenewKey(u"not a session"));
    EXPECT_EQ(Dump(*db_), before);
    // With tags renamed, loading fails before any write, and the second message carries the SQLite
    // error text.
    Exec(*db_, "ALTER TABLE tags RENAME TO tags_away");
    EXPECT_FALSE(db_->RenewKey(MakeSessionKey()));
    Exec(*db_, "ALTER TABLE tags_away RENAME TO tags");
    ASSERT_EQ(prompt_.messages.size(), 2u);
    EXPECT_EQ(prompt_.messages[1], (KeyedMessage{kMsgRekeyFailed, {u"no such table: tags"}}));
    EXPECT_EQ(Dump(*db_), before);
    // No transaction is left open after the failures.
    EXPECT_FALSE(db_->Connection().InTransaction());
}

}  // namespace
}  // namespace qv::test
