/*
 * Checks how the config table of a collection becomes the in-memory `QvDbConfig`: the defaults of
 * a new collection, the `db_ver` row that decides whether a file opens at all, exact matching of
 * row names, login and sign-out written through to the rows, and the `synced` mark across a save
 * and a reopen. Each test starts from `OpenNew`, changes rows with raw SQL through the fixture,
 * then reopens with `OpenDatabase` so that the loaded config shows what was stored rather than
 * what was kept in memory.
 */
#include "tests/store/StoreFixture.h"

namespace qv::test {
namespace {

using Config = StoreTest;

// A brand-new collection opens with version 19, nothing synced, every account and notebook field
// empty, a session value of exactly 43 characters and a non-empty record key.
TEST_F(Config, NewCollectionLoads) {
    OpenNew();
    const QvDbConfig& config = db_.GetConfig();
    EXPECT_TRUE(config.opened);
    EXPECT_EQ(config.dbVer, 19);
    EXPECT_EQ(config.synced, 0);
    EXPECT_EQ(config.syncedAt, 0);
    EXPECT_GT(config.createdAt, 1600000000);
    EXPECT_TRUE(config.server.empty() && config.token.empty() && config.notebookUuid.empty() &&
                config.notebookTitle.empty() && config.nickname.empty());
    EXPECT_EQ(config.session.size(), 43u);
    EXPECT_FALSE(config.recordKey.empty());
}

// One row of the version table. A null `value` deletes the `db_ver` row instead of writing it;
// `versionTooLow` expects both the `db-version-too-low` prompt and its error code.
struct VersionCase {
    const char* value;
    bool opens;
    bool versionTooLow;
};

class ConfigVersions : public StoreTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(ConfigVersions, OpenFollowsTheSchemaVersion) {
    const VersionCase& c = GetParam();
    OpenNew();
    if (c.value == nullptr) {
        Exec("DELETE FROM config WHERE name = 'db_ver'");
    } else {
        db_.Connection().Prepare("UPDATE config SET value = :v WHERE name = 'db_ver'").Bind(":v", c.value).Run();
    }
    // The fixture's connection is closed first, so that the second module below is the only one
    // holding the file.
    db_.Connection().Close();
    // A module of its own, which had nothing open before: whether the file opens shows in its state.
    TDataModuleDb store(StoreSinks{&prompt_});
    // Cleared beforehand, so that a 0 afterwards shows the open itself set no code.
    SetLastErrorCode(0);
    EXPECT_EQ(store.OpenDatabase(PathOf("main.qvdbx"), u""), c.opens);
    EXPECT_EQ(store.IsOpened(), c.opens);
    EXPECT_EQ(prompt_.Saw(u"db-version-too-low"), c.versionTooLow);
    EXPECT_EQ(GetLastErrorCode(), c.versionTooLow ? kErrDbVersionTooLow : 0);
    // A version that opens nothing and is not too low failed in conversion, and that failure must
    // still reach the user as some prompt.
    if (!c.opens && !c.versionTooLow) {
        EXPECT_FALSE(prompt_.prompts.empty()) << "conversion failure shown";
    }
}

// Versions 17 and a missing row are too low; 18 and 19 open; a non-numeric value is refused
// without counting as too low.
INSTANTIATE_TEST_SUITE_P(Table, ConfigVersions,
                         ::testing::Values(VersionCase{"17", false, true}, VersionCase{"18", true, false},
                                           VersionCase{"19", true, false}, VersionCase{nullptr, false, true},
                                           VersionCase{"nineteen", false, false}));

// Row names are matched exactly, so a row named `Server` never fills the `server` field.
TEST_F(Config, NameInAnotherCaseIsNotAKey) {
    OpenNew();
    Exec("INSERT INTO config (type, name, value) VALUES (1, 'Server', 'https://x.invalid')");
    ASSERT_TRUE(db_.OpenDatabase(PathOf("main.qvdbx"), u""));
    EXPECT_TRUE(db_.GetConfig().server.empty());
}

// `ConfigLogin` writes the token and nickname to their rows, including non-ASCII text. Sign-out
// clears the token and server both in memory and in the rows, while the notebook fields and the
// nickname survive a reopen.
TEST_F(Config, LoginAndSignOutKeepRowAndFieldEqual) {
    OpenNew();
    db_.ConfigLogin(u"tok-\u4e2d", u"nick");
    db_.Connection().Prepare("UPDATE config SET value = 'srv' WHERE name = 'server'").Run();
    Exec("UPDATE config SET value = 'nb' WHERE name = 'notebook_uuid';"
         "UPDATE config SET value = 'Title' WHERE name = 'notebook_title'");
    ASSERT_TRUE(db_.OpenDatabase(PathOf("main.qvdbx"), u""));
    EXPECT_EQ(db_.GetConfig().token, u"tok-\u4e2d");
    EXPECT_EQ(db_.GetConfig().nickname, u"nick");
    db_.ConfigSignOut();
    EXPECT_TRUE(db_.GetConfig().token.empty());
    EXPECT_TRUE(db_.GetConfig().server.empty());
    ASSERT_TRUE(db_.OpenDatabase(PathOf("main.qvdbx"), u""));
    const QvDbConfig& config = db_.GetConfig();
    EXPECT_TRUE(config.token.empty());
    EXPECT_TRUE(config.server.empty());
    EXPECT_EQ(config.notebookUuid, u"nb");
    EXPECT_EQ(config.notebookTitle, u"Title");
    EXPECT_EQ(config.nickname, u"nick");
    EXPECT_EQ(config.synced, 0);
}

// A `synced` value of 1 is read back on open; after a save, the stored row reads 0.
TEST_F(Config, UnsyncedMarkSurvivesARestart) {
    OpenNew();
    Exec("UPDATE config SET value = '1' WHERE name = 'synced'");
    ASSERT_TRUE(db_.OpenDatabase(PathOf("main.qvdbx"), u""));
    EXPECT_EQ(db_.GetConfig().synced, 1);
    Save(u"changed");
    ASSERT_TRUE(db_.OpenDatabase(PathOf("main.qvdbx"), u""));
    EXPECT_EQ(db_.GetConfig().synced, 0);
}

}  // namespace
}  // namespace qv::test
