// Two collections bound to one notebook of the stand-in data service exchange records, tags and
// deletions through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "codec/CodecEntryPoints.h"
#include "tests/cloud/CloudFixture.h"

namespace qv::test {
namespace {

// Each token is registered by `SetUp` as a data client of the shared notebook, so each side signs
// in as its own client.
const std::string kTokenA(120, 'a');
const std::string kTokenB(120, 'b');
const Text kShared = u"NotebookShared-0123456";  // 22 characters

class EndToEndSyncTest : public CloudFixture {
public:
    // `db` points to the fixture's collection for side A and to `own` for side B. The net module
    // holds a reference to that collection, so it must not outlive it.
    struct Side {
        std::unique_ptr<TDataModuleDb> own;
        TDataModuleDb* db = nullptr;
        std::unique_ptr<FakeWorkbench> workbench;
        std::unique_ptr<TDataModuleNet> net;
    };

    // The notebook is registered under the session key both collections are bound with.
    // `ForeignSessionAsksForTheUpgrade` replaces it to force a mismatch.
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
        // Both nets are destroyed before any collection, because each was built on a reference to
        // its side's collection.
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
        // The double applies the answer to its own side's collection, so one shared `poster_` can
        // drive either side. A failed apply marks the test as failed.
        side.workbench->onFinishSync = [db](const std::string& answer) { EXPECT_TRUE(db->ApplySync(answer)); };
        side.net = std::make_unique<TDataModuleNet>(*side.db, poster_, Settings());
        side.net->SetWorkbench(side.workbench.get());
    }

    // The body is built and the request is out; its answer is applied by FinishSync.
    void StartSync(Side& side) {
        // Clears the log so `FinishSync` can compare the exact calls of this one exchange.
        log_.Clear();
        side.net->RequestSync();
    }
    // synced: whether nothing waits for the next sync once the answer is applied.
    void FinishSync(Side& side, bool synced = true) {
        // The in-memory config and the stored `synced` row must agree, so an answer that sets only
        // one of them is caught.
        ASSERT_TRUE(poster_.Settle(*side.net));
        EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "finishsync"}));
        EXPECT_EQ(side.db->GetConfig().synced, synced ? 1 : 0);
        Statement row = side.db->Connection().Prepare("SELECT value FROM config WHERE name = 'synced'");
        ASSERT_TRUE(row.Step());
        EXPECT_EQ(row.Text(0), synced ? "1" : "0");
    }
    void Sync(Side& side, bool synced = true) {
        StartSync(side);
        FinishSync(side, synced);
    }

    // An empty uuid creates a new record. The returned `edit.uuid` is the identifier the record is
    // saved under. The password is "pw-" plus the first three characters of the document, e.g. "#
    // First ..." gives "pw-# F".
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
        // Keyed by the UTF-8 identifier, so the maps from the two collections can be compared with
        // `==`.
        std::map<std::string, std::pair<Text, Text>> out;
        std::vector<std::pair<std::string, Text>> titles;
        {
            // All titles are read and the statement is closed at the end of this block before any
            // record is loaded.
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

    // Title and document of every record, read without opening it (no visit is noted).
    static std::vector<std::pair<Text, Text>> Documents(TDataModuleDb& db) {
        std::vector<std::pair<Text, Text>> out;
        const Text& key = db.GetConfig().recordKey;
        Statement row = db.Connection().Prepare(
            "SELECT h.title, r.doc FROM records r JOIN record_headers h ON h.uuid = r.uuid ORDER BY h.title");
        while (row.Step()) {
            out.emplace_back(CryptShortField(Utf8ToUtf16(row.TextView(0)), key, false),
                             CryptLongField(Utf8ToUtf16(row.TextView(1)), key, false, true));
        }
        return out;
    }

    // Every version the users wrote and still mean to keep is the document of a record on one side or
    // the other, a conflict copy included.
    void ExpectHeld(const std::vector<Text>& versions, const std::string& step) {
        const auto onA = Documents(*a_.db);
        const auto onB = Documents(*b_.db);
        for (const Text& version : versions) {
            bool held = false;
            for (const auto* side : {&onA, &onB}) {
                // A version counts as held when it equals the document of any record on either
                // side.
                for (const auto& record : *side) held = held || record.second == version;
            }
            EXPECT_TRUE(held) << "\"" << U8(version) << "\" is lost after " << step;
        }
    }

    // Every tag that a record carries has its tags row, so the tags panel shows it.
    static void ExpectTagRowsForEveryUse(TDataModuleDb& db, const std::string& step) {
        const Text& key = db.GetConfig().recordKey;
        const std::vector<Text> titles = TagTitles(db);
        Statement row = db.Connection().Prepare("SELECT tags FROM record_headers");
        while (row.Step()) {
            const Text list = CryptShortField(Utf8ToUtf16(row.TextView(0)), key, false);
            // Each tag in the list ends with a comma ("work," gives "work"). Text after the last
            // comma is not taken as a tag.
            for (std::size_t start = 0, comma; (comma = list.find(u',', start)) != Text::npos; start = comma + 1) {
                const Text tag = list.substr(start, comma - start);
                EXPECT_NE(std::find(titles.begin(), titles.end(), tag), titles.end())
                    << "no row for the tag " << U8(tag) << " after " << step;
            }
        }
    }

    static int HeaderSynced(TDataModuleDb& db, const Text& uuid) {
        Statement row = db.Connection().Prepare("SELECT synced FROM record_headers WHERE uuid = :uuid");
        row.Bind(":uuid", U8(uuid));
        // -1 means no header row has that identifier.
        return row.Step() ? row.Int(0) : -1;
    }

    static std::string TagUuid(TDataModuleDb& db) {
        Statement row = db.Connection().Prepare("SELECT uuid FROM tags");
        return row.Step() ? row.Text(0) : std::string();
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

// Asking for remote changes only shows the sync flag ("syncflag 1"), with no busy indicator and no
// sync. The records arrive through the `Sync` that follows.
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

    // After B's sync and then A's, the deleted record and the unused tag are gone from A and from
    // the service.
    ASSERT_TRUE(b_.db->DeleteItem(second, true));
    ASSERT_TRUE(b_.db->UpdateRecordTag(first, u"work", tags, false));  // its last use: the tag goes
    Sync(b_);
    Sync(a_);
    EXPECT_EQ(Records(*a_.db).count(U8(second)), 0u);
    EXPECT_TRUE(TagTitles(*a_.db).empty());
    EXPECT_EQ(Records(*a_.db), Records(*b_.db));
    EXPECT_EQ(service_->NotebookState(U8(kShared)).records.count(U8(second)), 0u);
}

// A syncs first, so the service holds A's version. B's answer keeps it under the shared identifier
// and saves B's own text as a new record whose title ends in "(Local copy)". A keeps its own
// version.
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

// Re-adding the notebook with another session key makes A's session foreign. The sync ends in
// "upgrade" instead of "finishsync", and the double receives the service's session.
TEST_F(EndToEndSyncTest, ForeignSessionAsksForTheUpgrade) {
    service_->AddNotebook(U8(kShared), "another-session");
    log_.Clear();
    a_.net->RequestSync();
    ASSERT_TRUE(poster_.Settle(*a_.net));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"busy 1", "busy 0", "upgrade"}));
    EXPECT_EQ(a_.workbench->lastUpgrade, u"another-session");
}

// A deletes a record that B has edited and not synced yet; both sync, in either order, and again.
struct DeletionCase {
    const char* name;
    StandInService::EditAfterDeletion rule;
    // Whether A, the side that deletes, syncs before B, the side that edits.
    bool deleterFirst;
    int recordsOnA, recordsOnB;  // at the end
    bool copyOnB;                // B's edit survives as its "(Local copy)"
};

// Lets test messages show the case name instead of the bytes of the struct.
void PrintTo(const DeletionCase& c, std::ostream* out) { *out << c.name; }

class DeletionMeetsAnEdit : public EndToEndSyncTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionMeetsAnEdit, KeepsTheEdit) {
    const DeletionCase& c = GetParam();
    service_->SetEditAfterDeletion(c.rule);
    const Text note = Save(*a_.db, u"# Note\n\nstart");
    Sync(a_);
    Sync(b_);
    const Text edit = u"# Note\n\nedited on B";
    Save(*b_.db, edit, note);
    ASSERT_TRUE(a_.db->DeleteItem(note, true));
    // Before any sync, B's edit must already be held, on B.
    ExpectHeld({edit}, "the edit and the deletion");

    Side* order[] = {&a_, &b_, &a_, &b_};
    // `deleterFirst` gives the order A, B, A, B. Otherwise the pairs swap, giving B, A, B, A.
    if (!c.deleterFirst) std::swap(order[0], order[1]), std::swap(order[2], order[3]);
    int step = 0;
    for (Side* side : order) {
        Sync(*side);
        ExpectHeld({edit}, "sync " + std::to_string(++step) + (side == &a_ ? " of A" : " of B"));
    }
    const auto onA = Documents(*a_.db);
    const auto onB = Documents(*b_.db);
    EXPECT_EQ(onA.size(), std::size_t(c.recordsOnA));
    ASSERT_EQ(onB.size(), std::size_t(c.recordsOnB));
    // In the copy case the original identifier is gone from B and its edit lives on only in the
    // copy. Otherwise both sides end with the same single record under its first title.
    if (c.copyOnB) {
        EXPECT_EQ(onB[0], (std::pair<Text, Text>{u"Note(Local copy)", edit}));
        EXPECT_EQ(Records(*b_.db).count(U8(note)), 0u) << "the deletion itself still applies";
    } else {
        EXPECT_EQ(onB[0], (std::pair<Text, Text>{u"Note", edit}));
        EXPECT_EQ(onA, onB);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EitherOrder, DeletionMeetsAnEdit,
    ::testing::Values(
        DeletionCase{"DeleterFirstEditRevives", StandInService::EditAfterDeletion::kRevives, true, 1, 1, false},
        DeletionCase{"DeleterFirstDeletionStays", StandInService::EditAfterDeletion::kStaysDeleted, true, 0, 1, true},
        DeletionCase{"EditorFirstEditRevives", StandInService::EditAfterDeletion::kRevives, false, 1, 1, false},
        DeletionCase{"EditorFirstDeletionStays", StandInService::EditAfterDeletion::kStaysDeleted, false, 1, 1, false}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

TEST_F(EndToEndSyncTest, AnEditMadeWhileTheAnswerIsOutMeetsTheDeletion) {
    const Text note = Save(*a_.db, u"# Note\n\nstart");
    Sync(a_);
    Sync(b_);
    ASSERT_TRUE(a_.db->DeleteItem(note, true));
    Sync(a_);

    // The edit is saved after the request body was built, so the answer that carries the deletion
    // meets an unsent edit. The edit is kept as a local copy while the deletion still removes the
    // original.
    StartSync(b_);  // the body does not carry the note
    const Text edit = u"# Note\n\nedited while B syncs";
    Save(*b_.db, edit, note);
    FinishSync(b_);
    ExpectHeld({edit}, "B's answer with the deletion");
    EXPECT_EQ(Documents(*b_.db), (std::vector<std::pair<Text, Text>>{{u"Note(Local copy)", edit}}));
    EXPECT_EQ(Records(*b_.db).count(U8(note)), 0u);
}

TEST_F(EndToEndSyncTest, AnEditMadeWhileTheRequestIsOutStaysUnsynced) {
    const Text note = Save(*a_.db, u"# Note\n\nstart");
    Sync(a_);
    Sync(b_);

    Save(*a_.db, u"# Note\n\nfirst edit on A", note);
    StartSync(a_);
    const Text later = u"# Note\n\nsecond edit on A, while the request is out";
    Save(*a_.db, later, note);
    // The answer takes up the first edit only. The second stays unsynced, both on its header and
    // in the collection's `synced` flag.
    FinishSync(a_, false);
    EXPECT_EQ(HeaderSynced(*a_.db, note), 0) << "the answer took the first edit, not this one";
    ExpectHeld({later}, "A's answer");

    Sync(b_);
    const Text fromB = u"# Note\n\nedit on B";
    Save(*b_.db, fromB, note);
    Sync(b_);
    ExpectHeld({later, fromB}, "B's edit");
    // B's version has already reached the service, so A keeps the service's version under the
    // note's title and its own second edit as "(Local copy)".
    Sync(a_);  // sends the second edit: B's version won on the service, so A keeps its own as a copy
    ExpectHeld({later, fromB}, "A's second sync");
    EXPECT_EQ(Documents(*a_.db), (std::vector<std::pair<Text, Text>>{{u"Note", fromB}, {u"Note(Local copy)", later}}));
    Sync(b_);
    ExpectHeld({later, fromB}, "B's second sync");
}

TEST_F(EndToEndSyncTest, AnEditMadeWhileTheRequestIsOutMeetsThePeersVersion) {
    const Text note = Save(*a_.db, u"# Note\n\nstart");
    Sync(a_);
    Sync(b_);
    const Text fromB = u"# Note\n\nedit on B";
    Save(*b_.db, fromB, note);
    Sync(b_);

    // The answer brings B's version of the note while A holds an edit made after the request went
    // out. A keeps B's version and its own edit as a copy.
    StartSync(a_);  // carries nothing of the note; its answer brings B's version
    const Text onA = u"# Note\n\nedit on A while the request is out";
    Save(*a_.db, onA, note);
    FinishSync(a_);
    ExpectHeld({onA, fromB}, "A's answer");
    EXPECT_EQ(Documents(*a_.db), (std::vector<std::pair<Text, Text>>{{u"Note", fromB}, {u"Note(Local copy)", onA}}));
}

TEST_F(EndToEndSyncTest, ADeletionMadeWhileTheRequestIsOutReachesTheService) {
    const Text note = Save(*a_.db, u"# Note\n\nstart");
    const Text other = Save(*a_.db, u"# Other\n\nstays");
    Sync(a_);
    Sync(b_);

    Save(*a_.db, u"# Other\n\nchanged", other);
    StartSync(a_);
    ASSERT_TRUE(a_.db->DeleteItem(note, true));
    // The deletion made after the body was built stays in the deletes table and leaves the
    // collection unsynced, so the next sync sends it.
    FinishSync(a_, false);
    Statement pending = a_.db->Connection().Prepare("SELECT uuid FROM deletes");
    ASSERT_TRUE(pending.Step());
    EXPECT_EQ(pending.Text(0), U8(note));
    // Ends the read of the deletes table before the next sync runs on the collection.
    pending = Statement();

    Sync(a_);
    EXPECT_EQ(service_->NotebookState(U8(kShared)).records.count(U8(note)), 0u);
    Sync(b_);
    EXPECT_EQ(Documents(*b_.db), (std::vector<std::pair<Text, Text>>{{u"Other", u"# Other\n\nchanged"}}));
}

// One side drops a tag while the other gives it to another record.
struct TagCase {
    const char* name;
    // True deletes the tag's row. False removes the tag from record "One", which is its last use
    // on A.
    bool deleteTheTag;  // else remove its last use from the record
};

void PrintTo(const TagCase& c, std::ostream* out) { *out << c.name; }

class TagStillInUse : public EndToEndSyncTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(TagStillInUse, KeepsItsRowAndSendsItAgain) {
    const Text one = Save(*a_.db, u"# One\n\n1");
    Text list;
    ASSERT_TRUE(a_.db->UpdateRecordTag(one, u"shared", list, true));
    Sync(a_);
    Sync(b_);
    const Text two = Save(*b_.db, u"# Two\n\n2");
    ASSERT_TRUE(b_.db->UpdateRecordTag(two, u"shared", list, true));
    Sync(b_);

    if (GetParam().deleteTheTag) {
        ASSERT_TRUE(a_.db->DeleteItem(Utf8ToUtf16(TagUuid(*a_.db)), false));
    } else {
        ASSERT_TRUE(a_.db->UpdateRecordTag(one, u"shared", list, false));
    }
    Sync(a_);
    // After A's sync the service holds no tags, whichever way A dropped the tag.
    EXPECT_EQ(service_->NotebookState(U8(kShared)).tags.size(), 0u);

    // B's record "Two" still carries the tag, so B keeps the row and marks it to be sent again.
    // This leaves B unsynced.
    Sync(b_, false);  // the deletion meets "Two", which still carries the tag: its row stays, to be sent again
    ExpectTagRowsForEveryUse(*b_.db, "B's answer with the deletion");
    EXPECT_EQ(TagTitles(*b_.db), std::vector<Text>{u"shared"});
    Sync(b_);
    // B's next sync puts the tag back on the service, and A's sync brings the row back to A.
    EXPECT_EQ(service_->NotebookState(U8(kShared)).tags.size(), 1u);
    Sync(a_);
    for (Side* side : {&a_, &b_}) {
        ExpectTagRowsForEveryUse(*side->db, "both synced again");
        EXPECT_EQ(TagTitles(*side->db), std::vector<Text>{u"shared"});
    }
}

INSTANTIATE_TEST_SUITE_P(Tags, TagStillInUse,
                         ::testing::Values(TagCase{"LastUseRemoved", false}, TagCase{"TagDeleted", true}),
                         [](const ::testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

TEST_F(EndToEndSyncTest, ARestoredVersionTravelsWithItsOwnTitle) {
    const Text note = Save(*a_.db, u"# First title\n\nbody one");
    // Saving the same text again puts the first version into the history before the second title
    // replaces it.
    Save(*a_.db, u"# First title\n\nbody one", note);  // the first version in the history
    Save(*a_.db, u"# Second title\n\nbody two", note);
    Sync(a_);
    Sync(b_);
    std::int64_t version = 0;
    {
        // The lowest backup id for the note is its oldest saved version, the one with the first
        // title.
        Statement row = a_.db->Connection().Prepare("SELECT min(id) FROM record_backups WHERE uuid = :uuid");
        row.Bind(":uuid", U8(note));
        ASSERT_TRUE(row.Step());
        version = row.Int64(0);
    }
    ASSERT_TRUE(a_.db->RestoreHistory(note, version));
    Sync(a_);
    Sync(b_);
    for (Side* side : {&a_, &b_}) {
        EXPECT_EQ(Documents(*side->db),
                  (std::vector<std::pair<Text, Text>>{{u"First title", u"# First title\n\nbody one"}}));
        Statement row = side->db->Connection().Prepare("SELECT titleex FROM record_headers WHERE uuid = :uuid");
        row.Bind(":uuid", U8(note));
        ASSERT_TRUE(row.Step());
        // The search column must follow the restored title, not the title the record had before
        // the restore.
        EXPECT_EQ(row.Text(0), U8(EncodeTitleForSearch(u"First title", side->db->GetConfig().recordKey)));
    }
}

}  // namespace
}  // namespace qv::test
