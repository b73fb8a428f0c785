/*
 * Tests the data-service exchange: the sync-state check (GET recordheaders/synced/<syncedAt>) and
 * the sync POST against StandInService's scripted answers. Each test scripts an answer, calls the
 * module, waits with Settle, and then checks the workbench calls in log_, the synced mark and
 * syncedAt in the config, and what the service received. A local change still waiting to be sent
 * keeps the mark at 0 even when the service has nothing new. Failures either before sending or
 * while handling an answer end without leaving NetBusy set.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "cloud/JsonBody.h"
#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

class SyncExchangeTest : public CloudFixture {
protected:
    void SetUp() override {
        CloudFixture::SetUp();
        SignIn();
        Bind(Utf8ToUtf16(service_->Origin()));
    }
};

TEST_F(SyncExchangeTest, SyncStateMarksTheCollectionInMemory) {
    const struct {
        const char* body;
        int synced;
        const char* flag;
    } cases[] = {
        {"{\"counts\":0}", 1, "syncflag 0"},     {"{\"counts\":-3}", 1, "syncflag 0"},
        {"{\"counts\":1}", 0, "syncflag 1"},     {"{}", 1, "syncflag 0"},
        {"{\"counts\":\"4\"}", 0, "syncflag 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        log_.Clear();
        db_->GetConfig().synced = 1 - c.synced;
        service_->Script("GET", "/api/a/recordheaders/synced/0", {200, {}, c.body});
        Net().RequestRemoteChanges();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Calls(), std::vector<std::string>{c.flag});
        EXPECT_EQ(db_->GetConfig().synced, c.synced);
    }
    // Not JSON: ignored.
    log_.Clear();
    // A body that is not JSON leads to no workbench call at all.
    service_->Script("GET", "/api/a/recordheaders/synced/0", {200, {}, "counts=1"});
    Net().RequestRemoteChanges();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(log_.offMainThread, 0);
}

TEST_F(SyncExchangeTest, TheMarkStaysWhileALocalChangeWaitsAndGoesOnceItIsSent) {
    for (const std::string change : {"record", "tag", "deletion"}) {
        SCOPED_TRACE(change);
        // A made-up uuid of 22 copies of the change's first letter; the record case replaces it
        // with the uuid that SaveRecord assigned.
        std::string uuid(22, change[0]);
        if (change == "record") {
            QvRecordEdit record;
            record.doc = u"typed, not yet sent";
            ASSERT_TRUE(db_->SaveRecord(record));
            uuid = U8(record.uuid);
            // Empties the tags and deletes tables, so the saved record is the only change that is
            // waiting.
            db_->Connection().ExecuteScript("DELETE FROM tags; DELETE FROM deletes");
        } else if (change == "tag") {
            db_->Connection().ExecuteScript("INSERT INTO tags (uuid, title, synced) VALUES ('" + uuid + "', 'x', 0)");
        } else {
            db_->Connection().ExecuteScript("INSERT INTO deletes (uuid, type) VALUES ('" + uuid + "', 0)");
        }
        // The service has nothing new: the mark stays for the change waiting here.
        const std::string resource = "/api/a/recordheaders/synced/" + std::to_string(db_->GetConfig().syncedAt);
        // counts 0 with a change still waiting still gives "syncflag 1" and leaves synced at 0.
        service_->Script("GET", resource, {200, {}, "{\"counts\":0}"});
        db_->GetConfig().synced = 1;
        log_.Clear();
        Net().RequestRemoteChanges();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Calls(), std::vector<std::string>{"syncflag 1"});
        EXPECT_EQ(db_->GetConfig().synced, 0);

        // Sent and taken by the service: the next check clears it.
        ASSERT_FALSE(db_->MakeSyncRequest().empty());
        // An answer that moves synced_at 10 later and lists the uuid, in single quotes, as a
        // synced client record and tag. The next check expects "syncflag 0" in all three cases, so
        // after this answer no change is waiting.
        ASSERT_TRUE(db_->ApplySync("{\"synced_at\":" + std::to_string(db_->GetConfig().syncedAt + 10) +
                                   ",\"synced_client_records\":\"'" + uuid + "'\",\"synced_client_tags\":\"'" +
                                   uuid + "'\"}"));
        // The next path uses the advanced syncedAt, so the check asks from the new time and not
        // from the old one.
        const std::string next = "/api/a/recordheaders/synced/" + std::to_string(db_->GetConfig().syncedAt);
        service_->Script("GET", next, {200, {}, "{\"counts\":0}"});
        log_.Clear();
        Net().RequestRemoteChanges();
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Calls(), std::vector<std::string>{"syncflag 0"});
        EXPECT_EQ(db_->GetConfig().synced, 1);
    }
    EXPECT_EQ(log_.offMainThread, 0);
}

TEST_F(SyncExchangeTest, SyncStateAsksFromTheLastSyncTime) {
    // -2 read as an unsigned 32-bit value is 4294967296 − 2 = 4294967294, which is the number the
    // path must carry.
    db_->GetConfig().syncedAt = -2;  // read as unsigned
    service_->Script("GET", "/api/a/recordheaders/synced/4294967294", {200, {}, "{}"});
    Net().RequestRemoteChanges();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(service_->RequestsTo("/api/a/recordheaders/synced/4294967294").size(), 1u);
    // LastDataResource holds the path without the "/api/a/" prefix.
    EXPECT_EQ(Net().LastDataResource(), "recordheaders/synced/4294967294");
}

// The record holds non-ASCII text. The body sent must equal EncodeJsonBody of the store's own
// body, with every byte in 32..127. The 409 answer ends in "upgrade", and its body is kept as the
// workbench's lastUpgrade.
TEST_F(SyncExchangeTest, SyncPostsTheStoreBodyAsAscii) {
    QvRecordEdit record;
    record.doc = u"# \u4E2D\u6587 title\nbody \u00e9";
    ASSERT_TRUE(db_->SaveRecord(record));
    service_->Script("POST", "/api/a/recordheaders/sync", {409, {}, "new-session"});
    Net().RequestSync();
    ASSERT_TRUE(Settle());
    const auto sent = service_->RequestsTo("/api/a/recordheaders/sync");
    ASSERT_EQ(sent.size(), 1u);
    rapidjson::Document expected;
    const std::string built = db_->MakeSyncRequest();
    expected.Parse(built.c_str());
    EXPECT_EQ(sent[0].body, EncodeJsonBody(expected));
    for (unsigned char c : sent[0].body) EXPECT_TRUE(c >= 32 && c <= 127);
    EXPECT_EQ(sent[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "upgrade"}));
    EXPECT_EQ(workbench_.lastUpgrade, u"new-session");
    EXPECT_EQ(Net().LastDataResource(), "recordheaders/sync");
}

TEST_F(SyncExchangeTest, ABodyThatCannotBeBuiltIsShownAndNothingIsSent) {
    QvRecordEdit record;
    record.doc = u"waits for the sync";
    ASSERT_TRUE(db_->SaveRecord(record));
    // The records query fails: a body without the records would report a finished sync.
    db_->Connection().ExecuteScript("ALTER TABLE record_headers RENAME TO unreadable");
    Net().RequestSync();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(service_->RequestsTo("/api/a/recordheaders/sync").empty());
    // Only the prompt is shown: there is no "busy 1", because the failure comes before anything is
    // sent.
    EXPECT_EQ(Calls(), std::vector<std::string>{"prompt msgSyncBodyFailed"});
    EXPECT_FALSE(NetBusy.load());

    // Once the body can be built the same sync goes out, with the record.
    db_->Connection().ExecuteScript("ALTER TABLE unreadable RENAME TO record_headers");
    log_.Clear();
    service_->Script("POST", "/api/a/recordheaders/sync", {409, {}, "new-session"});
    Net().RequestSync();
    ASSERT_TRUE(Settle());
    const auto sent = service_->RequestsTo("/api/a/recordheaders/sync");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find(U8(record.uuid)), std::string::npos);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "upgrade"}));
}

// After the check the mark in memory is 1. Reopening the database reads 0 back, so the check
// changed the mark in memory only.
TEST_F(SyncExchangeTest, ReopeningTakesTheStoredSyncedMark) {
    service_->Script("GET", "/api/a/recordheaders/synced/0", {200, {}, "{\"counts\":0}"});
    Net().RequestRemoteChanges();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(db_->GetConfig().synced, 1);
    // The module is dropped before the database is reopened.
    net_.reset();
    ASSERT_TRUE(db_->OpenDatabase(Utf8ToUtf16((dir_ / "main.qvdbx").string()), Text()));
    EXPECT_EQ(db_->GetConfig().synced, 0);
}

TEST_F(SyncExchangeTest, HandlerFailureEndsInTheErrorCompletion) {
    // On the worker: a count that is no integer.
    service_->Script("GET", "/api/a/recordheaders/synced/0", {200, {}, "{\"counts\":true}"});
    Net().RequestRemoteChanges();
    ASSERT_TRUE(Settle());
    // Only the error completion's "busy 0": the sync-state check sets no indicator and gives no
    // "syncflag" call here.
    EXPECT_EQ(Calls(), std::vector<std::string>{"busy 0"});

    // On the main thread: the workbench fails while applying.
    log_.Clear();
    // The workbench throws inside finishsync; the second "busy 0" is the error completion that
    // follows it.
    workbench_.onFinishSync = [](const std::string&) { throw std::runtime_error("disk full"); };
    service_->Script("POST", "/api/a/recordheaders/sync", {200, {}, "{}"});
    Net().RequestSync();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "finishsync", "busy 0"}));
    EXPECT_FALSE(NetBusy.load());
}

}  // namespace
}  // namespace qv::test
