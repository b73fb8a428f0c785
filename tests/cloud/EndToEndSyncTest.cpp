// Two collections bound to one notebook of the stand-in data service exchange records, tags and
// deletions through it.
#include <gtest/gtest.h>

#include <map>

#include "codec/CodecEntryPoints.h"
#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

const std::string kTokenA(120, 'a');
const std::string kTokenB(120, 'b');
const Text kShared = u"NotebookShared-0123456";  // 22 characters

class EndToEndSyncTest : public CloudFixture {
public:
    struct Side {
        std::unique_ptr<TDataModuleDb> own;
        TDataModuleDb* db = nullptr;
        std::unique_ptr<FakeWorkbench> workbench;
        std::unique_ptr<TDataModuleNet> net;
    };

    void SetUp() override {
        CloudFixture::SetUp();
        session_ = MakeSessionKey();
        service_->AddNotebook(U8(kShared), U8(session_));
        service_->AddDataClient(kTokenA, U8(kShared));
        service_->AddDataClient(kTokenB, U8(kShared));
        a_.db = db_.get();
        b_.own = NewCollection("b.qvdbx");
        b_.db = b_.own.get();
        Attach(a_, kTokenA);
        Attach(b_, kTokenB);
    }
    void TearDown() override {
        a_.net.reset();
        b_.net.reset();
        CloudFixture::TearDown();
        b_.own.reset();
    }

    void Attach(Side& side, const std::string& token) {
        ASSERT_TRUE(
            side.db->SelectNotebook(Utf8ToUtf16(token), Utf8ToUtf16(service_->Origin()), session_, kShared, u"Shared"));
        side.workbench = std::make_unique<FakeWorkbench>(log_);
        TDataModuleDb* db = side.db;
        side.workbench->onFinishSync = [db](const std::string& answer) { EXPECT_TRUE(db->ApplySync(answer)); };
        side.net = std::make_unique<TDataModuleNet>(*side.db, *side.workbench, poster_, Settings());
    }

    void Sync(Side& side) {
        log_.Clear();
        side.net->RequestSync();
        ASSERT_TRUE(poster_.Settle(*side.net));
        EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "finishsync"}));
        EXPECT_EQ(side.db->GetConfig().synced, 1);
    }

    static Text Save(TDataModuleDb& db, const Text& doc, const Text& uuid = {}, const Text& login = {}) {
        QvRecordEdit edit;
        edit.uuid = uuid;
        edit.doc = doc;
        edit.login = login;
        edit.password = u"pw-" + doc.substr(0, 3);
        EXPECT_TRUE(db.SaveRecord(edit));
        return edit.uuid;
    }

    // Every record's deciphered header title and document, by identifier.
    static std::map<std::string, std::pair<Text, Text>> Records(TDataModuleDb& db) {
        std::map<std::string, std::pair<Text, Text>> out;
        std::vector<std::pair<std::string, Text>> titles;
        {
            Statement row = db.Connection().Prepare("SELECT uuid, title FROM record_headers");
            while (row.Step()) {
                titles.emplace_back(std::string(row.TextView(0)),
                                    CryptShortField(Utf8ToUtf16(row.TextView(1)), db.GetConfig().recordKey, false));
            }
        }
        for (const auto& [uuid, title] : titles) {
            QvRecord record;
            record.uuid = Utf8ToUtf16(uuid);
            EXPECT_TRUE(db.LoadRecord(record, Text()));
            out[uuid] = {title, record.doc};
        }
        return out;
    }

    static std::vector<Text> TagTitles(TDataModuleDb& db) {
        std::vector<Text> titles;
        Statement row = db.Connection().Prepare("SELECT title FROM tags ORDER BY title");
        while (row.Step())
            titles.push_back(CryptShortField(Utf8ToUtf16(row.TextView(0)), db.GetConfig().recordKey, false));
        return titles;
    }

    Text session_;
    Side a_, b_;
};

TEST_F(EndToEndSyncTest, RecordsTagsAndDeletionsTravelBetweenCollections) {
    const Text first = Save(*a_.db, u"# First \u4E2D\n\nalpha", {}, u"ann");
    const Text second = Save(*a_.db, u"# Second\n\nbeta");
    Text tags;
    ASSERT_TRUE(a_.db->UpdateRecordTag(first, u"work", tags, true));
    Sync(a_);

    log_.Clear();
    b_.net->RequestRemoteChanges();
    ASSERT_TRUE(poster_.Settle(*b_.net));
    EXPECT_EQ(Calls(), std::vector<std::string>{"syncflag 1"});

    Sync(b_);
    auto onB = Records(*b_.db);
    ASSERT_EQ(onB.size(), 2u);
    EXPECT_EQ(onB[U8(first)], (std::pair<Text, Text>{u"First \u4E2D", u"# First \u4E2D\n\nalpha"}));
    EXPECT_EQ(onB[U8(second)].second, u"# Second\n\nbeta");
    QvRecord loaded;
    loaded.uuid = first;
    ASSERT_TRUE(b_.db->LoadRecord(loaded, Text()));
    EXPECT_EQ(loaded.url_account, u"ann");
    EXPECT_EQ(loaded.url_password, u"pw-# F");
    EXPECT_EQ(loaded.tags, u"work,");
    EXPECT_EQ(TagTitles(*b_.db), std::vector<Text>{u"work"});
    EXPECT_EQ(Records(*a_.db), onB);

    std::string tagUuid;
    {
        Statement row = b_.db->Connection().Prepare("SELECT uuid FROM tags");
        ASSERT_TRUE(row.Step());
        tagUuid = std::string(row.TextView(0));
    }
    ASSERT_TRUE(b_.db->DeleteItem(second, true));
    ASSERT_TRUE(b_.db->DeleteItem(Utf8ToUtf16(tagUuid), false));
    Sync(b_);
    Sync(a_);
    EXPECT_EQ(Records(*a_.db).count(U8(second)), 0u);
    EXPECT_TRUE(TagTitles(*a_.db).empty());
    EXPECT_EQ(Records(*a_.db), Records(*b_.db));
    EXPECT_EQ(service_->NotebookState(U8(kShared)).records.count(U8(second)), 0u);
}

TEST_F(EndToEndSyncTest, ChangedOnBothSidesGivesALocalCopy) {
    const Text shared = Save(*a_.db, u"# Shared\n\nstart");
    Sync(a_);
    Sync(b_);

    Save(*a_.db, u"# Shared\n\nfrom A", shared);
    Save(*b_.db, u"# Shared\n\nfrom B", shared);
    Sync(a_);
    Sync(b_);

    const auto onB = Records(*b_.db);
    ASSERT_EQ(onB.size(), 2u);
    EXPECT_EQ(onB.at(U8(shared)), (std::pair<Text, Text>{u"Shared", u"# Shared\n\nfrom A"}));
    std::pair<Text, Text> copy;
    for (const auto& [uuid, record] : onB) {
        if (uuid != U8(shared)) copy = record;
    }
    EXPECT_EQ(copy, (std::pair<Text, Text>{u"Shared(Local copy)", u"# Shared\n\nfrom B"}));
    EXPECT_EQ(Records(*a_.db).at(U8(shared)).second, u"# Shared\n\nfrom A");
}

TEST_F(EndToEndSyncTest, ForeignSessionAsksForTheUpgrade) {
    service_->AddNotebook(U8(kShared), "another-session");
    log_.Clear();
    a_.net->RequestSync();
    ASSERT_TRUE(poster_.Settle(*a_.net));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "upgrade"}));
    EXPECT_EQ(a_.workbench->lastUpgrade, u"another-session");
}

}  // namespace
}  // namespace qv::test
